// AudioFileTag through the manifest: fields of every file type, 8-bit text, pictures, saving, and
// the tags of the playback engine's own tag library read and written the other way round.
#include <gtest/gtest.h>
#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>

#include "file/tests/file_fixtures.h"
#include "platform/base/utf.h"
#include "platform/com/streams.h"
#include "playback/std_content_base.h"
#include "playback/tests/scoped_code_page.h"
#include "playback/tests/tag_bytes.h"
#include "playback/tests/test_object.h"

using namespace filetest;

namespace {

struct Fields {
    std::u16string title, artist, album, comment, genre;
    int year = 0;
    unsigned track = 0;
    bool operator==(const Fields&) const = default;
};

void PrintTo(const Fields& f, std::ostream* os) {
    *os << vireola::Utf16ToUtf8(f.title) << '|' << vireola::Utf16ToUtf8(f.artist) << '|'
        << vireola::Utf16ToUtf8(f.album) << '|' << vireola::Utf16ToUtf8(f.comment) << '|'
        << vireola::Utf16ToUtf8(f.genre) << '|' << f.year << '|' << f.track;
}

Fields ReadFields(IAudioFileTag* tag) {
    Fields f;
    LPWSTR text = nullptr;
    EXPECT_EQ(tag->get_Title(&text), S_OK);
    f.title = Take(text);
    EXPECT_EQ(tag->get_Artist(&text), S_OK);
    f.artist = Take(text);
    EXPECT_EQ(tag->get_Album(&text), S_OK);
    f.album = Take(text);
    EXPECT_EQ(tag->get_Comment(&text), S_OK);
    f.comment = Take(text);
    EXPECT_EQ(tag->get_Genre(&text), S_OK);
    f.genre = Take(text);
    EXPECT_EQ(tag->get_Year(&f.year), S_OK);
    EXPECT_EQ(tag->get_Track(&f.track), S_OK);
    return f;
}

void PutFields(IAudioFileTag* tag, const Fields& f) {
    EXPECT_EQ(tag->put_Title(f.title.c_str()), S_OK);
    EXPECT_EQ(tag->put_Artist(f.artist.c_str()), S_OK);
    EXPECT_EQ(tag->put_Album(f.album.c_str()), S_OK);
    EXPECT_EQ(tag->put_Comment(f.comment.c_str()), S_OK);
    EXPECT_EQ(tag->put_Genre(f.genre.c_str()), S_OK);
    EXPECT_EQ(tag->put_Year(f.year), S_OK);
    EXPECT_EQ(tag->put_Track(f.track), S_OK);
}

std::u16string Title(IAudioFileTag* tag) {
    LPWSTR text = nullptr;
    return SUCCEEDED(tag->get_Title(&text)) ? Take(text) : u"<failed>";
}

std::string Utf16LeText(const std::u16string& text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

// Text that a Latin-1 frame could not hold, under a code page that is not Latin-1 either.
const Fields kUnicodeFields = {u"Café 中文 ✓", u"Артист", u"Ålbum", u"note é", u"Jazz", 2024, 7};

TEST(AudioFileTag, EveryFileTypeKeepsTheFieldsWrittenToIt) {
    ScopedCodePage gbk(936);
    TempFolder folder;
    for (const char* name : {"tone.mp3", "tone.wav", "tone.aiff", "tone.flac", "tone.ogg", "tone.spx",
                             "tone.wv", "tone.tta", "tone.m4a", "tone.wma", "tone.oga"}) {
        SCOPED_TRACE(name);
        fs::path path = folder / name;
        fs::copy_file(DataFolder() / "tags" / name, path);
        CComPtr<IAudioFileTag> writer = LoadTag(path);
        ASSERT_TRUE(writer);
        EXPECT_EQ(ReadFields(writer), Fields{});
        PutFields(writer, kUnicodeFields);
        EXPECT_EQ(ReadFields(writer), kUnicodeFields);

        // Until Save the change lives in the object only.
        CComPtr<IAudioFileTag> before = LoadTag(path);
        EXPECT_EQ(Title(before), u"");
        EXPECT_EQ(writer->Save(), S_OK);
        EXPECT_EQ(ReadFields(writer), kUnicodeFields);

        CComPtr<IAudioFileTag> after = LoadTag(path);
        ASSERT_TRUE(after);
        EXPECT_EQ(ReadFields(after), kUnicodeFields);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), {}), 11) << "a temporary file was left";
}

TEST(AudioFileTag, SettingTheTrackNumberKeepsTheTotal) {
    TempFolder folder;
    for (const char* name : {"tone.mp3", "tone.wav", "tone.flac", "tone.ogg", "tone.wv", "tone.m4a"}) {
        SCOPED_TRACE(name);
        fs::path path = folder / name;
        fs::copy_file(DataFolder() / "tags" / name, path);
        {
            TagLib::FileRef file(path.c_str());
            ASSERT_FALSE(file.isNull());
            TagLib::PropertyMap properties;
            properties.insert("TRACKNUMBER", TagLib::StringList("3/12"));
            file.file()->setProperties(properties);
            ASSERT_TRUE(file.save());
        }
        for (unsigned track : {9u, 10u}) {
            CComPtr<IAudioFileTag> tag = LoadTag(path);
            ASSERT_TRUE(tag);
            ASSERT_EQ(tag->put_Track(track), S_OK);
            ASSERT_EQ(tag->Save(), S_OK);
            unsigned read = 0;
            EXPECT_EQ(tag->get_Track(&read), S_OK);
            EXPECT_EQ(read, track);
            TagLib::FileRef file(path.c_str());
            EXPECT_EQ(file.file()->properties()["TRACKNUMBER"].toString().to8Bit(true),
                      std::to_string(track) + "/12");
        }
        // No number: nothing left of the field.
        CComPtr<IAudioFileTag> tag = LoadTag(path);
        ASSERT_EQ(tag->put_Track(0), S_OK);
        ASSERT_EQ(tag->Save(), S_OK);
        TagLib::FileRef file(path.c_str());
        EXPECT_FALSE(file.file()->properties().contains("TRACKNUMBER"));
    }
}

TEST(AudioFileTag, WavInfoListIsReadAloneAndKeptInStepOnSave) {
    TempFolder folder;
    const struct {
        const char* what;
        bool withId3v2;
        std::u16string title;  // what is read before the change
    } cases[] = {{"INFO list alone", false, u"Info title"}, {"ID3v2 tag beside it", true, u"Tag title"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = folder / "song.wav";
        fs::remove(path);
        fs::copy_file(DataFolder() / "tags/tone.wav", path);
        {
            TagLib::RIFF::WAV::File file(path.c_str());
            file.InfoTag()->setTitle("Info title");
            file.InfoTag()->setArtist("Info artist");
            file.InfoTag()->setTrack(4);
            if (c.withId3v2)
                file.ID3v2Tag()->setTitle("Tag title");
            ASSERT_TRUE(
                file.save(c.withId3v2 ? TagLib::RIFF::WAV::File::AllTags : TagLib::RIFF::WAV::File::Info));
        }
        CComPtr<IAudioFileTag> tag = LoadTag(path);
        ASSERT_TRUE(tag);
        EXPECT_EQ(Title(tag), c.title);
        ASSERT_EQ(tag->put_Title(u"New title"), S_OK);
        ASSERT_EQ(tag->put_Track(5), S_OK);
        ASSERT_EQ(tag->Save(), S_OK);

        TagLib::RIFF::WAV::File file(path.c_str());
        EXPECT_EQ(file.ID3v2Tag()->title(), "New title");
        EXPECT_EQ(file.InfoTag()->title(), "New title");
        EXPECT_EQ(file.InfoTag()->track(), 5u);
        CComPtr<IAudioFileTag> again = LoadTag(path);
        EXPECT_EQ(Title(again), u"New title");
    }
}

TEST(AudioFileTag, LoadRefusesWhatIsNoTaggedAudioFile) {
    TempFolder folder;
    WriteBytes(folder / "notes.txt", "just text");
    fs::create_directory(folder / "folder.mp3");
    fs::copy_file(DataFolder() / "tags/tone.mp3", folder / "good.mp3");
    for (const char* name : {"missing.mp3", "notes.txt", "folder.mp3", ""}) {
        SCOPED_TRACE(name);
        CComPtr<IAudioFileTag> tag = NewTag();
        // A failed Load also drops the file of an earlier one.
        ASSERT_EQ(tag->Load(Wide(folder / "good.mp3").c_str()), S_OK);
        std::u16string path = *name ? Wide(folder / name) : u"";
        EXPECT_EQ(tag->Load(path.c_str()), E_INVALIDARG);
        LPWSTR text = nullptr;
        IStream* stream = nullptr;
        int year = 0;
        EXPECT_EQ(tag->get_Title(&text), E_FAIL);
        EXPECT_EQ(tag->get_Year(&year), E_FAIL);
        EXPECT_EQ(tag->put_Title(u"x"), E_FAIL);
        EXPECT_EQ(tag->put_Track(1), E_FAIL);
        EXPECT_EQ(tag->Save(), E_FAIL);
        EXPECT_EQ(tag->GetFirstAttachedPicture(&text, &stream), E_FAIL);
    }
    EXPECT_EQ(NewTag()->Load(nullptr), E_INVALIDARG);
}

TEST(AudioFileTag, NullOutPointersAreRefused) {
    TempFolder folder;
    fs::copy_file(DataFolder() / "cbr_id3.mp3", folder / "a.mp3");
    CComPtr<IAudioFileTag> tag = LoadTag(folder / "a.mp3");
    ASSERT_TRUE(tag);
    LPWSTR mime = nullptr;
    IStream* stream = nullptr;
    EXPECT_EQ(tag->get_Title(nullptr), E_POINTER);
    EXPECT_EQ(tag->get_Genre(nullptr), E_POINTER);
    EXPECT_EQ(tag->get_Year(nullptr), E_POINTER);
    EXPECT_EQ(tag->get_Track(nullptr), E_POINTER);
    EXPECT_EQ(tag->GetFirstAttachedPicture(nullptr, &stream), E_POINTER);
    EXPECT_EQ(tag->GetFirstAttachedPicture(&mime, nullptr), E_POINTER);
}

TEST(AudioFileTag, OnlyTextStoredAsBytesIsReadInTheAnsiCodePage) {
    using namespace tagbytes;
    const std::string gbk = "\xD6\xD0\xCE\xC4";  // 中文 in code page 936
    TempFolder folder;
    // ID3v2: a title in a Latin-1 frame, an artist in a UTF-16 frame.
    WriteBytes(folder / "v2.mp3",
               Tag(3, Frame23("TIT2", Text(gbk, 0)) + Frame23("TPE1", Text(Utf16LeText(u"Café"), 1))) +
                   MpegAudio(4));
    // ID3v1 only.
    WriteBytes(folder / "v1.mp3", MpegAudio(4) + Id3v1(gbk, "Caf\xE9"));

    struct Case {
        UINT codePage;
        const char* file;
        std::u16string title, artist;
    } cases[] = {
        {936, "v2.mp3", u"中文", u"Café"},
        {1252, "v2.mp3", u"ÖÐÎÄ", u"Café"},
        {936, "v1.mp3", u"中文", u"Caf\uFFFD"},
        {1252, "v1.mp3", u"ÖÐÎÄ", u"Café"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " in " << c.codePage);
        ScopedCodePage codePage(c.codePage);
        CComPtr<IAudioFileTag> tag = LoadTag(folder / c.file);
        ASSERT_TRUE(tag);
        LPWSTR artist = nullptr;
        EXPECT_EQ(Title(tag), c.title);
        EXPECT_EQ(tag->get_Artist(&artist), S_OK);
        EXPECT_EQ(Take(artist), c.artist);
    }
}

TEST(AudioFileTag, FirstPictureOfAnMp3Id3v2Tag) {
    using namespace tagbytes;
    const std::string png = "\x89PNG\r\n\x1a\n-first-picture";
    auto apic = [](const std::string& mime, const std::string& data) {
        return Frame23("APIC", std::string(1, '\0') + mime + std::string(1, '\0') + "\x03" +
                                   std::string(1, '\0') + data);
    };
    TempFolder folder;
    WriteBytes(folder / "cover.mp3",
               Tag(3, Frame23("TIT2", Text("t")) + apic("image/png", png) + apic("image/jpeg", "second")) +
                   MpegAudio(4));
    WriteBytes(folder / "nopicture.mp3", Tag(3, Frame23("TIT2", Text("t"))) + MpegAudio(4));
    fs::copy_file(DataFolder() / "tags/tone.mp3", folder / "notag.mp3");
    fs::copy_file(DataFolder() / "tags/tone.flac", folder / "other.flac");

    CComPtr<IAudioFileTag> tag = LoadTag(folder / "cover.mp3");
    ASSERT_TRUE(tag);
    LPWSTR mime = nullptr;
    CComPtr<IStream> stream;
    ASSERT_EQ(tag->GetFirstAttachedPicture(&mime, &stream), S_OK);
    EXPECT_EQ(Take(mime), u"image/png");
    std::string read(png.size() + 8, '\0');
    ULONG got = 0;
    ASSERT_EQ(stream->Read(read.data(), static_cast<ULONG>(read.size()), &got), S_OK);
    EXPECT_EQ(read.substr(0, got), png);

    for (const char* name : {"nopicture.mp3", "notag.mp3", "other.flac"}) {
        SCOPED_TRACE(name);
        CComPtr<IAudioFileTag> other = LoadTag(folder / name);
        ASSERT_TRUE(other);
        IStream* none = reinterpret_cast<IStream*>(1);
        mime = reinterpret_cast<LPWSTR>(1);
        EXPECT_EQ(other->GetFirstAttachedPicture(&mime, &none), E_FAIL);
        EXPECT_EQ(mime, nullptr);
        EXPECT_EQ(none, nullptr);
    }
}

TEST(AudioFileTag, AFailedSaveLeavesTheFileAsItWas) {
    TempFolder folder;
    fs::path path = folder / "song.flac";
    fs::copy_file(DataFolder() / "tags/tone.flac", path);
    CComPtr<IAudioFileTag> tag = LoadTag(path);
    ASSERT_TRUE(tag);
    ASSERT_EQ(tag->put_Title(u"new"), S_OK);

    // The file changed under the object into something that is no FLAC file: nothing is written.
    WriteBytes(path, "not audio any more");
    EXPECT_EQ(tag->Save(), E_FAIL);
    EXPECT_EQ(ReadBytes(path), "not audio any more");
    // A file that is gone is not made again.
    fs::remove(path);
    EXPECT_EQ(tag->Save(), E_FAIL);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::is_empty(folder.path())) << "a temporary file was left";
}

// The playback engine's tag part over a file, saving on release after a change.
using TagReader = TestObject<CStdContentBase, ISoundContent>;

CComPtr<ISoundContent> OpenEngineTags(const fs::path& path) {
    CComPtr<IStream> stream;
    EXPECT_EQ(SHCreateStreamOnFileW(Wide(path).c_str(), STGM_READWRITE | STGM_SHARE_DENY_NONE, &stream),
              S_OK);
    CComPtr<ISoundContent> content;
    content.Attach(new TagReader);
    EXPECT_EQ(static_cast<TagReader*>(content.p)->OpenTags(stream, 0), S_OK);
    return content;
}

std::u16string EngineValue(ISoundContent* content, const char* name) {
    LPWSTR value = nullptr;
    return SUCCEEDED(content->Get(name, &value)) ? Take(value) : u"<none>";
}

TEST(AudioFileTag, TagsCrossBetweenThisLibraryAndThePlaybackEngine) {
    ScopedCodePage gbk(936);
    TempFolder folder;
    const std::pair<const char*, std::u16string> engineNames[] = {
        {"Title", kUnicodeFields.title}, {"Artist", kUnicodeFields.artist},
        {"Album", kUnicodeFields.album}, {"Comment", kUnicodeFields.comment},
        {"Genre", kUnicodeFields.genre}, {"Tracknumber", u"7"}};

    fs::path ours = folder / "ours.mp3";
    fs::copy_file(DataFolder() / "tags/tone.mp3", ours);
    CComPtr<IAudioFileTag> writer = LoadTag(ours);
    ASSERT_TRUE(writer);
    PutFields(writer, kUnicodeFields);
    ASSERT_EQ(writer->Save(), S_OK);
    CComPtr<ISoundContent> engine = OpenEngineTags(ours);
    for (const auto& [name, value] : engineNames)
        EXPECT_EQ(EngineValue(engine, name), value) << name;

    fs::path theirs = folder / "theirs.mp3";
    fs::copy_file(DataFolder() / "tags/tone.mp3", theirs);
    {
        CComPtr<ISoundContent> content = OpenEngineTags(theirs);
        for (const auto& [name, value] : engineNames)
            ASSERT_EQ(content->Set(name, value.c_str()), S_OK) << name;
        ASSERT_EQ(content->Set("Year", u"2024"), S_OK);
    }  // written on release
    CComPtr<IAudioFileTag> reader = LoadTag(theirs);
    ASSERT_TRUE(reader);
    EXPECT_EQ(ReadFields(reader), kUnicodeFields);
}

// The damaged inputs of the tag library's own tests, and a few more, as MP3 files.
TEST(AudioFileTag, DamagedFilesGiveAnErrorOrWhatCanBeRead) {
    using namespace tagbytes;
    TempFolder folder;
    std::vector<std::pair<std::string, std::string>> files = {
        {"huge-id3v2.mp3",
         "ID3\x03" + std::string(2, '\0') + "\x7f\x7f\x7f\x7f" + Frame23("TIT2", Text("t"))},
        {"cut-frame.mp3", Tag(3, Frame23("TIT2", Text("title"))).substr(0, 16) + MpegAudio(1)},
        {"frame-past-tag.mp3", Tag(3, "TIT2" + Be(0x7FFFFFF0, 4) + Be(0, 2) + "x") + MpegAudio(1)},
        {"ape-bad-sizes.mp3", MpegAudio(1) + "APETAGEX" + Le(2000) + Le(0xFFFFFFF0) + Le(0xFFFFFFFF) + Le(0) +
                                  std::string(8, '\0')},
        {"only-id3.mp3", "ID3"},
        {"empty.mp3", ""},
    };
    for (const auto& entry :
         fs::directory_iterator(fs::path(VIREOLA_SOURCE_DIR) / "playback/tests/data/fuzz")) {
        std::string bytes = ReadBytes(entry.path());
        bool leading = entry.path().filename().string().rfind("id3v2-", 0) == 0;
        files.emplace_back(entry.path().filename().string() + ".mp3",
                           leading ? bytes + MpegAudio(2) : MpegAudio(2) + bytes);
    }
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        fs::path path = folder / name;
        WriteBytes(path, bytes);
        CComPtr<IAudioFileTag> tag = NewTag();
        HRESULT hr = tag->Load(Wide(path).c_str());
        ASSERT_TRUE(hr == S_OK || hr == E_INVALIDARG) << std::hex << hr;
        if (hr == S_OK) {
            ReadFields(tag);
            LPWSTR mime = nullptr;
            CComPtr<IStream> stream;
            hr = tag->GetFirstAttachedPicture(&mime, &stream);
            EXPECT_TRUE(hr == S_OK || hr == E_FAIL);
            CoTaskMemFree(mime);
        }
        CComPtr<IAudioFileInfo> info = NewInfo();
        hr = info->Parse(Wide(path).c_str());
        CComPtr<ISongInfo> song;
        EXPECT_EQ(info->GetSongInfo(&song), S_OK);
        EXPECT_EQ(SUCCEEDED(hr), song != nullptr);
    }
}

}  // namespace
