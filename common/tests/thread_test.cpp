/*
 * Drives CThread through start, stop, restart, failed creation and destruction with real threads.
 * The helper bodies report through a Record that each test declares before the thread object, so
 * it outlasts the thread. One body leaves when the stop event is set; another ignores that event
 * until the test releases it, which makes a timed-out stop repeatable. Where a check depends on
 * how far the body has got, the test first waits for the started event or for the thread's end.
 */
#include "common/thread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/kernel/handle.h"
#include "platform/kernel/synch.h"
#include "platform/kernel/thread.h"

namespace {

// Manual-reset and unset at first: once set it satisfies every later wait until ResetEvent is
// called.
struct Event {
    HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Event() { CloseHandle(h); }
};

// What the bodies report back; outlives the thread objects.
struct Record {
    std::atomic<int> runs{0};
    std::atomic<int> saw_stop_at_start{0};
    std::atomic<BOOL> wait_result{FALSE};
    Event started;
    Event release;
};

// Sleeps on the stop event until it is set (or an APC arrives).
class StoppableThread : public CThread {
public:
    explicit StoppableThread(Record& r) : record_(r) {}
    // Stop has to run here, while record_ and this class's Run still exist; in the base destructor
    // this part of the object is already gone.
    ~StoppableThread() override { Stop(INFINITE); }
    DWORD Run() override {
        ++record_.runs;
        // A zero wait just samples the stop event; a count here means a stop was left over from
        // before the start.
        if (WaitForStop(0))
            ++record_.saw_stop_at_start;
        SetEvent(record_.started.h);
        record_.wait_result = WaitForStop(INFINITE);
        return 5;
    }
    HANDLE handle() const { return m_hThread; }

private:
    Record& record_;
};

// Ignores the stop event until released.
class BusyThread : public CThread {
public:
    explicit BusyThread(Record& r) : record_(r) {}
    ~BusyThread() override {
        // Run waits for release alone, so without this the endless Stop below would never return.
        SetEvent(record_.release.h);
        Stop(INFINITE);
    }
    DWORD Run() override {
        ++record_.runs;
        SetEvent(record_.started.h);
        WaitForSingleObject(record_.release.h, INFINITE);
        return 9;
    }
    HANDLE handle() const { return m_hThread; }

private:
    Record& record_;
};

TEST(CThread, StopBeforeStartSucceedsAtOnce) {
    Record r;
    StoppableThread t(r);
    EXPECT_FALSE(t.IsRunning());
    EXPECT_TRUE(t.Stop(0));
    EXPECT_TRUE(t.WaitForExit(0));
    EXPECT_FALSE(t.SetPriority(THREAD_PRIORITY_HIGHEST)) << "no thread to set";
    EXPECT_EQ(0, r.runs.load());
}

TEST(CThread, TimedOutStopKeepsTheHandleUntilTheBodyReturns) {
    Record r;
    BusyThread t(r);
    ASSERT_TRUE(t.Start());
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(r.started.h, INFINITE));
    EXPECT_TRUE(t.SetPriority(THREAD_PRIORITY_ABOVE_NORMAL));
    // The body is still held at release, so a zero wait must fail and keep the handle, which the
    // later Stop needs.
    EXPECT_FALSE(t.Stop(0));
    EXPECT_NE(nullptr, t.handle());
    EXPECT_TRUE(t.IsRunning());
    EXPECT_FALSE(t.WaitForExit(0));
    SetEvent(r.release.h);
    EXPECT_TRUE(t.Stop(INFINITE));
    EXPECT_EQ(nullptr, t.handle());
    EXPECT_FALSE(t.IsRunning());
}

TEST(CThread, SecondStartWithoutStopCreatesNoThread) {
    Record r;
    BusyThread t(r);
    ASSERT_TRUE(t.Start());
    HANDLE first = t.handle();
    // Start answers TRUE yet keeps the old thread: the handle is unchanged and the body has run
    // once at the end.
    EXPECT_TRUE(t.Start());
    EXPECT_EQ(first, t.handle());
    // An ended but unstopped thread still blocks a new start.
    SetEvent(r.release.h);
    ASSERT_TRUE(t.WaitForExit(INFINITE));
    EXPECT_FALSE(t.IsRunning());
    EXPECT_NE(nullptr, t.handle()) << "WaitForExit keeps the handle";
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(t.handle(), &code));
    EXPECT_EQ(9u, code);
    EXPECT_TRUE(t.Start());
    EXPECT_EQ(first, t.handle());
    EXPECT_TRUE(t.Stop(INFINITE));
    EXPECT_EQ(1, r.runs.load());
}

TEST(CThread, RestartAfterStopRunsAgainWithAClearedStopEvent) {
    Record r;
    StoppableThread t(r);
    for (int run = 1; run <= 2; ++run) {
        // Still set from the first run. Without the reset, the second round could stop the thread
        // before its first look at the stop event.
        ResetEvent(r.started.h);
        ASSERT_TRUE(t.Start());
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(r.started.h, INFINITE));
        EXPECT_TRUE(t.IsRunning());
        EXPECT_TRUE(t.Stop(INFINITE));
        EXPECT_TRUE(r.wait_result.load());
        EXPECT_EQ(run, r.runs.load());
    }
    EXPECT_EQ(0, r.saw_stop_at_start.load());
}

std::atomic<int> g_apcs{0};
void CALLBACK NoteApc(ULONG_PTR) {
    ++g_apcs;
}

TEST(CThread, WaitForStopEndsEarlyForAnApc) {
    Record r;
    StoppableThread t(r);
    g_apcs = 0;
    ASSERT_TRUE(t.Start());
    // Queued once the body is past its first look at the stop event; an APC queued before the
    // wait begins still ends it.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(r.started.h, INFINITE));
    ASSERT_NE(0u, QueueUserAPC(NoteApc, t.handle(), 0));
    // WaitForStop answers TRUE for an APC too, so TRUE does not prove that a stop was requested.
    ASSERT_TRUE(t.WaitForExit(INFINITE)) << "the body left on its own, without a stop";
    EXPECT_TRUE(r.wait_result.load());
    EXPECT_EQ(1, g_apcs.load());
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(t.handle(), &code));
    EXPECT_EQ(5u, code);
}

class TimedWaitThread : public CThread {
public:
    DWORD Run() override { return 0; }
    BOOL Sleep(DWORD ms) { return WaitForStop(ms); }
    void RequestStop() { SetEvent(m_hStopEvent); }
};

TEST(CThread, WaitForStopTimesOutOrSeesTheStopEvent) {
    // Not started at all: the waits run on the test's own thread, so the stop event must exist
    // before any Start.
    TimedWaitThread t;
    EXPECT_FALSE(t.Sleep(0));
    EXPECT_FALSE(t.Sleep(20));
    t.RequestStop();
    EXPECT_TRUE(t.Sleep(INFINITE));
}

// Uses its own handle at once, as a body that raises its priority does.
class PriorityThread : public CThread {
public:
    ~PriorityThread() override { Stop(INFINITE); }
    DWORD Run() override {
        raised = SetPriority(THREAD_PRIORITY_ABOVE_NORMAL);
        return 0;
    }
    std::atomic<BOOL> raised{FALSE};
};

TEST(CThread, TheBodySeesItsHandleFromItsFirstStep) {
    // SetPriority fails without a handle, so a body running before Start has stored it would leave
    // raised FALSE. Fifty rounds give that race a chance to show.
    for (int i = 0; i < 50; ++i) {
        PriorityThread thread;
        ASSERT_TRUE(thread.Start());
        ASSERT_TRUE(thread.WaitForExit(INFINITE));
        EXPECT_TRUE(thread.raised) << i;
    }
}

TEST(CThread, FailedThreadCreationIsReported) {
    Record r;
    StoppableThread t(r);
    // Makes one creation fail; the later Start on the same object succeeds.
    vireola::kernel::FailThreadCreationForTesting(1);
    EXPECT_FALSE(t.Start());
    EXPECT_EQ(nullptr, t.handle());
    EXPECT_FALSE(t.IsRunning());
    EXPECT_TRUE(t.Stop(INFINITE));
    EXPECT_TRUE(t.Start()) << "a later start may succeed";
    EXPECT_TRUE(t.Stop(INFINITE));
}

TEST(CThread, DestructorStopsAThreadThatWatchesTheStopEvent) {
    Record r;
    {
        StoppableThread t(r);
        ASSERT_TRUE(t.Start());
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(r.started.h, INFINITE));
    }
    EXPECT_TRUE(r.wait_result.load());
}

}  // namespace
