#include "platform/com/stream_base.h"

#include <limits>
#include <string>
#include <vector>

namespace vireola::com {

HRESULT StreamBase::CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                           ULARGE_INTEGER* pcbWritten) {
    if (pcbRead)
        pcbRead->QuadPart = 0;
    if (pcbWritten)
        pcbWritten->QuadPart = 0;
    if (!pstm)
        return STG_E_INVALIDPOINTER;
    std::vector<BYTE> buffer(64 * 1024);
    uint64_t left = cb.QuadPart, read = 0, written = 0;
    HRESULT hr = S_OK;
    while (left > 0) {
        ULONG want = ULONG(std::min<uint64_t>(left, buffer.size())), got = 0, put = 0;
        hr = Read(buffer.data(), want, &got);
        if (FAILED(hr) || got == 0)
            break;
        read += got;
        hr = pstm->Write(buffer.data(), got, &put);
        written += put;
        if (FAILED(hr))
            break;
        if (put < got) {
            hr = STG_E_MEDIUMFULL;
            break;
        }
        left -= got;
    }
    if (pcbRead)
        pcbRead->QuadPart = read;
    if (pcbWritten)
        pcbWritten->QuadPart = written;
    return FAILED(hr) ? hr : S_OK;
}

bool StreamBase::SeekTarget(int64_t move, DWORD origin, uint64_t current, uint64_t size, uint64_t* target) {
    int64_t base;
    switch (origin) {
        case STREAM_SEEK_SET:
            base = 0;
            break;
        case STREAM_SEEK_CUR:
            base = int64_t(current);
            break;
        case STREAM_SEEK_END:
            base = int64_t(size);
            break;
        default:
            return false;
    }
    if ((move > 0 && base > std::numeric_limits<int64_t>::max() - move) || base + move < 0)
        return false;
    *target = uint64_t(base + move);
    return true;
}

HRESULT StreamBase::MovePosition(LARGE_INTEGER move, DWORD origin, uint64_t size, uint64_t* position,
                                 ULARGE_INTEGER* newPosition) {
    uint64_t target;
    if (!SeekTarget(move.QuadPart, origin, *position, size, &target))
        return STG_E_INVALIDFUNCTION;
    *position = target;
    if (newPosition)
        newPosition->QuadPart = target;
    return S_OK;
}

HRESULT StreamBase::CheckStat(const STATSTG* stat, DWORD flags) {
    if (!stat)
        return STG_E_INVALIDPOINTER;
    if (flags & ~DWORD(STATFLAG_NONAME | STATFLAG_NOOPEN))
        return STG_E_INVALIDFLAG;
    return S_OK;
}

void StreamBase::FillStat(STATSTG* stat, uint64_t size, DWORD mode) {
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = size;
    stat->grfMode = mode;
}

HRESULT StreamBase::StatName(STATSTG* stat, DWORD flags, std::u16string_view name) {
    if (flags & STATFLAG_NONAME)
        return S_OK;
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((name.size() + 1) * sizeof(OLECHAR)));
    if (!copy)
        return STG_E_INSUFFICIENTMEMORY;
    std::char_traits<char16_t>::copy(copy, name.data(), name.size());
    copy[name.size()] = 0;
    stat->pwcsName = copy;
    return S_OK;
}

}  // namespace vireola::com
