// CAutoDll: a shared library loaded at run time, guarded by a lock.
#pragma once

#include <mutex>

#include "platform/base/wintypes.h"

class CAutoDll {
public:
    // A non-empty path is loaded at once (check IsLoaded for the outcome).
    explicit CAutoDll(LPCWSTR path = nullptr);
    virtual ~CAutoDll();
    CAutoDll(const CAutoDll&) = delete;
    CAutoDll& operator=(const CAutoDll&) = delete;

    // Frees the current library, then loads path; true when a library was loaded.
    bool Load(LPCWSTR path);
    void Free();
    // Null when nothing is loaded, the name is null or the symbol is missing.
    void* GetProcAddress(const char* name);
    bool IsLoaded();

protected:
    std::recursive_mutex m_lock;
    HMODULE m_module = nullptr;
};
