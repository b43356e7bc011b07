#include "playback/stream_io.h"

#include <algorithm>
#include <limits>

bool StreamSeek(IStream* stream, LONGLONG offset, DWORD origin, ULONGLONG* position) {
    LARGE_INTEGER move;
    move.QuadPart = offset;
    ULARGE_INTEGER pos{};
    if (FAILED(stream->Seek(move, origin, &pos)))
        return false;
    if (position)
        *position = pos.QuadPart;
    return true;
}

bool StreamReadExact(IStream* stream, void* buffer, size_t size) {
    auto* p = static_cast<BYTE*>(buffer);
    while (size > 0) {
        ULONG chunk = static_cast<ULONG>(std::min<size_t>(size, 1u << 30));
        ULONG got = 0;
        HRESULT hr = stream->Read(p, chunk, &got);
        if (FAILED(hr) || got == 0)
            return false;
        p += got;
        size -= got;
    }
    return true;
}

bool StreamReadAt(IStream* stream, ULONGLONG offset, size_t size, std::string* out) {
    if (offset > static_cast<ULONGLONG>(std::numeric_limits<LONGLONG>::max()))
        return false;
    if (!StreamSeek(stream, static_cast<LONGLONG>(offset)))
        return false;
    out->resize(size);
    return StreamReadExact(stream, out->data(), size);
}

bool StreamWriteAll(IStream* stream, const void* data, size_t size) {
    auto* p = static_cast<const BYTE*>(data);
    while (size > 0) {
        ULONG chunk = static_cast<ULONG>(std::min<size_t>(size, 1u << 30));
        ULONG written = 0;
        HRESULT hr = stream->Write(p, chunk, &written);
        if (FAILED(hr) || written == 0)
            return false;
        p += written;
        size -= written;
    }
    return true;
}

bool StreamTruncateHere(IStream* stream) {
    ULONGLONG pos = 0;
    if (!StreamSeek(stream, 0, STREAM_SEEK_CUR, &pos))
        return false;
    ULARGE_INTEGER size;
    size.QuadPart = pos;
    return SUCCEEDED(stream->SetSize(size));
}

ULONGLONG GetStreamSize(IStream* stream) {
    if (!stream)
        return 0;
    STATSTG st{};
    if (FAILED(stream->Stat(&st, STATFLAG_NONAME)))
        return 0;
    return st.cbSize.QuadPart;
}
