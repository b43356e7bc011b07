/*
 * Tests the MPEG audio reader on fixture files and on variants made from them by cutting frames,
 * adding tags or changing header fields. Most tests open a reader through OpenMp3 and compare its
 * duration, position or bytes with values worked out from the same bytes, often by WalkFrames. The
 * seek tests combine the stream position with the reader's count of samples to drop, since only
 * the two together give the exact time. Further tests cover saving tags, remote names, late data
 * and failing streams or buffers.
 */
#include "playback/codecs/mp3_reader.h"

#include <gtest/gtest.h>

#include "playback/codecs/tests/mpeg_test_util.h"
#include "playback/codecs/tests/reader_test_util.h"
#include "playback/id3v2_file.h"
#include "playback/tests/scoped_code_page.h"
#include "playback/tests/tag_bytes.h"
#include "testing/wav_builder.h"

namespace {

std::unique_ptr<OpenedReader> OpenMp3(std::vector<BYTE> bytes, DWORD flags = 3, const char16_t* name = u"") {
    return OpenReader<CMP3ReaderCreator>(std::move(bytes), flags, name);
}

// The cast holds because OpenMp3 creates its readers through CMP3ReaderCreator; use it on no other
// reader.
CMP3Reader* Mp3(const OpenedReader& o) {
    return static_cast<CMP3Reader*>(o.reader);
}

DWORD Duration(ISoundReader* reader) {
    // Starts from the value that stands for an unknown duration, so a call that sets nothing
    // cannot pass for a length of 0.
    DWORD ms = 0xFFFFFFFF;
    reader->GetDuration(&ms);
    return ms;
}

TEST(MP3ReaderCreatorTest, NameAndFilter) {
    const auto texts = CreatorTexts<CMP3ReaderCreator>();
    EXPECT_EQ(texts.first, u"MPEG Audio Reader");
    EXPECT_EQ(texts.second, u"MP3 audio file(*.mp3;*.mp2;*.mp1;*.mpa;*.mp3pro)");
}

TEST(MP3ReaderTest, ConstantBitRateFileWithLeadingTag) {
    auto bytes = ReadTestFile("cbr_id3.mp3");
    // The tag's size is where the audio begins, and the duration must leave the tag out: at 128000
    // bit/s, or 16000 bytes a second, 32000 bytes of audio last 2000 ms.
    const size_t tag = Id3v2Size(bytes);
    auto o = OpenMp3(bytes);
    ASSERT_EQ(o->hr, S_OK);
    EXPECT_EQ(Mp3(*o)->GetDataStart(), tag);
    const ULONGLONG audio = bytes.size() - tag;
    EXPECT_EQ(Mp3(*o)->GetAudioBytes(), audio);
    EXPECT_EQ(Duration(o->reader), DWORD(audio * 1000 / 16000));
    DWORD value = 0;
    o->reader->GetBitrate(&value);
    EXPECT_EQ(value, 128000u);
    o->reader->GetReadSize(&value);
    // A tenth of a second at 16000 bytes a second.
    EXPECT_EQ(value, 1600u);
    WORD bits = 0;
    o->reader->GetBitsPerSample(&bits);
    EXPECT_EQ(bits, 16);
    LPWSTR name = nullptr;
    o->reader->GetCodecName(&name);
    EXPECT_EQ(TakeText(name), u"MP3|MPEG 1 Layer 3");
    WAVEFORMATEX* format = nullptr;
    ASSERT_EQ(o->reader->GetFormat(&format), S_OK);
    EXPECT_EQ(format->wFormatTag, 0x55);
    EXPECT_EQ(format->nChannels, 2);
    EXPECT_EQ(format->nSamplesPerSec, 44100u);
    EXPECT_EQ(format->nAvgBytesPerSec, 16000u);
    EXPECT_EQ(format->nBlockAlign, 1);
    EXPECT_EQ(format->cbSize, 0);
    CoTaskMemFree(format);

    // The frames come out unchanged, from the first one on.
    TestMediaBuffer buffer(1000);
    ASSERT_EQ(o->reader->Read(&buffer), S_OK);
    EXPECT_EQ(std::memcmp(buffer.data(), &bytes[tag], 1000), 0);
}

TEST(MP3ReaderTest, SavingKeepsTheLeadingTagWithWhatIsNoProperty) {
    using namespace tagbytes;
    // Fixes the ANSI code page, so that the Cyrillic title cannot be held in it whatever the
    // machine's own setting is.
    ScopedCodePage cp(1252);
    const auto fixture = ReadTestFile("cbr_id3.mp3");
    const std::string audio(fixture.begin() + static_cast<std::ptrdiff_t>(Id3v2Size(fixture)), fixture.end());
    // A cover picture, a private frame, and a title the ANSI code page cannot hold (UTF-16).
    const std::string picture =
        Frame23("APIC", std::string("\0image/jpeg\0\3\0", 14) + std::string(100000, 'p'));
    const std::string priv = Frame23("PRIV", std::string("owner\0secret bytes", 18));
    const std::string title = Frame23("TIT2", std::string("\x01\xFF\xFE\x1F\x04\x40\x04\x38\x04", 9));
    TempFile file("song.mp3");
    file.Write(Tag(3, title + picture + priv) + audio);

    SetTagThroughReader<CMP3ReaderCreator>(file, "Artist", u"Someone");
    const std::string saved = file.Read();
    // The fourth byte is the tag's major version, so a version 3 tag must be saved as version 3
    // again.
    ASSERT_EQ(saved.compare(0, 4, "ID3\x03"), 0);
    EXPECT_NE(saved.find(picture), std::string::npos);
    EXPECT_NE(saved.find(priv), std::string::npos);
    EXPECT_NE(saved.find(audio), std::string::npos);
    // An ID3v1 tag is the last 128 bytes of a file and begins with "TAG".
    EXPECT_EQ(saved.compare(saved.size() - 128, 3, "TAG"), 0);  // and ID3v1 and APEv2 as before
    // The ID3v2 tag itself holds the title whole (in UTF-16, since the code page cannot hold it).
    Stream st(saved);
    // Reads the ID3v2 tag alone, so that a value found in another tag of the file cannot hide a
    // loss here.
    CTagProperties id3v2;
    std::unique_ptr<Id3Tag> kept;
    ULONGLONG length = 0;
    ASSERT_TRUE(ReadId3v2Properties(st.s, id3v2, &kept, &length));
    EXPECT_EQ(id3v2.Value("Title"), u"\u041F\u0440\u0438");
    EXPECT_EQ(id3v2.Value("Artist"), u"Someone");

    const std::u16string path = vireola::Utf8ToUtf16(file.path.string());
    auto o = OpenMp3(std::vector<BYTE>(saved.begin(), saved.end()), 0, path.c_str());
    ASSERT_EQ(o->hr, S_OK);
    ISoundContent* content = nullptr;
    ASSERT_EQ(o->reader->QueryInterface(__uuidof(ISoundContent), reinterpret_cast<void**>(&content)), S_OK);
    LPWSTR value = nullptr;
    ASSERT_EQ(content->Get("Title", &value), S_OK);
    EXPECT_EQ(TakeText(value), u"\u041F\u0440\u0438");
    ASSERT_EQ(content->Get("Artist", &value), S_OK);
    EXPECT_EQ(TakeText(value), u"Someone");
    content->Release();
    // The audio size has to match the original audio exactly, which shows that the tags at both
    // ends are left out of it.
    EXPECT_EQ(Mp3(*o)->GetAudioBytes(), audio.size());
}

TEST(MP3ReaderTest, XingHeaderMakesVariableBitRate) {
    auto bytes = ReadTestFile("vbr_xing.mp3");
    auto o = OpenMp3(bytes);
    ASSERT_EQ(o->hr, S_OK);
    DWORD frames = 0;
    for (size_t i = 0; i + 4 < bytes.size(); ++i) {
        if (std::memcmp(&bytes[i], "Xing", 4) == 0) {
            // The frame count is a big-endian number 8 bytes after the start of "Xing", behind the
            // four letters and four bytes of flags.
            frames = (bytes[i + 8] << 24) | (bytes[i + 9] << 16) | (bytes[i + 10] << 8) | bytes[i + 11];
            break;
        }
    }
    ASSERT_GT(frames, 0u);
    // Rounded to the nearest millisecond: 100 frames are 115200 samples, or 2612.24 ms, which
    // gives 2612.
    const DWORD duration = DWORD(frames * 1152 * 1000.0 / 44100 + 0.5);
    EXPECT_EQ(Duration(o->reader), duration);
    DWORD bitrate = 0;
    o->reader->GetBitrate(&bitrate);
    // The division comes before the factor 8, so the byte rate is truncated first; multiplying
    // first could give a slightly different number. The flag marks the rate as an average.
    EXPECT_EQ(bitrate, SOUND_BITRATE_VARIABLE | DWORD(bytes.size() * 1000 / duration * 8));
}

// The decoded sample frames the reader asks to drop after its last seek; ~0 when it does not know.
ULONGLONG SeekSkip(const OpenedReader& o) {
    ISoundSeekSkip* skip = nullptr;
    ULONGLONG frames = ~0ull;
    if (SUCCEEDED(o.reader->QueryInterface(__uuidof(ISoundSeekSkip), reinterpret_cast<void**>(&skip)))) {
        // Any answer but S_OK counts as not knowing, so whatever the call may have left in frames
        // is overwritten.
        if (skip->GetSeekSkip(&frames) != S_OK)
            frames = ~0ull;
        skip->Release();
    }
    return frames;
}

// The index of the first frame that starts at or after the reader's stream position.
size_t FrameAtStream(const OpenedReader& o, const std::vector<size_t>& frames) {
    // A position inside a frame yields the next one, and a position past the last start yields
    // frames.size(). Callers therefore check the index first, then that the position equals that
    // frame's start.
    const ULONGLONG at = o.stream->position();
    return std::lower_bound(frames.begin(), frames.end(), size_t(at)) - frames.begin();
}

// Without a Xing or VBRI header the length is the walked frames: the last one counts too, whether
// the file ends with it or a trailing tag follows it, in both walks (for playing and for a length).
TEST(MP3ReaderTest, AWalkedVariableRateCountsEveryFrameToTheEnd) {
    const auto all = ReadTestFile("vbr_xing.mp3");
    // Starts at the second frame, because the first one carries the Xing header.
    const std::vector<BYTE> noXing(all.begin() + WalkFrames(all, 0)[1], all.end());
    std::vector<BYTE> withTag = noXing;
    const char id3v1[] = "TAGTitle";
    // Copies the 8 letters without their terminator; the resize then pads the tag with spaces to
    // its full 128 bytes.
    withTag.insert(withTag.end(), id3v1, id3v1 + 8);
    withTag.resize(noXing.size() + 128, ' ');
    const size_t frames = WalkFrames(noXing, 0).size();
    ASSERT_GT(frames, 10u);
    // Adding 22050, half of the divisor, rounds to the nearest millisecond. A walk that missed the
    // last frame would come out about 26 ms short.
    const DWORD expected = DWORD((frames * 1152 * 1000 + 22050) / 44100);
    for (const auto& [what, bytes] : {std::pair{"ends with a frame", noXing}, std::pair{"ID3v1 tag", withTag}})
        for (DWORD flags : {DWORD(SOUND_OPEN_DECODE | SOUND_OPEN_PLAY), DWORD(SOUND_OPEN_DECODE | SOUND_OPEN_INFO)}) {
            SCOPED_TRACE(std::string(what) + ", flags " + std::to_string(flags));
            auto o = OpenMp3(bytes, flags);
            ASSERT_EQ(o->hr, S_OK);
            EXPECT_EQ(Duration(o->reader), expected);
        }
}

TEST(MP3ReaderTest, AbsurdFrameCountFallsBackToBitRate) {
    auto bytes = ReadTestFile("vbr_xing.mp3");
    size_t at = 0;
    while (std::memcmp(&bytes[at], "Xing", 4) != 0)
        ++at;
    PutBig32(&bytes[at + 8], 2);  // two frames for 17 KB: over 2.6 Mbit/s
    MpegFrameInfo first{};
    ASSERT_TRUE(
        ParseMpegFrameHeader((bytes[0] << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3], &first));
    auto o = OpenMp3(bytes);
    ASSERT_EQ(o->hr, S_OK);
    // The count is given up for the first frame's bit rate, divided by 8 to get bytes a second.
    EXPECT_EQ(Duration(o->reader), DWORD(bytes.size() * 1000 / (first.bitrate / 8)));
    // Seeking walks the frames, so the wrong count does not move where a time lies.
    auto frames = WalkFrames(bytes, 0);
    DWORD ms = 1000;
    EXPECT_EQ(o->reader->Seek(&ms), S_OK);
    const size_t landed = FrameAtStream(*o, frames);
    ASSERT_LT(landed, frames.size());
    EXPECT_EQ(o->stream->position(), frames[landed]);
    // One second is 44100 samples. Landing on frame 35, for example, would be sample 40320 and
    // would call for 3780 samples to be dropped.
    EXPECT_EQ(landed * 1152 + SeekSkip(*o), 44100u);
}

TEST(MP3ReaderTest, OtherVersionsAndLayers) {
    // The short name stays "MP3" for Layer 2 too; the version and layer show only in the long
    // name.
    const struct {
        const char* file;
        const char16_t* codec;
        DWORD rate;
    } cases[] = {
        {"mpeg25_8k.mp3", u"MP3|MPEG 2.5 Layer 3", 8000},
        {"layer2.mp2", u"MP3|MPEG 1 Layer 2", 44100},
    };
    for (const auto& c : cases) {
        auto o = OpenMp3(ReadTestFile(c.file));
        ASSERT_EQ(o->hr, S_OK) << c.file;
        LPWSTR name = nullptr;
        o->reader->GetCodecName(&name);
        EXPECT_EQ(TakeText(name), c.codec);
        WAVEFORMATEX* format = nullptr;
        ASSERT_EQ(o->reader->GetFormat(&format), S_OK);
        EXPECT_EQ(format->nSamplesPerSec, c.rate);
        CoTaskMemFree(format);
    }
}

TEST(MP3ReaderTest, StreamsWithoutFramesFail) {
    // Three ways of having no usable frame: a free-format file, a WAV file with a tone, and an
    // empty stream.
    const std::vector<BYTE> inputs[] = {
        ReadTestFile("free_format.mp3"), vireola::testing::WavBuilder().Tone(500).Build(), {}};
    for (const auto& input : inputs) {
        EXPECT_EQ(OpenMp3(input)->hr, E_FAIL);
    }
    ISoundReader* reader = nullptr;
    CMP3ReaderCreator* creator = new CMP3ReaderCreator;
    creator->CreateInstance(&reader);
    creator->Release();
    EXPECT_EQ(reader->Open(nullptr, 3), E_POINTER);
    DWORD ms = 0xFFFFFFFF;
    reader->GetDuration(&ms);
    EXPECT_EQ(ms, 0xFFFFFFFFu);  // unknown before opening
    reader->Release();
}

TEST(MP3ReaderTest, RemoteStreamsGiveUpSoonerWithoutFrames) {
    // The filler contains no 0xFF, with which a frame header begins, so the search has to cross
    // all 100000 bytes to reach the first frame.
    std::vector<BYTE> bytes(100000, 0x11);
    auto plain = ReadTestFile("junk_start.mp3");
    bytes.insert(bytes.end(), plain.begin() + 3000, plain.end());
    // Only the remote name together with flags 3 gives up; the same bytes open without the name,
    // and also with the name when the flags are 0.
    EXPECT_EQ(OpenMp3(bytes, 3, u"http://example.com/a.mp3")->hr, E_FAIL);
    EXPECT_EQ(OpenMp3(bytes, 3)->hr, S_OK);
    EXPECT_EQ(OpenMp3(bytes, 0, u"http://example.com/a.mp3")->hr, S_OK);
}

TEST(MP3ReaderTest, SeekLandsOnAFrameBeforeTheTimeAndTellsTheSamplesToDrop) {
    auto all = ReadTestFile("vbr_xing.mp3");
    auto first = WalkFrames(all, 0);
    const std::vector<BYTE> noXing(all.begin() + first[1], all.end());
    auto cbr = ReadTestFile("junk_start.mp3");
    const struct {
        const char* what;
        std::vector<BYTE> bytes;
        // Where the frame walk starts: the first fixture has 3000 bytes of other data before its
        // first frame.
        size_t start;
    } cases[] = {
        {"cbr", cbr, 3000},
        {"xing", all, 0},
        {"frame table", noXing, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto o = OpenMp3(c.bytes);
        ASSERT_EQ(o->hr, S_OK);
        auto frames = WalkFrames(c.bytes, c.start);
        // The latest time comes first, so the following seek has to go backwards.
        for (DWORD ms : {1700u, 0u, 300u, 1000u, 1001u}) {
            SCOPED_TRACE(ms);
            DWORD asked = ms;
            ASSERT_EQ(o->reader->Seek(&asked), S_OK);
            // The time is handed back as asked, not moved to the frame the reader landed on; the
            // difference is left to the skip count.
            EXPECT_EQ(asked, ms);
            // On the start of a frame a few frames early (what the decoder needs to be whole again
            // at the time), and the samples to drop lead exactly to the time.
            const size_t landed = FrameAtStream(*o, frames);
            ASSERT_LT(landed, frames.size());
            EXPECT_EQ(o->stream->position(), frames[landed]);
            // Truncated to whole samples: 1001 ms is 44144.1 samples, so 44144, which lies in
            // frame 38 (44144 / 1152).
            const ULONGLONG target = ULONGLONG(ms) * 44100 / 1000;
            EXPECT_EQ(landed * 1152 + SeekSkip(*o), target);
            // Early by about a bit reservoir (511 bytes of main data) and a frame, not more.
            ASSERT_LT(target / 1152, frames.size());
            EXPECT_LE(frames[target / 1152] - frames[landed], 2048u);
        }
        // At the duration: refused, and the next read is the end.
        DWORD end = Duration(o->reader);
        EXPECT_EQ(o->reader->Seek(&end), E_INVALIDARG);
        TestMediaBuffer buffer(100);
        EXPECT_EQ(o->reader->Read(&buffer), S_FALSE);
        EXPECT_EQ(buffer.length(), 0u);
    }
}

TEST(MP3ReaderTest, SeekIntoBytesNotYetArrivedEstimatesAndWalksOnceTheyCame) {
    auto bytes = ReadTestFile("junk_start.mp3");
    auto o = OpenMp3(bytes);
    ASSERT_EQ(o->hr, S_OK);
    // One read that reaches the second half of the file finds its bytes not there yet; after that
    // the stream delivers them.
    o->stream->pendingFrom = bytes.size() / 2;
    o->stream->pendingReads = 1;
    DWORD ms = 1700;
    ASSERT_EQ(o->reader->Seek(&ms), S_OK);
    EXPECT_EQ(SeekSkip(*o), ~0ull);  // landed on an estimate: the millisecond answer holds
    // Set again because Seek takes the time by pointer and may have changed it when it landed on
    // the estimate.
    ms = 1700;
    ASSERT_EQ(o->reader->Seek(&ms), S_OK);
    const auto frames = WalkFrames(bytes, 3000);
    const size_t landed = FrameAtStream(*o, frames);
    ASSERT_LT(landed, frames.size());
    EXPECT_EQ(o->stream->position(), frames[landed]);
    EXPECT_EQ(landed * 1152 + SeekSkip(*o), 1700u * 44100 / 1000);
}

TEST(MP3ReaderTest, ReadStopsBeforeTrailingTagAndReportsFailures) {
    auto bytes = ReadTestFile("junk_start.mp3");
    const size_t audioEnd = bytes.size();
    std::vector<BYTE> v1(128, ' ');
    std::memcpy(v1.data(), "TAG", 3);
    bytes.insert(bytes.end(), v1.begin(), v1.end());
    auto o = OpenMp3(bytes);
    ASSERT_EQ(o->hr, S_OK);
    TestMediaBuffer buffer(4000);
    ULONGLONG total = 0;
    HRESULT hr;
    while ((hr = o->reader->Read(&buffer)) == S_OK)
        total += buffer.length();
    EXPECT_EQ(hr, S_FALSE);
    // Neither the 3000 bytes before the first frame nor the 128 bytes of the tag may be handed
    // out.
    EXPECT_EQ(total, audioEnd - 3000);

    // Seeking back leaves the end of the audio, so the next failure comes from the stream and is
    // not mistaken for S_FALSE.
    DWORD ms = 100;
    ASSERT_EQ(o->reader->Seek(&ms), S_OK);
    o->stream->failAfter = 0;
    EXPECT_EQ(o->reader->Read(&buffer), E_FAIL);
    // The stream is still set to fail, yet the null buffer is what gets reported: it is checked
    // before anything is read.
    EXPECT_EQ(o->reader->Read(nullptr), E_POINTER);
    buffer.failGet = true;
    EXPECT_EQ(o->reader->Read(&buffer), E_FAIL);
}

}  // namespace
