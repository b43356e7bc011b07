/*
 * Maps HANDLE values to shared objects and builds the closing and duplicating calls on that map.
 * Each handle holds one reference, so an object lives until its last handle is removed and any
 * pointer taken by LookupHandle is dropped. The insert, lookup and remove functions each lock the
 * table for their own step; CloseHandle and DuplicateHandle chain them without holding the lock in
 * between.
 */
#include "platform/kernel/handle.h"

#include <unistd.h>

#include <unordered_map>

#include "platform/kernel/error.h"
#include "platform/kernel/object.h"
#include "platform/kernel/thread.h"

namespace vireola::kernel {
namespace {

struct HandleTable {
    std::mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<Object>> objects;
    uintptr_t next = 0x10000;
};

// Leaked on purpose: detached threads may still close handles while the process exits.
HandleTable& Table() {
    static HandleTable* table = new HandleTable;
    return *table;
}

}  // namespace

HANDLE InsertHandle(std::shared_ptr<Object> object) {
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    uintptr_t key = table.next;
    table.next += 4;
    table.objects.emplace(key, std::move(object));
    return reinterpret_cast<HANDLE>(key);
}

std::shared_ptr<Object> LookupHandle(HANDLE handle) {
    // The pseudo handle has no table entry; resolving it here lets DuplicateHandle turn it into a
    // real handle.
    if (handle == GetCurrentThread())
        return CurrentThreadShared();
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == table.objects.end() ? nullptr : it->second;
}

bool RemoveHandle(HANDLE handle) {
    std::shared_ptr<Object> object;  // released outside the lock: destructors may close files
    HandleTable& table = Table();
    // Must stay declared after `object`: locals are destroyed in reverse order, so the lock is
    // released first.
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == table.objects.end())
        return false;
    object = std::move(it->second);
    table.objects.erase(it);
    return true;
}

}  // namespace vireola::kernel

using namespace vireola::kernel;

BOOL WINAPI CloseHandle(HANDLE hObject) {
    // Without this early return the thread pseudo handle would pass the lookup and then fail in
    // RemoveHandle.
    if (hObject == GetCurrentThread() || hObject == GetCurrentProcess())
        return TRUE;
    std::shared_ptr<Object> object = LookupHandle(hObject);
    // Two threads closing one handle can both pass the lookup; RemoveHandle lets just one of them
    // succeed.
    if (!object || !object->Closable() || !RemoveHandle(hObject)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle, HANDLE hTargetProcessHandle,
                            LPHANDLE lpTargetHandle, DWORD, BOOL, DWORD dwOptions) {
    if (hSourceProcessHandle != GetCurrentProcess() || hTargetProcessHandle != GetCurrentProcess()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::shared_ptr<Object> object = LookupHandle(hSourceHandle);
    if (!object || !object->Closable()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!lpTargetHandle) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpTargetHandle = InsertHandle(object);
    // The new handle already holds its own reference, so closing the source cannot destroy the
    // object.
    if (dwOptions & DUPLICATE_CLOSE_SOURCE)
        CloseHandle(hSourceHandle);
    return TRUE;
}

HANDLE WINAPI GetCurrentProcess() {
    return INVALID_HANDLE_VALUE;
}

DWORD WINAPI GetCurrentProcessId() {
    return static_cast<DWORD>(getpid());
}
