// The listener's online favourite lists: reading the lists and the songs of one, creating, deleting
// and renaming a list, adding and removing songs. Every request carries the listener's identity from
// the login object and reads back what the answer says about the login (IUserVerifyInfo).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "casual/answer_xml.h"
#include "casual/request_frame.h"
#include "interfaces/casual.h"

namespace vireola::casual {

enum class LoginState { kLoggedIn, kLoggedOut, kUnavailable };

// Asks the process's login object who is logged in. For a logged-in listener `suffix` receives
// "&uid=..&token=..&token_cop=..&PHPSESSID=.." with every value escaped.
LoginState QueryLoginSuffix(std::u16string* suffix);

// What the answers said about the login; read under the owner's lock.
struct UserVerify {
    std::u16string token;
    std::u16string tokenCop;
    bool login = true;  // no answer said otherwise yet

    void Parse(const pugi::xml_document& doc);
};

// How the requests that read lists react to failures, and those that change them (no error event).
inline constexpr Reactions kReadingReactions = {.errorOnInvalidUrl = true,
                                                .errorOnUnreadable = false,
                                                .errorOnTransport = true,
                                                .readyFourOnTransport = true};
inline constexpr Reactions kChangingReactions = {.errorOnInvalidUrl = false,
                                                 .errorOnUnreadable = false,
                                                 .errorOnTransport = false,
                                                 .readyFourOnTransport = true};

// What sets one favourite request class apart besides its interface and its answer: the Settings key
// of its address template, its reactions to failures, the largest answer it keeps and its events.
// Each class T has one as T::kKind.
template <class Events>
struct FavoriteKind {
    LPCWSTR urlKey;
    Reactions reactions;
    size_t maxAnswerBytes;
    HRESULT (Events::*readyState)(LONG state);
    HRESULT (Events::*error)();  // null for a class without an error event
};

template <class T, class Events, const CLSID* pclsid>
class ATL_NO_VTABLE CFavoriteRequest : public CRequestObject<T, Events, pclsid>, public IUserVerifyInfo {
public:
    CFavoriteRequest() : CRequestObject<T, Events, pclsid>(T::kKind.reactions, T::kKind.maxAnswerBytes) {}
    HRESULT FinalConstruct() { return this->LoadUrlTemplate(T::kKind.urlKey); }

    HRESULT GetLastToken(LPWSTR* token) override {
        typename T::ObjectLock lock(static_cast<T*>(this));
        return token ? CopyOut(m_verify.token, token) : S_OK;
    }
    HRESULT GetLoginStates(LONG* bLogin) override {
        typename T::ObjectLock lock(static_cast<T*>(this));
        if (bLogin)
            *bLogin = m_verify.login ? 1 : 0;
        return S_OK;
    }

protected:
    void FireReadyState(LONG state) final {
        this->Fire([state](Events* sink) { (sink->*T::kKind.readyState)(state); });
    }
    void FireError() final {
        if constexpr (T::kKind.error != nullptr)
            this->Fire([](Events* sink) { (sink->*T::kKind.error)(); });
    }

    // Ready state 1, then the listener's identity. Returns the request's id with the address suffix, or
    // 0 when the request ends here: after ready state 1 only for a listener who is not logged in, as a
    // failed exchange when there is no login object to ask.
    UINT32 BeginFavorite(std::u16string* suffix) {
        const UINT32 id = this->BeginRequest();
        switch (QueryLoginSuffix(suffix)) {
            case LoginState::kLoggedIn:
                return id;
            case LoginState::kLoggedOut:
                return 0;
            case LoginState::kUnavailable:
                this->FailRequest(id);
                return 0;
        }
        return 0;
    }
    // The class's URL with the suffix, or empty when the template does not fit.
    static std::u16string WithSuffix(std::u16string url, const std::u16string& suffix) {
        return url.empty() ? url : url + suffix;
    }

    bool ReadAnswer(const Answer& answer) final {
        pugi::xml_document doc;
        if (!ParseAnswer(answer.text, doc))
            return false;
        ReadFavorite(doc);
        m_verify.Parse(doc);
        return true;
    }
    virtual void ReadFavorite(const pugi::xml_document& doc) = 0;

    UserVerify m_verify;
};

#define FAVORITE_MAPS(Class, Interface, Events)    \
    BEGIN_COM_MAP(Class)                           \
    COM_INTERFACE_ENTRY(Interface)                 \
    COM_INTERFACE_ENTRY(IUserVerifyInfo)           \
    COM_INTERFACE_ENTRY(IConnectionPointContainer) \
    END_COM_MAP()                                  \
    BEGIN_CONNECTION_POINT_MAP(Class)              \
    CONNECTION_POINT_ENTRY(__uuidof(Events))       \
    END_CONNECTION_POINT_MAP()

class ATL_NO_VTABLE CFavoriteListRequest
    : public CFavoriteRequest<CFavoriteListRequest, IFavoriteListRequestEvents, &CLSID_FavoriteListRequest>,
      public IFavoriteListRequest {
public:
    static constexpr FavoriteKind<IFavoriteListRequestEvents> kKind = {
        u"favorite_get_favorite_list_url", kReadingReactions, kListAnswerBytes,
        &IFavoriteListRequestEvents::OnReadyStateChange, &IFavoriteListRequestEvents::OnError};
    FAVORITE_MAPS(CFavoriteListRequest, IFavoriteListRequest, IFavoriteListRequestEvents)

    HRESULT RequestFavoriteList() override;
    HRESULT GetResponseFavoriteCount(ULONG* count) override;
    HRESULT GetResponseFavorite(ULONG index, IQuilFavoriteInfo** favoriteInfo) override;

private:
    void ClearResults() override { m_lists.clear(); }
    void ReadFavorite(const pugi::xml_document& doc) override;

    std::vector<CComPtr<IQuilFavoriteInfo>> m_lists;
};

class ATL_NO_VTABLE CFavoriteListAddRequest
    : public CFavoriteRequest<CFavoriteListAddRequest, IFavoriteListAddEvents, &CLSID_FavoriteListAddRequest>,
      public IFavoriteListAddRequest {
public:
    static constexpr FavoriteKind<IFavoriteListAddEvents> kKind = {
        u"favorite_add_favorite_list_url", kChangingReactions, kStatusAnswerBytes,
        &IFavoriteListAddEvents::OnListAddReadyStateChange, nullptr};
    FAVORITE_MAPS(CFavoriteListAddRequest, IFavoriteListAddRequest, IFavoriteListAddEvents)

    HRESULT RequestAddFavoriteList(LPWSTR name) override;
    HRESULT GetAddResponseFavorite(IQuilFavoriteInfo** favoriteInfo) override;

private:
    void ClearResults() override { m_created.Release(); }
    void ReadFavorite(const pugi::xml_document& doc) override;

    CComPtr<IQuilFavoriteInfo> m_created;
};

class ATL_NO_VTABLE CFavoriteListDelRequest
    : public CFavoriteRequest<CFavoriteListDelRequest, IFavoriteListDelEvents, &CLSID_FavoriteListDelRequest>,
      public IFavoriteListDelRequest {
public:
    static constexpr FavoriteKind<IFavoriteListDelEvents> kKind = {
        u"favorite_del_favorite_list_url", kChangingReactions, kStatusAnswerBytes,
        &IFavoriteListDelEvents::OnListDelReadyStateChange, nullptr};
    FAVORITE_MAPS(CFavoriteListDelRequest, IFavoriteListDelRequest, IFavoriteListDelEvents)

    HRESULT RequestDelFavoriteList(LPWSTR listId) override;
    HRESULT GetDelResponseFavorite(LPWSTR* listId, LONG* bSuc) override;

private:
    void ClearResults() override;
    void ReadFavorite(const pugi::xml_document& doc) override;

    std::u16string m_listId;
    LONG m_success = 0;
};

class ATL_NO_VTABLE CFavoriteListRenameRequest
    : public CFavoriteRequest<CFavoriteListRenameRequest, IFavoriteListRenameEvents,
                              &CLSID_FavoriteListRenameRequest>,
      public IFavoriteListRenameRequest {
public:
    static constexpr FavoriteKind<IFavoriteListRenameEvents> kKind = {
        u"favorite_rename_favorite_list_url", kChangingReactions, kStatusAnswerBytes,
        &IFavoriteListRenameEvents::OnListRenameReadyStateChange, nullptr};
    FAVORITE_MAPS(CFavoriteListRenameRequest, IFavoriteListRenameRequest, IFavoriteListRenameEvents)

    HRESULT RequestRenameFavoriteList(LPWSTR listId, LPWSTR name) override;
    HRESULT GetRenameResponseFavorite(LPWSTR* listId, LPWSTR* listName, LONG* bSuc) override;

private:
    void ClearResults() override;
    void ReadFavorite(const pugi::xml_document& doc) override;

    std::u16string m_listId, m_newName;
    LONG m_success = 0;
};

class ATL_NO_VTABLE CFavoriteInfoRequest
    : public CFavoriteRequest<CFavoriteInfoRequest, IFavoriteInfoRequestEvents, &CLSID_FavoriteInfoRequest>,
      public IFavoriteInfoRequest {
public:
    static constexpr FavoriteKind<IFavoriteInfoRequestEvents> kKind = {
        u"favorite_get_favorite_song_url",
        {.errorOnInvalidUrl = true,
         .errorOnUnreadable = true,
         .errorOnTransport = true,
         .readyFourOnTransport = true},
        kListAnswerBytes,
        &IFavoriteInfoRequestEvents::OnReadyStateChange,
        &IFavoriteInfoRequestEvents::OnError};
    FAVORITE_MAPS(CFavoriteInfoRequest, IFavoriteInfoRequest, IFavoriteInfoRequestEvents)

    // A null list answers E_POINTER and starts nothing.
    HRESULT RequestFavoriteInfo(IQuilFavoriteInfo* favoriteInfo) override;
    HRESULT GetCurFavoriteInfo(IQuilFavoriteInfo** favoriteInfo) override;
    HRESULT GetResponseSongs(SAFEARRAY** songInfos) override;

private:
    void ClearResults() override;
    void ReadFavorite(const pugi::xml_document& doc) override;

    std::vector<CComPtr<ISongInfo>> m_songs;
    CComPtr<IQuilFavoriteInfo> m_current;
};

class ATL_NO_VTABLE CFavoriteInfoAddRequest
    : public CFavoriteRequest<CFavoriteInfoAddRequest, IFavoriteInfoAddEvents, &CLSID_FavoriteInfoAddRequest>,
      public IFavoriteInfoAddRequest {
public:
    static constexpr FavoriteKind<IFavoriteInfoAddEvents> kKind = {
        u"favorite_add_favorite_song_url", kChangingReactions, kStatusAnswerBytes,
        &IFavoriteInfoAddEvents::OnInfoAddReadyStateChange, nullptr};
    FAVORITE_MAPS(CFavoriteInfoAddRequest, IFavoriteInfoAddRequest, IFavoriteInfoAddEvents)

    HRESULT RequestAddFavoriteInfo(LPWSTR listId, SAFEARRAY* infos) override;
    HRESULT GetAddResponse(LONG* bSuc) override;

private:
    void ClearResults() override { m_success = 0; }
    void ReadFavorite(const pugi::xml_document& doc) override;

    LONG m_success = 0;
};

class ATL_NO_VTABLE CFavoriteInfoDelRequest
    : public CFavoriteRequest<CFavoriteInfoDelRequest, IFavoriteInfoDelEvents, &CLSID_FavoriteInfoDelRequest>,
      public IFavoriteInfoDelRequest {
public:
    static constexpr FavoriteKind<IFavoriteInfoDelEvents> kKind = {
        u"favorite_del_favorite_song_url", kChangingReactions, kStatusAnswerBytes,
        &IFavoriteInfoDelEvents::OnInfoDelReadyStateChange, nullptr};
    FAVORITE_MAPS(CFavoriteInfoDelRequest, IFavoriteInfoDelRequest, IFavoriteInfoDelEvents)

    HRESULT RequestDelFavoriteInfo(LPWSTR listId, SAFEARRAY* infos) override;
    HRESULT GetDelResponse(LONG* bSuc) override;

private:
    void ClearResults() override { m_success = 0; }
    void ReadFavorite(const pugi::xml_document& doc) override;

    LONG m_success = 0;
};

// The bodies of the two song-changing requests, for their tests. Songs that cannot be written (no
// IPersistXML, XML that does not parse) are left out of the list document; the id document is empty
// (null) when a song has no plain identifier.
std::u16string SongListDocument(SAFEARRAY* infos);
std::optional<std::u16string> SongIdDocument(SAFEARRAY* infos);

}  // namespace vireola::casual
