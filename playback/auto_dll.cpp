#include "playback/auto_dll.h"

#include "platform/kernel/module.h"

CAutoDll::CAutoDll(LPCWSTR path) {
    if (path != nullptr && path[0] != 0) Load(path);
}

CAutoDll::~CAutoDll() { Free(); }

bool CAutoDll::Load(LPCWSTR path) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    Free();
    if (path == nullptr) return false;
    m_module = LoadLibraryW(path);
    return m_module != nullptr;
}

void CAutoDll::Free() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_module != nullptr) FreeLibrary(m_module);
    m_module = nullptr;
}

void* CAutoDll::GetProcAddress(const char* name) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_module == nullptr || name == nullptr) return nullptr;
    return reinterpret_cast<void*>(::GetProcAddress(m_module, name));
}

bool CAutoDll::IsLoaded() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_module != nullptr;
}
