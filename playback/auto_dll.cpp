#include "playback/auto_dll.h"

#include "platform/kernel/module.h"

CAutoDll::CAutoDll(LPCWSTR path) {
    if (path && *path)
        Load(path);
}

CAutoDll::~CAutoDll() {
    Free();
}

bool CAutoDll::Load(LPCWSTR path) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    Free();
    m_module = path ? LoadLibraryW(path) : nullptr;
    return m_module != nullptr;
}

void CAutoDll::Free() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_module)
        FreeLibrary(m_module);
    m_module = nullptr;
}

void* CAutoDll::GetProcAddress(const char* name) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_module || !name)
        return nullptr;
    return reinterpret_cast<void*>(::GetProcAddress(m_module, name));
}

bool CAutoDll::IsLoaded() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_module != nullptr;
}
