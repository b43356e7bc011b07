// Reference counting and QueryInterface for the library's objects, and the count that tells
// DllCanUnloadNow whether anything of the library is still in use.
#pragma once

#include <atomic>

#include "platform/com/unknwn.h"

namespace vireola::settings {

// Live objects plus LockServer locks of the library.
class ModuleCount {
public:
    static void Add();
    static void Remove();
    static long Get();
};

// An object answering IUnknown and Interface, made with one reference held by the maker.
template <class Interface>
class ComObject : public Interface {
public:
    ComObject() { ModuleCount::Add(); }
    virtual ~ComObject() { ModuleCount::Remove(); }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid == __uuidof(IUnknown) || riid == __uuidof(Interface)) {
            *ppv = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return refs_.fetch_add(1) + 1; }
    ULONG Release() override {
        ULONG left = refs_.fetch_sub(1) - 1;
        if (left == 0)
            delete this;
        return left;
    }

private:
    std::atomic<ULONG> refs_{1};
};

}  // namespace vireola::settings
