// An IMediaBuffer over a vector that lives in the test's scope. `failGet` makes GetBufferAndLength fail.
#pragma once

#include <vector>

#include "platform/com/object.h"
#include "platform/dmo/mediaobj.h"

class TestMediaBuffer : public vireola::com::ScopedObject<IMediaBuffer> {
public:
    explicit TestMediaBuffer(DWORD max) : m_bytes(max) {}

    bool failGet = false;
    const BYTE* data() const { return m_bytes.data(); }
    DWORD length() const { return m_length; }
    void Fill(const BYTE* p, DWORD n) {
        m_bytes.assign(p, p + n);
        m_length = n;
    }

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
