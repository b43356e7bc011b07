// Tags (ISoundContent) and pictures (ISoundPictures) of the ASF reader.
#include <gtest/gtest.h>

#include <map>

#include "addins/vxa_asf/asf_reader.h"
#include "addins/vxa_asf/tests/asf_builder.h"
#include "addins/vxa_asf/tests/reader_test_util.h"

namespace {

using namespace asftest;

// Every tag as name → value (the last of a name wins, as in look-ups).
std::map<std::string, std::string> Tags(ISoundContent* content) {
    std::map<std::string, std::string> tags;
    ULONG count = 0;
    EXPECT_EQ(S_OK, content->GetCount(&count));
    for (ULONG i = 0; i < count; ++i) {
        LPWSTR name = nullptr, value = nullptr;
        EXPECT_EQ(S_OK, content->GetAt(i, &name, &value));
        tags[Narrow(name)] = Narrow(value);
        CoTaskMemFree(name);
        CoTaskMemFree(value);
    }
    return tags;
}

Bytes Dword(DWORD v) {
    Bytes b;
    Put(b, v, 4);
    return b;
}

// A "WM/Picture" value.
Bytes PictureValue(BYTE type, const std::u16string& mime, const std::u16string& description,
                   const Bytes& data, DWORD statedLength) {
    Bytes b{type};
    Put(b, statedLength, 4);
    Append(b, Text(mime));
    Append(b, Text(description));
    Append(b, data);
    return b;
}

TEST(AsfTags, FixtureTagsAndPictureReadBackAsFfmpegWroteThem) {
    Opened r = OpenReader(ReadTestFile("wmav2_s44.wma"));
    ASSERT_EQ(S_OK, r.result);
    const auto tags = Tags(r.As<ISoundContent>());
    const std::map<std::string, std::string> expected{
        {"Title", "Tïtle 标题"}, {"Artist", "Ärtist ♪"},    {"Album", "Albüm"},
        {"Tracknumber", "7"},    {"Genre", "Ambient"},      {"Copyright", "© Vireola"},
        {"Comment", "Cömment"},  {"MyOwnTag", "own value"},
    };
    for (const auto& [name, value] : expected) {
        ASSERT_TRUE(tags.count(name)) << name;
        EXPECT_EQ(value, tags.at(name)) << name;
    }

    ISoundPictures* pictures = r.As<ISoundPictures>();
    LONG count = 0;
    ASSERT_EQ(S_OK, pictures->GetCount(&count));
    ASSERT_EQ(1, count);
    SoundPicture* picture = nullptr;
    ASSERT_EQ(S_OK, pictures->Get(0, &picture));
    EXPECT_EQ(sizeof(SoundPicture), picture->cbSize);
    EXPECT_EQ("image/png", Narrow(picture->mimeType));
    EXPECT_EQ("Front cover", Narrow(picture->description));
    EXPECT_EQ(3u, picture->pictureType);
    ASSERT_GT(picture->dataLength, 8u);
    EXPECT_EQ(0, std::memcmp(picture->data, "\x89PNG\r\n\x1a\n", 8));
}

TEST(AsfTags, DescriptorsMapToCommonNamesByTheirKind) {
    const Bytes png{0x89, 'P', 'N', 'G', 1, 2, 3};
    Opened r = OpenReader(SimpleFile(
        2, 256, 100,
        {ContentDescription({u"A title", u"An author", u"", u"A description", u"5"}),
         ExtendedContent({
             {u"wm/albumtitle", 0, Text(u"An album")},
             {u"MyOwnTag", 0, Text(u"mine")},
             {u"WM/TrackNumber", 3, Dword(7)},
             {u"WM/Year", 3, Dword(1999)},           // numbers other than the track are left out
             {u"WM/Composer", 0, {'A', 0, 'B', 0}},  // no zero character: ends with its length
             {u"WM/Genre", 4, Bytes(8, 1)},          // a QWORD: left out
             {u"IsVBR", 2, Dword(1)},
             {u"WM/Picture", 1, PictureValue(3, u"image/png", u"front", png, 99)},  // lengths disagree
             {u"WM/Picture", 1, PictureValue(4, u"image/png", u"back", png, DWORD(png.size()))},
             {u"WM/Picture", 1, PictureValue(3, u"image/png", u"second", png, DWORD(png.size()))},
         })}));
    ASSERT_EQ(S_OK, r.result);
    const std::map<std::string, std::string> expected{
        {"Title", "A title"},  {"Artist", "An author"}, {"Comment", "A description"}, {"Rating", "5"},
        {"Album", "An album"}, {"MyOwnTag", "mine"},    {"Tracknumber", "7"},         {"Composer", "AB"},
    };
    EXPECT_EQ(expected, Tags(r.As<ISoundContent>()));
    DWORD bitrate = 0;
    EXPECT_EQ(S_OK, r.reader->GetBitrate(&bitrate));
    EXPECT_EQ(SOUND_BITRATE_VARIABLE | 128000u, bitrate);

    // The first acceptable picture, and only that one.
    ISoundPictures* pictures = r.As<ISoundPictures>();
    LONG count = 0;
    EXPECT_EQ(S_OK, pictures->GetCount(&count));
    ASSERT_EQ(1, count);
    SoundPicture* picture = nullptr;
    ASSERT_EQ(S_OK, pictures->Get(0, &picture));
    EXPECT_EQ("back", Narrow(picture->description));
    EXPECT_EQ(4u, picture->pictureType);
    EXPECT_EQ(png, Bytes(picture->data, picture->data + picture->dataLength));

    // A picture of more than 60000 bytes is left out; a text descriptor named WM/TrackNumber counts.
    Opened big = OpenReader(SimpleFile(
        2, 256, 100,
        {ExtendedContent({{u"WM/Picture", 1, PictureValue(3, u"image/png", u"", Bytes(60001, 1), 60001)},
                          {u"WM/TrackNumber", 0, Text(u"12")}})}));
    ASSERT_EQ(S_OK, big.result);
    EXPECT_EQ(S_OK, big.As<ISoundPictures>()->GetCount(&count));
    EXPECT_EQ(0, count);
    EXPECT_EQ((std::map<std::string, std::string>{{"Tracknumber", "12"}}), Tags(big.As<ISoundContent>()));
}

TEST(AsfTags, LookUpsTakeTheLastEntryAndChangesNeedAWritableFile) {
    const Bytes file = SimpleFile(
        2, 256, 100, {ExtendedContent({{u"Title", 0, Text(u"first")}, {u"TITLE", 0, Text(u"second")}})});
    Opened memory = OpenReader(file);
    ASSERT_EQ(S_OK, memory.result);
    ISoundContent* content = memory.As<ISoundContent>();
    LPWSTR value = nullptr;
    ASSERT_EQ(S_OK, content->Get("title", &value));
    EXPECT_EQ("second", Narrow(value));
    CoTaskMemFree(value);
    EXPECT_EQ(E_INVALIDARG, content->Get("Album", &value));
    EXPECT_EQ(E_POINTER, content->Get(nullptr, &value));
    LPWSTR name = nullptr;
    EXPECT_EQ(E_INVALIDARG, content->GetAt(2, &name, &value));
    // A stream without a file cannot be written.
    EXPECT_EQ(E_ACCESSDENIED, content->Set("Title", u"new"));

    TempFile onDisk(file);
    Opened writable = OpenReader(onDisk.Stream());
    ASSERT_EQ(S_OK, writable.result);
    content = writable.As<ISoundContent>();
    EXPECT_EQ(E_POINTER, content->Set(nullptr, u"x"));
    EXPECT_EQ(E_FAIL, content->Set("", u"x"));
    EXPECT_FALSE(static_cast<CAsfReader*>(writable.reader)->Changed());
    EXPECT_EQ(S_OK, content->Set("TITLE", u"third"));
    EXPECT_EQ(S_OK, content->Set("Album", nullptr));
    EXPECT_TRUE(static_cast<CAsfReader*>(writable.reader)->Changed());
    // Both descriptors are listed as "Title"; the last took the value, the first stays.
    const std::map<std::string, std::string> expected{{"Title", "third"}, {"Album", ""}};
    EXPECT_EQ(expected, Tags(content));
    LPWSTR first = nullptr;
    ASSERT_EQ(S_OK, content->GetAt(0, &name, &first));
    EXPECT_EQ("first", Narrow(first));
    CoTaskMemFree(name);
    CoTaskMemFree(first);
}

TEST(AsfTags, PictureListHoldsOneOfAtMost60000Bytes) {
    Opened r = OpenReader(SimpleFile(2));
    ASSERT_EQ(S_OK, r.result);
    ISoundPictures* pictures = r.As<ISoundPictures>();
    LONG value = 0;
    EXPECT_EQ(S_OK, pictures->GetMaxSize(&value));
    EXPECT_EQ(60000, value);
    EXPECT_EQ(S_OK, pictures->GetMaxCount(&value));
    EXPECT_EQ(1, value);
    EXPECT_EQ(E_FAIL, pictures->GetCount(nullptr));

    BYTE data[3] = {1, 2, 3};
    char16_t mime[] = u"image/jpeg", description[] = u"cover", other[] = u"changed";
    SoundPicture record{sizeof(SoundPicture), mime, description, 3, data, 3};
    SoundPicture tooLarge = record;
    tooLarge.dataLength = 60001;
    EXPECT_EQ(E_FAIL, pictures->Add(nullptr));
    EXPECT_EQ(E_FAIL, pictures->Add(&tooLarge));
    ASSERT_EQ(S_OK, pictures->Add(&record));
    EXPECT_EQ(E_FAIL, pictures->Add(&record));  // the list is full
    EXPECT_TRUE(static_cast<CAsfReader*>(r.reader)->Changed());

    // Set copies only the parts its flags name.
    SoundPicture change{sizeof(SoundPicture), nullptr, other, 0, nullptr, 6};
    EXPECT_EQ(E_FAIL, pictures->Set(1, &change, SOUND_PICTURE_DESCRIPTION));
    ASSERT_EQ(S_OK, pictures->Set(0, &change, SOUND_PICTURE_DESCRIPTION | SOUND_PICTURE_TYPE));
    SoundPicture* own = nullptr;
    ASSERT_EQ(S_OK, pictures->Get(0, &own));
    EXPECT_EQ("image/jpeg", Narrow(own->mimeType));
    EXPECT_EQ("changed", Narrow(own->description));
    EXPECT_EQ(6u, own->pictureType);
    EXPECT_EQ(Bytes(data, data + 3), Bytes(own->data, own->data + own->dataLength));
    EXPECT_NE(static_cast<void*>(data), static_cast<void*>(own->data));  // the reader's own copy

    EXPECT_EQ(E_FAIL, pictures->Get(1, &own));
    EXPECT_EQ(E_FAIL, pictures->Remove(1));
    EXPECT_EQ(S_OK, pictures->Remove(0));
    EXPECT_EQ(S_OK, pictures->GetCount(&value));
    EXPECT_EQ(0, value);
}

}  // namespace
