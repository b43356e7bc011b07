/*
 * Reads and changes the listener's favourite lists through request objects and mirrors the lists
 * it reads as local play lists. The sinks post a kind and a value, HandleEvent picks the matching
 * method, and that method brings the held data up to date, passes on login news and emits a
 * signal. The lists have to arrive before one can be changed by name, since m_entries turns names
 * into ids. The first entry is the default list; its mirror is followed, and the set of favourite
 * song ids is rebuilt from it. After Uninit, requests are turned away.
 */
#include "vireola/accounts/favorite_module.h"

#include <algorithm>

#include "interfaces/login.h"
#include "platform/atl/atlsafe.h"
#include "platform/base/debug_channel.h"
#include "platform/com/object.h"
#include "platform/com/task_text.h"
#include "vireola/accounts/user_module.h"

namespace {

using Module = CFavoriteModuleHelper;

// A request has parsed its answer.
constexpr LONG kAnswerReady = 4;

// Before every mirror's key: no other play list's key begins so.
constexpr char16_t kMirrorPrefix[] = u"favorite\x1F";
// std::size counts the closing zero too, so one is taken off: eight letters and the separator make
// 9.
constexpr size_t kMirrorPrefixLength = std::size(kMirrorPrefix) - 1;

// These plain pointers do not keep the modules alive, so SetMainModules has to replace them before
// a module is destroyed.
IUserModuleHelper* g_userModule = nullptr;
IFavoriteModuleHelper* g_favoriteModule = nullptr;

// The events of the two reading requests (their methods share names, so each has its own sink).
template <class Events, WPARAM Kind>
class CReadingSink final : public vireola::com::Object<Events> {
public:
    CReadingSink(std::shared_ptr<CModuleEvents> events, const char* what)
        : m_events(std::move(events)), m_what(what) {}

    HRESULT OnReadyStateChange(LONG state) override {
        // Posting lets the module handle the answer later, outside the request's own callback.
        if (state == kAnswerReady)
            m_events->Post(Kind, 1);
        return S_OK;
    }
    // Nothing is posted on a failure, so the held lists and mirrors stay and no loaded signal
    // follows.
    HRESULT OnError() override {
        vireola::debug::Trace(vireola::debug::Area::net, "the favourite %s were not fetched: %s", m_what,
                              "the online service gave no answer");
        return S_OK;
    }

private:
    const std::shared_ptr<CModuleEvents> m_events;
    // The text is not copied, so it has to outlive the sink; the literals passed in Init do.
    const char* const m_what;
};

// The events of the three requests that change lists and of the default mirror.
class CChangeSink final : public vireola::com::Object<IFavoriteListAddEvents, IFavoriteListDelEvents,
                                                      IFavoriteListRenameEvents, ISongListEvents> {
public:
    explicit CChangeSink(std::shared_ptr<CModuleEvents> events) : m_events(std::move(events)) {}

    HRESULT OnListAddReadyStateChange(LONG state) override {
        return Answered(state, Module::kEventLists, Module::kListAdded);
    }
    HRESULT OnListDelReadyStateChange(LONG state) override {
        return Answered(state, Module::kEventLists, Module::kListDeleted);
    }
    HRESULT OnListRenameReadyStateChange(LONG state) override {
        return Answered(state, Module::kEventLists, Module::kListRenamed);
    }
    HRESULT OnSongCountChange(LISTACTIOMTYPE) override {
        // Carries no detail of the change, because OnMirrorCountChanged reads the whole mirror
        // again.
        m_events->Post(Module::kEventMirror, 0);
        return S_OK;
    }
    HRESULT OnSongChange(LONG) override { return S_OK; }

private:
    HRESULT Answered(LONG state, WPARAM kind, LPARAM value) {
        if (state == kAnswerReady)
            m_events->Post(kind, value);
        return S_OK;
    }

    const std::shared_ptr<CModuleEvents> m_events;
};

// The events of one song change's request: its answer is posted with the change's number, so that the
// module lets go of that request and no other.
class CSongChangeSink final : public vireola::com::Object<IFavoriteInfoAddEvents, IFavoriteInfoDelEvents> {
public:
    CSongChangeSink(std::shared_ptr<CModuleEvents> events, LPARAM value)
        : m_events(std::move(events)), m_value(value) {}

    HRESULT OnInfoAddReadyStateChange(LONG state) override { return Answered(state); }
    HRESULT OnInfoDelReadyStateChange(LONG state) override { return Answered(state); }

private:
    HRESULT Answered(LONG state) {
        if (state == kAnswerReady)
            m_events->Post(Module::kEventSongs, m_value);
        return S_OK;
    }

    const std::shared_ptr<CModuleEvents> m_events;
    const LPARAM m_value;
};

// With a null info no getter is called and the text pointer stays null.
std::u16string FavoriteText(IQuilFavoriteInfo* info, HRESULT (IQuilFavoriteInfo::*get)(LPWSTR*)) {
    LPWSTR text = nullptr;
    if (info)
        (info->*get)(&text);
    return vireola::TakeTaskText(text);
}

CComPtr<IListManager> NewListManager() {
    CComPtr<IListManager> manager;
    manager.CoCreateInstance(CLSID_ListManager, nullptr, CLSCTX_INPROC_SERVER);
    return manager;
}

ULONG CountOf(SAFEARRAY* songs) {
    // The starting bounds 0 and -1 describe an empty array. Bounds 0 and 2 give 2 - 0 + 1 = 3,
    // while an upper bound below the lower one gives 0.
    LONG lower = 0, upper = -1;
    if (!songs || FAILED(SafeArrayGetLBound(songs, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(songs, 1, &upper)) || upper < lower)
        return 0;
    return static_cast<ULONG>(upper - lower + 1);
}

}  // namespace

// The list "Jazz" gets the prefix followed by "Jazz", and FavoriteNameOfMirrorKey cuts the 9
// prefix characters off again. The key depends on the name alone, so lists of the same name share
// a mirror.
std::u16string FavoriteMirrorKey(const std::u16string& name) {
    return kMirrorPrefix + name;
}

bool FavoriteNameOfMirrorKey(const std::u16string& key, std::u16string* name) {
    // A key shorter than the prefix compares unequal, so substr is reached only when its start
    // lies within the key.
    if (key.compare(0, kMirrorPrefixLength, kMirrorPrefix) != 0)
        return false;
    *name = key.substr(kMirrorPrefixLength);
    return true;
}

IUserModuleHelper* MainUserModule() {
    return g_userModule;
}

IFavoriteModuleHelper* MainFavoriteModule() {
    return g_favoriteModule;
}

void SetMainModules(IUserModuleHelper* user, IFavoriteModuleHelper* favorites) {
    g_userModule = user;
    g_favoriteModule = favorites;
}

CFavoriteModuleHelper::CFavoriteModuleHelper() {
    // One sink for the module's whole life: Init links it to the add, delete and rename requests,
    // and AttachDefaultMirror links it to the mirror it follows.
    m_mirrorSink.Attach(new CChangeSink(m_events));
}

CFavoriteModuleHelper::~CFavoriteModuleHelper() {
    Uninit();
}

BOOL CFavoriteModuleHelper::Init() {
    using ListSink = CReadingSink<IFavoriteListRequestEvents, kEventLists>;
    using SongSink = CReadingSink<IFavoriteInfoRequestEvents, kEventSongs>;
    CComPtr<IUnknown> listSink, songSink;
    listSink.Attach(static_cast<IFavoriteListRequestEvents*>(new ListSink(m_events, "lists")));
    songSink.Attach(static_cast<IFavoriteInfoRequestEvents*>(new SongSink(m_events, "songs")));
    // Makes a request, links its sink and notes the link in m_advised, from which Uninit undoes
    // it. A request that cannot be made stays null; the methods using it test for that, so Init
    // can still return TRUE.
    auto advise = [this](auto& request, const CLSID& clsid, const IID& events, IUnknown* sink) {
        if (FAILED(request.CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER)) || !request)
            return;
        DWORD cookie = 0;
        if (SUCCEEDED(AtlAdvise(request, sink, events, &cookie)))
            m_advised.push_back({CComPtr<IUnknown>(request.p), events, sink, cookie});
    };
    advise(m_listRequest, CLSID_FavoriteListRequest, __uuidof(IFavoriteListRequestEvents), listSink);
    advise(m_songRequest, CLSID_FavoriteInfoRequest, __uuidof(IFavoriteInfoRequestEvents), songSink);
    advise(m_addListRequest, CLSID_FavoriteListAddRequest, __uuidof(IFavoriteListAddEvents), m_mirrorSink);
    advise(m_deleteListRequest, CLSID_FavoriteListDelRequest, __uuidof(IFavoriteListDelEvents), m_mirrorSink);
    advise(m_renameListRequest, CLSID_FavoriteListRenameRequest, __uuidof(IFavoriteListRenameEvents),
           m_mirrorSink);
    // One parameter object serves all song requests and holds the id and name asked for last, with
    // which LoadFavoriteSongs compares an answer.
    m_requestParameter.CoCreateInstance(CLSID_QuilFavoriteInfo, nullptr, CLSCTX_INPROC_SERVER);
    return TRUE;
}

BOOL CFavoriteModuleHelper::Uninit() {
    // Set first, so that a request method called during the steps below does not start anything
    // new.
    m_uninitialised = true;
    // Closed before the sinks are taken off, since the requests can still call them until then.
    m_events->Close();
    for (Advised& advised : m_advised)
        AtlUnadvise(advised.source, advised.iid, advised.cookie);
    m_advised.clear();
    // Song changes still waiting for an answer are let go here; their links are kept in this map
    // and not in m_advised.
    for (auto& [number, change] : m_songChanges)
        AtlUnadvise(change.source, change.iid, change.cookie);
    m_songChanges.clear();
    m_listsLoaded.disconnect_all();
    m_songsLoaded.disconnect_all();
    m_listAdded.disconnect_all();
    m_listDeleted.disconnect_all();
    m_listRenamed.disconnect_all();
    DetachDefaultMirror();
    m_favoriteSongsChanged.disconnect_all();
    m_requestParameter.Release();
    return TRUE;
}

BOOL CFavoriteModuleHelper::HandleEvent(WPARAM kind, LPARAM value) {
    if (kind == kEventLists) {
        switch (value) {
            case kListsAnswered:
                OnListsArrived();
                break;
            case kListAdded:
                OnListAddAnswered();
                break;
            case kListDeleted:
                OnListDeleteAnswered();
                break;
            case kListRenamed:
                OnListRenameAnswered();
                break;
            default:
                break;
        }
    } else if (kind == kEventSongs) {
        switch (value) {
            case kSongsAnswered:
                OnSongsArrived();
                break;
            default:
                // Numbers from kFirstSongChange on belong to changes begun by StartSongChange;
                // they share the event kind with the answer to a song request. Lower values
                // without a case are ignored.
                if (value >= kFirstSongChange)
                    OnSongChangeAnswered(value);
                break;
        }
    } else if (kind == kEventMirror) {
        OnMirrorCountChanged();
    }
    return TRUE;
}

LONG CFavoriteModuleHelper::CheckLogin() {
    IUserModuleHelper* user = MainUserModule();
    if (!user)
        return 0;
    // The result is the state before the login window was shown, so after a 0 the caller has to
    // ask again to learn of a login.
    const LONG logged = user->IsLogin();
    if (!logged)
        user->ShowLoginWindow();
    return logged;
}

// Answers two questions at once: the return value says whether the song is a favourite, and
// isLocal, which may be null, whether its file is local. A null song or an unreadable source
// counts as not local.
bool CFavoriteModuleHelper::QueryFavoriteState(ISongInfo* song, bool* isLocal) {
    SongFileSourceEnum source = FILE_SOURCE_UNKNOWN;
    if (isLocal)
        *isLocal = song && SUCCEEDED(song->get_SongFileSource(&source)) && source == FILE_SOURCE_LOCAL;
    return IsFavoriteSong(song);
}

bool CFavoriteModuleHelper::IsFavoriteSong(ISongInfo* song) {
    LPWSTR id = nullptr;
    if (song)
        song->get_SongID(&id);
    return IsFavoriteSongId(vireola::TakeTaskText(id));
}

// Empties only what is held here; the mirrors and the set of favourite song ids stay. Until lists
// arrive again, no name has an id and there is no default list.
void CFavoriteModuleHelper::ClearFavoriteLists() {
    m_entries.clear();
    m_currentListName.clear();
}

void CFavoriteModuleHelper::RequestFavoriteLists() {
    if (!m_uninitialised && m_listRequest)
        m_listRequest->RequestFavoriteList();
}

void CFavoriteModuleHelper::RequestFavoriteSongs(const std::u16string& id, const std::u16string& name) {
    if (m_uninitialised || !m_songRequest || !m_requestParameter)
        return;
    // Overwrites the id of a request still under way. If list 7 is asked for and then list 9, the
    // parameter holds 9, and a late answer for 7 is dropped in LoadFavoriteSongs.
    m_requestParameter->put_FavoriteId(id.c_str());
    m_requestParameter->put_FavoriteName(name.c_str());
    m_songRequest->RequestFavoriteInfo(m_requestParameter);
}

void CFavoriteModuleHelper::AddFavoriteList(const std::u16string& name) {
    if (!m_uninitialised && m_addListRequest)
        m_addListRequest->RequestAddFavoriteList(const_cast<LPWSTR>(name.c_str()));
}

void CFavoriteModuleHelper::DeleteFavoriteList(const std::u16string& name) {
    if (m_uninitialised)
        return;
    // A copy of the id, since the entry it comes from is erased before the id is sent.
    const std::u16string id = FindListIdByName(name);
    if (!m_deleteListRequest || id.empty())
        return;
    auto entry = std::find_if(m_entries.begin(), m_entries.end(),
                              [&id](const FavoriteListEntry& e) { return e.id == id; });
    // The entry goes at once, without waiting for the answer, so its name is no longer found. If
    // it was the first, the next list becomes the default.
    if (entry != m_entries.end())
        m_entries.erase(entry);
    m_deleteListRequest->RequestDelFavoriteList(const_cast<LPWSTR>(id.c_str()));
}

void CFavoriteModuleHelper::RenameFavoriteList(const std::u16string& name, const std::u16string& newName) {
    if (m_uninitialised || !m_renameListRequest)
        return;
    // The entry keeps its old name until OnListRenameAnswered gets the service's consent. An
    // unknown name sends nothing.
    const std::u16string id = FindListIdByName(name);
    if (!id.empty())
        m_renameListRequest->RequestRenameFavoriteList(const_cast<LPWSTR>(id.c_str()),
                                                       const_cast<LPWSTR>(newName.c_str()));
}

// An empty name is ruled out first: while no lists are loaded the default name is empty as well,
// and the two would match.
bool CFavoriteModuleHelper::IsDefaultFavoriteList(const std::u16string& name) {
    return !name.empty() && name == GetDefaultFavoriteListName();
}

// The order of m_entries matters here: the service's first list is the default, and lists added
// later go to the end.
std::u16string CFavoriteModuleHelper::GetDefaultFavoriteListName() {
    return m_entries.empty() ? std::u16string() : m_entries.front().name;
}

// Asks the service to add the songs to the named list; an unknown name or an empty array sends
// nothing. Neither this method nor the handler of its answer touches the list's mirror.
void CFavoriteModuleHelper::AddFavoriteSongs(const std::u16string& name, SAFEARRAY* songs) {
    const std::u16string id = FindListIdByName(name);
    if (m_uninitialised || id.empty() || CountOf(songs) == 0)
        return;
    CComPtr<IFavoriteInfoAddRequest> request;
    if (StartSongChange(CLSID_FavoriteInfoAddRequest, __uuidof(IFavoriteInfoAddEvents),
                        reinterpret_cast<void**>(&request)))
        request->RequestAddFavoriteInfo(const_cast<LPWSTR>(id.c_str()), songs);
}

// Works as AddFavoriteSongs does, with the delete request: the name has to be in m_entries and the
// array has to hold at least one song.
void CFavoriteModuleHelper::RemoveFavoriteSongs(const std::u16string& name, SAFEARRAY* songs) {
    const std::u16string id = FindListIdByName(name);
    if (m_uninitialised || id.empty() || CountOf(songs) == 0)
        return;
    CComPtr<IFavoriteInfoDelRequest> request;
    if (StartSongChange(CLSID_FavoriteInfoDelRequest, __uuidof(IFavoriteInfoDelEvents),
                        reinterpret_cast<void**>(&request)))
        request->RequestDelFavoriteInfo(const_cast<LPWSTR>(id.c_str()), songs);
}

// Each change of songs has a request of its own, kept until it is answered: a request that is asked
// again drops the exchange it has under way, which would lose the change before.
IUnknown* CFavoriteModuleHelper::StartSongChange(const CLSID& clsid, const IID& events, void** request) {
    CComPtr<IUnknown> object;
    if (FAILED(object.CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER)) || !object)
        return nullptr;
    // The number is used up even if a later step fails, so a failed change does not share its
    // number with the next one.
    const LPARAM number = m_nextSongChange++;
    CComPtr<IUnknown> sink;
    // The sink has two event interfaces, each with its own IUnknown; the cast picks one, as the
    // direct conversion would be ambiguous.
    sink.Attach(static_cast<IFavoriteInfoAddEvents*>(new CSongChangeSink(m_events, number)));
    DWORD cookie = 0;
    if (FAILED(AtlAdvise(object, sink, events, &cookie)))
        return nullptr;
    // The caller's pointer is typed as the add or the delete interface, so that one has to be
    // asked for; the class id tells which. The reference gained here passes to the caller.
    if (FAILED(object->QueryInterface(clsid == CLSID_FavoriteInfoAddRequest
                                          ? __uuidof(IFavoriteInfoAddRequest)
                                          : __uuidof(IFavoriteInfoDelRequest),
                                      request))) {
        // The link is not in m_songChanges yet, so Uninit would not find it and it has to be
        // undone here.
        AtlUnadvise(object, events, cookie);
        return nullptr;
    }
    // Entered before the caller sends the request, so that its answer finds the number.
    m_songChanges[number] = {object, events, sink, cookie};
    return object;
}

void CFavoriteModuleHelper::OnSongChangeAnswered(LPARAM number) {
    auto change = m_songChanges.find(number);
    // A number no longer in the map, such as one already answered, is ignored.
    if (change == m_songChanges.end())
        return;
    // Copied before the erase, because the source and cookie are needed afterwards. The change is
    // thus out of the map before other objects are called.
    const Advised done = change->second;
    m_songChanges.erase(change);
    AtlUnadvise(done.source, done.iid, done.cookie);
    VerifyUserAfterRequest(done.source);
}

// Of several lists with the same name the first is taken. An empty result means that there is no
// such list, and the callers then send nothing.
std::u16string CFavoriteModuleHelper::FindListIdByName(const std::u16string& name) const {
    if (name.empty())
        return {};
    for (const FavoriteListEntry& entry : m_entries)
        if (entry.name == name)
            return entry.id;
    return {};
}

// ---- Answers ----

void CFavoriteModuleHelper::OnListsArrived() {
    // Emptied first, so that lists missing from the new answer do not linger. The signal comes
    // last, when the entries are in place.
    m_entries.clear();
    if (m_listRequest) {
        LoadFavoriteLists();
        VerifyUserAfterRequest(m_listRequest);
    }
    m_listsLoaded(1);
}

void CFavoriteModuleHelper::LoadFavoriteLists() {
    ULONG count = 0;
    // If the call fails, count stays 0 and the loop is skipped.
    m_listRequest->GetResponseFavoriteCount(&count);
    for (ULONG i = 0; i < count; ++i) {
        CComPtr<IQuilFavoriteInfo> list;
        // An entry that cannot be read is left out, and the rest are still taken.
        if (FAILED(m_listRequest->GetResponseFavorite(i, &list)) || !list)
            continue;
        m_entries.push_back({FavoriteText(list, &IQuilFavoriteInfo::get_FavoriteId),
                             FavoriteText(list, &IQuilFavoriteInfo::get_FavoriteName)});
    }
    // Each list has an empty mirror now; its songs come with RequestFavoriteSongs.
    CComPtr<IListManager> manager = NewListManager();
    // The entries are already stored, so without a list manager the lists are known but get no
    // mirrors.
    if (!manager)
        return;
    for (const FavoriteListEntry& entry : m_entries) {
        const std::u16string key = FavoriteMirrorKey(entry.name);
        CComPtr<ISongList> mirror;
        // A mirror left from an earlier load is emptied and used again; one is created only when
        // the key has none.
        if (SUCCEEDED(manager->GetSongList(key.c_str(), &mirror)) && mirror)
            mirror->RemoveAll();
        else
            manager->CreateSongList(key.c_str(), &mirror);
    }
}

void CFavoriteModuleHelper::OnListAddAnswered() {
    int ok = 0;
    std::u16string id, name;
    if (m_addListRequest) {
        CComPtr<IQuilFavoriteInfo> created;
        if (SUCCEEDED(m_addListRequest->GetAddResponseFavorite(&created)) && created) {
            id = FavoriteText(created, &IQuilFavoriteInfo::get_FavoriteId);
            name = FavoriteText(created, &IQuilFavoriteInfo::get_FavoriteName);
        }
        // An answer with only an id or only a name counts as failed: no entry is made, and the
        // signal carries 0 and two empty texts.
        if (!id.empty() && !name.empty()) {
            m_entries.push_back({id, name});
            ok = 1;
        } else {
            id.clear();
            name.clear();
        }
        VerifyUserAfterRequest(m_addListRequest);
    }
    m_listAdded(ok, id, name);
}

void CFavoriteModuleHelper::OnListDeleteAnswered() {
    if (m_deleteListRequest) {
        LPWSTR id = nullptr;
        LONG success = 0;
        m_deleteListRequest->GetDelResponseFavorite(&id, &success);
        // The id is task memory handed to this method and is freed unread; DeleteFavoriteList has
        // already taken the entry out.
        CoTaskMemFree(id);
        VerifyUserAfterRequest(m_deleteListRequest);
    }
    m_listDeleted(1, std::u16string(), std::u16string());
}

void CFavoriteModuleHelper::OnListRenameAnswered() {
    int ok = 0;
    std::u16string id, newName, oldName;
    if (m_renameListRequest) {
        LPWSTR answeredId = nullptr, answeredName = nullptr;
        LONG success = 0;
        m_renameListRequest->GetRenameResponseFavorite(&answeredId, &answeredName, &success);
        const std::u16string listId = vireola::TakeTaskText(answeredId),
                             name = vireola::TakeTaskText(answeredName);
        // Looked up by id, because m_entries still has the old name and the answer brings the new
        // one.
        auto entry = std::find_if(m_entries.begin(), m_entries.end(),
                                  [&listId](const FavoriteListEntry& e) { return e.id == listId; });
        // The lists may have been cleared or read again since the request; without an entry ok
        // stays 0 and the signal's texts are empty.
        if (success && entry != m_entries.end()) {
            // The old name is saved before it is overwritten. If the entry with id 5 goes from
            // "Rock" to "Metal", the signal carries 1, 5, "Metal", "Rock".
            oldName = entry->name;
            entry->name = name;
            id = entry->id;
            newName = name;
            ok = 1;
        }
        VerifyUserAfterRequest(m_renameListRequest);
    }
    m_listRenamed(ok, id, newName, oldName);
}

void CFavoriteModuleHelper::OnSongsArrived() {
    // Comes before the songs are stored, so that filling the default list's mirror is already
    // noticed and the favourite ids follow.
    AttachDefaultMirror();
    // Set again only at the end of LoadFavoriteSongs, so an outdated answer leaves it empty.
    m_currentListName.clear();
    if (m_songRequest) {
        LoadFavoriteSongs();
        VerifyUserAfterRequest(m_songRequest);
    }
    m_songsLoaded(1);
}

void CFavoriteModuleHelper::LoadFavoriteSongs() {
    CComPtr<IQuilFavoriteInfo> answered;
    m_songRequest->GetCurFavoriteInfo(&answered);
    const std::u16string requestedId = FavoriteText(m_requestParameter, &IQuilFavoriteInfo::get_FavoriteId);
    const std::u16string requestedName =
        FavoriteText(m_requestParameter, &IQuilFavoriteInfo::get_FavoriteName);
    // An answer to an older request changes nothing.
    if (FavoriteText(answered, &IQuilFavoriteInfo::get_FavoriteId) != requestedId)
        return;
    SAFEARRAY* received = nullptr;
    m_songRequest->GetResponseSongs(&received);
    CComSafeArray<LPUNKNOWN> songs;
    // The wrapper now owns the array and destroys it on leaving. Without an array m_psa stays
    // null, which is tested before the songs are used.
    if (received)
        songs.Attach(received);
    CComPtr<ISongList> mirror;
    if (CComPtr<IListManager> manager = NewListManager();
        manager && SUCCEEDED(manager->GetSongList(FavoriteMirrorKey(requestedName).c_str(), &mirror)) &&
        mirror) {
        // Emptied even when no songs came, so that the mirror of an empty list is empty too.
        mirror->RemoveAll();
        if (songs.m_psa && songs.GetCount() > 0) {
            LONG key = -1;
            mirror->AddSongs(songs.m_psa, &key);
        }
    }
    // Reached even when there was no mirror to fill; it names the list whose answer was accepted.
    m_currentListName = requestedName;
}

// Follows the default favourite list's mirror; another listener's default list, after a new login in
// the same run, is followed from its first song answer on.
void CFavoriteModuleHelper::AttachDefaultMirror() {
    if (m_entries.empty())
        return;
    const std::u16string key = FavoriteMirrorKey(GetDefaultFavoriteListName());
    // The same mirror is not linked twice. A cookie of 0 means that the last attempt to link
    // failed, so it is tried again.
    if (m_mirrorCookie && key == m_defaultMirrorKey)
        return;
    CComPtr<IListManager> manager = NewListManager();
    CComPtr<ISongList> mirror;
    if (!manager || FAILED(manager->GetSongList(key.c_str(), &mirror)) || !mirror)
        return;
    // The old mirror is let go only after the new one was found; a failed lookup leaves the old
    // link in place.
    DetachDefaultMirror();
    m_defaultMirror = mirror;
    m_defaultMirrorKey = key;
    // A cookie of 0 marks the mirror as not linked, so DetachDefaultMirror skips the unadvise
    // call.
    if (FAILED(AtlAdvise(m_defaultMirror, m_mirrorSink, __uuidof(ISongListEvents), &m_mirrorCookie)))
        m_mirrorCookie = 0;
}

void CFavoriteModuleHelper::DetachDefaultMirror() {
    // Needs the mirror and its cookie together, so it runs before both are cleared. With nothing
    // attached, the method only resets fields that are already empty.
    if (m_defaultMirror && m_mirrorCookie)
        AtlUnadvise(m_defaultMirror, __uuidof(ISongListEvents), m_mirrorCookie);
    m_mirrorCookie = 0;
    m_defaultMirror.Release();
    m_defaultMirrorKey.clear();
}

void CFavoriteModuleHelper::OnMirrorCountChanged() {
    // The set is built anew and not adjusted, so ids of removed songs disappear. If the mirror is
    // missing or cannot be read, the set stays empty and the signal is still sent.
    m_favoriteSongs.clear();
    SAFEARRAY* all = nullptr;
    SAFEARRAY* keys = nullptr;
    if (m_defaultMirror && SUCCEEDED(m_defaultMirror->GetAllSongs(&all, &keys))) {
        CComSafeArray<LPUNKNOWN> songs;
        if (all)
            songs.Attach(all);
        // The keys are not used, but GetAllSongs hands that array over as well, so it has to be
        // destroyed here.
        if (keys)
            SafeArrayDestroy(keys);
        for (ULONG i = 0; songs.m_psa && i < songs.GetCount(); ++i) {
            // An element that is not a song gives a null pointer and so no id; elements without an
            // id are left out of the set.
            CComQIPtr<ISongInfo> song(songs.GetAt(static_cast<LONG>(i)));
            LPWSTR id = nullptr;
            if (song)
                song->get_SongID(&id);
            std::u16string songId = vireola::TakeTaskText(id);
            if (!songId.empty())
                m_favoriteSongs.insert(std::move(songId));
        }
    }
    m_favoriteSongsChanged(1);
}

// Passes on what an answer said about the login. Callers run it after reading their own data from
// the request; a request without IUserVerifyInfo is passed over.
void CFavoriteModuleHelper::VerifyUserAfterRequest(IUnknown* request) {
    CComQIPtr<IUserVerifyInfo> info(request);
    if (!info)
        return;
    LPWSTR token = nullptr;
    // Starts at 1, so that a failed GetLoginStates is not taken for a lost login and does not
    // start an automatic one.
    LONG logged = 1;
    info->GetLastToken(&token);
    info->GetLoginStates(&logged);
    std::u16string newToken = vireola::TakeTaskText(token);
    CComPtr<IQuilLoginBrowser> login;
    if (FAILED(login.CoCreateInstance(CLSID_QuilLogin, nullptr, CLSCTX_INPROC_SERVER)) || !login)
        return;
    // A new token takes precedence: the login state counts only when the answer brought none. With
    // neither a token nor a lost login, nothing is done.
    if (!newToken.empty())
        login->UpdateToken(newToken.data());
    else if (!logged)
        login->autoLogin();
}
