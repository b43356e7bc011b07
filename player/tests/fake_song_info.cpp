/*
 * Keeps a song's values in memory behind the full song interface, with most accessors generated by
 * macros over one SongValues. Tests build songs with MakeSong or LocalSong and read them back with
 * ValuesOf. Code that creates songs by class identifier gets empty ones from the factory while a
 * ScopedSongInfoClass lives. The XML form carries four fields only, whereas a clone copies every
 * stored value.
 */
#include "player/tests/fake_song_info.h"

#include <pugixml.hpp>

#include <sstream>

#include "platform/base/utf.h"
#include "platform/com/object.h"
#include "player/com_text.h"

namespace vireola::player::testing {
namespace {

// A null text is stored as an empty one. The getters write through their pointer unchecked, so
// callers must pass a valid one.
#define TEXT_FIELD(Name, member)             \
    HRESULT put_##Name(LPCWSTR v) override { \
        v_.member = v ? v : u"";             \
        return S_OK;                         \
    }                                        \
    HRESULT get_##Name(LPWSTR* v) override { \
        *v = TaskCopy(v_.member);            \
        return S_OK;                         \
    }
// Accepts and forgets the value: the getter yields an empty text whatever was put.
#define UNUSED_TEXT(Name)                    \
    HRESULT put_##Name(LPCWSTR) override {   \
        return S_OK;                         \
    }                                        \
    HRESULT get_##Name(LPWSTR* v) override { \
        *v = TaskCopy(u"");                  \
        return S_OK;                         \
    }
#define NUMBER_FIELD(Name, Type, member)   \
    HRESULT put_##Name(Type v) override {  \
        v_.member = v;                     \
        return S_OK;                       \
    }                                      \
    HRESULT get_##Name(Type* v) override { \
        *v = v_.member;                    \
        return S_OK;                       \
    }
// Reads as 0 even after another value was put, so a test cannot rely on these fields.
#define UNUSED_NUMBER(Name, Type)          \
    HRESULT put_##Name(Type) override {    \
        return S_OK;                       \
    }                                      \
    HRESULT get_##Name(Type* v) override { \
        *v = 0;                            \
        return S_OK;                       \
    }

class FakeSongInfo final : public vireola::com::Object<ISongInfo, IPersistXML> {
public:
    explicit FakeSongInfo(const SongValues& v) : v_(v) {}

    // The clone is independent, and the caller owns its first reference.
    HRESULT GetClone(ISongInfo** another) override {
        if (!another)
            return E_POINTER;
        *another = new FakeSongInfo(v_);
        return S_OK;
    }
    NUMBER_FIELD(SongFileSource, SongFileSourceEnum, source)
    NUMBER_FIELD(SongFileStatus, SongFileStatusEnum, status)
    TEXT_FIELD(LocalFilePath, path)
    TEXT_FIELD(SongID, id)
    TEXT_FIELD(SongFileID, fileId)
    TEXT_FIELD(SongURL, url)
    UNUSED_TEXT(LyricURL)
    UNUSED_TEXT(AlbumImageURL)
    UNUSED_TEXT(Lyricist)
    UNUSED_TEXT(Composer)
    TEXT_FIELD(FileFormat, format)
    NUMBER_FIELD(FileSize, ULONG, fileSize)
    NUMBER_FIELD(DurationMsec, ULONG, duration)
    NUMBER_FIELD(Bitrate, ULONG, bitrate)
    UNUSED_NUMBER(IsVBR, LONG)
    TEXT_FIELD(SongTitle, title)
    TEXT_FIELD(SongArtists, artists)
    TEXT_FIELD(SongAlbum, album)
    TEXT_FIELD(SongVersion, version)
    TEXT_FIELD(SourcePage, sourcePage)
    NUMBER_FIELD(TimeOutTime, ULONG, timeOut)
    UNUSED_TEXT(ShareUrl)
    UNUSED_NUMBER(EnableDownload, LONG)

    // Source, path, id and title only; TimeOutTime is never written.
    HRESULT SaveToXML(LPWSTR* xml) override {
        pugi::xml_document doc;
        pugi::xml_node root = doc.append_child("song_info");
        root.append_attribute("version") = "2.0";
        // The enum is written as its number, which LoadFromXML reads back with as_int. CDATA lets
        // a title such as "A & B" stand in the XML unescaped.
        root.append_child("file_source")
            .append_child(pugi::node_cdata)
            .set_value(std::to_string(static_cast<int>(v_.source)).c_str());
        root.append_child("file_path").append_child(pugi::node_cdata).set_value(Utf16ToUtf8(v_.path).c_str());
        root.append_child("song_id").append_child(pugi::node_cdata).set_value(Utf16ToUtf8(v_.id).c_str());
        root.append_child("song_title")
            .append_child(pugi::node_cdata)
            .set_value(Utf16ToUtf8(v_.title).c_str());
        std::ostringstream out;
        // Raw format without a declaration gives one unindented string that begins with the root
        // element.
        doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
        *xml = TaskCopy(Utf8ToUtf16(out.str()));
        return S_OK;
    }
    HRESULT LoadFromXML(LPCWSTR xml) override {
        pugi::xml_document doc;
        // Null or malformed text gives E_FAIL, while well-formed XML with another root gives
        // E_INVALIDARG. In both cases the song keeps its old values.
        if (!xml || !doc.load_string(Utf16ToUtf8(xml).c_str()))
            return E_FAIL;
        pugi::xml_node root = doc.child("song_info");
        if (!root)
            return E_INVALIDARG;
        // A missing element overwrites its field too: the source becomes 0 and a text becomes
        // empty. Fields outside these four keep what they had.
        v_.source = static_cast<SongFileSourceEnum>(root.child("file_source").text().as_int());
        v_.path = Utf8ToUtf16(root.child("file_path").text().get());
        v_.id = Utf8ToUtf16(root.child("song_id").text().get());
        v_.title = Utf8ToUtf16(root.child("song_title").text().get());
        return S_OK;
    }

    // Public because ValuesOf reads it directly.
    SongValues v_;
};

class FakeSongInfoFactory final : public vireola::com::ScopedObject<IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        // The local pointer drops its reference on return, so the one taken by QueryInterface is
        // all that keeps the song alive. If `riid` is not supported, the song is destroyed here.
        CComPtr<ISongInfo> song = MakeSong({});
        return song->QueryInterface(riid, ppv);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

// Static storage lets the factory outlive a registration made inside a test.
FakeSongInfoFactory g_factory;

}  // namespace

CComPtr<ISongInfo> MakeSong(const SongValues& values) {
    CComPtr<ISongInfo> song;
    // A new object already carries one reference. Attach takes it over, where an assignment would
    // add a second and leak the song.
    song.Attach(new FakeSongInfo(values));
    return song;
}

CComPtr<ISongInfo> LocalSong(std::u16string path) {
    SongValues v;
    v.source = FILE_SOURCE_LOCAL;
    v.path = std::move(path);
    return MakeSong(v);
}

SongValues ValuesOf(ISongInfo* song) {
    // The cast is unchecked, so `song` must come from MakeSong, LocalSong, GetClone or the factory
    // here. The result is a copy that later changes to the song do not reach.
    return static_cast<FakeSongInfo*>(song)->v_;
}

ScopedSongInfoClass::ScopedSongInfoClass() {
    // One registration serves any number of creations. The cookie is kept because revoking needs
    // it.
    CoRegisterClassObject(CLSID_SongInfo, &g_factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_);
}

ScopedSongInfoClass::~ScopedSongInfoClass() {
    // Ends only the registration; songs already created live on through their own references.
    CoRevokeClassObject(cookie_);
}

}  // namespace vireola::player::testing
