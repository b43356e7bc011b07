// Writing changed tags back into ASF files through a host that offers CreateStreamOnFile (a test
// module standing in for the host): the header grows or shrinks in place of padding or by moving the
// content, descriptors are rewritten or left out, the result reads back with ffprobe as an
// independent reader, and no failure of the host's stream changes the file.
#include <gtest/gtest.h>
#include <stdio.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "addins/vxa_asf/host_services.h"
#include "addins/vxa_asf/tests/asf_builder.h"
#include "addins/vxa_asf/tests/reader_test_util.h"
#include "platform/kernel/module.h"
#include "testing/image_builder.h"
#include "testing/temp_folder.h"

namespace {

using namespace asftest;
namespace fs = std::filesystem;

using PFN_TestHostReset = void (*)(size_t writeBudget, HRESULT openResult);
using PFN_TestHostCall = size_t (*)(size_t index, const char16_t** path, DWORD* mode);

ULONGLONG HeaderSize(const std::string& file) {
    ULONGLONG size = 0;
    for (int i = 7; i >= 0; --i)
        size = size << 8 | static_cast<BYTE>(file.at(16 + i));
    return size;
}

// What follows the header: the data object with every payload, and the index.
std::string Content(const std::string& file) {
    return file.substr(HeaderSize(file));
}

class AsfTagWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        host = LoadLibraryW(vireola::Utf8ToUtf16(VIREOLA_TEST_HOST).c_str());
        ASSERT_TRUE(host);
        reset = reinterpret_cast<PFN_TestHostReset>(
            reinterpret_cast<void*>(GetProcAddress(host, "TestHostReset")));
        call =
            reinterpret_cast<PFN_TestHostCall>(reinterpret_cast<void*>(GetProcAddress(host, "TestHostCall")));
        ASSERT_TRUE(reset && call);
        reset(SIZE_MAX, S_OK);
        LoadAsfHostServices(VIREOLA_MSDMO_LIBRARY);
        ASSERT_TRUE(AsfHost().createStreamOnFile) << "the host module offers no service";
    }
    void TearDown() override {
        FreeLibrary(host);
        LoadAsfHostServices(VIREOLA_MSDMO_LIBRARY);
    }

    // Opens a reader on the file (the reader alone keeps the stream), changes it and lets it go.
    void Change(const fs::path& file, const std::function<void(CAsfReader*)>& change) {
        IStream* stream = nullptr;
        ASSERT_EQ(S_OK, SHCreateStreamOnFileW(vireola::Utf8ToUtf16(file.string()).c_str(),
                                              STGM_READ | STGM_SHARE_DENY_NONE, &stream));
        Opened r = OpenReader(stream);
        stream->Release();
        ASSERT_EQ(S_OK, r.result);
        change(static_cast<CAsfReader*>(r.reader));
    }
    // The tags a fresh reader reads from the file, in its order.
    std::vector<std::pair<std::string, std::string>> TagListOf(const fs::path& file) {
        std::vector<std::pair<std::string, std::string>> tags;
        Opened r = OpenReader(ToBytes(vireola::testing::ReadBytes(file)));
        EXPECT_EQ(S_OK, r.result);
        auto* content = r.As<ISoundContent>();
        ULONG count = 0;
        content->GetCount(&count);
        for (ULONG i = 0; i < count; ++i) {
            LPWSTR name = nullptr, value = nullptr;
            EXPECT_EQ(S_OK, content->GetAt(i, &name, &value));
            tags.emplace_back(Narrow(name), Narrow(value));
            CoTaskMemFree(name);
            CoTaskMemFree(value);
        }
        return tags;
    }
    // The same by name, the last of a name winning as in look-ups.
    std::map<std::string, std::string> TagsOf(const fs::path& file) {
        std::map<std::string, std::string> tags;
        for (auto& [name, value] : TagListOf(file))
            tags[name] = value;
        return tags;
    }
    static std::vector<BYTE> ToBytes(const std::string& s) { return std::vector<BYTE>(s.begin(), s.end()); }
    static void Write(const fs::path& file, const std::vector<BYTE>& bytes) {
        vireola::testing::WriteBytes(file, std::string(bytes.begin(), bytes.end()));
    }
    std::vector<std::string> FolderNames() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path()))
            names.push_back(entry.path().filename().string());
        return names;
    }

    vireola::testing::TempFolder folder;
    HMODULE host = nullptr;
    PFN_TestHostReset reset = nullptr;
    PFN_TestHostCall call = nullptr;
};

// A file of 100 packets (more than one block of the move) whose header ends with the given padding.
std::vector<BYTE> TitledFile(const std::u16string& title, size_t padding) {
    std::vector<Bytes> extra{ContentDescription({title, u"", u"", u"", u""}),
                             ExtendedContent({{u"WM/TrackNumber", 3, {7, 0, 0, 0}}})};
    if (padding)
        extra.push_back(Object("1806d474-cadf-4509-a4ba-9aabcb96aae8", Bytes(padding - 24, 0)));
    return SimpleFile(100, 256, 100, extra);
}

TEST_F(AsfTagWriterTest, TheHeaderTakesPaddingOrMovesTheContentAndThePayloadStaysTheSame) {
    struct Case {
        const char* what;
        size_t titleChars;  // in the file; the new title has 10 characters
        size_t padding;
        long growth;  // of the file
    } cases[] = {
        {"shrinks by 10 bytes: too little for a Padding Object, the content moves back", 15, 0, -10},
        {"shrinks by 30 bytes: a Padding Object keeps the size", 25, 0, 0},
        {"grows by 10 bytes into the old padding", 5, 100, 0},
        {"grows by 10 bytes without padding: the content moves on", 5, 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = folder / "song.wma";
        Write(file, TitledFile(std::u16string(c.titleChars, u'x'), c.padding));
        const std::string before = vireola::testing::ReadBytes(file);
        Change(file, [](CAsfReader* reader) {
            EXPECT_EQ(S_OK, static_cast<ISoundContent*>(reader)->Set("Title", u"New title!"));
        });
        const std::string after = vireola::testing::ReadBytes(file);
        EXPECT_EQ(static_cast<long>(after.size()) - static_cast<long>(before.size()), c.growth);
        EXPECT_EQ(static_cast<long>(HeaderSize(after)) - static_cast<long>(HeaderSize(before)), c.growth);
        EXPECT_EQ(Content(after), Content(before));
        const auto tags = TagsOf(file);
        EXPECT_EQ(tags.at("Title"), "New title!");
        EXPECT_EQ(tags.at("Tracknumber"), "7");
        Opened again = OpenReader(ToBytes(after));
        Opened old = OpenReader(ToBytes(before));
        EXPECT_EQ(ReadAll(again.reader), ReadAll(old.reader));
        EXPECT_EQ(FolderNames(), std::vector<std::string>{"song.wma"});
    }
}

TEST_F(AsfTagWriterTest, ATrackNumberThatIsNoNumberRemovesTheDescriptor) {
    const fs::path file = folder / "song.wma";
    Write(file, TitledFile(u"Title", 0));
    Change(file, [](CAsfReader* reader) {
        EXPECT_EQ(S_OK, static_cast<ISoundContent*>(reader)->Set("Tracknumber", u"abc"));
    });
    const auto tags = TagsOf(file);
    EXPECT_EQ(tags.count("Tracknumber"), 0u);
    EXPECT_EQ(tags.at("Title"), "Title");
}

// A title in both description objects (as ffmpeg writes it) is written once, with its new value; the
// second of two genres changes and both keep their order.
TEST_F(AsfTagWriterTest, RepeatedTagsKeepTheirOrderAndTheNewValueWins) {
    const fs::path file = folder / "song.wma";
    Write(file, SimpleFile(2, 256, 100,
                           {ContentDescription({u"Old", u"", u"", u"", u""}),
                            ExtendedContent({{u"Title", 0, Text(u"Old")},
                                             {u"WM/Genre", 0, Text(u"Jazz")},
                                             {u"WM/Genre", 0, Text(u"Blues")}})}));
    Change(file, [](CAsfReader* reader) {
        auto* content = static_cast<ISoundContent*>(reader);
        EXPECT_EQ(S_OK, content->Set("Title", u"New"));
        EXPECT_EQ(S_OK, content->Set("Genre", u"Soul"));
    });
    using Tags = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(TagListOf(file), (Tags{{"Title", "New"}, {"Genre", "Jazz"}, {"Genre", "Soul"}}));
}

// ffprobe's own reading of the file (its tags, or its packets with their data's hash), without the
// packets' offsets.
std::string Probe(const fs::path& file, const char* what) {
    const std::string command =
        std::string("ffprobe -v error ") + what + " -of default=nw=1 '" + file.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    while (pipe && fgets(buffer, sizeof buffer, pipe))
        if (std::strncmp(buffer, "pos=", 4) != 0)  // where in the file: moves with the header's size
            out += buffer;
    const int status = pipe ? pclose(pipe) : -1;
    EXPECT_EQ(status, 0) << command << " (ffprobe is in scripts/install-deps.sh)";
    return out;
}

TEST_F(AsfTagWriterTest, ARealFileReadsBackWithItsNewTagsAndPictureInAnotherReader) {
    const fs::path file = folder / "song.wma";
    Write(file, ReadTestFile("wmav2_s44.wma"));
    const std::string before = vireola::testing::ReadBytes(file);
    const std::string packetsBefore = Probe(file, "-select_streams a -show_packets -show_data_hash sha256");
    const std::vector<BYTE> png = vireola::testing::MakePng(8, 4, std::vector<uint32_t>(32, 0xFF336699));
    Change(file, [&](CAsfReader* reader) {
        auto* content = static_cast<ISoundContent*>(reader);
        EXPECT_EQ(S_OK, content->Set("Title", u"Neuer Titel ♪"));
        EXPECT_EQ(S_OK, content->Set("Tracknumber", u"12"));
        EXPECT_EQ(S_OK, content->Set("Composer", u"Somebody"));
        auto* pictures = static_cast<ISoundPictures*>(reader);
        SoundPicture picture{sizeof(SoundPicture),          const_cast<LPWSTR>(u"image/png"),
                             const_cast<LPWSTR>(u"Back"),   static_cast<DWORD>(png.size()),
                             const_cast<BYTE*>(png.data()), 4};
        EXPECT_EQ(S_OK, pictures->Set(0, &picture,
                                      SOUND_PICTURE_DESCRIPTION | SOUND_PICTURE_TYPE | SOUND_PICTURE_DATA));
    });
    // The host was asked for a copy beside the file, read and write, others denied writing.
    const char16_t* path = nullptr;
    DWORD mode = 0;
    ASSERT_EQ(call(0, &path, &mode), 1u);
    EXPECT_EQ(fs::path(Narrow(path)).parent_path(), folder.path());
    EXPECT_NE(fs::path(Narrow(path)).filename(), "song.wma");
    EXPECT_EQ(mode, 0x22u);
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"song.wma"});

    const std::string after = vireola::testing::ReadBytes(file);
    EXPECT_EQ(Content(after), Content(before));
    EXPECT_EQ(Probe(file, "-select_streams a -show_packets -show_data_hash sha256"), packetsBefore);
    const std::string tags = Probe(file, "-show_entries format_tags");
    EXPECT_NE(tags.find("TAG:title=Neuer Titel ♪\n"), std::string::npos) << tags;
    EXPECT_NE(tags.find("TAG:artist=Ärtist ♪\n"), std::string::npos) << tags;
    EXPECT_NE(tags.find("TAG:composer=Somebody\n"), std::string::npos) << tags;
    EXPECT_NE(tags.find("TAG:track=12\n"), std::string::npos) << tags;
    EXPECT_EQ(tags.find("Tïtle"), std::string::npos) << tags;
    // The picture as ffprobe sees it: an attached picture stream, now the back cover.
    EXPECT_EQ(
        Probe(file, "-select_streams v -show_entries stream=codec_name,width:stream_tags=title,comment"),
        "codec_name=png\nwidth=8\nTAG:title=Back\nTAG:comment=Cover (back)\n");
}

TEST_F(AsfTagWriterTest, AFailureAtAnyStepLeavesTheFileAsItWas) {
    struct Case {
        const char* what;
        size_t writeBudget;  // 0: the file's size, which the move writes
        HRESULT openResult;
    } cases[] = {
        {"the host cannot open the copy", SIZE_MAX, E_ACCESSDENIED},
        {"the first write fails", 1, S_OK},
        {"a write in the middle of the move fails", 8192 * 2, S_OK},
        {"the new header cannot be written after the move", 0, S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = folder / "song.wma";
        Write(file, TitledFile(u"x", 0));
        const std::string before = vireola::testing::ReadBytes(file);
        reset(c.writeBudget ? c.writeBudget : before.size(), c.openResult);
        Change(file, [](CAsfReader* reader) {
            EXPECT_EQ(S_OK,
                      static_cast<ISoundContent*>(reader)->Set("Title", u"A title long enough to move"));
        });
        const char16_t* path = nullptr;
        DWORD mode = 0;
        EXPECT_EQ(call(0, &path, &mode), 1u);
        EXPECT_EQ(vireola::testing::ReadBytes(file), before);
        EXPECT_EQ(FolderNames(), std::vector<std::string>{"song.wma"});
    }
}

}  // namespace
