// A read-only IStream over bytes in memory, for feeding parsers in tests. `failAfter` makes reads
// fail once that many bytes were handed out; `pendingFrom` makes them wait for data that has not
// arrived; `seekable` false makes every Seek fail.
#pragma once

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/com/objbase.h"
#include "platform/com/objidl.h"

class TestStream : public IStream {
public:
    explicit TestStream(std::vector<BYTE> bytes) : m_bytes(std::move(bytes)) {}

    size_t failAfter = SIZE_MAX;
    size_t pendingFrom = SIZE_MAX;  // a read reaching beyond this offset answers E_PENDING, as a download
    bool seekable = true;
    std::u16string name;  // the Stat name; empty: none
    ULONGLONG position() const { return m_pos; }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid == __uuidof(IUnknown) || riid == __uuidof(IStream) || riid == __uuidof(ISequentialStream)) {
            *ppv = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT Read(void* pv, ULONG cb, ULONG* read) override {
        if (m_pos + cb > pendingFrom && pendingFrom < m_bytes.size()) {
            if (read)
                *read = 0;
            return E_PENDING;
        }
        if (m_handedOut >= failAfter) {
            if (read)
                *read = 0;
            return E_FAIL;
        }
        const ULONGLONG avail = m_pos < m_bytes.size() ? m_bytes.size() - m_pos : 0;
        const ULONG n = static_cast<ULONG>(std::min<ULONGLONG>({cb, avail, failAfter - m_handedOut}));
        if (n)
            std::memcpy(pv, m_bytes.data() + m_pos, n);
        m_pos += n;
        m_handedOut += n;
        if (read)
            *read = n;
        return n == cb ? S_OK : S_FALSE;
    }
    HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPos) override {
        if (!seekable)
            return E_NOTIMPL;
        LONGLONG base = origin == STREAM_SEEK_SET   ? 0
                        : origin == STREAM_SEEK_CUR ? LONGLONG(m_pos)
                                                    : LONGLONG(m_bytes.size());
        const LONGLONG target = base + move.QuadPart;
        if (target < 0)
            return E_INVALIDARG;
        m_pos = ULONGLONG(target);
        if (newPos)
            newPos->QuadPart = m_pos;
        return S_OK;
    }
    HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT Stat(STATSTG* st, DWORD flags) override {
        if (!st)
            return E_POINTER;
        *st = {};
        st->type = STGTY_STREAM;
        st->cbSize.QuadPart = m_bytes.size();
        if (!name.empty() && !(flags & STATFLAG_NONAME)) {
            const size_t bytes = (name.size() + 1) * sizeof(char16_t);
            st->pwcsName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
            if (!st->pwcsName)
                return E_OUTOFMEMORY;
            std::memcpy(st->pwcsName, name.c_str(), bytes);
        }
        return S_OK;
    }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

private:
    virtual ~TestStream() = default;
    std::vector<BYTE> m_bytes;
    ULONGLONG m_pos = 0;
    size_t m_handedOut = 0;
    ULONG m_refs = 1;
};

inline std::vector<BYTE> ReadTestFile(const std::string& name) {
    std::ifstream in(std::string(VIREOLA_TEST_DATA) + "/" + name, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
