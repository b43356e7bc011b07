// CAddInModule: one audio add-in library with its root object, reference counted.
#pragma once

#include <atomic>
#include <string>

#include "interfaces/sound_addin.h"
#include "playback/auto_dll.h"

class CAddInModule : public CAutoDll {
public:
    CAddInModule() = default;

    ULONG AddRef();
    // Deletes the record at 0, which releases the root object and unloads the library.
    ULONG Release();

    // Loads the library when none is loaded (E_FAIL when that fails), keeps the path, calls its
    // vxaGetSoundAddIn (E_NOINTERFACE when missing) and returns that result; a success that leaves
    // no root object is E_FAIL.
    HRESULT Bind(LPCWSTR path);
    // Binds anew with the kept path when the library was unloaded, then asks the root object.
    HRESULT GetCreator(LONG index, GUID* kind, IUnknown** creator);
    // Releases the root object and unloads the library; GetCreator loads it again.
    void Unload();

private:
    ~CAddInModule() override;

    std::atomic<ULONG> m_refs{1};
    IUnknown* m_root = nullptr;
    std::u16string m_path;
};
