#include "playback/add_in_module.h"

CAddInModule::~CAddInModule() {
    Unload();
}

ULONG CAddInModule::AddRef() {
    return ++m_refs;
}

ULONG CAddInModule::Release() {
    ULONG refs = --m_refs;
    if (refs == 0)
        delete this;
    return refs;
}

HRESULT CAddInModule::Bind(LPCWSTR path) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_module && !Load(path))
        return E_FAIL;
    if (path && path != m_path.c_str())
        m_path = path;
    auto get = reinterpret_cast<PFN_vxaGetSoundAddIn>(GetProcAddress(SOUND_ADDIN_EXPORT));
    if (!get)
        return E_NOINTERFACE;
    if (m_root) {
        m_root->Release();
        m_root = nullptr;
    }
    HRESULT hr = get(&m_root);
    if (SUCCEEDED(hr) && !m_root)
        hr = E_FAIL;
    return hr;
}

HRESULT CAddInModule::GetCreator(LONG index, GUID* kind, IUnknown** creator) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_root) {
        HRESULT hr = Bind(m_path.c_str());
        if (FAILED(hr))
            return hr;
    }
    // The root object is used through the order of its operations only.
    return static_cast<ISoundAddIn*>(m_root)->GetCreator(index, kind, creator);
}

void CAddInModule::Unload() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_root) {
        m_root->Release();
        m_root = nullptr;
    }
    Free();
}
