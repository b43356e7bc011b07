// An IMediaBuffer over a vector, for tests. `failGet` makes GetBufferAndLength fail.
#pragma once

#include <vector>

#include "platform/dmo/mediaobj.h"

class TestMediaBuffer : public IMediaBuffer {
public:
    explicit TestMediaBuffer(DWORD max) : m_bytes(max) {}

    bool failGet = false;
    const BYTE* data() const { return m_bytes.data(); }
    DWORD length() const { return m_length; }
    void Fill(const BYTE* p, DWORD n) {
        m_bytes.assign(p, p + n);
        m_length = n;
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid == __uuidof(IUnknown) || riid == __uuidof(IMediaBuffer)) {
            *ppv = static_cast<IMediaBuffer*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on the test's stack.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT SetLength(DWORD n) override {
        if (n > m_bytes.size())
            return E_INVALIDARG;
        m_length = n;
        return S_OK;
    }
    HRESULT GetMaxLength(DWORD* max) override {
        if (!max)
            return E_POINTER;
        *max = DWORD(m_bytes.size());
        return S_OK;
    }
    HRESULT GetBufferAndLength(BYTE** p, DWORD* n) override {
        if (failGet)
            return E_FAIL;
        if (!p && !n)
            return E_POINTER;
        if (p)
            *p = m_bytes.data();
        if (n)
            *n = m_length;
        return S_OK;
    }

private:
    std::vector<BYTE> m_bytes;
    DWORD m_length = 0;
};
