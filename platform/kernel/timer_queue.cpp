/*
 * Implements the Win32 timer queues with one timer thread per queue and, once a callback needs it,
 * one worker thread. The timer thread sleeps until the earliest due time, then runs the callback
 * itself or hands it to the worker through `jobs`. Everything in a queue and its timers is guarded
 * by the queue's lock, which is released only around callbacks and waits. Counts of queued and
 * running callbacks let the deleting calls tell whether work is left, and wait for it or report it
 * as pending. Where both are held, the default queue's lock is taken before a queue's own.
 */
#include "platform/kernel/timer_queue.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/kernel/error.h"
#include "platform/kernel/object.h"
#include "platform/kernel/synch.h"
#include "platform/kernel/thread.h"

namespace vireola::kernel {
namespace {

using Clock = std::chrono::steady_clock;

struct QueueState;

// Shared by the handle table, the queue's list, the job list and whoever runs the callback, so a
// deleted timer lives until its last callback has left. CloseHandle is refused; only the delete
// calls end a timer.
struct TimerState : Object {
    TimerState() : Object(ObjectType::Timer) {}
    bool Closable() const override { return false; }

    // All guarded by the queue's lock.
    WAITORTIMERCALLBACK callback = nullptr;
    PVOID parameter = nullptr;
    ULONG flags = 0;
    // On the steady clock, so setting the system time does not move it.
    Clock::time_point due;
    DWORD period = 0;
    // False once a one-shot timer has fired; the timer still stays in the queue's list until
    // deleted.
    bool scheduled = false;
    // Never reset. Callbacks still queued at that point are skipped.
    bool deleted = false;
    int pending = 0;                  // callbacks queued or running
    std::vector<DWORD> running_on;    // threads now inside the callback
    std::vector<HANDLE> done_events;  // our own duplicates, signalled and closed when pending drops to 0
    // Weak, because the queue already owns its timers; a strong pointer back would keep both alive
    // forever.
    std::weak_ptr<QueueState> queue;
    HANDLE handle = nullptr;
};

// Each of its threads holds a shared pointer to it, so a queue outlives its handle until both
// loops have returned.
struct QueueState : Object, std::enable_shared_from_this<QueueState> {
    QueueState() : Object(ObjectType::TimerQueue) {}
    bool Closable() const override { return false; }

    std::mutex lock;
    std::condition_variable timer_wake;   // the timer thread's sleep
    std::condition_variable worker_wake;  // the worker thread's sleep
    std::condition_variable idle;         // a timer's pending count dropped to 0
    std::vector<std::shared_ptr<TimerState>> timers;
    std::deque<std::shared_ptr<TimerState>> jobs;
    int pending = 0;                  // callbacks queued or running, all timers together
    std::vector<DWORD> running_on;    // threads now inside a callback of this queue
    std::vector<HANDLE> done_events;  // signalled and closed when a stopping queue goes idle
    // Set once and never taken back: a stopped queue accepts no timer, and its threads end.
    bool stopping = false;
    // Joined when the default queue ends; a deleted queue's end by themselves.
    std::thread timer_thread, worker_thread;
};

// Holds null until first use and again after EndDefaultTimerQueue; read or change it only under
// DefaultQueueLock. It is never destroyed, so static destructors cannot take it from threads still
// running.
std::shared_ptr<QueueState>& DefaultQueue() {
    static auto* queue = new std::shared_ptr<QueueState>;  // lives as long as the process
    return *queue;
}

// ResolveQueue holds this while NewQueue takes the new queue's lock, so taking them the other way
// round could deadlock.
std::mutex& DefaultQueueLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

// The handles are owned by the list. Call it with the queue's lock held, so that each is closed
// once.
void SignalAndClose(std::vector<HANDLE>& events) {
    for (HANDLE event : events) {
        SetEvent(event);
        CloseHandle(event);
    }
    events.clear();
}

// Runs one counted callback; `lk` holds the queue's lock on entry and on return.
void Invoke(QueueState& queue, TimerState& timer, std::unique_lock<std::mutex>& lk) {
    // A timer deleted while its job was queued skips the callback but is still counted off below;
    // otherwise a waiting delete would never return.
    if (!timer.deleted) {
        const DWORD self = GetCurrentThreadId();
        timer.running_on.push_back(self);
        queue.running_on.push_back(self);
        // The callback may create, change or delete timers of this same queue, which takes the
        // lock. The caller's shared pointers keep `queue` and `timer` alive meanwhile.
        lk.unlock();
        timer.callback(timer.parameter, TRUE);
        lk.lock();
        std::erase(timer.running_on, self);
        std::erase(queue.running_on, self);
    }
    // Only the last callback signals: with one running and one queued, the count goes 2, 1, 0 and
    // the events are set at 0.
    if (--timer.pending == 0)
        SignalAndClose(timer.done_events);
    if (--queue.pending == 0 && queue.stopping)
        SignalAndClose(queue.done_events);
    // Wakes all waiters, since one may wait for a single timer and another for the whole queue;
    // each checks its own count.
    queue.idle.notify_all();
}

// Needs the queue's lock. The answer keeps a callback from waiting for its own end.
bool InCallbackOf(const std::vector<DWORD>& running_on) {
    return std::ranges::count(running_on, GetCurrentThreadId()) > 0;
}

// Reports completion of work that may still run: TRUE when nothing is pending or after waiting,
// else FALSE with ERROR_IO_PENDING and `completion` kept to be signalled by the last callback.
BOOL Complete(QueueState& queue, bool idle, bool own_callback, HANDLE completion, std::vector<HANDLE>& events,
              const std::function<bool()>& is_idle, std::unique_lock<std::mutex>& lk) {
    if (idle) {
        if (completion && completion != INVALID_HANDLE_VALUE)
            SetEvent(completion);
        return TRUE;
    }
    // Inside one of the callbacks concerned, waiting would mean waiting for itself, so that case
    // goes on to the pending answer.
    if (completion == INVALID_HANDLE_VALUE && !own_callback) {
        // The wait gives up the lock, which Invoke needs to count the callback off.
        queue.idle.wait(lk, is_idle);
        return TRUE;
    }
    // A duplicate, so the caller may close its own handle before the last callback ends.
    HANDLE copy = nullptr;
    if (completion && completion != INVALID_HANDLE_VALUE &&
        DuplicateHandle(GetCurrentProcess(), completion, GetCurrentProcess(), &copy, 0, FALSE,
                        DUPLICATE_SAME_ACCESS))
        events.push_back(copy);
    // Set last, so that a failed duplication cannot leave its own error behind.
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
}

// One worker serves the whole queue, so jobs run one at a time in the order they came due, and a
// slow callback holds up those behind it.
void WorkerLoop(std::shared_ptr<QueueState> queue) {
    pthread_setname_np(pthread_self(), "timer worker");
    std::unique_lock<std::mutex> lk(queue->lock);
    for (;;) {
        if (queue->jobs.empty()) {
            // Looked at only when no job is left: jobs still queued when the queue stops must be
            // counted off first.
            if (queue->stopping)
                return;
            queue->worker_wake.wait(lk);
            continue;
        }
        std::shared_ptr<TimerState> timer = std::move(queue->jobs.front());
        queue->jobs.pop_front();
        Invoke(*queue, *timer, lk);
    }
}

// Called under the queue's lock and only while the queue is not stopping. A queue whose timers all
// run in the timer thread never gets a worker.
void StartWorker(QueueState& queue) {
    if (!queue.worker_thread.joinable())
        queue.worker_thread = std::thread(WorkerLoop, queue.shared_from_this());
}

void TimerLoop(std::shared_ptr<QueueState> queue) {
    pthread_setname_np(pthread_self(), "timer queue");
    std::unique_lock<std::mutex> lk(queue->lock);
    while (!queue->stopping) {
        std::shared_ptr<TimerState> next;
        // Finds the earliest due timer; on a tie the one created first wins. The search starts
        // afresh after every wake, because timers may have been added, moved or deleted during the
        // sleep.
        for (auto& timer : queue->timers)
            if (timer->scheduled && (!next || timer->due < next->due))
                next = timer;
        if (!next) {
            queue->timer_wake.wait(lk);
            continue;
        }
        Clock::time_point now = Clock::now();
        if (now < next->due) {
            queue->timer_wake.wait_until(lk, next->due);
            continue;
        }
        if (next->period > 0 && !(next->flags & WT_EXECUTEONLYONCE)) {
            // Counts from the due time and not from now, so small delays do not add up. With a
            // period of 5, a tick due at 100 and run at 102 is next due at 105; run at 112, it
            // would be due at 105 again, so it moves to 117 and the missed ticks are dropped.
            next->due += std::chrono::milliseconds(next->period);
            if (next->due <= now)
                next->due = now + std::chrono::milliseconds(next->period);  // fell behind
        } else {
            next->scheduled = false;
        }
        // Counted before the lock can be released, so a delete sees a callback that is queued but
        // not yet running.
        ++next->pending;
        ++queue->pending;
        if (next->flags & WT_EXECUTEINTIMERTHREAD) {
            // Holds up every other timer of this queue until the callback returns.
            Invoke(*queue, *next, lk);
        } else {
            queue->jobs.push_back(next);
            StartWorker(*queue);
            queue->worker_wake.notify_one();
        }
    }
    queue->worker_wake.notify_all();
}

// Null when the timer thread cannot be started; the callers set the last error. The lock is held
// until `timer_thread` is assigned, as the new thread takes it before doing anything else.
std::shared_ptr<QueueState> NewQueue() {
    auto queue = std::make_shared<QueueState>();
    try {
        std::lock_guard<std::mutex> guard(queue->lock);
        queue->timer_thread = std::thread(TimerLoop, queue);
    } catch (const std::system_error&) {
        return nullptr;
    }
    return queue;
}

// Null with the last error set when the handle is no queue.
std::shared_ptr<QueueState> ResolveQueue(HANDLE handle) {
    // Null names the default queue, which is started here on first use, or anew after it was
    // ended.
    if (!handle) {
        std::lock_guard<std::mutex> guard(DefaultQueueLock());
        std::shared_ptr<QueueState>& queue = DefaultQueue();
        if (!queue)
            queue = NewQueue();
        if (!queue)
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return queue;
    }
    auto queue = LookupAs<QueueState>(handle, ObjectType::TimerQueue);
    if (!queue)
        SetLastError(ERROR_INVALID_HANDLE);
    return queue;
}

// Deletes one timer; `lk` holds the queue's lock.
BOOL DeleteTimer(QueueState& queue, TimerState& timer, HANDLE completion, std::unique_lock<std::mutex>& lk) {
    // Looks at this timer only: a callback of another timer may wait here, unless both share a
    // thread, in which case it would hold up the very callback it waits for.
    const bool own_callback = InCallbackOf(timer.running_on);
    timer.deleted = true;
    timer.scheduled = false;
    std::erase_if(queue.timers, [&](const std::shared_ptr<TimerState>& t) { return t.get() == &timer; });
    return Complete(
        queue, timer.pending == 0, own_callback, completion, timer.done_events,
        [&] { return timer.pending == 0; }, lk);
}

// Under the queue's lock: its timers go and its threads are told to end.
void StopLocked(QueueState& queue) {
    // Removing the handles makes later calls on these timers fail with ERROR_INVALID_HANDLE. A
    // callback already running is not interrupted.
    for (auto& timer : queue.timers) {
        timer->deleted = true;
        timer->scheduled = false;
        RemoveHandle(timer->handle);
    }
    queue.timers.clear();
    queue.stopping = true;
    queue.timer_wake.notify_all();
    queue.worker_wake.notify_all();
}

}  // namespace

void EndDefaultTimerQueue() {
    std::shared_ptr<QueueState> queue;
    {
        std::lock_guard<std::mutex> guard(DefaultQueueLock());
        // Taken out first, so a timer created from now on gets a new queue instead of the one that
        // is ending.
        queue = std::exchange(DefaultQueue(), nullptr);
    }
    if (!queue)
        return;
    // Moved out under the lock but joined without it, because both loops need the lock to reach
    // their end.
    std::thread timer_thread, worker_thread;
    {
        std::lock_guard<std::mutex> guard(queue->lock);
        StopLocked(*queue);
        timer_thread = std::move(queue->timer_thread);
        worker_thread = std::move(queue->worker_thread);
    }
    for (std::thread* thread : {&timer_thread, &worker_thread}) {
        if (!thread->joinable())
            continue;
        if (thread->get_id() == std::this_thread::get_id())
            thread->detach();  // ended from one of its callbacks: it ends once that returns
        else
            thread->join();
    }
}

}  // namespace vireola::kernel

using namespace vireola::kernel;

HANDLE WINAPI CreateTimerQueue() {
    std::shared_ptr<QueueState> queue = NewQueue();
    if (!queue) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return InsertHandle(std::move(queue));
}

BOOL WINAPI DeleteTimerQueueEx(HANDLE TimerQueue, HANDLE CompletionEvent) {
    std::shared_ptr<QueueState> queue =
        TimerQueue ? LookupAs<QueueState>(TimerQueue, ObjectType::TimerQueue) : nullptr;
    // Of two deletes that both found the queue, only the one that removes the handle goes on. Null
    // is refused as well: the default queue cannot be deleted this way.
    if (!queue || !RemoveHandle(TimerQueue)) {
        SetLastError(TimerQueue ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::unique_lock<std::mutex> lk(queue->lock);
    // Counts callbacks of any timer in the queue, as the wait below is for all of them.
    const bool own_callback = InCallbackOf(queue->running_on);
    StopLocked(*queue);
    // Deleting may not wait for the callbacks, and may happen in one of them.
    if (queue->timer_thread.joinable())
        queue->timer_thread.detach();
    if (queue->worker_thread.joinable())
        queue->worker_thread.detach();
    return Complete(
        *queue, queue->pending == 0, own_callback, CompletionEvent, queue->done_events,
        [&] { return queue->pending == 0; }, lk);
}

// Does not wait: with callbacks still queued or running it returns FALSE with ERROR_IO_PENDING,
// though the queue is already stopped.
BOOL WINAPI DeleteTimerQueue(HANDLE TimerQueue) {
    return DeleteTimerQueueEx(TimerQueue, nullptr);
}

BOOL WINAPI CreateTimerQueueTimer(PHANDLE phNewTimer, HANDLE TimerQueue, WAITORTIMERCALLBACK Callback,
                                  PVOID Parameter, DWORD DueTime, DWORD Period, ULONG Flags) {
    if (!phNewTimer || !Callback) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::shared_ptr<QueueState> queue = ResolveQueue(TimerQueue);
    if (!queue)
        return FALSE;
    auto timer = std::make_shared<TimerState>();
    timer->callback = Callback;
    timer->parameter = Parameter;
    timer->flags = Flags;
    timer->period = Period;
    timer->queue = queue;
    std::lock_guard<std::mutex> guard(queue->lock);
    // The queue may have been stopped between the lookup and taking its lock.
    if (queue->stopping) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    timer->due = Clock::now() + std::chrono::milliseconds(DueTime);
    timer->scheduled = true;
    queue->timers.push_back(timer);
    // The timer thread may be asleep until a later due time, or without any limit, and has to look
    // again.
    queue->timer_wake.notify_all();
    // Still under the lock, which the timer thread needs to fire: the handle is stored for the
    // caller before the first callback can start, even with a due time of 0.
    timer->handle = InsertHandle(timer);
    *phNewTimer = timer->handle;
    return TRUE;
}

namespace {

// The timer and its queue, checking that the timer belongs to the queue named.
std::shared_ptr<TimerState> ResolveTimer(HANDLE queue_handle, HANDLE timer_handle,
                                         std::shared_ptr<QueueState>& queue) {
    auto timer = LookupAs<TimerState>(timer_handle, ObjectType::Timer);
    if (!timer) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    queue = timer->queue.lock();
    // Asking for the default queue starts it if there is none, so a timer of another queue is
    // compared with a real queue and refused.
    if (!queue || queue != ResolveQueue(queue_handle)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return timer;
}

}  // namespace

BOOL WINAPI ChangeTimerQueueTimer(HANDLE TimerQueue, HANDLE Timer, ULONG DueTime, ULONG Period) {
    std::shared_ptr<QueueState> queue;
    std::shared_ptr<TimerState> timer = ResolveTimer(TimerQueue, Timer, queue);
    if (!timer)
        return FALSE;
    std::lock_guard<std::mutex> guard(queue->lock);
    // A delete may have come between the lookup and the lock.
    if (timer->deleted) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A one-shot timer that has already fired is left as it is, and the call still reports
    // success.
    const bool one_shot = timer->period == 0 || (timer->flags & WT_EXECUTEONLYONCE);
    if (one_shot && !timer->scheduled)
        return TRUE;
    timer->due = Clock::now() + std::chrono::milliseconds(DueTime);
    // A new period of 0 makes a periodic timer fire once more and then stop; WT_EXECUTEONLYONCE
    // stays in force whatever the period.
    timer->period = Period;
    timer->scheduled = true;
    queue->timer_wake.notify_all();
    return TRUE;
}

BOOL WINAPI DeleteTimerQueueTimer(HANDLE TimerQueue, HANDLE Timer, HANDLE CompletionEvent) {
    std::shared_ptr<QueueState> queue;
    std::shared_ptr<TimerState> timer = ResolveTimer(TimerQueue, Timer, queue);
    if (!timer)
        return FALSE;
    // The result is not needed: of two racing deletes, `deleted` decides under the lock which one
    // goes on.
    RemoveHandle(Timer);
    std::unique_lock<std::mutex> lk(queue->lock);
    if (timer->deleted) {  // a racing delete got there first
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return DeleteTimer(*queue, *timer, CompletionEvent, lk);
}
