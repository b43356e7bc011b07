// The sound core over the built-in MPEG audio reader and decoder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>

#include "platform/dsound/dsound_test.h"
#include "playback/sound_core.h"
#include "playback/tests/memory_stream.h"
#include "playback/tests/mp3_test_codecs.h"
#include "playback/tests/sound_test_util.h"

namespace {

// A stream whose data is "not yet" there a number of times once reading passes an offset.
class ArrivingStream : public IStream {
public:
    explicit ArrivingStream(std::string data) : m_inner(new MemoryStream(std::move(data))) {}
    virtual ~ArrivingStream() { m_inner->Release(); }
    size_t arrivedUpTo = SIZE_MAX;
    int notYet = 0;

    HRESULT Read(void* pv, ULONG cb, ULONG* read) override {
        ULARGE_INTEGER pos{};
        m_inner->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &pos);
        if (notYet > 0 && pos.QuadPart + cb > arrivedUpTo) {
            --notYet;
            if (read)
                *read = 0;
            return E_PENDING;
        }
        return m_inner->Read(pv, cb, read);
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid != IID_IUnknown && riid != IID_IStream && riid != IID_ISequentialStream) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        const ULONG r = --m_refs;
        if (r == 0)
            delete this;
        return r;
    }
    HRESULT Write(const void* pv, ULONG cb, ULONG* written) override {
        return m_inner->Write(pv, cb, written);
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* pos) override {
        return m_inner->Seek(move, origin, pos);
    }
    HRESULT SetSize(ULARGE_INTEGER size) override { return m_inner->SetSize(size); }
    HRESULT CopyTo(IStream* to, ULARGE_INTEGER cb, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override {
        return m_inner->CopyTo(to, cb, read, written);
    }
    HRESULT Commit(DWORD flags) override { return m_inner->Commit(flags); }
    HRESULT Revert() override { return m_inner->Revert(); }
    HRESULT LockRegion(ULARGE_INTEGER o, ULARGE_INTEGER cb, DWORD t) override {
        return m_inner->LockRegion(o, cb, t);
    }
    HRESULT UnlockRegion(ULARGE_INTEGER o, ULARGE_INTEGER cb, DWORD t) override {
        return m_inner->UnlockRegion(o, cb, t);
    }
    HRESULT Stat(STATSTG* st, DWORD flags) override { return m_inner->Stat(st, flags); }
    HRESULT Clone(IStream** out) override { return m_inner->Clone(out); }

private:
    MemoryStream* m_inner;
    std::atomic<ULONG> m_refs{1};
};

std::string Fixture(const char* name) {
    std::ifstream in(std::string(VIREOLA_TEST_DATA) + "/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class SoundCoreMp3Test : public ::testing::Test {
protected:
    void SetUp() override {
        wavPath = ::testing::TempDir() + "sound_core_mp3_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".wav";
    }
    void TearDown() override { vireola::dsound::SetBackend("null"); }
    // Plays the stream to its end and gives back what was played.
    std::vector<int16_t> Play(
        IStream* stream, const std::function<void()>& afterInit = [] {}) {
        // A file of its own for every play: the WAV backend appends.
        const std::string path = wavPath + std::to_string(++plays);
        std::remove(path.c_str());
        vireola::dsound::SetBackend("wav:" + path, vireola::dsound::Pace::Fast);
        CComObject<CSoundCore>* core = nullptr;
        EXPECT_EQ(S_OK, CComObject<CSoundCore>::CreateInstance(&core));
        core->AddRef();
        core->SetCodecs(&kMp3Codecs);
        core->SetFadeFlags(0);
        EXPECT_EQ(S_OK, core->Init(nullptr, stream, reinterpret_cast<LPCWSTR>(u"mp3")));
        EXPECT_EQ(S_OK, core->GetDuration(&duration));
        afterInit();
        EXPECT_EQ(S_OK, core->Play());
        EXPECT_TRUE(WaitForState(core, SOUND_STOPPED));
        core->Release();
        std::vector<int16_t> out = ReadWavSamples(path);
        std::remove(path.c_str());
        return out;
    }
    std::string wavPath;
    int plays = 0;
    DWORD duration = 0;
};

TEST_F(SoundCoreMp3Test, PlaysToTheEndWithTheSignalInPlace) {
    auto* stream = new MemoryStream(Fixture("cbr_id3.mp3"));
    const std::vector<int16_t> out = Play(stream);
    stream->Release();
    // One second of sound with the coder's padding: whole frames of 1152 samples.
    EXPECT_GE(duration, 1000u);
    EXPECT_LE(duration, 1100u);
    // All of it at 44100 Hz stereo, give or take a block of silence after the end.
    const size_t frames = out.size() / 2;
    EXPECT_GE(frames, size_t(duration) * 441 / 10);
    EXPECT_LE(frames, size_t(duration) * 441 / 10 + 11025);
    // A 0.5 full-scale tone in the first quarter second and silence in the third (the coder delays
    // the signal by a few tens of milliseconds).
    EXPECT_GT(Rms(out, 2 * 4410, 2 * 8820), 0.25);
    EXPECT_LT(Rms(out, 2 * 26460, 2 * 30870), 0.01);
}

TEST_F(SoundCoreMp3Test, DataThatHasNotArrivedIsWaitedFor) {
    auto* plain = new MemoryStream(Fixture("cbr_id3.mp3"));
    const std::vector<int16_t> expected = Play(plain);
    plain->Release();
    auto* arriving = new ArrivingStream(Fixture("cbr_id3.mp3"));
    // Opening reads the whole file; then playback catches up with a download at 9000 bytes.
    const std::vector<int16_t> out = Play(arriving, [arriving] {
        arriving->arrivedUpTo = 9000;
        arriving->notYet = 5;
    });
    EXPECT_EQ(0, arriving->notYet);
    arriving->Release();
    ASSERT_EQ(expected.size(), out.size());
    size_t i = 0;
    while (i < out.size() && out[i] == expected[i])
        ++i;
    EXPECT_EQ(out.size(), i) << "first difference at sample " << i;
}

}  // namespace
