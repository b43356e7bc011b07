#include "platform/kernel/thread.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>

#include "platform/kernel/error.h"
#include "platform/kernel/object.h"
#include "platform/kernel/synch.h"

namespace vireola::kernel {
namespace {

std::atomic<DWORD> g_next_thread_id{1000};
std::atomic<int> g_fail_creations{0};

void MarkEnded(ThreadObject& thread, DWORD exit_code) {
    std::lock_guard<std::mutex> guard(WaitLock());
    if (thread.ended)
        return;
    thread.ended = true;
    thread.exit_code = exit_code;
    thread.apcs.clear();
    thread.NotifyWaiters();
}

// Holds the calling thread's object; for threads started elsewhere, ending the thread signals it.
struct CurrentHolder {
    std::shared_ptr<ThreadObject> thread;
    bool signalled_at_teardown = false;  // started here: the end of its keyed data signals it
    ~CurrentHolder() {
        if (thread && !signalled_at_teardown)
            MarkEnded(*thread, 0);
    }
};
thread_local CurrentHolder t_current;

// A thread started here is signalled only after every library's per-thread clean-up has run (the
// destructors of the thread's keyed data, OpenSSL's error state among them): a waiter may end the
// process next, whose exit handlers take down what that clean-up still uses, and a clean-up that
// comes after them is skipped and leaks. The destructors run in rounds, each key once per round;
// this one sets itself again in the first round and signals in the second, after all of the first.
struct EndAtTeardown {
    std::shared_ptr<ThreadObject> thread;
    DWORD exit_code;
    bool rearmed = false;
};

void SignalAfterOtherDestructors(void* raw);

// Null when the system has no key left (the thread is then signalled as its start routine returns).
const pthread_key_t* EndKey() {
    static const std::optional<pthread_key_t> key = []() -> std::optional<pthread_key_t> {
        pthread_key_t k;
        if (pthread_key_create(&k, SignalAfterOtherDestructors) != 0)
            return std::nullopt;
        return k;
    }();
    return key ? &*key : nullptr;
}

void SignalAfterOtherDestructors(void* raw) {
    auto* end = static_cast<EndAtTeardown*>(raw);
    if (!end->rearmed) {
        end->rearmed = true;
        if (pthread_setspecific(*EndKey(), end) == 0)
            return;
    }
    MarkEnded(*end->thread, end->exit_code);
    delete end;
}

struct StartInfo {
    std::shared_ptr<ThreadObject> thread;
    LPTHREAD_START_ROUTINE start;
    LPVOID parameter;
};

void* ThreadMain(void* raw) {
    std::unique_ptr<StartInfo> info(static_cast<StartInfo*>(raw));
    t_current.thread = info->thread;
    {
        std::unique_lock<std::mutex> lock(WaitLock());
        while (info->thread->suspend_count > 0)
            info->thread->wake.wait(lock);
    }
    DWORD exit_code = info->start(info->parameter);
    auto end = std::make_unique<EndAtTeardown>(EndAtTeardown{info->thread, exit_code});
    const pthread_key_t* key = EndKey();
    if (key && pthread_setspecific(*key, end.get()) == 0) {
        end.release();
        t_current.signalled_at_teardown = true;
    } else {
        MarkEnded(*info->thread, exit_code);
    }
    return nullptr;
}

std::shared_ptr<ThreadObject> LookupThread(HANDLE handle) {
    return LookupAs<ThreadObject>(handle, ObjectType::Thread);
}

}  // namespace

ThreadObject::ThreadObject() : Waitable(ObjectType::Thread), id(g_next_thread_id.fetch_add(1)) {}

std::shared_ptr<ThreadObject> CurrentThreadShared() {
    if (!t_current.thread)
        t_current.thread = std::make_shared<ThreadObject>();
    return t_current.thread;
}

ThreadObject& CurrentThread() {
    return *CurrentThreadShared();
}

void FailThreadCreationForTesting(int count) {
    g_fail_creations = count;
}

}  // namespace vireola::kernel

using namespace vireola::kernel;

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                           LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId) {
    if (!lpStartAddress || (dwCreationFlags & ~(CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    int expected = g_fail_creations.load();
    while (expected > 0 && !g_fail_creations.compare_exchange_weak(expected, expected - 1)) {
    }
    if (expected > 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto thread = std::make_shared<ThreadObject>();
    thread->suspend_count = (dwCreationFlags & CREATE_SUSPENDED) ? 1 : 0;
    auto info = std::make_unique<StartInfo>(StartInfo{thread, lpStartAddress, lpParameter});

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (dwStackSize > 0) {
        // Round up to whole pages and to the system minimum, which Windows sizes never go below.
        SIZE_T size = (dwStackSize + 0xFFFF) & ~static_cast<SIZE_T>(0xFFFF);
        if (size < static_cast<SIZE_T>(PTHREAD_STACK_MIN))
            size = PTHREAD_STACK_MIN;
        pthread_attr_setstacksize(&attr, size);
    }
    pthread_t id;
    int rc = pthread_create(&id, &attr, ThreadMain, info.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        FailWithErrno(rc);
        return nullptr;
    }
    info.release();  // the new thread owns it now
    if (lpThreadId)
        *lpThreadId = thread->id;
    return InsertHandle(std::move(thread));
}

uintptr_t _beginthreadex(void* security, unsigned stack_size, unsigned(__stdcall* start_address)(void*),
                         void* arglist, unsigned initflag, unsigned* thrdaddr) {
    if (!start_address) {
        errno = EINVAL;
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DWORD id = 0;
    HANDLE handle = CreateThread(static_cast<LPSECURITY_ATTRIBUTES>(security), stack_size, start_address,
                                 arglist, initflag, &id);
    if (!handle) {
        errno = GetLastError() == ERROR_INVALID_PARAMETER ? EINVAL : EAGAIN;
        return 0;
    }
    if (thrdaddr)
        *thrdaddr = id;
    return reinterpret_cast<uintptr_t>(handle);
}

HANDLE WINAPI GetCurrentThread() {
    return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));
}

DWORD WINAPI GetCurrentThreadId() {
    return CurrentThread().id;
}

DWORD WINAPI GetThreadId(HANDLE Thread) {
    std::shared_ptr<ThreadObject> thread = LookupThread(Thread);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return thread->id;
}

BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
    std::shared_ptr<ThreadObject> thread = LookupThread(hThread);
    if (!thread || !lpExitCode) {
        SetLastError(thread ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(WaitLock());
    *lpExitCode = thread->ended ? thread->exit_code : STILL_ACTIVE;
    return TRUE;
}

BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority) {
    std::shared_ptr<ThreadObject> thread = LookupThread(hThread);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    bool known = (nPriority >= THREAD_PRIORITY_LOWEST && nPriority <= THREAD_PRIORITY_HIGHEST) ||
                 nPriority == THREAD_PRIORITY_IDLE || nPriority == THREAD_PRIORITY_TIME_CRITICAL;
    if (!known) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(WaitLock());
    thread->priority = nPriority;
    return TRUE;
}

int WINAPI GetThreadPriority(HANDLE hThread) {
    std::shared_ptr<ThreadObject> thread = LookupThread(hThread);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return THREAD_PRIORITY_ERROR_RETURN;
    }
    std::lock_guard<std::mutex> guard(WaitLock());
    return thread->priority;
}

DWORD WINAPI ResumeThread(HANDLE hThread) {
    std::shared_ptr<ThreadObject> thread = LookupThread(hThread);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return static_cast<DWORD>(-1);
    }
    std::lock_guard<std::mutex> guard(WaitLock());
    DWORD previous = thread->suspend_count;
    if (previous > 0 && --thread->suspend_count == 0)
        thread->wake.notify_one();
    return previous;
}
