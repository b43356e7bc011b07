/*
 * Checks that header words decode to the right fields and sizes, and that Xing and VBRI headers
 * are read from a frame or refused. Each header word goes through the quick check as four bytes in
 * stream order and through the full parser as a number, and both must agree. The Xing and VBRI
 * tests write fields into a silent frame at fixed offsets, then change fields or cut the length to
 * provoke refusals.
 */
#include "playback/codecs/mpeg_frame.h"

#include <gtest/gtest.h>

#include "playback/codecs/tests/mpeg_test_util.h"

namespace {

// version is the raw two-bit header field, so 3 is MPEG-1, 2 is MPEG-2 and 1 is MPEG 2.5, while
// layer is the plain layer number.
struct HeaderCase {
    DWORD header;
    DWORD version, layer, sampleRate, channels, bitrate, frameSize, samplesPerFrame;
};

TEST(MpegFrameHeader, DecodesEveryVersionAndLayer) {
    const HeaderCase cases[] = {
        {0xFFFB9000, 3, 3, 44100, 2, 128000, 417, 1152},  // MPEG-1 layer III
        {0xFFFB9200, 3, 3, 44100, 2, 128000, 418, 1152},  // padded
        {0xFFF380C0, 2, 3, 22050, 1, 64000, 208, 576},    // MPEG-2 layer III
        {0xFFE328C0, 1, 3, 8000, 1, 16000, 144, 576},     // MPEG 2.5 layer III
        {0xFFFFC400, 3, 1, 48000, 2, 384000, 384, 384},   // MPEG-1 layer I
        {0xFFFD40C0, 3, 2, 44100, 1, 64000, 208, 1152},   // MPEG-1 layer II
        {0xFFF540C0, 2, 2, 22050, 1, 32000, 208, 1152},   // MPEG-2 layer II keeps 1152 samples
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.header);
        BYTE bytes[4];
        PutBig32(bytes, c.header);
        DWORD h = 0;
        EXPECT_TRUE(IsMpegAudioHeader(bytes, &h));
        EXPECT_EQ(h, c.header);
        MpegFrameInfo info{};
        ASSERT_TRUE(ParseMpegFrameHeader(c.header, &info));
        EXPECT_EQ(info.version, c.version);
        EXPECT_EQ(info.layer, c.layer);
        EXPECT_EQ(info.sampleRate, c.sampleRate);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.bitrate, c.bitrate);
        EXPECT_EQ(info.frameSize, c.frameSize);
        EXPECT_EQ(info.samplesPerFrame, c.samplesPerFrame);
    }
}

TEST(MpegFrameHeader, RefusesFreeFormatAndReservedFields) {
    // Each word is 0xFFFB9000, accepted above, with one field changed, so a wrong answer points to
    // that field.
    const DWORD bad[] = {
        0xFFFB0000,  // free format
        0xFFFBF000,  // bit-rate index 15
        0xFFF99000,  // reserved layer
        0xFFFB9C00,  // reserved sample rate
        0xFFEB9000,  // reserved version
        0xFF7B9000,  // broken sync
        0xFEFB9000,
    };
    for (DWORD header : bad) {
        SCOPED_TRACE(testing::Message() << std::hex << header);
        BYTE bytes[4];
        PutBig32(bytes, header);
        EXPECT_FALSE(IsMpegAudioHeader(bytes, nullptr));
        MpegFrameInfo info{};
        EXPECT_FALSE(ParseMpegFrameHeader(header, &info));
    }
}

// The tag sits at 36, after 4 header bytes and the 32 bytes of side information of an MPEG-1
// stereo frame. The table fills bytes 52 to 151. Every field is written whatever the flags say, so
// flags 3 differ from 15 only in what they announce.
std::vector<BYTE> XingFrame(const char* tag, DWORD flags, DWORD frames) {
    std::vector<BYTE> frame = SilentFrame(0xFFFB9000);
    std::memcpy(&frame[36], tag, 4);
    PutBig32(&frame[40], flags);
    PutBig32(&frame[44], frames);
    PutBig32(&frame[48], 123456);
    for (int i = 0; i < 100; ++i)
        frame[52 + i] = BYTE(i * 2);
    PutBig32(&frame[152], 57);
    return frame;
}

TEST(XingHeaderTest, NeedsTagFramesAndTableOfContents) {
    MpegFrameInfo info{};
    ASSERT_TRUE(ParseMpegFrameHeader(0xFFFB9000, &info));
    XingHeader xing{};
    auto good = XingFrame("Xing", 15, 900);
    ASSERT_TRUE(ReadXingHeader(good.data(), DWORD(good.size()), info, &xing));
    EXPECT_EQ(xing.frames, 900u);
    EXPECT_EQ(xing.bytes, 123456u);
    EXPECT_EQ(xing.toc[50], 100);
    EXPECT_EQ(xing.quality, 57u);

    auto noToc = XingFrame("Xing", 3, 900);
    auto info_tag = XingFrame("Info", 15, 900);
    auto noFrames = XingFrame("Xing", 15, 0);
    EXPECT_FALSE(ReadXingHeader(noToc.data(), DWORD(noToc.size()), info, &xing));
    EXPECT_FALSE(ReadXingHeader(info_tag.data(), DWORD(info_tag.size()), info, &xing));
    EXPECT_FALSE(ReadXingHeader(noFrames.data(), DWORD(noFrames.size()), info, &xing));
    // The table of contents must lie inside the bytes given.
    EXPECT_FALSE(ReadXingHeader(good.data(), 120, info, &xing));
}

// entries is the stored count, one less than the table's length. Only the low byte of entrySize is
// written. The fill makes a two-byte entry 0x0101 and a four-byte one 0x01010101.
std::vector<BYTE> VbriFrame(WORD entries, WORD entrySize, WORD scale, DWORD frames) {
    std::vector<BYTE> frame = SilentFrame(0xFFFB9000);
    std::memcpy(&frame[36], "VBRI", 4);
    PutBig32(&frame[46], 99999);
    PutBig32(&frame[50], frames);
    frame[54] = BYTE(entries >> 8);
    frame[55] = BYTE(entries);
    frame[56] = BYTE(scale >> 8);
    frame[57] = BYTE(scale);
    frame[59] = BYTE(entrySize);
    frame[61] = 4;  // frames per entry
    for (size_t i = 62; i < frame.size(); ++i)
        frame[i] = 1;
    return frame;
}

TEST(VbriHeaderTest, ReadsScaledTableAndRefusesBadFields) {
    VbriHeader vbri;
    auto good = VbriFrame(9, 2, 3, 40);
    ASSERT_TRUE(ReadVbriHeader(good.data(), DWORD(good.size()), &vbri));
    EXPECT_EQ(vbri.frames, 40u);
    EXPECT_EQ(vbri.bytes, 99999u);
    ASSERT_EQ(vbri.table.size(), 10u);  // stored count plus one
    EXPECT_EQ(vbri.table[0], 0x0101u * 3);
    EXPECT_EQ(vbri.framesPerEntry, 4);

    // The table starts at 62 in a 417-byte frame, so 401 entries of 4 bytes cannot fit. In the
    // last case the ten entries fit, but 0x01010101 * 65535 is about 1.1e12, over 32 bits.
    const std::vector<BYTE> bad[] = {
        VbriFrame(9, 0, 3, 40),      // entry size 0
        VbriFrame(9, 5, 3, 40),      // entry size 5
        VbriFrame(9, 2, 3, 0),       // no frames
        VbriFrame(400, 4, 1, 40),    // table larger than the frame
        VbriFrame(9, 4, 0xFFFF, 40)  // scaled byte counts beyond 32 bits
    };
    for (const auto& frame : bad) {
        EXPECT_FALSE(ReadVbriHeader(frame.data(), DWORD(frame.size()), &vbri));
    }
    // Ten two-byte entries end at byte 82, so 67 bytes cut the table short.
    EXPECT_FALSE(ReadVbriHeader(good.data(), 67, &vbri));
}

}  // namespace
