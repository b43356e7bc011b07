// Helpers of the reader tests: opening bytes with the add-in's reader, reading everything, a file on
// disk and a stream whose data arrives late.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "addins/vxa_asf/asf_reader.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/com/streams.h"
#include "playback/codecs/com_object.h"
#include "playback/codecs/tests/test_media_buffer.h"
#include "playback/codecs/tests/test_stream.h"

// A reader opened on a stream, released with it.
struct Opened {
    ISoundReader* reader = nullptr;
    HRESULT result = E_FAIL;
    Opened() = default;
    Opened(Opened&& other) noexcept : reader(other.reader), result(other.result) { other.reader = nullptr; }
    ~Opened() {
        if (reader)
            reader->Release();
    }
    template <class I>
    I* As() {
        I* i = nullptr;
        reader->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&i));
        if (i)
            i->Release();  // the reader holds it
        return i;
    }
};

// Opens the stream (the reader takes its own reference; the caller keeps its own).
inline Opened OpenReader(IStream* stream, DWORD flags = SOUND_OPEN_DECODE) {
    Opened opened;
    EXPECT_EQ(S_OK, CreateCodecObject<CAsfReader>(&opened.reader));
    opened.result = opened.reader->Open(stream, flags);
    return opened;
}

inline Opened OpenReader(const std::vector<BYTE>& bytes, DWORD flags = SOUND_OPEN_DECODE,
                         const std::u16string& name = u"") {
    auto* stream = new TestStream(bytes);
    stream->name = name;
    Opened opened = OpenReader(stream, flags);
    stream->Release();
    return opened;
}

// Every payload byte the reader gives until its end.
inline std::vector<BYTE> ReadAll(ISoundReader* reader, DWORD room = 4096) {
    TestMediaBuffer buffer(room);
    std::vector<BYTE> out;
    while (reader->Read(&buffer) == S_OK)
        out.insert(out.end(), buffer.data(), buffer.data() + buffer.length());
    return out;
}

inline std::string Narrow(LPCWSTR text) {
    return vireola::Utf16ToUtf8(text);
}

// The bytes in a file of its own under the test folder, removed at the end.
class TempFile {
public:
    explicit TempFile(const std::vector<BYTE>& bytes) {
        path = ::testing::TempDir() + "asf_" + std::to_string(getpid()) + "_" + std::to_string(++Counter()) +
               ".wma";
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ~TempFile() {
        for (IStream* s : m_streams)
            s->Release();
        std::remove(path.c_str());
    }
    // A read-only stream on the file, kept until the end.
    IStream* Stream() {
        IStream* stream = nullptr;
        const std::u16string wide = vireola::Utf8ToUtf16(path);
        EXPECT_EQ(S_OK, SHCreateStreamOnFileW(wide.c_str(), STGM_READ | STGM_SHARE_DENY_NONE, &stream));
        if (stream)
            m_streams.push_back(stream);
        return stream;
    }
    std::string path;

private:
    static int& Counter() {
        static int n = 0;
        return n;
    }
    std::vector<IStream*> m_streams;
};

// A stream over bytes that answers E_PENDING for data beyond `arrivedUpTo`, as a download does.
class PendingStream : public IStream {
public:
    explicit PendingStream(std::vector<BYTE> bytes) : m_bytes(std::move(bytes)) {}
    size_t arrivedUpTo = SIZE_MAX;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid != IID_IUnknown && riid != IID_IStream && riid != IID_ISequentialStream) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IStream*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT Read(void* pv, ULONG cb, ULONG* read) override {
        const size_t available = std::min(arrivedUpTo, m_bytes.size());
        if (m_pos + cb > available && available < m_bytes.size()) {
            if (read)
                *read = 0;
            return E_PENDING;
        }
        const ULONG n =
            static_cast<ULONG>(std::min<size_t>(cb, m_bytes.size() - std::min(m_pos, m_bytes.size())));
        if (n)
            std::memcpy(pv, m_bytes.data() + m_pos, n);
        m_pos += n;
        if (read)
            *read = n;
        return n == cb ? S_OK : S_FALSE;
    }
    HRESULT Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* pos) override {
        const LONGLONG base = origin == STREAM_SEEK_SET   ? 0
                              : origin == STREAM_SEEK_CUR ? LONGLONG(m_pos)
                                                          : LONGLONG(m_bytes.size());
        if (base + move.QuadPart < 0)
            return STG_E_INVALIDFUNCTION;
        m_pos = size_t(base + move.QuadPart);
        if (pos)
            pos->QuadPart = m_pos;
        return S_OK;
    }
    HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT Stat(STATSTG* st, DWORD) override {
        *st = {};
        st->cbSize.QuadPart = m_bytes.size();
        return S_OK;
    }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

private:
    virtual ~PendingStream() = default;
    std::vector<BYTE> m_bytes;
    size_t m_pos = 0;
    std::atomic<ULONG> m_refs{1};
};
