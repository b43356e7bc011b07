/*
 * Runs arbitrary bytes through the tag readers and writers and reports whether the audio survives.
 * The ID3v2 check parses and renders a tag in memory, then reads and rewrites one through a
 * stream. The trailing check strips tags to find the audio end, writes new ones there and strips
 * again. The last check does both ends at once through a content object. Input without a readable
 * ID3v2 tag, or too short for the trailing check, passes.
 */
#include "playback/tests/tag_fuzz_checks.h"

#include "playback/id3v2_file.h"
#include "playback/std_content_base.h"
#include "playback/tests/test_object.h"
#include "playback/trailing_tags.h"
#include "testing/test_stream.h"

using vireola::testing::Stream;

namespace {

// Tags may follow each other in any order, so rounds repeat until one leaves end unchanged.
// Starting before at end + 1 only lets the first round run. A null props asks for the end alone.
ULONGLONG StripTrailingTags(IStream* stream, ULONGLONG start, ULONGLONG end, CTagProperties* props) {
    for (ULONGLONG before = end + 1; before != end;) {
        before = end;
        ReadApeTag(stream, start, end, props);
        ReadLyrics3Tag(stream, start, end, props);
        ReadId3v1Tag(stream, start, end, props);
        if (end > before)
            return before + 1;  // never moves forward; reported as a failure below
    }
    return end;
}

void SeekEnd(IStream* stream) {
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_END, nullptr);
}

}  // namespace

bool CheckId3v2Tag(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (auto tag = ParseId3Tag(bytes)) {
        // The tag is rendered as 2.3 whatever version was read, in line with the 3 passed to
        // RenderId3Frame below.
        tag->version = 0x0300;
        tag->options = 0;
        size_t written = 0;
        // Frames that cannot be rendered are not counted, so losing them is no failure; the parsed
        // result must hold at least the others.
        for (const auto& frame : tag->frames)
            written += RenderId3Frame(*frame, nullptr, 0, 3) ? 1 : 0;
        std::string out;
        if (RenderId3Tag(*tag, &out)) {
            auto back = ParseId3Tag(out);
            if (!back || back->frames.size() < written)
                return false;
        }
    }

    Stream st(bytes);
    CTagProperties props;
    std::unique_ptr<Id3Tag> kept;
    ULONGLONG length = 0;
    if (!ReadId3v2Properties(st.s, props, &kept, &length))
        return true;
    // This also keeps substr below from throwing on a position past the end.
    if (length > size)
        return false;
    std::string audio = bytes.substr(length);
    if (WriteId3v2Tag(st.s, props, kept.get(), 0, true)) {
        const std::string& now = st.s->data;
        // The new tag may differ in length from the old, so the audio is compared from the end;
        // the size test first keeps the subtraction from wrapping.
        if (now.size() < audio.size() || now.compare(now.size() - audio.size(), audio.size(), audio) != 0)
            return false;
    }
    return true;
}

bool CheckTrailingTags(const uint8_t* data, size_t size) {
    if (size < 1)
        return true;
    // The first byte places the audio start, as a leading tag would.
    const ULONGLONG start = data[0] % 64;
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    if (start > bytes.size())
        return true;
    Stream st(bytes);
    CTagProperties props;
    const ULONGLONG end = StripTrailingTags(st.s, start, bytes.size(), &props);
    if (end < start || end > bytes.size())
        return false;
    // The end must not depend on whether properties are collected.
    if (StripTrailingTags(st.s, start, bytes.size(), nullptr) != end)
        return false;

    // New tags go where the old ones began. Seeking to the end before each later writer appends
    // its tag after the previous one, wherever that one left the position.
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(end);
    st.s->Seek(at, STREAM_SEEK_SET, nullptr);
    WriteApeTag(st.s, props);
    SeekEnd(st.s);
    if (!props.Value("Lyrics").empty())
        WriteLyrics3Tag(st.s, props.Value("Lyrics"));
    SeekEnd(st.s);
    WriteId3v1Tag(st.s, props);
    if (st.s->data.compare(0, end, bytes, 0, end) != 0)
        return false;
    const ULONGLONG again = StripTrailingTags(st.s, start, st.s->data.size(), nullptr);
    // A Lyrics3 block is only looked for with 128 bytes before its end.
    return again == end || (again >= start && end - start < 128);
}

bool CheckTagPart(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    Stream st(bytes);
    // The object is reference counted, so failures gather in ok and every path reaches Release.
    auto* reader = new TestObject<CStdContentBase, ISoundContent>;
    bool ok = reader->OpenTags(st.s, 0) == S_OK;
    const ULONGLONG start = reader->GetAudioStart(), end = reader->GetAudioEnd();
    ok = ok && start <= end && end <= size;
    // Read for where the tags lie only, the audio is the same.
    {
        Stream extentsStream(bytes);
        auto* extents = new TestObject<CStdContentBase, ISoundContent>;
        // A separate stream and object keep this pass from disturbing the reader that saves below.
        ok = ok && extents->OpenTags(extentsStream.s, 0, true) == S_OK && extents->GetAudioStart() == start &&
             extents->GetAudioEnd() == end && extents->GetFoundKinds() == reader->GetFoundKinds();
        extents->Release();
    }
    if (ok) {
        std::string audio = bytes.substr(start, end - start);
        // The saved stream is expected to begin with the audio itself, at offset 0, even if a
        // leading tag stood before it.
        ok = reader->SaveTags() == S_OK && st.s->data.compare(0, audio.size(), audio) == 0;
    }
    reader->Release();
    return ok;
}
