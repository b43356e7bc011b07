#include "file/cached_read_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vireola::file {

HRESULT CachedReadStream::Create(IStream* source, IStream** stream) {
    if (!stream)
        return E_POINTER;
    *stream = nullptr;
    if (!source)
        return E_INVALIDARG;
    STATSTG stat{};
    HRESULT hr = source->Stat(&stat, STATFLAG_DEFAULT);
    if (FAILED(hr))
        return hr;
    std::u16string name = stat.pwcsName ? std::u16string(stat.pwcsName) : std::u16string();
    const bool named = stat.pwcsName != nullptr;
    CoTaskMemFree(stat.pwcsName);
    stat.pwcsName = nullptr;
    auto* created = new (std::nothrow) CachedReadStream(source, stat, std::move(name));
    if (!created)
        return E_OUTOFMEMORY;
    created->m_named = named;
    *stream = created;
    return S_OK;
}

CachedReadStream::CachedReadStream(IStream* source, const STATSTG& stat, std::u16string name)
    : m_source(source), m_stat(stat), m_name(std::move(name)) {
    m_source->AddRef();
}

CachedReadStream::~CachedReadStream() {
    m_source->Release();
}

bool CachedReadStream::Kept(uint64_t index) const {
    for (const Block& block : m_blocks)
        if (block.index == index)
            return true;
    return false;
}

const CachedReadStream::Block* CachedReadStream::BlockAt(uint64_t index, HRESULT* hr) {
    for (const Block& block : m_blocks)
        if (block.index == index)
            return &block;
    Block& block = m_blocks[m_next];
    m_next = (m_next + 1) % kBlocks;
    block.index = UINT64_MAX;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(index * kBlockSize);
    // Up to the size the stream had when it was opened (the size it tells): a block that ends there
    // needs no further read to find the end.
    const uint64_t size = m_stat.cbSize.QuadPart;
    const uint64_t start = index * kBlockSize;
    const ULONG want = size > start && size - start < kBlockSize ? ULONG(size - start) : ULONG(kBlockSize);
    // Only as large as the read: a small file costs no whole block.
    if (!block.data || block.room < want) {
        block.data.reset(new (std::nothrow) BYTE[want]);
        block.room = block.data ? want : 0;
        if (!block.data) {
            *hr = E_OUTOFMEMORY;
            return nullptr;
        }
    }
    ULONG read = 0;
    *hr = m_source->Seek(at, STREAM_SEEK_SET, nullptr);
    if (SUCCEEDED(*hr))
        *hr = m_source->Read(block.data.get(), want, &read);
    if (FAILED(*hr))
        return nullptr;
    block.index = index;
    block.length = read;
    return &block;
}

HRESULT CachedReadStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
    if (pcbRead)
        *pcbRead = 0;
    if (!pv)
        return STG_E_INVALIDPOINTER;
    ULONG done = 0;
    HRESULT hr = S_OK;
    while (done < cb) {
        const uint64_t index = m_pos / kBlockSize;
        // A long read past what is kept goes straight to the caller: the blocks are for the small
        // reads of headers and tags, and copying a long run through them costs a copy more.
        if (cb - done >= kBlockSize && !Kept(index)) {
            LARGE_INTEGER at;
            at.QuadPart = static_cast<LONGLONG>(m_pos);
            ULONG read = 0;
            hr = m_source->Seek(at, STREAM_SEEK_SET, nullptr);
            if (SUCCEEDED(hr))
                hr = m_source->Read(static_cast<BYTE*>(pv) + done, cb - done, &read);
            if (SUCCEEDED(hr)) {
                done += read;
                m_pos += read;
            }
            break;
        }
        const Block* block = BlockAt(index, &hr);
        if (!block)
            break;
        const uint64_t offset = m_pos - index * kBlockSize;
        if (offset >= block->length)
            break;  // the end of the stream
        const ULONG n = ULONG(std::min<uint64_t>(block->length - offset, cb - done));
        std::memcpy(static_cast<BYTE*>(pv) + done, block->data.get() + offset, n);
        done += n;
        m_pos += n;
        if (block->length < kBlockSize && m_pos >= index * kBlockSize + block->length)
            break;
    }
    if (pcbRead)
        *pcbRead = done;
    return done ? S_OK : hr;
}

HRESULT CachedReadStream::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) {
    return MovePosition(dlibMove, dwOrigin, m_stat.cbSize.QuadPart, &m_pos, plibNewPosition);
}

HRESULT CachedReadStream::Stat(STATSTG* pstatstg, DWORD grfStatFlag) {
    if (HRESULT hr = CheckStat(pstatstg, grfStatFlag); FAILED(hr))
        return hr;
    *pstatstg = m_stat;
    return m_named ? StatName(pstatstg, grfStatFlag, m_name) : S_OK;
}

}  // namespace vireola::file
