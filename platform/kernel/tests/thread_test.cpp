/*
 * Checks the Win32-style thread calls against real threads: creation, ids, exit codes, priorities,
 * suspended starts and the moment a handle becomes signalled. The bodies report through a struct
 * on the test's stack, and each test waits for its thread to end before that struct goes away. The
 * last tests cover two neighbours of the thread layer, the per-thread last error and the message
 * texts for error codes.
 */
#include "platform/kernel/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <set>
#include <thread>

#include "platform/kernel/error.h"
#include "platform/kernel/synch.h"

namespace {

// Holds a started thread at a known point, so a test can look at it while it is certainly still
// running. It must outlive the thread that uses it.
struct Gate {
    // Manual reset and initially unset: once set it stays set, so a test may open the gate before
    // the thread exists.
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<DWORD> seen_id{0};
    std::atomic<bool> ran{false};
    ~Gate() { CloseHandle(release); }
};

// `ran` is set before anything can block, so a false value means the body was never entered. 77 is
// the exit code the tests look for.
DWORD WINAPI GatedBody(LPVOID p) {
    auto* gate = static_cast<Gate*>(p);
    gate->ran = true;
    gate->seen_id = GetCurrentThreadId();
    WaitForSingleObject(gate->release, INFINITE);
    return 77;
}

// Gives the same body the unsigned return type that _beginthreadex asks for.
unsigned __stdcall CrtBody(void* p) {
    return GatedBody(p);
}

TEST(Thread, HandleReportsIdExitCodeAndEnd) {
    Gate gate;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, GatedBody, &gate, 0, &id);
    ASSERT_NE(nullptr, thread);
    EXPECT_NE(0u, id);
    EXPECT_EQ(id, GetThreadId(thread));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    // The body cannot pass the gate yet, so this state is certain and not a matter of timing.
    EXPECT_EQ(static_cast<DWORD>(STILL_ACTIVE), code);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(thread, 0));
    EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_HIGHEST));
    EXPECT_EQ(THREAD_PRIORITY_HIGHEST, GetThreadPriority(thread));
    // 7 lies between THREAD_PRIORITY_HIGHEST (2) and THREAD_PRIORITY_TIME_CRITICAL (15) and is
    // neither, so it is refused.
    EXPECT_FALSE(SetThreadPriority(thread, 7));
    SetEvent(gate.release);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, INFINITE));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 0)) << "a thread handle stays signalled";
    EXPECT_EQ(id, gate.seen_id.load());
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(77u, code);
    EXPECT_TRUE(CloseHandle(thread));
    // Closing removed the handle, so every later call on it fails at the lookup, although the
    // thread object did exist.
    EXPECT_FALSE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    EXPECT_EQ(THREAD_PRIORITY_ERROR_RETURN, GetThreadPriority(thread));
}

TEST(Thread, BeginThreadExAndSuspendedStart) {
    Gate gate;
    // The gate is open from the start, so only the suspend count can keep the body from running.
    SetEvent(gate.release);
    unsigned id = 0;
    uintptr_t handle = _beginthreadex(nullptr, 0, CrtBody, &gate, CREATE_SUSPENDED, &id);
    ASSERT_NE(0u, handle);
    HANDLE thread = reinterpret_cast<HANDLE>(handle);
    // The 30 ms give a thread that wrongly ignored the flag time to show itself in `ran`.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(thread, 30));
    EXPECT_FALSE(gate.ran.load()) << "a suspended thread does not run";
    // Returns the count before the call: 1 goes to 0, which lets the thread go.
    EXPECT_EQ(1u, ResumeThread(thread));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, INFINITE));
    EXPECT_EQ(id, gate.seen_id.load());
    CloseHandle(thread);
}

TEST(Thread, FailedCreationIsReported) {
    // Both creation calls below use up one failure each, since _beginthreadex goes through
    // CreateThread. That brings the count to 0, so later tests can create threads again.
    vireola::kernel::FailThreadCreationForTesting(2);
    Gate gate;
    EXPECT_EQ(nullptr, CreateThread(nullptr, 0, GatedBody, &gate, 0, nullptr));
    EXPECT_EQ(ERROR_NOT_ENOUGH_MEMORY, GetLastError());
    errno = 0;
    EXPECT_EQ(0u, _beginthreadex(nullptr, 0, CrtBody, &gate, 0, nullptr));
    EXPECT_EQ(EAGAIN, errno);
    // A null start routine is refused before the failure count is looked at, hence the different
    // error.
    EXPECT_EQ(nullptr, CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
    EXPECT_FALSE(gate.ran.load());
}

TEST(Thread, IdsAreStablePerThreadAndDistinct) {
    const DWORD mine = GetCurrentThreadId();
    EXPECT_NE(0u, mine);
    EXPECT_EQ(mine, GetCurrentThreadId());
    std::set<DWORD> ids{mine};
    // Joining inside the loop keeps the inserts into the set from overlapping. It also shows that
    // an ended thread's id is not handed out again: 1 + 4 threads give 5 ids.
    for (int i = 0; i < 4; ++i)
        std::thread([&] { ids.insert(GetCurrentThreadId()); }).join();
    EXPECT_EQ(5u, ids.size());
    EXPECT_EQ(mine, GetThreadId(GetCurrentThread()));
}

// GetCurrentThread gives a pseudo handle that means whichever thread uses it, so it has to be
// duplicated into a real one before another thread can wait on it. The thread's object is
// signalled when its thread-local holder is destroyed.
TEST(Thread, ForeignThreadHandleIsSignalledWhenItEnds) {
    HANDLE handle = nullptr;
    std::thread t([&] {
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &handle, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
    });
    t.join();
    ASSERT_NE(nullptr, handle);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(handle, INFINITE));
    CloseHandle(handle);
}

// The libraries' per-thread clean-up (pthread key destructors: OpenSSL's error state) has run by the
// time the handle is signalled: a waiter that then ends the process never races it against the
// libraries' exit handlers.
struct TeardownSeen {
    HANDLE thread = nullptr;
    std::atomic<DWORD> codeInTeardown{0};  // what the handle told while the key's destructor ran
};
// Static storage, because the key's destructor still reads it after the thread's start routine has
// returned.
TeardownSeen g_teardown;

DWORD WINAPI BodyWithKeyedData(LPVOID key) {
    // The value must not be null: pthread runs a key's destructor only for threads that stored a
    // non-null value.
    pthread_setspecific(*static_cast<pthread_key_t*>(key), &g_teardown);
    return 5;
}

TEST(Thread, HandleIsSignalledOnlyAfterTheThreadsKeyedDataIsTornDown) {
    pthread_key_t key;
    // Runs on the ending thread, after its start routine has returned 5. Reading STILL_ACTIVE here
    // proves that the end was not yet recorded.
    ASSERT_EQ(0, pthread_key_create(&key, [](void* seen) {
        auto* teardown = static_cast<TeardownSeen*>(seen);
        DWORD code = 0;
        if (GetExitCodeThread(teardown->thread, &code))
            teardown->codeInTeardown = code;
    }));
    // Neither 5 nor STILL_ACTIVE (259), so a destructor that never ran is noticed too.
    g_teardown.codeInTeardown = 0;
    // Starts suspended so that the handle is stored in `g_teardown` before the destructor can read
    // it.
    HANDLE thread = CreateThread(nullptr, 0, BodyWithKeyedData, &key, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(nullptr, thread);
    g_teardown.thread = thread;
    ResumeThread(thread);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, INFINITE));
    EXPECT_EQ(static_cast<DWORD>(STILL_ACTIVE), g_teardown.codeInTeardown.load())
        << "the handle was signalled before the key's destructor ran";
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(5u, code);
    CloseHandle(thread);
    // Only after the thread has ended: deleting a key runs no destructors, so an earlier delete
    // would lose the one under test.
    pthread_key_delete(key);
}

// Checks both directions: the new thread starts at 0 and does not see the caller's error, and what
// it sets does not reach the caller.
TEST(LastError, IsKeptPerThread) {
    SetLastError(ERROR_ACCESS_DENIED);
    std::thread([] {
        EXPECT_EQ(0u, GetLastError());
        SetLastError(ERROR_FILE_NOT_FOUND);
    }).join();
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
}

TEST(FormatMessage, SystemTextsEndInCrLfAndUnknownCodesFail) {
    struct Case {
        DWORD code;
        std::u16string text;
    };
    // Plain Win32 codes, a Win32 code wrapped in an HRESULT, and true HRESULTs all have to find
    // their text.
    const Case cases[] = {
        {ERROR_FILE_NOT_FOUND, u"The system cannot find the file specified.\r\n"},
        {static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)), u"Access is denied.\r\n"},
        {static_cast<DWORD>(E_FAIL), u"Unspecified error\r\n"},
        {static_cast<DWORD>(REGDB_E_CLASSNOTREG), u"Class not registered\r\n"},
    };
    for (const Case& c : cases) {
        // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is really the address of a
        // pointer that receives the allocation, hence the cast. The caller frees it with
        // LocalFree, which returns null on success.
        LPWSTR text = nullptr;
        DWORD n = FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, c.code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&text), 0,
            nullptr);
        ASSERT_NE(nullptr, text) << std::hex << c.code;
        EXPECT_EQ(c.text, std::u16string(text, n));
        EXPECT_EQ(nullptr, LocalFree(text));
    }
    // One unknown HRESULT, one unknown Win32 code and one unknown Win32 code wrapped in an
    // HRESULT. The pointer has to stay null, as there is nothing to free.
    for (DWORD unknown : {0x80041234u, 99999u, 0x8007FFF0u}) {
        LPWSTR text = nullptr;
        EXPECT_EQ(0u, FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr,
                                     unknown, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr));
        EXPECT_EQ(static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND), GetLastError());
        EXPECT_EQ(nullptr, text);
    }
    // The text needs 44 characters with its line end, so 8 cannot hold it.
    WCHAR small[8];
    EXPECT_EQ(
        0u, FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_FILE_NOT_FOUND, 0, small, 8, nullptr));
    EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
    WCHAR enough[64];
    // "Access is denied." has 17 characters and CR LF adds 2; the terminating null is not counted.
    EXPECT_EQ(19u, FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, enough, 64,
                                  nullptr));
}

}  // namespace
