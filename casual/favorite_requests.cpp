#include "casual/favorite_requests.h"

#include "casual/value_objects.h"
#include "interfaces/login.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"

namespace vireola::casual {

namespace {

const SongField kFavoriteSongFields[] = {
    {"./song_id", SongValue::kText, &ISongInfo::put_SongID, nullptr, nullptr},
    {"./song_file_id", SongValue::kText, &ISongInfo::put_SongFileID, nullptr, nullptr},
    {"./song_url", SongValue::kTrimmed, &ISongInfo::put_SongURL, nullptr, nullptr},
    {"./song_title", SongValue::kText, &ISongInfo::put_SongTitle, nullptr, nullptr},
    {"./song_artist", SongValue::kText, &ISongInfo::put_SongArtists, nullptr, nullptr},
    {"./song_album", SongValue::kText, &ISongInfo::put_SongAlbum, nullptr, nullptr},
    {"./lyric_url", SongValue::kTrimmed, &ISongInfo::put_LyricURL, nullptr, nullptr},
    {"./lyricist", SongValue::kText, &ISongInfo::put_Lyricist, nullptr, nullptr},
    {"./composer", SongValue::kText, &ISongInfo::put_Composer, nullptr, nullptr},
    {"./file_format", SongValue::kText, &ISongInfo::put_FileFormat, nullptr, nullptr},
    {"./duration_msec", SongValue::kNumber, nullptr, &ISongInfo::put_DurationMsec, nullptr},
    {"./file_size", SongValue::kNumber, nullptr, &ISongInfo::put_FileSize, nullptr},
    {"./bitrate", SongValue::kNumber, nullptr, &ISongInfo::put_Bitrate, nullptr},
    {"./song_version", SongValue::kText, &ISongInfo::put_SongVersion, nullptr, nullptr},
    {"./is_vbr", SongValue::kVbr, nullptr, nullptr, &ISongInfo::put_IsVBR},
    {"./album_image_url", SongValue::kTrimmed, &ISongInfo::put_AlbumImageURL, nullptr, nullptr},
};

// The elements of a one-dimensional array of IUnknown, each with its own reference.
std::vector<CComPtr<IUnknown>> ArrayItems(SAFEARRAY* array) {
    std::vector<CComPtr<IUnknown>> items;
    LONG lower = 0, upper = -1;
    VARTYPE vt = VT_EMPTY;
    if (!array || SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetVartype(array, &vt)) ||
        vt != VT_UNKNOWN || FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(array, 1, &upper)))
        return items;
    for (LONG i = lower; i <= upper; ++i) {
        IUnknown* item = nullptr;
        if (SUCCEEDED(SafeArrayGetElement(array, &i, &item))) {
            items.emplace_back();
            items.back().Attach(item);
        }
    }
    return items;
}

class StringWriter : public pugi::xml_writer {
public:
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
    std::string text;
};

}  // namespace

LoginState QueryLoginSuffix(std::u16string* suffix) {
    suffix->clear();
    CComPtr<IQuilLoginBrowser> login;
    if (FAILED(CoCreateInstance(CLSID_QuilLogin, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IQuilLoginBrowser),
                                reinterpret_cast<void**>(&login))) ||
        !login)
        return LoginState::kUnavailable;
    LPWSTR accountType = nullptr, token = nullptr, userId = nullptr, userName = nullptr, session = nullptr;
    LONG isLogin = 0;
    HRESULT hr = login->GetLoginInfo(&accountType, &token, &userId, &userName, &isLogin);
    login->GetSessionId(&session);
    const std::u16string account = TakeText(accountType), tokenText = TakeText(token),
                         user = TakeText(userId), sessionId = TakeText(session);
    TakeText(userName);
    if (FAILED(hr))
        return LoginState::kUnavailable;
    if (!isLogin)
        return LoginState::kLoggedOut;
    // Escaped, so that no value can change the query it stands in.
    *suffix = u"&uid=" + EscapeUrlText(user.c_str()) + u"&token=" + EscapeUrlText(tokenText.c_str()) +
              u"&token_cop=" + EscapeUrlText(account.c_str()) + u"&PHPSESSID=" +
              EscapeUrlText(sessionId.c_str());
    return LoginState::kLoggedIn;
}

void UserVerify::Parse(const pugi::xml_document& doc) {
    login = ValueOf(doc, "/result/status") != u"-2";
    tokenCop = ValueOf(doc, "/result/token_info/token_cop");
    token = ValueOf(doc, "/result/token_info/token");
}

std::u16string SongListDocument(SAFEARRAY* infos) {
    std::string songs;
    for (const CComPtr<IUnknown>& item : ArrayItems(infos)) {
        CComQIPtr<IPersistXML> persist(item);
        LPWSTR xml = nullptr;
        if (!persist || FAILED(persist->SaveToXML(&xml)))
            continue;
        pugi::xml_document song;
        if (!ParseAnswer(TakeText(xml), song) || !song.document_element())
            continue;
        // The listener's own file path stays on this machine.
        for (pugi::xml_node text : song.document_element().child("file_path").children())
            text.set_value("");
        StringWriter writer;
        song.document_element().print(writer, "\t", pugi::format_indent);
        songs += writer.text;
    }
    return u"<?xml version='1.0'?><songlist version='1.0'><name><![CDATA[]]></name>" + Utf8ToUtf16(songs) +
           u"</songlist>";
}

std::optional<std::u16string> SongIdDocument(SAFEARRAY* infos) {
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("song_id_list");
    for (const CComPtr<IUnknown>& item : ArrayItems(infos)) {
        CComQIPtr<ISongInfo> song(item);
        LPWSTR id = nullptr;
        if (song)
            song->get_SongID(&id);
        const std::u16string songId = TakeText(id);
        if (!IsSafeToken(songId))
            return std::nullopt;
        root.append_child("song_id").append_child(pugi::node_cdata).set_value(Utf16ToUtf8(songId).c_str());
    }
    StringWriter writer;
    doc.save(writer, "", pugi::format_indent | pugi::format_no_declaration);
    return Utf8ToUtf16(writer.text);
}

// ---- CFavoriteListRequest ----

HRESULT CFavoriteListRequest::RequestFavoriteList() {
    std::u16string suffix;
    const KeepAlive alive(*this);
    if (const UINT32 id = BeginFavorite(&suffix))
        SendRequest(id, WithSuffix(ComposeUrl(m_template, u""), suffix));
    return S_OK;
}

HRESULT CFavoriteListRequest::GetResponseFavoriteCount(ULONG* count) {
    if (!count)
        return E_POINTER;
    ObjectLock lock(this);
    *count = static_cast<ULONG>(m_lists.size());
    return S_OK;
}

HRESULT CFavoriteListRequest::GetResponseFavorite(ULONG index, IQuilFavoriteInfo** favoriteInfo) {
    ObjectLock lock(this);
    if (index >= m_lists.size())
        return E_FAIL;
    if (favoriteInfo)
        m_lists[index].CopyTo(favoriteInfo);
    return S_OK;
}

void CFavoriteListRequest::ReadFavorite(const pugi::xml_document& doc) {
    for (const pugi::xml_node& item : ItemsOf(doc, "/result/favoritelists/list")) {
        CComPtr<IQuilFavoriteInfo> list = NewFavoriteInfo();
        if (!list)
            continue;
        list->put_FavoriteId(ValueOf(item, "./list_id").c_str());
        list->put_FavoriteName(ValueOf(item, "./list_name").c_str());
        m_lists.push_back(list);
    }
}

// ---- CFavoriteListAddRequest ----

HRESULT CFavoriteListAddRequest::RequestAddFavoriteList(LPWSTR name) {
    std::u16string suffix;
    const KeepAlive alive(*this);
    if (const UINT32 id = BeginFavorite(&suffix))
        SendRequest(id, WithSuffix(ComposeUrl(m_template, u"%s", EscapeUrlText(name).c_str()), suffix));
    return S_OK;
}

HRESULT CFavoriteListAddRequest::GetAddResponseFavorite(IQuilFavoriteInfo** favoriteInfo) {
    ObjectLock lock(this);
    if (!m_created)
        return E_FAIL;
    if (favoriteInfo)
        m_created.CopyTo(favoriteInfo);
    return S_OK;
}

void CFavoriteListAddRequest::ReadFavorite(const pugi::xml_document& doc) {
    const std::u16string name = ValueOf(doc, "/result/list_name"), listId = ValueOf(doc, "/result/listID");
    if (ValueOf(doc, "/result/status") != u"0" || name.empty() || listId.empty())
        return;
    m_created = NewFavoriteInfo();
    if (m_created) {
        m_created->put_FavoriteId(listId.c_str());
        m_created->put_FavoriteName(name.c_str());
    }
}

// ---- CFavoriteListDelRequest ----

HRESULT CFavoriteListDelRequest::RequestDelFavoriteList(LPWSTR listId) {
    std::u16string suffix;
    const KeepAlive alive(*this);
    if (const UINT32 id = BeginFavorite(&suffix)) {
        const std::u16string list = TextArg(listId);
        SendRequest(id, IsSafeToken(list) ? WithSuffix(ComposeUrl(m_template, u"%s", list.c_str()), suffix)
                                          : std::u16string());
    }
    return S_OK;
}

HRESULT CFavoriteListDelRequest::GetDelResponseFavorite(LPWSTR* listId, LONG* bSuc) {
    if (!listId || !bSuc)
        return E_FAIL;
    ObjectLock lock(this);
    *bSuc = m_success;
    return CopyOut(m_listId, listId);
}

void CFavoriteListDelRequest::ClearResults() {
    m_listId.clear();
    m_success = 0;
}

void CFavoriteListDelRequest::ReadFavorite(const pugi::xml_document& doc) {
    m_success = 0;
    const std::u16string listId = ValueOf(doc, "/result/listID");
    if (ValueOf(doc, "/result/status") == u"0" && !listId.empty()) {
        m_listId = listId;
        m_success = 1;
    }
}

// ---- CFavoriteListRenameRequest ----

HRESULT CFavoriteListRenameRequest::RequestRenameFavoriteList(LPWSTR listId, LPWSTR name) {
    std::u16string suffix;
    const KeepAlive alive(*this);
    if (const UINT32 id = BeginFavorite(&suffix)) {
        const std::u16string list = TextArg(listId);
        SendRequest(id, IsSafeToken(list) ? WithSuffix(ComposeUrl(m_template, u"%s%s", list.c_str(),
                                                                  EscapeUrlText(name).c_str()),
                                                       suffix)
                                          : std::u16string());
    }
    return S_OK;
}

HRESULT CFavoriteListRenameRequest::GetRenameResponseFavorite(LPWSTR* listId, LPWSTR* listName, LONG* bSuc) {
    if (!listId || !listName || !bSuc)
        return E_FAIL;
    ObjectLock lock(this);
    *bSuc = m_success;
    *listName = nullptr;
    HRESULT hr = CopyOut(m_listId, listId);
    return SUCCEEDED(hr) ? CopyOut(m_newName, listName) : hr;
}

void CFavoriteListRenameRequest::ClearResults() {
    m_listId.clear();
    m_newName.clear();
    m_success = 0;
}

void CFavoriteListRenameRequest::ReadFavorite(const pugi::xml_document& doc) {
    const std::u16string name = ValueOf(doc, "/result/newname"), listId = ValueOf(doc, "/result/listID");
    if (ValueOf(doc, "/result/status") == u"0" && !name.empty() && !listId.empty()) {
        m_newName = name;
        m_listId = listId;
        m_success = 1;
    }
}

// ---- CFavoriteInfoRequest ----

HRESULT CFavoriteInfoRequest::RequestFavoriteInfo(IQuilFavoriteInfo* favoriteInfo) {
    if (!favoriteInfo)
        return E_POINTER;
    LPWSTR idText = nullptr;
    favoriteInfo->get_FavoriteId(&idText);
    const std::u16string listId = TakeText(idText);
    std::u16string suffix;
    const KeepAlive alive(*this);
    const UINT32 id = BeginFavorite(&suffix);
    if (!id)
        return S_OK;
    {
        ObjectLock lock(this);
        if (!IsCurrent(id))
            return S_OK;
        m_current = favoriteInfo;
    }
    SendRequest(id, IsSafeToken(listId) ? WithSuffix(ComposeUrl(m_template, u"%s", listId.c_str()), suffix)
                                        : std::u16string());
    return S_OK;
}

HRESULT CFavoriteInfoRequest::GetCurFavoriteInfo(IQuilFavoriteInfo** favoriteInfo) {
    if (!favoriteInfo)
        return E_POINTER;
    ObjectLock lock(this);
    *favoriteInfo = nullptr;
    m_current.CopyTo(favoriteInfo);
    return S_OK;
}

HRESULT CFavoriteInfoRequest::GetResponseSongs(SAFEARRAY** songInfos) {
    if (!songInfos)
        return E_FAIL;
    ObjectLock lock(this);
    return SongArray(m_songs, songInfos);
}

void CFavoriteInfoRequest::ClearResults() {
    m_songs.clear();
    m_current.Release();
}

void CFavoriteInfoRequest::ReadFavorite(const pugi::xml_document& doc) {
    for (const pugi::xml_node& item : ItemsOf(doc, "/result/songlist/song_info"))
        if (CComPtr<ISongInfo> song =
                ReadSong(item, kFavoriteSongFields, std::size(kFavoriteSongFields), u"favorites"))
            m_songs.push_back(song);
}

// ---- CFavoriteInfoAddRequest ----

HRESULT CFavoriteInfoAddRequest::RequestAddFavoriteInfo(LPWSTR listId, SAFEARRAY* infos) {
    std::u16string suffix;
    const KeepAlive alive(*this);
    const UINT32 id = BeginFavorite(&suffix);
    if (!id)
        return S_OK;
    const std::u16string list = TextArg(listId);
    std::u16string body;
    try {
        body = u"content=" + EscapeUrlText(SongListDocument(infos).c_str());
    } catch (...) {
        FailRequest(id);
        return S_OK;
    }
    SendRequest(id,
                IsSafeToken(list) ? WithSuffix(ComposeUrl(m_template, u"%s", list.c_str()), suffix)
                                  : std::u16string(),
                &body);
    return S_OK;
}

HRESULT CFavoriteInfoAddRequest::GetAddResponse(LONG* bSuc) {
    if (!bSuc)
        return E_FAIL;
    ObjectLock lock(this);
    *bSuc = m_success;
    return S_OK;
}

void CFavoriteInfoAddRequest::ReadFavorite(const pugi::xml_document& doc) {
    m_success = ValueOf(doc, "/result/status") == u"0" ? 1 : 0;
}

// ---- CFavoriteInfoDelRequest ----

HRESULT CFavoriteInfoDelRequest::RequestDelFavoriteInfo(LPWSTR listId, SAFEARRAY* infos) {
    std::u16string suffix;
    const KeepAlive alive(*this);
    const UINT32 id = BeginFavorite(&suffix);
    if (!id)
        return S_OK;
    const std::u16string list = TextArg(listId);
    std::optional<std::u16string> ids;
    try {
        ids = SongIdDocument(infos);
    } catch (...) {
        FailRequest(id);
        return S_OK;
    }
    // The ids go into the body as they are, so only plain identifiers are sent.
    const std::u16string body = ids ? u"content=" + *ids : std::u16string();
    SendRequest(id,
                ids && IsSafeToken(list) ? WithSuffix(ComposeUrl(m_template, u"%s", list.c_str()), suffix)
                                         : std::u16string(),
                &body);
    return S_OK;
}

HRESULT CFavoriteInfoDelRequest::GetDelResponse(LONG* bSuc) {
    if (!bSuc)
        return E_FAIL;
    ObjectLock lock(this);
    *bSuc = m_success;
    return S_OK;
}

void CFavoriteInfoDelRequest::ReadFavorite(const pugi::xml_document& doc) {
    m_success = 0;
    if (ValueOf(doc, "/result/status") == u"0")
        m_success = 1;
}

OBJECT_ENTRY_AUTO(CLSID_FavoriteListRequest, CFavoriteListRequest)
OBJECT_ENTRY_AUTO(CLSID_FavoriteListAddRequest, CFavoriteListAddRequest)
OBJECT_ENTRY_AUTO(CLSID_FavoriteListDelRequest, CFavoriteListDelRequest)
OBJECT_ENTRY_AUTO(CLSID_FavoriteListRenameRequest, CFavoriteListRenameRequest)
OBJECT_ENTRY_AUTO(CLSID_FavoriteInfoRequest, CFavoriteInfoRequest)
OBJECT_ENTRY_AUTO(CLSID_FavoriteInfoAddRequest, CFavoriteInfoAddRequest)
OBJECT_ENTRY_AUTO(CLSID_FavoriteInfoDelRequest, CFavoriteInfoDelRequest)

}  // namespace vireola::casual
