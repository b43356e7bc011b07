// A memory IStream for tag tests: optional Stat name and mode, and a write budget after which writes
// fail, to show what a failed save leaves behind.
#pragma once

#include <atomic>
#include <cstring>
#include <string>

#include "platform/com/objbase.h"
#include "platform/com/objidl.h"

// Reads, writes and seeks share one position. The object begins with one reference owned by its
// creator and deletes itself on the last Release, so it must be made with new. The public members
// let a test inspect the bytes or change the budgets between calls.
class MemoryStream : public IStream {
public:
    explicit MemoryStream(std::string data = {}, const char16_t* name = nullptr, DWORD mode = STGM_READWRITE)
        : data(std::move(data)), mode(mode) {
        if (name)
            this->name = name;
        // Tells a stream without a name from one whose name is empty.
        hasName = name != nullptr;
    }

    std::string data;
    std::u16string name;
    bool hasName = false;
    // Only reported by Stat. Write does not look at it, so a stream opened as read-only still
    // accepts writes.
    DWORD mode;
    // When false, Seek fails while Read and Write go on from the current position.
    bool seekable = true;
    size_t writeBudget = SIZE_MAX;  // bytes that may still be written
    size_t readBudget = SIZE_MAX;   // bytes that may still be read; then reads fail

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IStream || riid == IID_ISequentialStream) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        // The count is copied because the object may be gone by the time it is returned.
        ULONG r = --m_refs;
        if (r == 0)
            delete this;
        return r;
    }
    HRESULT Read(void* pv, ULONG cb, ULONG* read) override {
        if (read)
            *read = 0;
        // Reads fail whole: with 10 bytes of budget left, a request for 11 delivers nothing and
        // leaves the budget at 10.
        if (readBudget < cb)
            return STG_E_READFAULT;
        // Charges the bytes asked for, not those delivered, so reading at the end of the data uses
        // up budget too.
        readBudget -= cb;
        // A position past the end is allowed and gives zero bytes rather than wrapping the
        // subtraction.
        size_t n = m_pos < data.size() ? std::min<size_t>(cb, data.size() - m_pos) : 0;
        if (n)
            std::memcpy(pv, data.data() + m_pos, n);
        m_pos += n;
        if (read)
            *read = static_cast<ULONG>(n);
        return n == cb ? S_OK : S_FALSE;
    }
    HRESULT Write(const void* pv, ULONG cb, ULONG* written) override {
        // Unlike reads, writes fail part way: with a budget of 1024, a write of 1500 stores 1024
        // bytes, moves the position by that much and returns STG_E_MEDIUMFULL.
        size_t n = std::min<size_t>(cb, writeBudget);
        writeBudget -= n;
        // After a seek past the end, resize fills the gap with zeros.
        if (m_pos + n > data.size())
            data.resize(m_pos + n);
        if (n)
            std::memcpy(data.data() + m_pos, pv, n);
        m_pos += n;
        if (written)
            *written = static_cast<ULONG>(n);
        return n == cb ? S_OK : STG_E_MEDIUMFULL;
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* pos) override {
        if (!seekable)
            return E_NOTIMPL;
        LONGLONG base = origin == STREAM_SEEK_SET   ? 0
                        : origin == STREAM_SEEK_CUR ? static_cast<LONGLONG>(m_pos)
                                                    : static_cast<LONGLONG>(data.size());
        // A target before the start is refused and the position stays. There is no upper limit.
        if (base + move.QuadPart < 0)
            return STG_E_INVALIDFUNCTION;
        m_pos = static_cast<size_t>(base + move.QuadPart);
        if (pos)
            pos->QuadPart = m_pos;
        return S_OK;
    }
    HRESULT SetSize(ULARGE_INTEGER size) override {
        // Cuts the data or extends it with zeros. The position stays where it was, and the write
        // budget is not charged.
        data.resize(static_cast<size_t>(size.QuadPart));
        return S_OK;
    }
    HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT Stat(STATSTG* st, DWORD flags) override {
        if (!st)
            return STG_E_INVALIDPOINTER;
        *st = STATSTG{};
        st->type = STGTY_STREAM;
        st->cbSize.QuadPart = data.size();
        st->grfMode = mode;
        // The name is a separate CoTaskMemAlloc block that the caller must free. Without a name,
        // or with STATFLAG_NONAME, the pointer stays null from the reset above.
        if (hasName && !(flags & STATFLAG_NONAME)) {
            // The extra element is the terminator, which c_str supplies to the copy below.
            size_t bytes = (name.size() + 1) * sizeof(WCHAR);
            st->pwcsName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
            if (!st->pwcsName)
                return STG_E_INSUFFICIENTMEMORY;
            std::memcpy(st->pwcsName, name.c_str(), bytes);
        }
        return S_OK;
    }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

private:
    // Private, so the object cannot be put on the stack or deleted past its reference count.
    virtual ~MemoryStream() = default;
    std::atomic<ULONG> m_refs{1};
    size_t m_pos = 0;
};

// Holds the one reference of a new MemoryStream for the length of a test.
struct Stream {
    explicit Stream(std::string data, const char16_t* name = nullptr, DWORD mode = STGM_READWRITE)
        : s(new MemoryStream(std::move(data), name, mode)) {}
    // Drops only this reference. Code under test that added its own keeps the stream alive.
    ~Stream() { s->Release(); }
    // A copy would release the same reference a second time.
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    MemoryStream* s;
};
