// How the main window's modules (login, favourites, adverts) hand their events to the user-interface
// thread. The objects they listen to raise events on any thread (the online requests on the HTTP
// layer's) and may hold a listener after the module has gone, so a module listens through small
// counted sinks that only post: kind and value go to the event window under the module's message, or
// are dropped once there is no window or the module has closed.
#pragma once

#include <atomic>
#include <memory>

#include "platform/ui/winuser.h"
#include "vireola/event_agent.h"

// Where one module's events go; shared by the module and its sinks.
class CModuleEvents {
public:
    explicit CModuleEvents(UINT message) : m_message(message) {}

    // FALSE, and the window kept before stays, for a handle that is no window.
    BOOL SetWindow(HWND hwnd);
    // Any thread. FALSE when the event is dropped: no event window, or the module closed.
    BOOL Post(WPARAM kind, LPARAM value) const;
    // No event is posted afterwards.
    void Close() { m_window.store(nullptr); }

private:
    const UINT m_message;
    std::atomic<HWND> m_window{nullptr};
};

// The agent part of a module whose interface `Interface` begins with IEventAgent.
template <class Interface, UINT Message>
class CModuleAgent : public Interface {
public:
    BOOL SetEventWindow(HWND hwnd) override { return m_events->SetWindow(hwnd); }
    BOOL PostEvent(WPARAM kind, LPARAM value) override { return m_events->Post(kind, value); }

protected:
    const std::shared_ptr<CModuleEvents> m_events = std::make_shared<CModuleEvents>(Message);
};
