// Internal: the kernel objects behind HANDLE values and the process-wide handle table.
// Not part of the Windows-like surface; other platform libraries may use it to make their own
// waitable or closable objects.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/wintypes.h"

namespace vireola::kernel {

enum class ObjectType { Event, Thread, File, Find, TimerQueue, Timer };

class Object {
public:
    explicit Object(ObjectType type) : type_(type) {}
    virtual ~Object() = default;
    ObjectType type() const { return type_; }
    // Whether CloseHandle may drop this handle (timers are deleted through their own calls).
    virtual bool Closable() const { return true; }

private:
    ObjectType type_;
};

class ThreadObject;

// Every wait and every state change of a waitable object happens under WaitLock(), so a wait for
// all objects is atomic and a wait for any sees one consistent state.
std::mutex& WaitLock();

class Waitable : public Object {
public:
    using Object::Object;
    // Both are called with WaitLock() held.
    virtual bool IsSignalled() const = 0;
    // Consumes the signal after a satisfied wait (an auto-reset event resets).
    virtual void Acquire() {}
    // Wakes every thread waiting on this object; call with WaitLock() held.
    void NotifyWaiters();

    std::vector<ThreadObject*> waiters;  // guarded by WaitLock()
};

typedef void(CALLBACK* ApcRoutine)(ULONG_PTR);

class ThreadObject : public Waitable {
public:
    ThreadObject();
    bool IsSignalled() const override { return ended; }

    const DWORD id;
    // Guarded by WaitLock().
    bool ended = false;
    DWORD exit_code = 0;
    int priority = 0;
    DWORD suspend_count = 0;
    std::deque<std::pair<ApcRoutine, ULONG_PTR>> apcs;
    std::condition_variable wake;  // this thread's own wake-up while it waits
};

// The calling thread's object, made on first use for threads that this layer did not start.
ThreadObject& CurrentThread();
std::shared_ptr<ThreadObject> CurrentThreadShared();

// Handle table. Handles are never reused, so a stale handle cannot reach a newer object.
HANDLE InsertHandle(std::shared_ptr<Object> object);
// Null for an unknown, closed or pseudo handle other than GetCurrentThread().
std::shared_ptr<Object> LookupHandle(HANDLE handle);
// Removes the handle whatever the object's kind; false when unknown.
bool RemoveHandle(HANDLE handle);

template <class T>
std::shared_ptr<T> LookupAs(HANDLE handle, ObjectType type) {
    std::shared_ptr<Object> object = LookupHandle(handle);
    if (!object || object->type() != type)
        return nullptr;
    return std::static_pointer_cast<T>(object);
}

}  // namespace vireola::kernel
