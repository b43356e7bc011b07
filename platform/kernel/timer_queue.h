// Timer queues: one-shot and periodic callbacks.
//
// Differs from Windows:
// - Each queue has one timer thread (WT_EXECUTEINTIMERTHREAD callbacks run there, one at a time)
//   and one worker thread for every other callback, which therefore run one at a time in due
//   order instead of on a thread pool. A periodic timer whose worker callback is still queued or
//   running is not fired a second time in parallel; its ticks queue up behind it.
// - DeleteTimerQueueTimer with INVALID_HANDLE_VALUE called from the timer's own callback returns
//   FALSE with ERROR_IO_PENDING instead of deadlocking; the timer is deleted when the callback
//   returns.
// - Timer and queue handles are not closed by CloseHandle (ERROR_INVALID_HANDLE), as their memory
//   is owned by the queue.
#pragma once

#include "platform/base/winerror.h"
#include "platform/base/wintypes.h"
#include "platform/kernel/handle.h"

#define WT_EXECUTEDEFAULT 0x00000000
#define WT_EXECUTEINIOTHREAD 0x00000001
#define WT_EXECUTEINWAITTHREAD 0x00000004
#define WT_EXECUTEONLYONCE 0x00000008
#define WT_EXECUTELONGFUNCTION 0x00000010
#define WT_EXECUTEINTIMERTHREAD 0x00000020
#define WT_EXECUTEINPERSISTENTTHREAD 0x00000080
#define WT_TRANSFER_IMPERSONATION 0x00000100

typedef void(CALLBACK* WAITORTIMERCALLBACK)(PVOID lpParameter, BOOLEAN TimerOrWaitFired);

// Null on failure.
HANDLE WINAPI CreateTimerQueue();
// CompletionEvent: null returns at once; INVALID_HANDLE_VALUE waits for running callbacks; an event
// is signalled once they have all returned. The queue handle is invalid afterwards. The default
// queue (null) cannot be deleted.
BOOL WINAPI DeleteTimerQueueEx(HANDLE TimerQueue, HANDLE CompletionEvent);
BOOL WINAPI DeleteTimerQueue(HANDLE TimerQueue);

// TimerQueue null means the process's default queue. DueTime and Period in ms; Period 0 (or
// WT_EXECUTEONLYONCE) fires once. The timer lives until DeleteTimerQueueTimer.
BOOL WINAPI CreateTimerQueueTimer(PHANDLE phNewTimer, HANDLE TimerQueue, WAITORTIMERCALLBACK Callback,
                                  PVOID Parameter, DWORD DueTime, DWORD Period, ULONG Flags);
// Restarts the timer: first tick DueTime ms from now, then every Period ms. A one-shot timer that has
// fired is left alone.
BOOL WINAPI ChangeTimerQueueTimer(HANDLE TimerQueue, HANDLE Timer, ULONG DueTime, ULONG Period);
// Stops the timer; no callback starts after this call. CompletionEvent as for DeleteTimerQueueEx.
// While a callback is queued or running and the call does not wait for it, returns FALSE with
// ERROR_IO_PENDING (the timer is deleted all the same). The timer handle is invalid afterwards.
BOOL WINAPI DeleteTimerQueueTimer(HANDLE TimerQueue, HANDLE Timer, HANDLE CompletionEvent);

namespace vireola::kernel {
// For the program's end, before main returns: deletes the default queue's timers and waits for its
// threads to end (a callback under way returns first). A later use of the default queue starts it
// anew.
void EndDefaultTimerQueue();
}  // namespace vireola::kernel
