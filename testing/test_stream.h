// An IStream over bytes in memory for feeding readers and tag code in tests, with the ways a real
// stream fails as options: reads that fail after a budget, reads of data that has not arrived yet,
// writes that run out of room, a stream that cannot seek, and an optional Stat name and mode.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/objbase.h"
#include "platform/com/stream_base.h"

namespace vireola::testing {

class TestStream final : public com::StreamBase {
public:
    // Read-write unless mode's access is STGM_READ; a read-only stream refuses writing and resizing.
    explicit TestStream(std::string data, const char16_t* name = nullptr, DWORD mode = STGM_READWRITE)
        : data(std::move(data)), mode(mode) {
        if (name)
            this->name = name;
    }
    // A read-only stream.
    explicit TestStream(const std::vector<BYTE>& bytes) : data(bytes.begin(), bytes.end()), mode(STGM_READ) {}

    std::string data;
    std::optional<std::u16string> name;  // the Stat name
    DWORD mode;
    bool seekable = true;  // false: every Seek answers E_NOTIMPL
    // Bytes that may still be asked for; a read asking for more fails with STG_E_READFAULT.
    size_t readBudget = SIZE_MAX;
    // Bytes handed out before reads fail with E_FAIL; the read that reaches the limit gets the rest.
    size_t failAfter = SIZE_MAX;
    // A read reaching beyond this offset (inside the data) answers E_PENDING, as a download that has
    // not arrived there yet; pendingReads counts down the times it does so.
    size_t pendingFrom = SIZE_MAX;
    int pendingReads = INT_MAX;
    size_t writeBudget = SIZE_MAX;  // bytes that may still be written; then STG_E_MEDIUMFULL

    ULONGLONG position() const { return pos_; }

    HRESULT Read(void* pv, ULONG cb, ULONG* read) override {
        if (read)
            *read = 0;
        if (pendingReads > 0 && pendingFrom < data.size() && pos_ + cb > pendingFrom) {
            --pendingReads;
            return E_PENDING;
        }
        if (handedOut_ >= failAfter)
            return E_FAIL;
        if (readBudget < cb)
            return STG_E_READFAULT;
        readBudget -= cb;
        const size_t avail = pos_ < data.size() ? data.size() - pos_ : 0;
        const size_t n = std::min<size_t>({cb, avail, failAfter - handedOut_});
        if (n)
            std::memcpy(pv, data.data() + pos_, n);
        pos_ += n;
        handedOut_ += n;
        if (read)
            *read = static_cast<ULONG>(n);
        return n == cb ? S_OK : S_FALSE;
    }
    HRESULT Write(const void* pv, ULONG cb, ULONG* written) override {
        if (written)
            *written = 0;
        if ((mode & 3) == STGM_READ)
            return STG_E_ACCESSDENIED;
        const size_t n = std::min<size_t>(cb, writeBudget);
        writeBudget -= n;
        if (pos_ + n > data.size())
            data.resize(pos_ + n);
        if (n)
            std::memcpy(data.data() + pos_, pv, n);
        pos_ += n;
        if (written)
            *written = static_cast<ULONG>(n);
        return n == cb ? S_OK : STG_E_MEDIUMFULL;
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPos) override {
        if (!seekable)
            return E_NOTIMPL;
        uint64_t target;
        if (!SeekTarget(move.QuadPart, origin, pos_, data.size(), &target) || target > SIZE_MAX)
            return STG_E_INVALIDFUNCTION;
        pos_ = static_cast<size_t>(target);
        if (newPos)
            newPos->QuadPart = pos_;
        return S_OK;
    }
    HRESULT SetSize(ULARGE_INTEGER size) override {
        if ((mode & 3) == STGM_READ)
            return STG_E_ACCESSDENIED;
        data.resize(static_cast<size_t>(size.QuadPart));
        return S_OK;
    }
    HRESULT Stat(STATSTG* st, DWORD flags) override {
        if (!st)
            return STG_E_INVALIDPOINTER;
        FillStat(st, data.size(), mode);
        return name ? StatName(st, flags, *name) : S_OK;
    }

private:
    ~TestStream() override = default;

    size_t pos_ = 0;
    size_t handedOut_ = 0;
};

// Holds the one reference of a new TestStream for the length of a test.
struct Stream {
    explicit Stream(std::string data, const char16_t* name = nullptr, DWORD mode = STGM_READWRITE)
        : s(new TestStream(std::move(data), name, mode)) {}
    // A read-only stream.
    explicit Stream(const std::vector<BYTE>& bytes) : s(new TestStream(bytes)) {}
    ~Stream() { s->Release(); }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    TestStream* s;
};

#ifdef VIREOLA_TEST_DATA
// The bytes of a file in the tests' data folder.
inline std::vector<BYTE> ReadTestFile(const std::string& name) {
    std::ifstream in(std::string(VIREOLA_TEST_DATA) + "/" + name, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
#endif

}  // namespace vireola::testing
