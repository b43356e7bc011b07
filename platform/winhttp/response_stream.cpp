/*
 * Serves a shared, immutable string as a read-only COM stream. Each stream holds a reference to
 * the body and a position of its own, so reading or seeking in one does not move its clones. The
 * body pointer must not be null, as the methods use it unchecked.
 */
#include "platform/winhttp/response_stream.h"

#include <algorithm>
#include <cstring>

#include "platform/com/stream_base.h"

namespace vireola::winhttp {

namespace {

class ResponseStream final : public com::ReadOnlyStreamBase {
public:
    explicit ResponseStream(std::shared_ptr<const std::string> body, uint64_t position = 0)
        : body_(std::move(body)), position_(position) {}

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (!pv && cb)
            return STG_E_INVALIDPOINTER;
        ULONGLONG size = body_->size();
        // The first test keeps size - position_ from wrapping when the position is past the end.
        // With 10 bytes, position 8 and cb 4, n is 2 and the result is S_FALSE.
        ULONG n = position_ >= size ? 0 : static_cast<ULONG>(std::min<ULONGLONG>(cb, size - position_));
        if (n)
            std::memcpy(pv, body_->data() + position_, n);
        position_ += n;
        if (pcbRead)
            *pcbRead = n;
        return n < cb ? S_FALSE : S_OK;
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
        return MovePosition(move, origin, body_->size(), &position_, newPosition);
    }
    HRESULT Stat(STATSTG* stat, DWORD) override {
        if (!stat)
            return STG_E_INVALIDPOINTER;
        FillStat(stat, body_->size(), STGM_READ);
        return S_OK;
    }
    HRESULT Clone(IStream** copy) override {
        if (!copy)
            return STG_E_INVALIDPOINTER;
        *copy = new (std::nothrow) ResponseStream(body_, position_);
        // The nothrow new gives null when memory runs out, which is reported here instead of
        // throwing across the COM boundary.
        return *copy ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::shared_ptr<const std::string> body_;
    uint64_t position_;
};

}  // namespace

IStream* NewResponseStream(std::shared_ptr<const std::string> body) {
    return new (std::nothrow) ResponseStream(std::move(body));
}

}  // namespace vireola::winhttp
