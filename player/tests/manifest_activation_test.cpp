// Player as the program reaches it: by class identifier through the manifest, with the real song
// record of Bedrock.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <string>

#include "interfaces/player.h"
#include "platform/atl/atlbase.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/winhttp/httprequest.h"

namespace {

// A failed activation is only recorded, since EXPECT does not stop the test, so a caller that goes
// on to use the object has to assert on the pointer first. The returned pointer owns the reference
// that CoCreateInstance handed out.
template <class I>
CComPtr<I> Create(REFCLSID clsid) {
    CComPtr<I> object;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(I),
                               reinterpret_cast<void**>(&object)),
              S_OK);
    return object;
}

// Takes over a text allocated by the callee: it is copied first and then freed, so the raw pointer
// must not be used afterwards. A null text reads as an empty string, which makes the two
// indistinguishable to the caller.
std::u16string Take(LPWSTR text) {
    std::u16string s = text ? text : u"";
    CoTaskMemFree(text);
    return s;
}

// The second pointer of each pair is made while the first is still held, so equal addresses mean
// one shared object and not memory used again after a release. The feedbacker is only checked to
// activate.
TEST(PlayerManifest, ListManagerIsOneObjectWhileHeld) {
    CComPtr<IListManager> a = Create<IListManager>(CLSID_ListManager);
    CComPtr<IListManager> b = Create<IListManager>(CLSID_ListManager);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a.p, b.p);
    CComPtr<IPlayManager> p1 = Create<IPlayManager>(CLSID_PlayManager);
    CComPtr<IPlayManager> p2 = Create<IPlayManager>(CLSID_PlayManager);
    EXPECT_EQ(p1.p, p2.p);
    EXPECT_TRUE(Create<IPlayFeedbacker>(CLSID_PlayFeedbacker));
}

TEST(PlayerManifest, PublishedClassIdentifiersActivate) {
    // The identifiers other components are written against, spelled out rather than taken from the
    // header that the library itself is built with.
    const struct {
        const char16_t* clsid;
        IID iid;
    } published[] = {
        {u"{666F6E47-1352-4C2B-9601-33F1CD161A6E}", __uuidof(IListManager)},
        {u"{753F24B5-1AA9-41C2-9D86-3F2A3DEE097C}", __uuidof(IPlayManager)},
    };
    for (const auto& c : published) {
        CLSID clsid;
        // A failed parse would leave clsid without a value, so the test stops here instead of
        // activating a random class.
        ASSERT_EQ(CLSIDFromString(c.clsid, &clsid), S_OK);
        // Declared inside the loop, so each object is released before the next class is tried. An
        // IUnknown pointer can hold the result of either interface, as every COM interface begins
        // with the IUnknown methods.
        CComPtr<IUnknown> object;
        EXPECT_EQ(
            CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, c.iid, reinterpret_cast<void**>(&object)),
            S_OK);
    }
}

TEST(PlayerManifest, TheHttpRequestClassIsReachedThroughTheManifest) {
    // This program does not link the HTTP layer: the class must come from its listed server.
    CComPtr<IUnknown> request;
    EXPECT_EQ(CoCreateInstance(CLSID_WinHttpRequest, nullptr, CLSCTX_INPROC_SERVER, IID_IWinHttpRequest,
                               reinterpret_cast<void**>(&request)),
              S_OK);
    // S_OK alone would not show that a pointer was written.
    EXPECT_TRUE(request);
}

TEST(PlayerManifest, SoundTasksAreNewObjectsEachTime) {
    CComPtr<ISoundTask> local = Create<ISoundTask>(CLSID_LocalSoundTask);
    CComPtr<ISoundTask> streamed = Create<ISoundTask>(CLSID_HttpSoundTask);
    ASSERT_TRUE(local && streamed);
    // The first task is still held during this comparison, so its address cannot be reused and a
    // differing address proves a new object.
    EXPECT_NE(local.p, Create<ISoundTask>(CLSID_LocalSoundTask).p);
    // The two kinds answer differently when fresh: the local task can start with what it has, the
    // HTTP one cannot, and it is the one asked for ISongLinkTimer below.
    EXPECT_EQ(local->CanStartTaskWithCurSongInfo(), 1);
    EXPECT_EQ(streamed->CanStartTaskWithCurSongInfo(), 0);
    EXPECT_TRUE(CComQIPtr<ISongLinkTimer>(streamed));
}

TEST(PlayerManifest, ListRoundTripWithRealSongRecords) {
    CComPtr<ISongList> list = Create<ISongList>(CLSID_SongList);
    CComPtr<ISongInfo> song = Create<ISongInfo>(CLSID_SongInfo);
    ASSERT_TRUE(list && song);
    song->put_SongFileSource(FILE_SOURCE_LOCAL);
    song->put_LocalFilePath(u"/music/one.mp3");
    song->put_SongTitle(u"One ]]> Two");
    // "]]>" is the mark that ends a CDATA section, and the name is written inside one, so a name
    // holding it cannot be written as it stands.
    list->_InitListKey(u"name ]]> here");
    list->AddSong(song, nullptr, nullptr);
    // The same record is changed and added again. This gives two different songs only because the
    // list keeps a copy made at the time of the call; if it kept the record itself, both rows
    // would read two.mp3.
    song->put_LocalFilePath(u"/music/two.mp3");
    list->AddSong(song, nullptr, nullptr);
    LPWSTR xml = nullptr;
    ASSERT_EQ(CComQIPtr<IPersistXML>(list)->SaveToXML(&xml), S_OK);
    std::u16string text = Take(xml);

    CComPtr<ISongList> copy = Create<ISongList>(CLSID_SongList);
    ASSERT_EQ(CComQIPtr<IPersistXML>(copy)->LoadFromXML(text.c_str()), S_OK);
    LPWSTR name = nullptr;
    copy->GetListKey(&name);
    EXPECT_EQ(Take(name), u"name ]]> here");
    LONG count = 0;
    copy->GetCount(&count);
    // The loop below reads rows 0 and 1, so a wrong count has to end the test here.
    ASSERT_EQ(count, 2);
    const char16_t* paths[] = {u"/music/one.mp3", u"/music/two.mp3"};
    for (LONG i = 0; i < 2; ++i) {
        CComPtr<ISongInfo> got;
        copy->GetSongByIndex(i, nullptr, &got);
        LPWSTR path = nullptr;
        got->get_LocalFilePath(&path);
        EXPECT_EQ(Take(path), paths[i]);
    }
}

// A list's text is each song's text as the XML printer gives it, whichever way it is made; and the
// values come back whole, those the printer changes (a carriage return) as it changes them.
TEST(PlayerManifest, ListTextIsThePrintedSongTexts) {
    // A value as it is put into the song, and as it is expected from a list loaded from the saved
    // text. The two differ in one row: "\r\n" and a lone "\r" each come back as "\n".
    struct Value {
        const char16_t* text;
        const char16_t* readBack;
    };
    const Value values[] = {
        {u"", u""},
        {u"plain", u"plain"},
        {u"one ]]> two", u"one ]]> two"},
        {u"ends ]]", u"ends ]]"},
        {u"line\r\nbreak\rhere", u"line\nbreak\nhere"},
        {u"line\nfeed", u"line\nfeed"},
        {u"\u00fcn\u00efc\u00f6d\u00e9 \U0001F600 \u4e2d", u"\u00fcn\u00efc\u00f6d\u00e9 \U0001F600 \u4e2d"},
        {u"<a href=\"x\">&amp;</a>'", u"<a href=\"x\">&amp;</a>'"},
        {u"\t lead and trail \t", u"\t lead and trail \t"},
    };
    CComPtr<ISongList> list = Create<ISongList>(CLSID_SongList);
    ASSERT_TRUE(list);
    list->_InitListKey(u"key");
    std::string expected = "<?xml version='1.0'?><songlist version='1.0'><name><![CDATA[key]]></name>";
    // Appends whatever pugixml prints straight to the expected text, possibly in several pieces,
    // so each song lands between the head above and the end tag added after the loop. It holds a
    // reference, so the string must outlive it.
    struct Writer : pugi::xml_writer {
        std::string& text;
        explicit Writer(std::string& out) : text(out) {}
        void write(const void* data, size_t size) override {
            text.append(static_cast<const char*>(data), size);
        }
    } writer(expected);
    for (const Value& value : values) {
        CComPtr<ISongInfo> song = Create<ISongInfo>(CLSID_SongInfo);
        ASSERT_TRUE(song);
        song->put_LocalFilePath(u"/music/a.mp3");
        song->put_SongTitle(value.text);
        song->put_SongAlbum(value.text);
        song->put_FileSize(1234);
        list->AddSong(song, nullptr, nullptr);
        LPWSTR text = nullptr;
        ASSERT_EQ(CComQIPtr<IPersistXML>(song)->SaveToXML(&text), S_OK);
        pugi::xml_document doc;
        // The song's own text is parsed and printed again, not appended as it came, because the
        // expected form is what the printer makes of it.
        ASSERT_TRUE(doc.load_string(vireola::Utf16ToUtf8(Take(text)).c_str()));
        doc.first_child().print(writer, "\t", pugi::format_indent);
    }
    expected += "</songlist>";
    LPWSTR xml = nullptr;
    ASSERT_EQ(CComQIPtr<IPersistXML>(list)->SaveToXML(&xml), S_OK);
    // Kept in a string because it is needed twice: for the comparison and as the input of the
    // second list.
    const std::u16string text = Take(xml);
    EXPECT_EQ(vireola::Utf16ToUtf8(text), expected);

    CComPtr<ISongList> copy = Create<ISongList>(CLSID_SongList);
    ASSERT_EQ(CComQIPtr<IPersistXML>(copy)->LoadFromXML(text.c_str()), S_OK);
    LONG count = 0;
    copy->GetCount(&count);
    ASSERT_EQ(count, LONG(std::size(values)));
    for (LONG i = 0; i < count; ++i) {
        CComPtr<ISongInfo> got;
        copy->GetSongByIndex(i, nullptr, &got);
        LPWSTR title = nullptr, album = nullptr;
        got->get_SongTitle(&title);
        got->get_SongAlbum(&album);
        EXPECT_EQ(Take(title), values[i].readBack) << i;
        EXPECT_EQ(Take(album), values[i].readBack) << i;
        ULONG size = 0;
        got->get_FileSize(&size);
        EXPECT_EQ(size, 1234u);
    }
}

}  // namespace
