// A read-only stream over another for the length of one parse. The tag library and the playback
// reader both seek back and forth over a file's head and tail in many small reads; through this
// stream they share one open file, its size and name are asked once, and what the small reads touch
// is kept in a few small blocks. A long read past them goes straight to the source: only what is
// looked at is read, however long the file.
#pragma once

#include <memory>
#include <string>

#include "platform/com/stream_base.h"

namespace vireola::file {

class CachedReadStream final : public com::ReadOnlyStreamBase {
public:
    // Fails as the source's Stat fails.
    static HRESULT Create(IStream* source, IStream** stream);

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override;
    HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;

    uint64_t Size() const { return m_stat.cbSize.QuadPart; }

private:
    static constexpr uint64_t kBlockSize = 4 * 1024;
    static constexpr int kBlocks = 4;

    struct Block {
        uint64_t index = UINT64_MAX;
        ULONG length = 0;  // short at the end of the stream
        ULONG room = 0;    // bytes data holds
        std::unique_ptr<BYTE[]> data;
    };

    CachedReadStream(IStream* source, const STATSTG& stat, std::u16string name);
    ~CachedReadStream() override;
    bool Kept(uint64_t index) const;
    // The block of that index, read when it is not kept; null when reading fails.
    const Block* BlockAt(uint64_t index, HRESULT* hr);

    IStream* m_source;
    STATSTG m_stat;  // without the name
    std::u16string m_name;
    bool m_named = false;
    uint64_t m_pos = 0;
    Block m_blocks[kBlocks];
    int m_next = 0;  // the block replaced next
};

}  // namespace vireola::file
