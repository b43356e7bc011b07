/*
 * Checks how wave formats are classified and copied, and how a stream's name and state turn into
 * access flags. Format cases go through GetMediaSubtype and IsPcmOrFloatFormat together, so the
 * two must agree on the same structure.
 */
#include "playback/format_helpers.h"

#include <gtest/gtest.h>

#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "playback/stream_info.h"
#include "testing/test_stream.h"

using vireola::testing::Stream;

namespace {

// Builds the subtype GUID of a format tag by putting the tag in Data1 and keeping the rest of the
// PCM GUID: tag 0x55 gives the MP3 subtype.
GUID Subtype(DWORD first) {
    GUID g = KSDATAFORMAT_SUBTYPE_PCM;
    g.Data1 = first;
    return g;
}

// cbSize is a parameter so that a case can claim too few extra bytes. The full structure needs 22,
// the 40 bytes of WAVEFORMATEXTENSIBLE less the 18 of WAVEFORMATEX.
WAVEFORMATEXTENSIBLE Extensible(WORD cbSize, const GUID& sub) {
    WAVEFORMATEXTENSIBLE f{};
    f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    f.Format.cbSize = cbSize;
    f.SubFormat = sub;
    return f;
}

TEST(FormatHelpers, SubtypeAndPcmOrFloat) {
    struct Case {
        WAVEFORMATEXTENSIBLE format;
        GUID subtype;
        bool pcmOrFloat;
    } cases[] = {
        {{{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0}, {}, 0, {}}, Subtype(1), true},
        {{{WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 352800, 8, 32, 0}, {}, 0, {}}, Subtype(3), true},
        {{{WAVE_FORMAT_MPEGLAYER3, 2, 44100, 16000, 1, 0, 0}, {}, 0, {}}, Subtype(0x55), false},
        {Extensible(22, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT), KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, true},
        {Extensible(22, Subtype(0x161)), Subtype(0x161), false},
        // Too short to be extensible: the tag itself is the subtype.
        {Extensible(20, KSDATAFORMAT_SUBTYPE_PCM), Subtype(0xFFFE), false},
    };
    for (const auto& c : cases) {
        GUID g{};
        ASSERT_TRUE(GetMediaSubtype(&c.format.Format, &g));
        EXPECT_EQ(g, c.subtype);
        EXPECT_EQ(IsPcmOrFloatFormat(&c.format.Format), c.pcmOrFloat);
    }
    GUID g{};
    EXPECT_FALSE(GetMediaSubtype(nullptr, &g));
    EXPECT_FALSE(IsPcmOrFloatFormat(nullptr));
}

TEST(FormatHelpers, CopiesCarryTheExtraBytes) {
    WAVEFORMATEXTENSIBLE f = Extensible(22, KSDATAFORMAT_SUBTYPE_PCM);
    f.dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    WAVEFORMATEX* copy = nullptr;
    ASSERT_EQ(CopyWaveFormat(&f.Format, &copy), S_OK);
    // Comparing the whole extensible structure shows that the cbSize bytes after the base format
    // were copied too. The caller owns the copy and releases it with CoTaskMemFree.
    EXPECT_EQ(std::memcmp(copy, &f, sizeof f), 0);
    CoTaskMemFree(copy);
    EXPECT_EQ(CopyWaveFormat(nullptr, &copy), E_POINTER);

    LPWSTR text = DupCoTaskMemString(u"PCM|PCM Audio");
    ASSERT_TRUE(text);
    EXPECT_EQ(std::u16string(text), u"PCM|PCM Audio");
    CoTaskMemFree(text);
    EXPECT_EQ(DupCoTaskMemString(nullptr), nullptr);
}

TEST(StreamInfo, AccessFlagsFromTheName) {
    // A name counts as local when it starts with a slash and has no "://" in it; the others here
    // are remote. Of the local ones, the missing file is not writable while the existing /tmp is.
    // Seekability comes from the stream, not the name.
    struct Case {
        const char16_t* name;
        bool seekable;
        DWORD flags;
    } cases[] = {
        {nullptr, true, SOUND_ACCESS_SEEKABLE},
        {u"/no/such/file.mp3", true, SOUND_ACCESS_SEEKABLE},
        {u"/tmp", false, SOUND_ACCESS_WRITABLE},
        {u"http://host/file.mp3", true, SOUND_ACCESS_REMOTE | SOUND_ACCESS_SEEKABLE},
        {u"relative/file.mp3", true, SOUND_ACCESS_REMOTE | SOUND_ACCESS_SEEKABLE},
        {u"/folder/with://in/it", true, SOUND_ACCESS_REMOTE | SOUND_ACCESS_SEEKABLE},
    };
    for (const auto& c : cases) {
        Stream st("", c.name, STGM_READ);
        st.s->seekable = c.seekable;
        CStreamInfo info;
        info.Attach(st.s);
        EXPECT_EQ(info.GetAccessFlags(), c.flags) << (c.name ? vireola::Utf16ToUtf8(c.name) : "(none)");
        EXPECT_EQ(info.GetMode(), DWORD(STGM_READ));
        EXPECT_EQ(info.GetName() != nullptr, c.name != nullptr);
    }
}

}  // namespace
