#include "platform/winhttp/response_stream.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace vireola::winhttp {

namespace {

class ResponseStream final : public IStream {
public:
    explicit ResponseStream(std::shared_ptr<const std::string> body, ULONGLONG position = 0)
        : body_(std::move(body)), position_(position) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid == __uuidof(IUnknown) || riid == __uuidof(ISequentialStream) || riid == __uuidof(IStream)) {
            *ppv = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (!pv && cb)
            return STG_E_INVALIDPOINTER;
        ULONGLONG size = body_->size();
        ULONG n = position_ >= size ? 0 : static_cast<ULONG>(std::min<ULONGLONG>(cb, size - position_));
        if (n)
            std::memcpy(pv, body_->data() + position_, n);
        position_ += n;
        if (pcbRead)
            *pcbRead = n;
        return n < cb ? S_FALSE : S_OK;
    }
    HRESULT Write(const void*, ULONG, ULONG* pcbWritten) override {
        if (pcbWritten)
            *pcbWritten = 0;
        return STG_E_ACCESSDENIED;
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
        LONGLONG base;
        switch (origin) {
            case STREAM_SEEK_SET:
                base = 0;
                break;
            case STREAM_SEEK_CUR:
                base = static_cast<LONGLONG>(position_);
                break;
            case STREAM_SEEK_END:
                base = static_cast<LONGLONG>(body_->size());
                break;
            default:
                return STG_E_INVALIDFUNCTION;
        }
        if (move.QuadPart < 0 && -move.QuadPart > base)
            return STG_E_INVALIDFUNCTION;
        position_ = static_cast<ULONGLONG>(base + move.QuadPart);
        if (newPosition)
            newPosition->QuadPart = position_;
        return S_OK;
    }
    HRESULT SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
    HRESULT CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                   ULARGE_INTEGER* pcbWritten) override {
        if (!target)
            return STG_E_INVALIDPOINTER;
        ULONGLONG size = body_->size();
        ULONGLONG n = position_ >= size ? 0 : std::min<ULONGLONG>(cb.QuadPart, size - position_);
        ULONGLONG written = 0;
        HRESULT hr = S_OK;
        while (written < n && SUCCEEDED(hr)) {
            ULONG piece = static_cast<ULONG>(std::min<ULONGLONG>(n - written, 1u << 20));
            ULONG done = 0;
            hr = target->Write(body_->data() + position_ + written, piece, &done);
            written += done;
            if (done == 0)
                break;
        }
        position_ += n;
        if (pcbRead)
            pcbRead->QuadPart = n;
        if (pcbWritten)
            pcbWritten->QuadPart = written;
        return FAILED(hr) ? hr : S_OK;
    }
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT Stat(STATSTG* stat, DWORD) override {
        if (!stat)
            return STG_E_INVALIDPOINTER;
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = body_->size();
        stat->grfMode = STGM_READ;
        return S_OK;
    }
    HRESULT Clone(IStream** copy) override {
        if (!copy)
            return STG_E_INVALIDPOINTER;
        *copy = new (std::nothrow) ResponseStream(body_, position_);
        return *copy ? S_OK : E_OUTOFMEMORY;
    }

private:
    ~ResponseStream() = default;

    std::atomic<ULONG> refs_{1};
    std::shared_ptr<const std::string> body_;
    ULONGLONG position_;
};

}  // namespace

IStream* NewResponseStream(std::shared_ptr<const std::string> body) {
    return new (std::nothrow) ResponseStream(std::move(body));
}

}  // namespace vireola::winhttp
