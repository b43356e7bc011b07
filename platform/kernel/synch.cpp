#include "platform/kernel/synch.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "platform/kernel/error.h"
#include "platform/kernel/object.h"

namespace vireola::kernel {

std::mutex& WaitLock() {
    static std::mutex* lock = new std::mutex;  // leaked: detached threads may wait during exit
    return *lock;
}

void Waitable::NotifyWaiters() {
    for (ThreadObject* waiter : waiters)
        waiter->wake.notify_one();
}

namespace {

class EventObject : public Waitable {
public:
    EventObject(bool manual, bool signalled, std::u16string name)
        : Waitable(ObjectType::Event), manual_(manual), signalled_(signalled), name_(std::move(name)) {}
    ~EventObject() override;

    bool IsSignalled() const override { return signalled_; }
    void Acquire() override {
        if (!manual_)
            signalled_ = false;
    }
    void Set() {
        signalled_ = true;
        NotifyWaiters();
    }
    void Reset() { signalled_ = false; }

private:
    const bool manual_;
    bool signalled_;  // guarded by WaitLock()
    const std::u16string name_;
};

// Names of living events; an entry goes when its event's last handle closes.
std::map<std::u16string, std::weak_ptr<EventObject>>& EventNames() {
    static auto* names = new std::map<std::u16string, std::weak_ptr<EventObject>>;  // guarded by WaitLock()
    return *names;
}

EventObject::~EventObject() {
    if (name_.empty())
        return;
    std::lock_guard<std::mutex> guard(WaitLock());
    auto it = EventNames().find(name_);
    if (it != EventNames().end() && it->second.expired())
        EventNames().erase(it);
}

std::shared_ptr<EventObject> LookupEvent(HANDLE handle) {
    return LookupAs<EventObject>(handle, ObjectType::Event);
}

std::shared_ptr<Waitable> LookupWaitable(HANDLE handle) {
    std::shared_ptr<Object> object = LookupHandle(handle);
    if (!object || (object->type() != ObjectType::Event && object->type() != ObjectType::Thread))
        return nullptr;
    return std::static_pointer_cast<Waitable>(object);
}

// Runs the queued APCs of the calling thread; `lock` is held on entry and on return.
void RunApcs(ThreadObject& self, std::unique_lock<std::mutex>& lock) {
    auto apcs = std::move(self.apcs);
    self.apcs.clear();
    lock.unlock();
    for (auto& [routine, data] : apcs)
        routine(data);
    lock.lock();
}

DWORD WaitCore(DWORD count, const HANDLE* handles, bool wait_all, DWORD ms, bool alertable) {
    // A look at one object (whether a thread still runs, asked at every frame of an animation) costs
    // no list of waits and no clock.
    if (count == 1 && ms == 0 && !alertable) {
        std::shared_ptr<Waitable> object = LookupWaitable(handles[0]);
        if (!object) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        std::lock_guard<std::mutex> lock(WaitLock());
        if (!object->IsSignalled())
            return WAIT_TIMEOUT;
        object->Acquire();
        return WAIT_OBJECT_0;
    }
    ThreadObject& self = CurrentThread();
    std::vector<std::shared_ptr<Waitable>> objects(count);
    for (DWORD i = 0; i < count; ++i) {
        objects[i] = LookupWaitable(handles[i]);
        if (!objects[i]) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
    }
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> deadline;
    if (ms != INFINITE)
        deadline = Clock::now() + std::chrono::milliseconds(ms);

    std::unique_lock<std::mutex> lock(WaitLock());
    bool registered = false;
    auto unregister = [&] {
        if (!registered)
            return;
        for (auto& object : objects)
            std::erase(object->waiters, &self);
        registered = false;
    };
    for (;;) {
        if (alertable && !self.apcs.empty()) {
            unregister();
            RunApcs(self, lock);
            return WAIT_IO_COMPLETION;
        }
        if (wait_all && count > 0) {
            bool all = true;
            for (auto& object : objects)
                all = all && object->IsSignalled();
            if (all) {
                for (auto& object : objects)
                    object->Acquire();
                unregister();
                return WAIT_OBJECT_0;
            }
        } else {
            for (DWORD i = 0; i < count; ++i) {
                if (objects[i]->IsSignalled()) {
                    objects[i]->Acquire();
                    unregister();
                    return WAIT_OBJECT_0 + i;
                }
            }
        }
        if (deadline && Clock::now() >= *deadline) {
            unregister();
            return WAIT_TIMEOUT;
        }
        if (!registered) {
            for (auto& object : objects)
                object->waiters.push_back(&self);
            registered = true;
        }
        if (deadline)
            self.wake.wait_until(lock, *deadline);
        else
            self.wake.wait(lock);
    }
}

}  // namespace
}  // namespace vireola::kernel

using namespace vireola::kernel;

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
    std::u16string name = lpName ? std::u16string(lpName) : std::u16string();
    std::shared_ptr<EventObject> event;
    bool existed = false;
    {
        std::lock_guard<std::mutex> guard(WaitLock());
        if (!name.empty()) {
            auto it = EventNames().find(name);
            if (it != EventNames().end())
                event = it->second.lock();
            existed = event != nullptr;
        }
        if (!event) {
            event = std::make_shared<EventObject>(bManualReset != FALSE, bInitialState != FALSE, name);
            if (!name.empty())
                EventNames()[name] = event;
        }
    }
    HANDLE handle = InsertHandle(std::move(event));
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

HANDLE WINAPI OpenEventW(DWORD, BOOL, LPCWSTR lpName) {
    std::shared_ptr<EventObject> event;
    if (lpName && *lpName) {
        std::lock_guard<std::mutex> guard(WaitLock());
        auto it = EventNames().find(lpName);
        if (it != EventNames().end())
            event = it->second.lock();
    }
    if (!event) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return InsertHandle(std::move(event));
}

BOOL WINAPI SetEvent(HANDLE hEvent) {
    std::shared_ptr<EventObject> event = LookupEvent(hEvent);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(WaitLock());
    event->Set();
    return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE hEvent) {
    std::shared_ptr<EventObject> event = LookupEvent(hEvent);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(WaitLock());
    event->Reset();
    return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    return WaitCore(1, &hHandle, false, dwMilliseconds, false);
}

DWORD WINAPI WaitForSingleObjectEx(HANDLE hHandle, DWORD dwMilliseconds, BOOL bAlertable) {
    return WaitCore(1, &hHandle, false, dwMilliseconds, bAlertable != FALSE);
}

DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                    DWORD dwMilliseconds) {
    return WaitForMultipleObjectsEx(nCount, lpHandles, bWaitAll, dwMilliseconds, FALSE);
}

DWORD WINAPI WaitForMultipleObjectsEx(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                      DWORD dwMilliseconds, BOOL bAlertable) {
    if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || !lpHandles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    return WaitCore(nCount, lpHandles, bWaitAll != FALSE, dwMilliseconds, bAlertable != FALSE);
}

void WINAPI Sleep(DWORD dwMilliseconds) {
    if (dwMilliseconds == 0) {
        std::this_thread::yield();  // Sleep(0) gives up the rest of the time slice
        return;
    }
    WaitCore(0, nullptr, false, dwMilliseconds, false);
}

DWORD WINAPI SleepEx(DWORD dwMilliseconds, BOOL bAlertable) {
    DWORD result = WaitCore(0, nullptr, false, dwMilliseconds, bAlertable != FALSE);
    return result == WAIT_IO_COMPLETION ? WAIT_IO_COMPLETION : 0;
}

DWORD WINAPI QueueUserAPC(PAPCFUNC pfnAPC, HANDLE hThread, ULONG_PTR dwData) {
    std::shared_ptr<ThreadObject> thread = LookupAs<ThreadObject>(hThread, ObjectType::Thread);
    if (!thread || !pfnAPC) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    std::lock_guard<std::mutex> guard(WaitLock());
    if (thread->ended) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    thread->apcs.emplace_back(pfnAPC, dwData);
    thread->wake.notify_one();
    return 1;
}

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION cs) {
    InitializeCriticalSectionEx(cs, 0, 0);
}

BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD dwSpinCount) {
    return InitializeCriticalSectionEx(cs, dwSpinCount, 0);
}

BOOL WINAPI InitializeCriticalSectionEx(LPCRITICAL_SECTION cs, DWORD dwSpinCount, DWORD) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    int rc = pthread_mutex_init(&cs->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    cs->OwningThread = 0;
    cs->RecursionCount = 0;
    cs->SpinCount = dwSpinCount;
    if (rc != 0)
        return FailWithErrno(rc);
    return TRUE;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs) {
    pthread_mutex_lock(&cs->mutex);
    cs->OwningThread = CurrentThread().id;
    ++cs->RecursionCount;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs) {
    if (--cs->RecursionCount == 0)
        cs->OwningThread = 0;
    pthread_mutex_unlock(&cs->mutex);
}

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
    if (pthread_mutex_trylock(&cs->mutex) != 0)
        return FALSE;
    cs->OwningThread = CurrentThread().id;
    ++cs->RecursionCount;
    return TRUE;
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION cs) {
    pthread_mutex_destroy(&cs->mutex);
}
