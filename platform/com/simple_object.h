// Reference counting and QueryInterface for an object of one interface.
#pragma once

#include <atomic>

#include "platform/com/unknwn.h"

namespace vireola::com {

// Answers IUnknown and Interface; made with one reference held by the maker, deleted by the last
// Release.
template <class Interface>
class SimpleObject : public Interface {
public:
    SimpleObject() = default;
    virtual ~SimpleObject() = default;
    SimpleObject(const SimpleObject&) = delete;
    SimpleObject& operator=(const SimpleObject&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid != __uuidof(IUnknown) && riid != __uuidof(Interface)) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }

private:
    std::atomic<ULONG> refs_{1};
};

}  // namespace vireola::com
