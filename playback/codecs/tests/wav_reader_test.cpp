#include "playback/codecs/wav_reader.h"

#include <gtest/gtest.h>

#include "playback/codecs/dts_frame.h"
#include "playback/codecs/tests/dts_test_util.h"
#include "playback/codecs/tests/reader_test_util.h"
#include "testing/wav_builder.h"

namespace {

using vireola::testing::WavBuilder;
using vireola::testing::WavSpec;

std::unique_ptr<OpenedReader> OpenWav(std::vector<BYTE> bytes, DWORD flags = 3) {
    return OpenReader<CWAVReaderCreator>(std::move(bytes), flags);
}

TEST(WAVReaderCreatorTest, NameAndFilter) {
    const auto texts = CreatorTexts<CWAVReaderCreator>();
    EXPECT_EQ(texts.first, u"Wave Audio Reader");
    EXPECT_EQ(texts.second, u"Wave audio file(*.wav)");
}

TEST(WAVReaderTest, PlainPcmAnswers) {
    auto o = OpenWav(WavBuilder().Tone(1000).Build());
    ASSERT_EQ(o->hr, S_OK);
    DWORD value = 0;
    EXPECT_EQ(o->reader->GetReadSize(&value), S_OK);
    EXPECT_EQ(value, 7348u);
    EXPECT_EQ(o->reader->GetBitrate(&value), S_OK);
    EXPECT_EQ(value, 1411200u);
    EXPECT_EQ(o->reader->GetDuration(&value), S_OK);
    EXPECT_EQ(value, 1000u);
    WORD bits = 0;
    EXPECT_EQ(o->reader->GetBitsPerSample(&bits), S_OK);
    EXPECT_EQ(bits, 16);
    LPWSTR name = nullptr;
    EXPECT_EQ(o->reader->GetCodecName(&name), S_OK);
    EXPECT_EQ(TakeText(name), u"PCM|PCM Audio");
    WAVEFORMATEX* format = nullptr;
    ASSERT_EQ(o->reader->GetFormat(&format), S_OK);
    EXPECT_EQ(format->wFormatTag, 1);
    EXPECT_EQ(format->nChannels, 2);
    EXPECT_EQ(format->cbSize, 0);
    CoTaskMemFree(format);
    EXPECT_EQ(ReadAll(o->reader), 176400u);

    ISoundContent* content = nullptr;
    ASSERT_EQ(o->reader->QueryInterface(__uuidof(ISoundContent), reinterpret_cast<void**>(&content)), S_OK);
    EXPECT_NE(static_cast<void*>(content), static_cast<void*>(o->reader));
    content->Release();
    IUnknown* other = nullptr;
    EXPECT_EQ(o->reader->QueryInterface(__uuidof(IStream), reinterpret_cast<void**>(&other)), E_NOINTERFACE);
}

TEST(WAVReaderTest, SavingWritesOnlyAnApeTag) {
    const auto wave = WavBuilder().Tone(100).Build();
    TempFile file("song.wav");
    file.Write(std::string(wave.begin(), wave.end()));
    SetTagThroughReader<CWAVReaderCreator>(file, "Title", u"Named");
    const std::string saved = file.Read();
    ASSERT_GT(saved.size(), wave.size() + 32);
    EXPECT_EQ(saved.compare(0, wave.size(), std::string(wave.begin(), wave.end())), 0);
    // The file ends with the APEv2 footer: no ID3v1 block follows it.
    EXPECT_EQ(saved.compare(saved.size() - 32, 8, "APETAGEX"), 0);
}

TEST(WAVReaderTest, LayoutsThatOpenAndThatFail) {
    const std::vector<BYTE> list = {'I', 'N', 'F', 'O', 'x'};
    const struct {
        const char* what;
        std::vector<BYTE> bytes;
        HRESULT hr;
        ULONGLONG dataBytes;
    } cases[] = {
        {"LIST between fmt and data", WavBuilder().Chunk("LIST", list).Tone(100).Build(), S_OK, 17640},
        {"odd chunk without its pad byte", WavBuilder().Chunk("LIST", list, false).Tone(100).Build(), S_OK,
         17640},
        {"data size 0 plays to the end", WavBuilder().Tone(100).DataSizeField(0).Build(), S_OK, 17640},
        {"data size beyond the file", WavBuilder().Tone(100).DataSizeField(0x7FFFFFF0).Build(), S_OK, 17640},
        {"LIST before fmt", WavBuilder().ChunkBeforeFormat("LIST", list).Tone(100).Build(), E_FAIL, 0},
        {"not RIFF", std::vector<BYTE>(100, 'x'), E_FAIL, 0},
        {"truncated", std::vector<BYTE>{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A'}, E_FAIL, 0},
        {"no data chunk",
         [] {
             auto b = WavBuilder().Tone(10).Build();
             std::memcpy(&b[36], "junk", 4);
             return b;
         }(),
         E_FAIL, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto o = OpenWav(c.bytes);
        EXPECT_EQ(o->hr, c.hr);
        if (c.hr == S_OK) {
            EXPECT_EQ(ReadAll(o->reader), c.dataBytes);
        }
    }
}

TEST(WAVReaderTest, RefusesUnusableFormats) {
    auto spec = [](auto change) {
        WavSpec s;
        change(s);
        return s;
    };
    const WavSpec bad[] = {
        spec([](WavSpec& s) { s.channels = 0; }),
        spec([](WavSpec& s) { s.sampleRate = 0; }),
        spec([](WavSpec& s) { s.blockAlign = 0; }),
        spec([](WavSpec& s) {  // a compressed format has no byte rate but the claim
            s.formatTag = 2;
            s.avgBytesPerSec = 0;
        }),
        spec([](WavSpec& s) { s.bitsPerSample = 12; }),
        spec([](WavSpec& s) {
            s.formatTail = {0, 0, 0};
            s.bitsPerSample = 0;
        }),
    };
    for (const auto& s : bad) {
        EXPECT_EQ(OpenWav(WavBuilder(s).Tone(10).Build())->hr, E_FAIL);
    }
    // A "fmt " chunk claiming gigabytes is refused without being allocated.
    auto huge = WavBuilder().Tone(10).Build();
    huge[16] = 0xFF, huge[17] = 0xFF, huge[18] = 0xFF, huge[19] = 0x7F;
    EXPECT_EQ(OpenWav(huge)->hr, E_FAIL);
}

TEST(WAVReaderTest, FormatExtensionIsKeptWithinTheChunk) {
    WavSpec s;
    s.formatTag = 2;                      // ADPCM carries extra bytes
    s.formatTail = {200, 0, 1, 2, 3, 4};  // cbSize 200, only 4 bytes present
    auto o = OpenWav(WavBuilder(s).Tone(10).Build());
    ASSERT_EQ(o->hr, S_OK);
    WAVEFORMATEX* format = nullptr;
    ASSERT_EQ(o->reader->GetFormat(&format), S_OK);
    EXPECT_EQ(format->cbSize, 4);
    EXPECT_EQ(reinterpret_cast<BYTE*>(format)[20], 3);
    CoTaskMemFree(format);
}

TEST(WAVReaderTest, ReadSizeIsAtLeastOneBlock) {
    WavSpec s;
    s.sampleRate = 8;  // 32 bytes a second: a 24th is under one block
    s.channels = 2;
    s.bitsPerSample = 16;
    auto o = OpenWav(WavBuilder(s).Data(std::vector<BYTE>(64)).Build());
    ASSERT_EQ(o->hr, S_OK);
    DWORD size = 0;
    o->reader->GetReadSize(&size);
    EXPECT_EQ(size, 4u);
}

TEST(WAVReaderTest, ReadSizeDoesNotTrustTheAverageRate) {
    const struct {
        DWORD sampleRate;
        DWORD avgBytesPerSec;
        DWORD readSize;
    } cases[] = {
        {44100, 0xFFFFFFFF, 7348},          // the claimed rate is far above 44100 blocks of 4 bytes
        {44100, 176400, 7348},              // plain PCM as it should be
        {0xFFFFFFFF, 0xFFFFFFFF, 1 << 20},  // an absurd sample rate still gets bounded reads
    };
    for (const auto& c : cases) {
        WavSpec s;
        s.sampleRate = c.sampleRate;
        s.avgBytesPerSec = c.avgBytesPerSec;
        auto o = OpenWav(WavBuilder(s).Data(std::vector<BYTE>(64)).Build());
        ASSERT_EQ(o->hr, S_OK);
        DWORD size = 0;
        o->reader->GetReadSize(&size);
        EXPECT_EQ(size, c.readSize) << c.sampleRate << " " << c.avgBytesPerSec;
    }
}

TEST(WAVReaderTest, SeekMovesToWholeBlocksAndRefusesTheEnd) {
    auto bytes = WavBuilder().Tone(1000).Build();
    auto o = OpenWav(bytes);
    ASSERT_EQ(o->hr, S_OK);
    TestMediaBuffer buffer(8);
    DWORD ms = 500;
    ASSERT_EQ(o->reader->Seek(&ms), S_OK);
    EXPECT_EQ(ms, 500u);
    ASSERT_EQ(o->reader->Read(&buffer), S_OK);
    EXPECT_EQ(std::memcmp(buffer.data(), &bytes[44 + 88200], 8), 0);
    ms = 333;  // 58741.2 bytes: back to 58740
    ASSERT_EQ(o->reader->Seek(&ms), S_OK);
    ASSERT_EQ(o->reader->Read(&buffer), S_OK);
    EXPECT_EQ(std::memcmp(buffer.data(), &bytes[44 + 58740], 8), 0);
    for (DWORD end : {1000u, 5000u}) {
        ms = end;
        EXPECT_EQ(o->reader->Seek(&ms), E_INVALIDARG);
    }
    ASSERT_EQ(o->reader->Read(&buffer), S_OK);  // the position was kept
    EXPECT_EQ(std::memcmp(buffer.data(), &bytes[44 + 58748], 8), 0);
    EXPECT_EQ(o->reader->Seek(nullptr), E_POINTER);
}

TEST(WAVReaderTest, BogusByteRateOfUncompressedSamplesIsTakenFromRateAndAlignment) {
    const struct {
        uint16_t formatTag, bits;
        uint32_t avgBytesPerSec;
    } cases[] = {{1, 16, 0xFFFFFFFF}, {1, 16, 0}, {1, 16, 1}, {1, 16, 1000}, {3, 32, 0xFFFFFFFF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.formatTag << "/" << c.bits << " claims " << c.avgBytesPerSec);
        WavSpec s;
        s.formatTag = c.formatTag;
        s.bitsPerSample = c.bits;
        s.avgBytesPerSec = c.avgBytesPerSec;
        const DWORD block = 2 * c.bits / 8;
        std::vector<BYTE> data(44100 * block * 2);  // 2 s, each block telling its own number
        for (size_t i = 0; i + 4 <= data.size(); i += block)
            std::memcpy(&data[i], &i, 4);
        auto o = OpenWav(WavBuilder(s).Data(data).Build());
        ASSERT_EQ(o->hr, S_OK);
        DWORD duration = 0;
        o->reader->GetDuration(&duration);
        EXPECT_EQ(duration, 2000u);
        WAVEFORMATEX* format = nullptr;
        ASSERT_EQ(o->reader->GetFormat(&format), S_OK);
        EXPECT_EQ(format->nAvgBytesPerSec, 44100 * block);
        CoTaskMemFree(format);
        DWORD ms = 1500;
        ASSERT_EQ(o->reader->Seek(&ms), S_OK);
        TestMediaBuffer buffer(block);
        ASSERT_EQ(o->reader->Read(&buffer), S_OK);
        uint32_t at = 0;
        std::memcpy(&at, buffer.data(), 4);
        EXPECT_EQ(at, 66150 * block);
        ms = 2000;
        EXPECT_EQ(o->reader->Seek(&ms), E_INVALIDARG);
    }
}

TEST(WAVReaderTest, StreamFailureIsReported) {
    auto o = OpenWav(WavBuilder().Tone(100).Build());
    ASSERT_EQ(o->hr, S_OK);
    o->stream->failAfter = 0;
    TestMediaBuffer buffer(100);
    EXPECT_EQ(o->reader->Read(&buffer), E_FAIL);
    EXPECT_EQ(o->reader->Read(nullptr), E_POINTER);
}

TEST(DtsInPcmTest, FindsEqualFramesOfMoreThan512Samples) {
    const auto big14 = DtsFrame(true, 31, 2012);  // 1024 samples, 2300 bytes as carried
    const auto other14 = DtsFrame(true, 31, 1500);
    const auto small14 = DtsFrame(true, 15, 2012);  // 512 samples
    const auto big16 = DtsFrame(false, 15 + 16, 2047);
    const auto zeroSize = DtsFrame(true, 31, 0);  // would carry 0 bytes
    WAVEFORMATEX format{};
    EXPECT_TRUE(DetectDtsInPcm(DtsData({big14}, 10).data(), 10 * big14.size(), &format));
    EXPECT_EQ(format.wFormatTag, 0x2001);
    EXPECT_EQ(format.nChannels, 3);
    EXPECT_EQ(format.nSamplesPerSec, 44100u);
    EXPECT_EQ(format.nAvgBytesPerSec, 176400u);
    EXPECT_EQ(format.nBlockAlign, 2300);
    EXPECT_EQ(format.wBitsPerSample, 24);
    EXPECT_TRUE(DetectDtsInPcm(DtsData({big16}, 4).data(), 4 * big16.size(), &format));
    EXPECT_EQ(format.nBlockAlign, 2048);

    const std::vector<BYTE> refused[] = {DtsData({big14}, 1), DtsData({small14}, 10),
                                         DtsData({big14, other14}, 5), DtsData({zeroSize}, 3000),
                                         std::vector<BYTE>(7, 0)};
    for (const auto& data : refused) {
        EXPECT_FALSE(DetectDtsInPcm(data.data(), data.size(), &format));
    }
}

TEST(WAVReaderTest, DtsInPcmIsReportedOnlyWhenDecoding) {
    const auto frame = DtsFrame(true, 31, 2012);
    auto data = DtsData({frame}, 40);
    const auto bytes = WavBuilder().Data(data).Build();
    auto decoding = OpenWav(bytes, 3);
    ASSERT_EQ(decoding->hr, S_OK);
    WAVEFORMATEX* format = nullptr;
    ASSERT_EQ(decoding->reader->GetFormat(&format), S_OK);
    EXPECT_EQ(format->wFormatTag, 0x2001);
    CoTaskMemFree(format);
    DWORD value = 0;
    decoding->reader->GetDuration(&value);
    EXPECT_EQ(value, DWORD((data.size() * 1000 + 88200) / 176400));
    LPWSTR name = nullptr;
    decoding->reader->GetCodecName(&name);
    EXPECT_EQ(TakeText(name), u"DTS|DVD DTS Audio");
    EXPECT_EQ(ReadAll(decoding->reader), data.size());  // the probe moved back to the start

    auto listing = OpenWav(bytes, 0);
    ASSERT_EQ(listing->hr, S_OK);
    ASSERT_EQ(listing->reader->GetFormat(&format), S_OK);
    EXPECT_EQ(format->wFormatTag, 1);
    CoTaskMemFree(format);
}

}  // namespace
