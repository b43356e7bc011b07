// Internal: the session bus, for talking to the desktop's services (portal, file manager).
#pragma once

#include <gio/gio.h>

namespace vireola::ui {
// A connection of the caller's own to the session bus, so that it can be used from any thread and
// never meets another part's; null without a bus (or once `cancel` is cancelled). Close and release it
// with CloseSessionBus.
GDBusConnection* OpenSessionBus(GCancellable* cancel = nullptr);
void CloseSessionBus(GDBusConnection* bus);
}  // namespace vireola::ui
