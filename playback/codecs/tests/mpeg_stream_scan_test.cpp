/*
 * Checks how the scan finds the first real frame of a stream, takes its format as the reference
 * and maps play times to byte offsets. Tests build bytes from fixtures or silent frames, scan them
 * through an in-memory stream and then query the scan; expected offsets come from chaining frame
 * sizes with WalkFrames. Length and offsets come from a Xing or VBRI header if there is one, else
 * from the walk the caller asks for: none, a count, or a table of offsets. S_FALSE means no usable
 * first frame was found.
 */
#include "playback/codecs/mpeg_stream_scan.h"

#include <gtest/gtest.h>

#include "playback/codecs/tests/mpeg_test_util.h"
#include "testing/test_stream.h"

using vireola::testing::ReadTestFile;
using vireola::testing::TestStream;

namespace {

struct ScanResult {
    HRESULT hr;
    ULONGLONG first = 0;
};

// Gives up its own reference to the stream before returning, so the getters called afterwards
// answer from what the scan has kept. first stays 0 unless the scan sets it, so look at hr before
// relying on it.
ScanResult RunScan(CMpegStreamScan& scan, std::vector<BYTE> bytes, MpegWalk walk, DWORD minFrames = 16,
                   DWORD limit = 2097152) {
    auto* stream = new TestStream(std::move(bytes));
    ScanResult r;
    r.hr = scan.Scan(stream, minFrames, limit, walk, &r.first);
    stream->Release();
    return r;
}

TEST(MpegStreamScanTest, FindsFirstFrameOfFixtures) {
    struct Case {
        const char* file;
        size_t first;  // SIZE_MAX: after the ID3v2 tag
        DWORD version, layer, sampleRate, channels, samplesPerFrame;
        bool vbr;
    };
    const Case cases[] = {
        {"cbr_id3.mp3", SIZE_MAX, 3, 3, 44100, 2, 1152, false},  // its "Info" header is not taken
        {"junk_start.mp3", 3000, 3, 3, 44100, 1, 1152, false},   // junk with a lone header pattern
        {"mpeg25_8k.mp3", 0, 1, 3, 8000, 1, 576, false},
        {"layer2.mp2", 0, 3, 2, 44100, 1, 1152, false},
        {"vbr_xing.mp3", 0, 3, 3, 44100, 1, 1152, true},
    };
    for (const auto& c : cases) {
        // The walk may change only what is learned about the length: the first frame, its format
        // and the variable-rate answer must be the same for all three.
        for (MpegWalk walk : {MpegWalk::None, MpegWalk::Count, MpegWalk::Table}) {
            SCOPED_TRACE(testing::Message() << c.file << " walk " << int(walk));
            auto bytes = ReadTestFile(c.file);
            ASSERT_GT(bytes.size(), 1000u);
            const size_t expected = c.first == SIZE_MAX ? Id3v2Size(bytes) : c.first;
            CMpegStreamScan scan;
            ScanResult r = RunScan(scan, bytes, walk);
            ASSERT_EQ(r.hr, S_OK);
            EXPECT_EQ(r.first, expected);
            const MpegFrameInfo& ref = scan.GetReferenceFrame();
            EXPECT_EQ(ref.version, c.version);
            EXPECT_EQ(ref.layer, c.layer);
            EXPECT_EQ(ref.sampleRate, c.sampleRate);
            EXPECT_EQ(ref.channels, c.channels);
            EXPECT_EQ(ref.samplesPerFrame, c.samplesPerFrame);
            EXPECT_EQ(scan.IsVbr(), c.vbr);
        }
    }
}

TEST(MpegStreamScanTest, RefusesFreeFormatShortAndJunkStreams) {
    std::vector<BYTE> junk(100000);
    uint32_t seed = 3;
    for (auto& b : junk) {
        // The fixed seed and unsigned wrap-around give the same junk on each run. The top byte is
        // used because the low bits of such a generator repeat quickly.
        seed = seed * 1664525u + 1013904223u;
        b = BYTE(seed >> 24);
    }
    const std::vector<BYTE> inputs[] = {ReadTestFile("free_format.mp3"), {0xFF, 0xFB, 0x90}, {}, junk};
    for (const auto& input : inputs) {
        CMpegStreamScan scan;
        EXPECT_EQ(RunScan(scan, input, MpegWalk::Table).hr, S_FALSE);
    }
}

TEST(MpegStreamScanTest, GivesUpAfterLimitWithoutFrame) {
    std::vector<BYTE> bytes(200000, 0x11);
    auto cbr = ReadTestFile("junk_start.mp3");
    Append(bytes, std::vector<BYTE>(cbr.begin() + 3000, cbr.end()));
    // One object serves both calls, so a scan that gave up must not spoil the next. The frames
    // begin at 200000, beyond a limit of 65536 but within the default of 2097152.
    CMpegStreamScan scan;
    EXPECT_EQ(RunScan(scan, bytes, MpegWalk::None, 4, 65536).hr, S_FALSE);
    EXPECT_EQ(RunScan(scan, bytes, MpegWalk::None).hr, S_OK);
}

TEST(MpegStreamScanTest, XingHeaderGivesDurationAndSeekOffsets) {
    auto bytes = ReadTestFile("vbr_xing.mp3");
    auto frames = WalkFrames(bytes, 0);
    ASSERT_GT(frames.size(), 50u);
    CMpegStreamScan scan;
    ASSERT_EQ(RunScan(scan, bytes, MpegWalk::None).hr, S_OK);
    ASSERT_NE(scan.GetXing(), nullptr);
    EXPECT_TRUE(scan.GetFrameTable().empty());
    // The encoder counts its audio frames, without the header frame.
    EXPECT_NEAR(double(scan.GetFrameCount()), double(frames.size() - 1), 1.0);
    EXPECT_EQ(scan.GetDurationMs(), DWORD(scan.GetFrameCount() * 1152 * 1000.0 / 44100 + 0.5));

    const ULONGLONG total = bytes.size();
    const DWORD duration = scan.GetDurationMs();
    for (DWORD ms : {0u, 250u, 700u, 1200u, 1900u}) {
        SCOPED_TRACE(ms);
        // The table of contents has a resolution of 1% of the duration (under a frame here);
        // allow for that and the encoder's own rounding.
        const size_t frame = size_t(ms * 44.1 / 1152) + 1;
        // For 250 ms, 250 * 44.1 / 1152 is 9.57, so frame is 9 + 1 = 10, the extra one being the
        // header frame at index 0. The offset may then lie anywhere from frames[7] to frames[13].
        const ULONGLONG off = scan.TimeToOffset(ms, total);
        EXPECT_GE(off, frame >= 3 ? frames[frame - 3] : 0);
        EXPECT_LE(off, frames[std::min(frame + 3, frames.size() - 1)]);
    }
    EXPECT_EQ(scan.TimeToOffset(duration, total), total);
}

TEST(MpegStreamScanTest, VbrWithoutHeaderBuildsFrameTableWhenAsked) {
    auto all = ReadTestFile("vbr_xing.mp3");
    auto first = WalkFrames(all, 0);
    std::vector<BYTE> bytes(all.begin() + first[1], all.end());  // without the Xing frame
    auto frames = WalkFrames(bytes, 0);

    // With neither a header nor a walk the length stays unknown, which shows as a frame count of
    // 0.
    CMpegStreamScan plain;
    ASSERT_EQ(RunScan(plain, bytes, MpegWalk::None).hr, S_OK);
    EXPECT_TRUE(plain.GetFrameTable().empty());
    EXPECT_EQ(plain.GetFrameCount(), 0u);

    CMpegStreamScan scan;
    ASSERT_EQ(RunScan(scan, bytes, MpegWalk::Table).hr, S_OK);
    EXPECT_TRUE(scan.IsVbr());
    // Every frame is in the table, at its own offset: the last too, though no header follows it.
    ASSERT_EQ(scan.GetFrameTable().size(), frames.size());
    EXPECT_EQ(scan.GetDurationMs(), DWORD(frames.size() * 1152 * 1000.0 / 44100 + 0.5));
    for (size_t k : {0u, 10u, 40u, 70u}) {
        // The division rounds down to just before the frame, so one is added: frame 10 starts at
        // 261.22 ms, which makes 261 ms still part of frame 9 and 262 ms part of frame 10.
        const DWORD ms = DWORD(k * 1152 * 1000 / 44100) + 1;
        EXPECT_EQ(scan.TimeToOffset(ms, bytes.size()), frames[k]) << k;
    }
    EXPECT_EQ(scan.TimeToOffset(scan.GetDurationMs() + 500, bytes.size()), bytes.size());

    // Counted only: the same length, without the table.
    CMpegStreamScan counted;
    ASSERT_EQ(RunScan(counted, bytes, MpegWalk::Count).hr, S_OK);
    EXPECT_TRUE(counted.IsVbr());
    EXPECT_TRUE(counted.GetFrameTable().empty());
    EXPECT_EQ(counted.GetFrameCount(), frames.size());
    EXPECT_EQ(counted.GetDurationMs(), scan.GetDurationMs());
}

TEST(MpegStreamScanTest, VbriHeaderTableMapsFramesToBytes) {
    auto all = ReadTestFile("vbr_xing.mp3");
    auto first = WalkFrames(all, 0);
    std::vector<BYTE> audio(all.begin() + first[1], all.end());
    auto frames = WalkFrames(audio, 0);
    const DWORD perEntry = 4;
    std::vector<DWORD> groups;
    // Each group is the byte length of four frames. The last may hold fewer and runs to the end of
    // the audio, so the groups add up to all of it.
    for (size_t i = 0; i < frames.size(); i += perEntry) {
        const size_t end = i + perEntry < frames.size() ? frames[i + perEntry] : audio.size();
        groups.push_back(DWORD(end - frames[i]));
    }
    // This frame is 1044 bytes, which leaves room for (1044 - 62) / 4 = 245 entries; a 128 kbit/s
    // frame of 417 bytes would hold only 88.
    std::vector<BYTE> header = SilentFrame(0xFFFBE0C0);  // 320 kbit/s mono: room for the table
    std::memcpy(&header[36], "VBRI", 4);
    PutBig32(&header[46], DWORD(audio.size()));
    PutBig32(&header[50], DWORD(frames.size()));
    // The field holds one less than the number of entries, because the reader adds one back.
    header[54] = BYTE((groups.size() - 1) >> 8);
    header[55] = BYTE(groups.size() - 1);
    header[57] = 1;  // scale
    header[59] = 4;  // entry size
    header[61] = perEntry;
    ASSERT_LE(62 + groups.size() * 4, header.size());
    for (size_t i = 0; i < groups.size(); ++i)
        PutBig32(&header[62 + i * 4], groups[i]);
    std::vector<BYTE> bytes = header;
    Append(bytes, audio);

    CMpegStreamScan scan;
    ASSERT_EQ(RunScan(scan, bytes, MpegWalk::Table).hr, S_OK);
    ASSERT_NE(scan.GetVbri(), nullptr);
    EXPECT_TRUE(scan.IsVbr());
    EXPECT_TRUE(scan.GetFrameTable().empty());  // a header makes the table needless
    EXPECT_EQ(scan.GetFrameCount(), frames.size());
    // At a whole entry the offset is the sum of the entries before it; inside an entry it is
    // interpolated, never beyond the entry's end.
    const DWORD ms8 = DWORD(8 * 1152 * 1000 / 44100) + 1;
    // Frame 8 opens the third entry, so the result is the sum of two groups. frames counts from
    // the start of audio, so the expected value leaves out the header frame's bytes.
    EXPECT_EQ(scan.TimeToOffset(ms8, bytes.size()), frames[8]);
    const DWORD ms10 = DWORD(10 * 1152 * 1000 / 44100) + 1;
    // 262 ms falls in frame 10, inside the entry for frames 8 to 11, so the answer lies strictly
    // between that entry's ends.
    const ULONGLONG off10 = scan.TimeToOffset(ms10, bytes.size());
    EXPECT_GT(off10, frames[8]);
    EXPECT_LT(off10, frames[12]);
    EXPECT_EQ(scan.TimeToOffset(scan.GetDurationMs() + 1000, bytes.size()), bytes.size());
}

// The 20 low-rate frames satisfy the 16 asked for when no walk is wanted. Count and Table need a
// longer run at this rate, so they pass over these frames and start at or after the switch, at 20
// * 104 = 2080 bytes. Otherwise a short lead-in would set the reference for the whole stream.
TEST(MpegStreamScanTest, LowRateStreamNeedsMoreConsistentFramesForTable) {
    // 20 frames of a 32 kbit/s mono stream, then a 128 kbit/s stereo stream.
    std::vector<BYTE> bytes;
    for (int i = 0; i < 20; ++i)
        Append(bytes, SilentFrame(0xFFFB10C0));
    const size_t switchAt = bytes.size();
    for (int i = 0; i < 400; ++i)
        Append(bytes, SilentFrame(0xFFFB9000));

    CMpegStreamScan quick;
    ScanResult r = RunScan(quick, bytes, MpegWalk::None);
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.first, 0u);
    EXPECT_EQ(quick.GetReferenceFrame().bitrate, 32000u);

    for (MpegWalk walk : {MpegWalk::Count, MpegWalk::Table}) {
        CMpegStreamScan strict;
        r = RunScan(strict, bytes, walk);
        ASSERT_EQ(r.hr, S_OK);
        EXPECT_GE(r.first, switchAt);
        EXPECT_EQ(strict.GetReferenceFrame().bitrate, 128000u);
    }
}

// A long constant-rate stream is read only as far as its first frames: 12 KB of a 128 kbit/s one.
TEST(MpegStreamScanTest, ALongStreamIsReadOnlyAsFarAsItsFirstFrames) {
    // These are 2000 frames of 417 bytes, 834000 in all. The budget of 12288 bytes covers about 29
    // of them, enough for the 16 asked for, but a walk to the end would hit the failing read. With
    // first frames of one rate, even Count and Table must give their answer from the start alone.
    std::vector<BYTE> bytes;
    for (int i = 0; i < 2000; ++i)
        Append(bytes, SilentFrame(0xFFFB9000));
    for (MpegWalk walk : {MpegWalk::None, MpegWalk::Count, MpegWalk::Table}) {
        SCOPED_TRACE(int(walk));
        auto* stream = new TestStream(bytes);
        stream->readBudget = 12 * 1024;  // asking for more fails the read
        CMpegStreamScan scan;
        // Set to 1 so that the 0 expected below can only have been written by the scan.
        ULONGLONG first = 1;
        EXPECT_EQ(scan.Scan(stream, 16, 2097152, walk, &first), S_OK);
        EXPECT_EQ(first, 0u);
        EXPECT_EQ(scan.GetReferenceFrame().bitrate, 128000u);
        EXPECT_FALSE(scan.IsVbr());
        stream->Release();
    }
}

// The read fails before the first frame at 3000. The scan reports this as no frame found, S_FALSE,
// and does not pass on an error code.
TEST(MpegStreamScanTest, StreamReadFailureEndsScan) {
    auto bytes = ReadTestFile("junk_start.mp3");
    auto* stream = new TestStream(bytes);
    stream->failAfter = 1000;  // inside the junk
    CMpegStreamScan scan;
    ULONGLONG first = 0;
    EXPECT_EQ(scan.Scan(stream, 16, 2097152, MpegWalk::Table, &first), S_FALSE);
    stream->Release();
}

}  // namespace
