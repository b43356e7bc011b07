#include "platform/kernel/synch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/kernel/error.h"
#include "platform/kernel/thread.h"

namespace {

struct Event {
    HANDLE h;
    explicit Event(bool manual, bool set = false) : h(CreateEventW(nullptr, manual, set, nullptr)) {}
    ~Event() { CloseHandle(h); }
};

bool IsSet(HANDLE h) {
    return WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
}

TEST(WaitAny, ReturnsLowestSignalledIndexAndConsumesOnlyThatAutoEvent) {
    struct Case {
        bool manual[3];
        bool set[3];
        DWORD expected;
        bool still_set[3];  // state after the wait
    };
    const Case cases[] = {
        {{false, false, false}, {false, true, true}, WAIT_OBJECT_0 + 1, {false, false, true}},
        {{false, false, false}, {true, true, true}, WAIT_OBJECT_0, {false, true, true}},
        {{true, false, false}, {true, true, false}, WAIT_OBJECT_0, {true, true, false}},
        {{false, true, false}, {false, true, true}, WAIT_OBJECT_0 + 1, {false, true, true}},
        {{false, false, false}, {false, false, false}, WAIT_TIMEOUT, {false, false, false}},
    };
    for (const Case& c : cases) {
        Event e0(c.manual[0], c.set[0]), e1(c.manual[1], c.set[1]), e2(c.manual[2], c.set[2]);
        HANDLE handles[] = {e0.h, e1.h, e2.h};
        EXPECT_EQ(c.expected, WaitForMultipleObjects(3, handles, FALSE, 0));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(c.still_set[i], IsSet(handles[i])) << i;
    }
}

TEST(WaitAll, SucceedsOnlyWhenAllAreSetAndConsumesAllAtOnce) {
    Event a(false), b(false), m(true);
    HANDLE handles[] = {a.h, b.h, m.h};
    SetEvent(a.h);
    SetEvent(m.h);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(3, handles, TRUE, 0));
    EXPECT_TRUE(IsSet(a.h)) << "a failed wait-all must not consume anything";
    SetEvent(a.h);

    std::thread setter([&] { SetEvent(b.h); });
    EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(3, handles, TRUE, INFINITE));
    setter.join();
    EXPECT_FALSE(IsSet(a.h));
    EXPECT_FALSE(IsSet(b.h));
    EXPECT_TRUE(IsSet(m.h));
}

TEST(Wait, WakesWhenAnotherThreadSetsTheEvent) {
    Event start(false), reply(false);
    std::thread worker([&] {
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(start.h, INFINITE));
        SetEvent(reply.h);
    });
    SetEvent(start.h);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(reply.h, INFINITE));
    worker.join();
    EXPECT_FALSE(IsSet(start.h));
}

TEST(Wait, AutoResetEventReleasesExactlyOneWaiterPerSet) {
    Event gate(false), done(false);
    std::atomic<int> passed{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            WaitForSingleObject(gate.h, INFINITE);
            ++passed;
            SetEvent(done.h);
        });
    for (int i = 1; i <= 3; ++i) {
        SetEvent(gate.h);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(done.h, INFINITE));
        EXPECT_EQ(i, passed.load());
    }
    for (auto& t : waiters)
        t.join();
}

TEST(Wait, TimesOutAfterTheGivenTime) {
    Event never(true);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(never.h, 0));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(never.h, 50));
    HANDLE two[] = {never.h, never.h};
    EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(2, two, FALSE, 30));
}

TEST(Wait, BadHandlesAndCountsFail) {
    Event e(true, true);
    HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    ASSERT_TRUE(CloseHandle(closed));
    const HANDLE bad[] = {nullptr, closed, reinterpret_cast<HANDLE>(0x1234), INVALID_HANDLE_VALUE};
    for (HANDLE h : bad) {
        SetLastError(0);
        EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(h, 0));
        EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
        HANDLE mixed[] = {e.h, h};
        EXPECT_EQ(WAIT_FAILED, WaitForMultipleObjects(2, mixed, FALSE, 0));
        EXPECT_FALSE(SetEvent(h));
    }
    EXPECT_FALSE(CloseHandle(closed));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    HANDLE many[MAXIMUM_WAIT_OBJECTS + 1];
    for (HANDLE& h : many)
        h = e.h;
    EXPECT_EQ(WAIT_FAILED, WaitForMultipleObjects(0, many, FALSE, 0));
    EXPECT_EQ(WAIT_FAILED, WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, many, FALSE, 0));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
    EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many, FALSE, 0));
}

TEST(Event, NamedEventIsSharedWithinTheProcess) {
    HANDLE first = CreateEventW(nullptr, TRUE, FALSE, u"vireola-test-event");
    EXPECT_EQ(ERROR_SUCCESS, GetLastError());
    HANDLE second = CreateEventW(nullptr, FALSE, FALSE, u"vireola-test-event");
    EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
    ASSERT_NE(nullptr, second);
    SetEvent(second);
    EXPECT_TRUE(IsSet(first)) << "one object behind both handles (manual reset from the first creation)";
    HANDLE opened = OpenEventW(EVENT_ALL_ACCESS, FALSE, u"vireola-test-event");
    EXPECT_TRUE(IsSet(opened));
    CloseHandle(first);
    CloseHandle(second);
    CloseHandle(opened);
    // The name goes with the last handle.
    EXPECT_EQ(nullptr, OpenEventW(EVENT_ALL_ACCESS, FALSE, u"vireola-test-event"));
    HANDLE fresh = CreateEventW(nullptr, TRUE, FALSE, u"vireola-test-event");
    EXPECT_EQ(ERROR_SUCCESS, GetLastError());
    EXPECT_FALSE(IsSet(fresh));
    CloseHandle(fresh);
}

std::atomic<int> g_apc_calls{0};
void CALLBACK CountApc(ULONG_PTR data) {
    g_apc_calls += static_cast<int>(data);
}

TEST(Apc, RunsOnlyInAlertableWaitsAndEndsThem) {
    Event ready(false), never(true), proceed(false);
    HANDLE worker_handle = nullptr;
    std::atomic<DWORD> alertable_result{0}, plain_result{0};
    g_apc_calls = 0;
    std::thread worker([&] {
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &worker_handle, 0,
                        FALSE, DUPLICATE_SAME_ACCESS);
        SetEvent(ready.h);
        WaitForSingleObject(proceed.h, INFINITE);
        // The APC was queued before this non-alertable wait; it must not run here.
        plain_result = WaitForSingleObject(never.h, 20);
        alertable_result = WaitForSingleObjectEx(never.h, INFINITE, TRUE);
    });
    WaitForSingleObject(ready.h, INFINITE);
    ASSERT_NE(0u, QueueUserAPC(CountApc, worker_handle, 5));
    SetEvent(proceed.h);
    worker.join();
    EXPECT_EQ(WAIT_TIMEOUT, plain_result.load());
    EXPECT_EQ(WAIT_IO_COMPLETION, alertable_result.load());
    EXPECT_EQ(5, g_apc_calls.load());
    // The thread has ended: its handle is signalled and takes no APC.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(worker_handle, INFINITE));
    EXPECT_EQ(0u, QueueUserAPC(CountApc, worker_handle, 1));
    CloseHandle(worker_handle);
}

TEST(Apc, WakesASleepingAlertableThread) {
    Event ready(false);
    HANDLE worker_handle = nullptr;
    std::atomic<DWORD> result{0};
    g_apc_calls = 0;
    std::thread worker([&] {
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &worker_handle, 0,
                        FALSE, DUPLICATE_SAME_ACCESS);
        SetEvent(ready.h);
        result = SleepEx(INFINITE, TRUE);
    });
    WaitForSingleObject(ready.h, INFINITE);
    QueueUserAPC(CountApc, worker_handle, 1);
    worker.join();
    EXPECT_EQ(WAIT_IO_COMPLETION, result.load());
    EXPECT_EQ(1, g_apc_calls.load());
    CloseHandle(worker_handle);
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
    CRITICAL_SECTION cs;
    ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&cs, 0));
    EnterCriticalSection(&cs);
    EXPECT_TRUE(TryEnterCriticalSection(&cs));
    std::atomic<BOOL> other{TRUE};
    std::thread([&] { other = TryEnterCriticalSection(&cs); }).join();
    EXPECT_FALSE(other.load());
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    std::thread([&] {
        other = TryEnterCriticalSection(&cs);
        if (other)
            LeaveCriticalSection(&cs);
    }).join();
    EXPECT_TRUE(other.load());
    DeleteCriticalSection(&cs);
}

TEST(Interlocked, ReturnNewOrOldValuesAsDocumented) {
    LONG v = 5;
    EXPECT_EQ(6, InterlockedIncrement(&v));
    EXPECT_EQ(5, InterlockedDecrement(&v));
    EXPECT_EQ(5, InterlockedExchange(&v, 9));
    EXPECT_EQ(9, InterlockedExchangeAdd(&v, 3));
    EXPECT_EQ(12, InterlockedCompareExchange(&v, 1, 7));  // no match: unchanged
    EXPECT_EQ(12, InterlockedCompareExchange(&v, 1, 12));
    EXPECT_EQ(1, v);
    LONG64 w = 1LL << 40;
    EXPECT_EQ((1LL << 40) + 1, InterlockedIncrement64(&w));
    EXPECT_EQ((1LL << 40) + 1, InterlockedCompareExchange64(&w, 3, (1LL << 40) + 1));
    EXPECT_EQ(3, w);
    int a = 0, b = 0;
    PVOID p = &a;
    EXPECT_EQ(&a, InterlockedCompareExchangePointer(&p, &b, &a));
    EXPECT_EQ(&b, InterlockedExchangePointer(&p, nullptr));
    EXPECT_EQ(nullptr, p);

    LONG counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i)
                InterlockedIncrement(&counter);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(40000, counter);
}

}  // namespace
