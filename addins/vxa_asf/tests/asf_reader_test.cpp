// The ASF reader through ISoundReader: fixtures made by ffmpeg and crafted files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "addins/vxa_asf/asf_reader.h"
#include "addins/vxa_asf/tests/asf_builder.h"
#include "addins/vxa_asf/tests/reader_test_util.h"
#include "playback/codecs/tests/test_media_buffer.h"

namespace {

using namespace asftest;

TEST(AsfReader, OpensTheFixturesWithTheirFormatTimeAndCodec) {
    struct Case {
        const char* file;
        WORD tag, channels;
        DWORD rate;
        const char16_t* codec;  // as ffmpeg names it in the codec list
    } cases[] = {
        {"wmav2_s44.wma", 0x161, 2, 44100, u"WMA|Windows Media Audio V8"},
        {"wmav1_m22.wma", 0x160, 1, 22050, u"WMA|wmav1"},
        {"wmav2_m48.wma", 0x161, 1, 48000, u"WMA|Windows Media Audio V8"},
        {"wmav1_s32.wma", 0x160, 2, 32000, u"WMA|wmav1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Opened r = OpenReader(ReadTestFile(c.file));
        ASSERT_EQ(S_OK, r.result);
        WAVEFORMATEX* format = nullptr;
        ASSERT_EQ(S_OK, r.reader->GetFormat(&format));
        EXPECT_EQ(c.tag, format->wFormatTag);
        EXPECT_EQ(c.channels, format->nChannels);
        EXPECT_EQ(c.rate, format->nSamplesPerSec);
        const WORD blockAlign = format->nBlockAlign;
        DWORD bitrate = 0;
        EXPECT_EQ(S_OK, r.reader->GetBitrate(&bitrate));
        EXPECT_EQ(format->nAvgBytesPerSec * 8, bitrate);
        CoTaskMemFree(format);

        // The play time of FFmpeg's own decode, give or take the coder's frames at either end.
        const std::string ref = std::string(c.file).replace(std::string(c.file).size() - 3, 3, "s16");
        const double decodedMs = ReadTestFile(ref).size() / 2.0 / c.channels * 1000.0 / c.rate;
        DWORD duration = 0;
        EXPECT_EQ(S_OK, r.reader->GetDuration(&duration));
        EXPECT_NEAR(decodedMs, duration, 200);

        LPWSTR codec = nullptr;
        ASSERT_EQ(S_OK, r.reader->GetCodecName(&codec));
        EXPECT_EQ(std::u16string(c.codec), codec);
        CoTaskMemFree(codec);

        // Whole coded blocks come out, each read one media object.
        DWORD readSize = 0;
        EXPECT_EQ(S_OK, r.reader->GetReadSize(&readSize));
        EXPECT_GE(readSize, 3200u);
        TestMediaBuffer buffer(readSize);
        size_t objects = 0;
        while (r.reader->Read(&buffer) == S_OK) {
            ASSERT_EQ(blockAlign, buffer.length());
            ++objects;
        }
        EXPECT_EQ(0u, buffer.length());
        EXPECT_GT(objects, 5u);
    }
}

TEST(AsfReader, DurationIsThePlayTimeLessThePrerollAndNeverNegative) {
    struct Case {
        ULONGLONG play, preroll;
        DWORD flags, expected;
    } cases[] = {
        {2430000000ull, 3000, 2, 240000},
        {2430000000ull, 3000, 3, 243000},  // broadcast: the preroll stays in
        {20000000ull, 3000, 2, 0},         // a preroll longer than the play time
    };
    for (const Case& c : cases) {
        FileProps props;
        props.playDuration = c.play;
        props.preroll = c.preroll;
        props.flags = c.flags;
        Opened r =
            OpenReader(OnePacketFile({FileProperties(props), StreamProperties(1, WaveFormat())}, 1, 3000));
        ASSERT_EQ(S_OK, r.result);
        DWORD duration = 1;
        EXPECT_EQ(S_OK, r.reader->GetDuration(&duration));
        EXPECT_EQ(c.expected, duration) << c.play << " " << c.flags;
    }
}

TEST(AsfReader, RefusesWhatItCannotPlay) {
    Bytes shortFormat = WaveFormat();
    shortFormat.resize(16);
    struct Case {
        const char* what;
        Bytes file;
        DWORD flags;
        HRESULT expected;
    } cases[] = {
        {"not ASF", Bytes(100, 7), 0, E_FAIL},
        {"a video stream beside the audio",
         SimpleFile(2, 256, 100, {StreamProperties(2, Bytes(40, 0), kVideoMedia)}), 0, S_OK},
        {"DRM refused when asked", SimpleFile(2, 256, 100, {Object(kContentEncryption, Bytes(16, 0))}), 1,
         E_NOTIMPL},
        {"DRM opened otherwise", SimpleFile(2, 256, 100, {Object(kContentEncryption, Bytes(16, 0))}), 0,
         S_OK},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, OpenReader(c.file, c.flags).result) << c.what;

    // Without any audio stream, and with an audio format shorter than its fixed part.
    FileProps props;
    EXPECT_EQ(
        E_FAIL,
        OpenReader(OnePacketFile({FileProperties(props), StreamProperties(2, Bytes(40, 0), kVideoMedia)}, 2))
            .result);
    EXPECT_EQ(E_FAIL,
              OpenReader(OnePacketFile({FileProperties(props), StreamProperties(1, shortFormat)})).result);

    ISoundReader* reader = nullptr;
    ASSERT_EQ(S_OK, CreateCodecObject<CAsfReader>(&reader));
    EXPECT_EQ(E_POINTER, reader->Open(nullptr, 0));
    DWORD duration = 0;
    EXPECT_EQ(S_OK, reader->GetDuration(&duration));
    EXPECT_EQ(0xFFFFFFFFu, duration);  // not opened: unknown
    EXPECT_EQ(E_POINTER, reader->GetDuration(nullptr));
    reader->Release();
}

TEST(AsfReader, DrmFilesNameTheirCodecSoAndFormatExtraBytesAreCutToTheData) {
    Bytes format = WaveFormat();
    format[16] = 40;  // claims 40 extra bytes, carries 10
    Opened r = OpenReader(
        OnePacketFile({FileProperties({}), StreamProperties(1, format), CodecList(u"Windows Media Audio 9"),
                       Object(kContentEncryption, Bytes(16, 0))}),
        0);
    ASSERT_EQ(S_OK, r.result);
    LPWSTR codec = nullptr;
    ASSERT_EQ(S_OK, r.reader->GetCodecName(&codec));
    EXPECT_EQ(std::u16string(u"WMA|(DRM)Windows Media Audio 9"), codec);
    CoTaskMemFree(codec);
    WAVEFORMATEX* copy = nullptr;
    ASSERT_EQ(S_OK, r.reader->GetFormat(&copy));
    EXPECT_EQ(10, copy->cbSize);
    CoTaskMemFree(copy);

    // No codec list and no host to name the codec.
    Opened plain = OpenReader(SimpleFile(2));
    ASSERT_EQ(S_OK, plain.result);
    EXPECT_EQ(E_FAIL, plain.reader->GetCodecName(&codec));
}

TEST(AsfReader, ObjectsLargerThanTheBufferComeInPieces) {
    // A 5000-byte object over three packets of 2048, then a small one; no Extended Stream
    // Properties Object names the largest object, so the read size is the packet size.
    const Bytes big = Pattern(5000, 1), small = Pattern(30, 2);
    FileProps props;
    props.minPacket = props.maxPacket = 2048;
    std::vector<Bytes> packets;
    for (DWORD at = 0; at < 5000; at += 1900) {
        const DWORD n = std::min<DWORD>(1900, 5000 - at);
        packets.push_back(
            Packet(2048, {Payload{1, at, 5000, 0, Bytes(big.begin() + at, big.begin() + at + n)}}));
    }
    packets.push_back(Packet(2048, {Payload{1, 0, 0, 100, small}}));
    Bytes file = Header({FileProperties(props), StreamProperties(1, WaveFormat())});
    Append(file, DataObject(packets));
    Opened r = OpenReader(file);
    ASSERT_EQ(S_OK, r.result);
    DWORD readSize = 0;
    EXPECT_EQ(S_OK, r.reader->GetReadSize(&readSize));
    EXPECT_EQ(2048u, readSize);

    TestMediaBuffer buffer(2048);
    Bytes got;
    std::vector<DWORD> lengths;
    while (r.reader->Read(&buffer) == S_OK) {
        lengths.push_back(buffer.length());
        got.insert(got.end(), buffer.data(), buffer.data() + buffer.length());
    }
    EXPECT_EQ((std::vector<DWORD>{2048, 2048, 904, 30}), lengths);
    Bytes expected = big;
    Append(expected, small);
    EXPECT_EQ(expected, got);

    // The Extended Stream Properties Object's largest object raises the read size.
    Opened extended =
        OpenReader(SimpleFile(2, 256, 100, {HeaderExtension({ExtendedStreamProperties(1, 9000)})}));
    ASSERT_EQ(S_OK, extended.result);
    EXPECT_EQ(S_OK, extended.reader->GetReadSize(&readSize));
    EXPECT_EQ(9000u, readSize);
}

TEST(AsfReader, AFileCutShortPlaysWhatItHoldsAndEnds) {
    const Bytes whole = ReadTestFile("wmav2_s44.wma");
    Opened full = OpenReader(whole);
    ASSERT_EQ(S_OK, full.result);
    DWORD fullDuration = 0;
    full.reader->GetDuration(&fullDuration);
    const size_t fullBytes = ReadAll(full.reader).size();

    const Bytes cut(whole.begin(), whole.begin() + whole.size() * 6 / 10);
    Opened part = OpenReader(cut);
    ASSERT_EQ(S_OK, part.result);
    DWORD duration = 0;
    part.reader->GetDuration(&duration);
    EXPECT_LT(duration, fullDuration * 7 / 10);
    EXPECT_GT(duration, fullDuration * 4 / 10);
    const size_t bytes = ReadAll(part.reader).size();
    EXPECT_GT(bytes, fullBytes * 4 / 10);
    EXPECT_LT(bytes, fullBytes * 7 / 10);
    TestMediaBuffer buffer(4096);
    EXPECT_EQ(S_FALSE, part.reader->Read(&buffer));
}

TEST(AsfReader, DataThatHasNotArrivedIsAskedForAgain) {
    const Bytes file = SimpleFile(6);
    Opened whole = OpenReader(file);
    ASSERT_EQ(S_OK, whole.result);
    const Bytes expected = ReadAll(whole.reader);

    auto* stream = new TestStream(file);
    Opened arriving = OpenReader(stream);
    ASSERT_EQ(S_OK, arriving.result);
    stream->pendingFrom = file.size() - 3 * 256;
    TestMediaBuffer buffer(256);
    Bytes got;
    int pending = 0;
    for (int i = 0; i < 20; ++i) {
        const HRESULT hr = arriving.reader->Read(&buffer);
        if (hr == E_PENDING) {
            ++pending;
            stream->pendingFrom = SIZE_MAX;  // the download moves on
            continue;
        }
        if (hr != S_OK)
            break;
        got.insert(got.end(), buffer.data(), buffer.data() + buffer.length());
    }
    stream->Release();
    EXPECT_EQ(1, pending);
    EXPECT_EQ(expected, got);
}

// The length of one packet in milliseconds at the stream's byte rate.
DWORD PacketMs(ISoundReader* reader) {
    WAVEFORMATEX* format = nullptr;
    reader->GetFormat(&format);
    const DWORD ms = 3200 * 1000 / format->nAvgBytesPerSec;
    CoTaskMemFree(format);
    return ms;
}

TEST(AsfReader, SeekLandsWithinOnePacketOfTheWantedTime) {
    // Without an index the position is found by the times of the objects; with one, the entry of
    // the second leads there and the time reached may lie up to that second earlier (the sound
    // source drops the decoded difference).
    struct Case {
        const char* file;
        DWORD slack;  // beyond one packet
    } cases[] = {{"wmav2_m48.wma", 0}, {"wmav1_m22.wma", 0}, {"wmav2_s44.wma", 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Opened r = OpenReader(ReadTestFile(c.file));
        ASSERT_EQ(S_OK, r.result);
        DWORD duration = 0;
        r.reader->GetDuration(&duration);
        const DWORD packetMs = PacketMs(r.reader);
        for (DWORD wanted : {duration / 4, duration / 2, duration * 3 / 4, duration}) {
            DWORD reached = wanted;
            ASSERT_EQ(S_OK, r.reader->Seek(&reached)) << wanted;
            EXPECT_LE(reached, wanted);
            EXPECT_LE(wanted - reached, packetMs + c.slack) << wanted;
            TestMediaBuffer buffer(4096);
            EXPECT_EQ(S_OK, r.reader->Read(&buffer)) << wanted;
        }
    }
    Opened r = OpenReader(ReadTestFile("wmav2_s44.wma"));
    DWORD duration = 0;
    r.reader->GetDuration(&duration);
    DWORD beyond = duration + 1;
    EXPECT_EQ(E_FAIL, r.reader->Seek(&beyond));
    EXPECT_EQ(E_POINTER, r.reader->Seek(nullptr));

    // A file without play time does not move.
    FileProps props;
    props.playDuration = 0;
    Opened still = OpenReader(OnePacketFile({FileProperties(props), StreamProperties(1, WaveFormat())}));
    ASSERT_EQ(S_OK, still.result);
    DWORD ms = 5000;
    EXPECT_EQ(S_OK, still.reader->Seek(&ms));
    EXPECT_EQ(5000u, ms);
}

TEST(AsfReader, AccessFlagsTellNetworkAndWritableStreams) {
    Opened network = OpenReader(SimpleFile(2), 0, u"http://host/song.wma");
    ASSERT_EQ(S_OK, network.result);
    DWORD flags = 0;
    EXPECT_EQ(S_OK, network.reader->GetAccess(&flags));
    EXPECT_EQ(DWORD(SOUND_ACCESS_REMOTE | SOUND_ACCESS_SEEKABLE), flags);

    TempFile file(SimpleFile(2));
    Opened local = OpenReader(file.Stream());
    ASSERT_EQ(S_OK, local.result);
    EXPECT_EQ(S_OK, local.reader->GetAccess(&flags));
    EXPECT_EQ(DWORD(SOUND_ACCESS_SEEKABLE | SOUND_ACCESS_WRITABLE), flags);
}

}  // namespace
