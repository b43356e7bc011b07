// Reference counting and QueryInterface for test objects: Base is the class to complete, Interface
// the one interface it answers besides IUnknown.
#pragma once

#include <atomic>

#include "platform/com/unknwn.h"

template <class Base, class Interface = Base>
class TestObject : public Base {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid != __uuidof(IUnknown) && riid != __uuidof(Interface))
            return E_NOINTERFACE;
        *ppv = static_cast<Interface*>(this);
        this->AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        ULONG r = --m_refs;
        if (r == 0)
            delete this;
        return r;
    }

protected:
    virtual ~TestObject() = default;

private:
    std::atomic<ULONG> m_refs{1};
};
