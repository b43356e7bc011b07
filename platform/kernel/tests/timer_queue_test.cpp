/*
 * Runs timer queues with real threads and real time, and checks when callbacks fire and what the
 * deleting calls promise. The callbacks report through events and atomics in structs on the test's
 * stack, so a test has to know that a callback has left before its struct is destroyed. Deletion
 * is tried in its three forms: INVALID_HANDLE_VALUE waits for running callbacks, null returns at
 * once, and an event is signalled later. Several tests repeat with both flags because the callback
 * then runs on a different thread, the queue's timer thread or its worker.
 */
#include "platform/kernel/timer_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/kernel/error.h"
#include "platform/kernel/synch.h"
#include "testing/process_probe.h"

namespace {

// Stays set once signalled, so it does not matter whether the test or the callback gets there
// first.
struct ManualEvent {
    HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~ManualEvent() { CloseHandle(h); }
};

// `signal_at` is a plain int, so it has to be set before the timer is created and left alone
// afterwards.
struct Ticks {
    std::atomic<int> count{0};
    int signal_at = 1;
    ManualEvent reached;
};

void CALLBACK CountTick(PVOID p, BOOLEAN fired) {
    auto* ticks = static_cast<Ticks*>(p);
    EXPECT_TRUE(fired);
    // Equality makes the event fire at exactly one tick; with `signal_at` 3, ticks 1, 2 and 4 only
    // count.
    if (++ticks->count == ticks->signal_at)
        SetEvent(ticks->reached.h);
}

TEST(TimerQueue, PeriodicTimerTicksUntilDeleted) {
    for (ULONG flags : {WT_EXECUTEINTIMERTHREAD, WT_EXECUTEDEFAULT}) {
        Ticks ticks;
        ticks.signal_at = 3;
        HANDLE timer = nullptr;
        // First due after 5 ms and then every 5 ms, so the third tick comes after roughly 15 ms.
        // The null queue means the default one.
        ASSERT_TRUE(CreateTimerQueueTimer(&timer, nullptr, CountTick, &ticks, 5, 5, flags));
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ticks.reached.h, INFINITE));
        EXPECT_TRUE(DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE));
        const int after_delete = ticks.count;
        // Six periods, long enough for a timer that is still alive to tick again.
        Sleep(30);
        EXPECT_EQ(after_delete, ticks.count.load()) << "no tick after a waiting delete returned";
        // The first delete removed the handle, so the second fails at the lookup.
        EXPECT_FALSE(DeleteTimerQueueTimer(nullptr, timer, nullptr));
        EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    }
}

// The program's end stops the default queue: when the call returns, its threads have ended and its
// timers are gone; a later timer starts the queue anew. In a process of its own, where no other
// queue's threads are ending.
TEST(TimerQueueDeathTest, TheEndOfTheDefaultQueueEndsItsThreads) {
    // The threadsafe style runs the test binary again for the child, instead of going on in a fork
    // of a process that already has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    using vireola::testing::NoThreadNamed;
    using vireola::testing::ThreadsNamed;
    // Each failing step returns its own number, so the child's exit code tells which one it was.
    auto end = [] {
        // The second round shows that a new default queue starts after the first has ended.
        for (int round = 0; round < 2; ++round) {
            Ticks ticks;
            ticks.signal_at = 2;
            HANDLE timer = nullptr;
            if (!CreateTimerQueueTimer(&timer, nullptr, CountTick, &ticks, 0, 5, WT_EXECUTEDEFAULT) ||
                WaitForSingleObject(ticks.reached.h, INFINITE) != WAIT_OBJECT_0)
                return 1;
            // The worker starts only with the first callback that needs it; after two ticks both
            // threads must exist, one of each.
            if (ThreadsNamed("timer queue") != 1 || ThreadsNamed("timer worker") != 1)
                return 2;
            // Joins both threads, so no callback can still touch `ticks` when the round ends.
            vireola::kernel::EndDefaultTimerQueue();
            if (!NoThreadNamed("timer queue") || !NoThreadNamed("timer worker"))
                return 3;
            if (DeleteTimerQueueTimer(nullptr, timer, nullptr) || GetLastError() != ERROR_INVALID_HANDLE)
                return 4;
        }
        return 0;
    };
    // _Exit leaves without running static destructors or exit handlers, so the exit code is just
    // what the lambda returned.
    EXPECT_EXIT(std::_Exit(end()), ::testing::ExitedWithCode(0), "");
}

TEST(TimerQueue, OneShotTimersFireOnceAndCanBeRestarted) {
    Ticks ticks;
    HANDLE once = nullptr, parked = nullptr;
    // The flag wins over the period of 5 ms: the timer fires once only.
    ASSERT_TRUE(CreateTimerQueueTimer(&once, nullptr, CountTick, &ticks, 0, 5, WT_EXECUTEONLYONCE));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ticks.reached.h, INFINITE));
    Ticks later;
    ASSERT_TRUE(
        CreateTimerQueueTimer(&parked, nullptr, CountTick, &later, 3600 * 1000, 0, WT_EXECUTEINTIMERTHREAD));
    // `parked` is due in an hour and has not fired, so its due time can still be moved to now.
    // Without this the wait below would last that hour.
    ASSERT_TRUE(ChangeTimerQueueTimer(nullptr, parked, 0, 0));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(later.reached.h, INFINITE));
    Sleep(30);
    EXPECT_EQ(1, ticks.count.load());
    EXPECT_EQ(1, later.count.load());
    // A fired one-shot timer stays in its queue until it is deleted. Its callback ended long ago,
    // so even the delete that does not wait returns TRUE.
    EXPECT_TRUE(DeleteTimerQueueTimer(nullptr, once, nullptr));
    EXPECT_TRUE(DeleteTimerQueueTimer(nullptr, parked, nullptr));
}

// Lets a test stop a callback halfway: `entered` tells that it is running, `release` lets it go
// on, and `finished` is its last access to the struct.
struct Blocking {
    ManualEvent entered, release;
    std::atomic<bool> finished{false};
};

void CALLBACK BlockUntilReleased(PVOID p, BOOLEAN) {
    auto* b = static_cast<Blocking*>(p);
    SetEvent(b->entered.h);
    WaitForSingleObject(b->release.h, INFINITE);
    b->finished = true;
}

TEST(TimerQueue, DeletingDuringACallbackWithoutWaitingReportsPending) {
    for (ULONG flags : {WT_EXECUTEINTIMERTHREAD, WT_EXECUTEDEFAULT}) {
        Blocking b;
        HANDLE timer = nullptr;
        ASSERT_TRUE(CreateTimerQueueTimer(&timer, nullptr, BlockUntilReleased, &b, 0, 0, flags));
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(b.entered.h, INFINITE));
        // The callback is held at `release`, so one call is surely pending, and null asks not to
        // wait for it.
        EXPECT_FALSE(DeleteTimerQueueTimer(nullptr, timer, nullptr));
        EXPECT_EQ(ERROR_IO_PENDING, GetLastError());
        EXPECT_FALSE(b.finished);
        SetEvent(b.release.h);
        // Wait for the callback to leave before `b` goes away: a second timer on the same thread
        // runs only after it.
        Ticks after;
        HANDLE next = nullptr;
        ASSERT_TRUE(CreateTimerQueueTimer(&next, nullptr, CountTick, &after, 0, 0, flags));
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(after.reached.h, INFINITE));
        EXPECT_TRUE(b.finished);
        // The waiting form, so that the callback is done with `after` before the loop body ends.
        DeleteTimerQueueTimer(nullptr, next, INVALID_HANDLE_VALUE);
    }
}

TEST(TimerQueue, WaitingDeleteReturnsOnlyAfterTheRunningCallback) {
    Blocking b;
    HANDLE timer = nullptr;
    ASSERT_TRUE(
        CreateTimerQueueTimer(&timer, nullptr, BlockUntilReleased, &b, 0, 0, WT_EXECUTEINTIMERTHREAD));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(b.entered.h, INFINITE));
    ManualEvent deleted;
    std::atomic<bool> finished_at_return{false};
    std::atomic<BOOL> result{FALSE};
    // The delete blocks, so it needs a thread of its own while the test opens the gate. `finished`
    // is copied right after the return, to catch a delete that came back too early.
    std::thread deleter([&] {
        result = DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE);
        finished_at_return = b.finished.load();
        SetEvent(deleted.h);
    });
    // A timeout is the wanted result: the delete must still be waiting after 50 ms, because the
    // callback is held.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(deleted.h, 50));
    SetEvent(b.release.h);
    deleter.join();
    EXPECT_TRUE(result.load());
    EXPECT_TRUE(finished_at_return.load());
}

TEST(TimerQueue, CompletionEventIsSignalledWhenTheCallbackEnds) {
    Blocking b;
    ManualEvent done;
    HANDLE timer = nullptr;
    ASSERT_TRUE(
        CreateTimerQueueTimer(&timer, nullptr, BlockUntilReleased, &b, 0, 0, WT_EXECUTEINTIMERTHREAD));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(b.entered.h, INFINITE));
    EXPECT_FALSE(DeleteTimerQueueTimer(nullptr, timer, done.h));
    EXPECT_EQ(ERROR_IO_PENDING, GetLastError());
    // The event must not be signalled when the delete returns, only when the callback has ended.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(done.h, 0));
    SetEvent(b.release.h);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(done.h, INFINITE));
    EXPECT_TRUE(b.finished);

    HANDLE idle = nullptr;
    ManualEvent idle_done;
    // Due in an hour, so nothing is pending when it is deleted. The delete then returns TRUE and
    // sets the event itself, which is why a wait of 0 ms is enough.
    ASSERT_TRUE(CreateTimerQueueTimer(&idle, nullptr, CountTick, &b, 3600 * 1000, 0, 0));
    EXPECT_TRUE(DeleteTimerQueueTimer(nullptr, idle, idle_done.h));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(idle_done.h, 0));
}

// `result` and `error` start with values the test does not expect, so they must have been written
// by the callback.
struct SelfDeleting {
    HANDLE timer = nullptr;
    ManualEvent created, done;
    std::atomic<BOOL> result{TRUE};
    std::atomic<DWORD> error{0};
};

void CALLBACK DeleteOwnTimer(PVOID p, BOOLEAN) {
    auto* s = static_cast<SelfDeleting*>(p);
    // With a due time of 0 the callback can start before the creating call has returned to the
    // test.
    WaitForSingleObject(s->created.h, INFINITE);
    // Asks to wait for running callbacks from inside the only one. The wait could never end, so
    // the call must report the work as pending instead.
    s->result = DeleteTimerQueueTimer(nullptr, s->timer, INVALID_HANDLE_VALUE);
    s->error = GetLastError();
    SetEvent(s->done.h);
}

TEST(TimerQueue, CallbackDeletingItsOwnTimerDoesNotDeadlock) {
    for (ULONG flags : {WT_EXECUTEINTIMERTHREAD, WT_EXECUTEDEFAULT}) {
        SelfDeleting s;
        ASSERT_TRUE(CreateTimerQueueTimer(&s.timer, nullptr, DeleteOwnTimer, &s, 0, 10, flags));
        SetEvent(s.created.h);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(s.done.h, INFINITE));
        EXPECT_FALSE(s.result.load());
        EXPECT_EQ(static_cast<DWORD>(ERROR_IO_PENDING), s.error.load());
        // A further tick would reach the deleted timer's handle; wait out the callback first.
        Ticks after;
        HANDLE next = nullptr;
        ASSERT_TRUE(CreateTimerQueueTimer(&next, nullptr, CountTick, &after, 0, 0, flags));
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(after.reached.h, INFINITE));
        DeleteTimerQueueTimer(nullptr, next, INVALID_HANDLE_VALUE);
    }
}

TEST(TimerQueue, OwnQueueDeletesItsTimersAndRefusesBadHandles) {
    HANDLE queue = CreateTimerQueue();
    ASSERT_NE(nullptr, queue);
    Ticks ticks;
    ticks.signal_at = 2;
    HANDLE timer = nullptr;
    ASSERT_TRUE(CreateTimerQueueTimer(&timer, queue, CountTick, &ticks, 0, 5, WT_EXECUTEINTIMERTHREAD));
    // The null handle names the default queue, while the timer belongs to `queue`.
    EXPECT_FALSE(DeleteTimerQueueTimer(nullptr, timer, nullptr)) << "timer of another queue";
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ticks.reached.h, INFINITE));
    // Timer handles end through the delete calls only.
    EXPECT_FALSE(CloseHandle(timer));
    EXPECT_TRUE(DeleteTimerQueueEx(queue, INVALID_HANDLE_VALUE));
    const int after_delete = ticks.count;
    // Four periods without a tick show that the queue took its timer with it.
    Sleep(20);
    EXPECT_EQ(after_delete, ticks.count.load());
    // Deleting the queue also removed its timers' handles.
    EXPECT_FALSE(DeleteTimerQueueTimer(queue, timer, nullptr));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    EXPECT_FALSE(DeleteTimerQueueEx(queue, nullptr));
    EXPECT_FALSE(DeleteTimerQueueEx(nullptr, nullptr)) << "the default queue stays";
    HANDLE bogus = reinterpret_cast<HANDLE>(0x4242);
    EXPECT_FALSE(CreateTimerQueueTimer(&timer, bogus, CountTick, &ticks, 0, 0, 0));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    EXPECT_FALSE(ChangeTimerQueueTimer(nullptr, bogus, 0, 0));
}

}  // namespace
