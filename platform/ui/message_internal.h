// Helpers shared by the message sources (message.cpp, message_focus.cpp, message_input.cpp, ...).
#pragma once

#include "platform/ui/ui_internal.h"

namespace vireola::ui {

bool IsMouseMsg(UINT m);
// Appends to a thread's posted queue and wakes its loop; FALSE for no queue.
BOOL PostToQueueLocked(ThreadQueue* q, const QueuedMsg& m);
// The character a key makes with the given modifiers (US layout); 0 for none.
WCHAR CharForKey(UINT vk, bool shift, bool caps, bool ctrl);

}  // namespace vireola::ui
