/*
 * Runs playback: it picks a song through the list manager, has the creator make a sound task for
 * it, starts that task and moves on when it ends or fails. Work arrives from client calls, from a
 * one-second timer, from the task's events through a handler object, and from the creator's answer
 * for songs whose link is still being fetched. Guard serialises changes to the playback state and
 * may nest, since public methods call one another. Init must come first, and Uninit breaks the
 * reference cycles with the handler and the creator.
 */
#include "player/play_manager.h"

#include "platform/kernel/timer_queue.h"
#include "player/com_text.h"
#include "player/play_feedbacker.h"
#include "player/sound_task_events_handler.h"

namespace vireola::player {

// ---- events handler ----

void CSoundTaskEventsHanlder::Attach(CPlayManager* manager, IUnknown* keepAlive) {
    // keepAlive_ holds a counted reference to the manager, which in turn holds this handler.
    // Detach is what breaks that circle.
    std::lock_guard<std::mutex> lock(mutex_);
    manager_ = manager;
    keepAlive_ = keepAlive;
}

void CSoundTaskEventsHanlder::Detach() {
    // Declared outside the block so that the reference is released after mutex_ is unlocked; it
    // may be the last one and destroy the manager.
    CComPtr<IUnknown> keepAlive;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        manager_ = nullptr;
        keepAlive.Attach(keepAlive_.Detach());
    }
}

// Copies the pointer together with a reference, so the manager survives the callback even if
// Detach runs meanwhile. The mutex is free again before the callback starts; an error can lead to
// StopCurrentTask and Detach on this same thread, which would otherwise deadlock.
CPlayManager* CSoundTaskEventsHanlder::Target(CComPtr<IUnknown>& keepAlive) {
    std::lock_guard<std::mutex> lock(mutex_);
    keepAlive = keepAlive_;
    return manager_;
}

HRESULT CSoundTaskEventsHanlder::OnSoundTaskStateChange(SoundTaskState state) {
    CComPtr<IUnknown> keepAlive;
    if (CPlayManager* manager = Target(keepAlive))
        manager->OnTaskStateChange(state);
    return S_OK;
}

HRESULT CSoundTaskEventsHanlder::OnError(LONG errorCode) {
    CComPtr<IUnknown> keepAlive;
    if (CPlayManager* manager = Target(keepAlive))
        manager->OnTaskError(this, errorCode);
    return S_OK;
}

// ---- play manager ----

CPlayManager::Guard::Guard(CPlayManager* m) : m_(m) {
    // Nested guards on one thread are normal, for example in Init calling SetVolume, so the lock
    // has to be recursive.
    m_->lock_.lock();
    ++m_->depth_;
}

CPlayManager::Guard::~Guard() {
    // Declared first, so the tasks are released after the unlock. A last release may wait for the
    // task's worker, as CLocalSoundTask does, and that worker may itself be waiting for this lock
    // in OnTaskError. Inner guards leave the tasks to the outermost one.
    std::vector<CComPtr<ISoundTask>> drop;
    if (--m_->depth_ == 0)
        drop.swap(m_->dropped_);
    m_->lock_.unlock();
}

// Covers a manager released without Uninit. INVALID_HANDLE_VALUE waits for a running tick, which
// uses this object through an uncounted pointer.
void CPlayManager::FinalRelease() {
    if (timer_)
        DeleteTimerQueueTimer(nullptr, timer_, INVALID_HANDLE_VALUE);
}

void CPlayManager::Fire(SoundTaskState state) {
    FireEach<ISoundTaskEvents>([state](ISoundTaskEvents* sink) { sink->OnSoundTaskStateChange(state); });
}

void CPlayManager::FireError(LONG code) {
    FireEach<ISoundTaskEvents>([code](ISoundTaskEvents* sink) { sink->OnError(code); });
}

HRESULT CPlayManager::Init(HWND hwnd) {
    CComPtr<IAppSettings> settings;
    CComPtr<IUserStateSettings> userState;
    if (SUCCEEDED(CoCreateInstance(CLSID_AppSettings, nullptr, CLSCTX_INPROC_SERVER, IID_IAppSettings,
                                   reinterpret_cast<void**>(&settings))))
        settings->GetUserStateSettings(&userState);
    CComPtr<IListManager> listManager;
    CoCreateInstance(CLSID_ListManager, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&listManager));
    // A second Init keeps the creator of the first: a new one would hold this object for ever.
    CComPtr<ISoundTaskCreater> creator;
    bool haveCreator = false;
    {
        // This check merely saves creating an object needlessly. The lock is let go before
        // CoCreateInstance, so another Init may still store a creator first, and the test under
        // the second guard decides.
        Guard guard(this);
        haveCreator = creator_ != nullptr;
    }
    if (!haveCreator)
        CoCreateInstance(CLSID_SoundTaskCreater, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&creator));
    {
        Guard guard(this);
        hwnd_ = hwnd;
        userState_ = userState;
        listManager_ = listManager;
        // A setting whose getter fails keeps the member's present value, because the local
        // defaults are not applied. The equalizer switch is assigned directly, as there is no new
        // curve and nothing to write back.
        if (userState_) {
            LONG mute = 0, volume = 50, eq = 0;
            if (SUCCEEDED(userState_->get_Mute(&mute)))
                SetSilent(mute);
            if (SUCCEEDED(userState_->get_Volume(&volume)))
                SetVolume(volume);
            if (SUCCEEDED(userState_->get_EqEnabled(&eq)))
                eqSwitch_ = eq;
        }
        if (!timer_)
            CreateTimerQueueTimer(&timer_, nullptr, TimerCallback, this, 1000, 1000, WT_EXECUTEINTIMERTHREAD);
        if (!creator_)
            creator_ = creator;
        else
            creator.Release();
    }
    // creator is still set only if this call stored it, so a creator is initialised once. The call
    // is made outside the lock because it can call back.
    if (creator)
        creator->Init(static_cast<ICreaterListener*>(this));
    return S_OK;
}

HRESULT CPlayManager::Uninit() {
    // Waits for a running tick, so none can start a song on what is released below.
    HANDLE timer = nullptr;
    {
        Guard guard(this);
        // Taken under the lock but waited for outside it: Tick needs the lock, so deleting the
        // timer while holding it could deadlock.
        std::swap(timer, timer_);
    }
    if (timer)
        DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE);
    CComPtr<ISoundTaskCreater> creator;
    {
        Guard guard(this);
        if (prevTask_)
            dropped_.push_back(std::move(prevTask_));
        if (task_) {
            // Unadvised before Stop, the reverse of StopCurrentTask, so listeners get no stop
            // event through the handler during shutdown.
            if (handler_)
                AtlUnadvise(task_, __uuidof(ISoundTaskEvents), handlerCookie_);
            task_->Stop();
            dropped_.push_back(std::move(task_));
        }
        if (handler_) {
            handler_->Detach();
            handler_->Release();
            handler_ = nullptr;
        }
        song_.Release();
        pendingSong_ = nullptr;
        userState_.Release();
        listManager_.Release();
        creator.Attach(creator_.Detach());
    }
    // Outside the lock: the creator's link events call back into this object.
    if (creator)
        creator->Uninit();
    return S_OK;
}

void CALLBACK CPlayManager::TimerCallback(PVOID self, BOOLEAN) {
    // The timer thread belongs to the system, so COM is set up for the length of each tick.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    static_cast<CPlayManager*>(self)->Tick();
    CoUninitialize();
}

void CPlayManager::Tick() {
    Guard guard(this);
    // A request that never answers would otherwise leave its song waiting for ever.
    if (pendingSong_ && song_.p == pendingSong_) {
        // The unsigned difference stays right when the tick count wraps to 0 during the wait.
        const DWORD waited = PlayerTickCount() - pendingSince_;
        // Handled as a failed answer. OnTaskCreated clears pendingSong_, so the time-out fires
        // once and a late answer finds nothing pending.
        if (waited >= kLinkTimeout)
            OnTaskCreated(0, waited);
        return;
    }
    // The end of a song is noticed by polling, not by event, so the next one may begin up to about
    // a second later.
    if (task_ && task_->GetState() == SOUNDTASK_STOPPED)
        _OnTaskDone();
}

// StartTask comes first because a task may have nothing to play until it is opened;
// CLocalSoundTask drops a play without a core. Volume, balance and equalizer go in before Play so
// the first sound already has them.
void CPlayManager::StartCurrentTask() {
    task_->StartTask();
    task_->SetVolume(AudibleVolume());
    task_->SetBalance(balance_);
    task_->SetEQ(eqSwitch_, &eq_);
    task_->Play();
}

// Needs the lock held. The caller must hold its own reference to song and must not pass listName_
// itself, since StopCurrentTask releases song_ and clears listName_ before they are read here.
void CPlayManager::PlaySong(const std::u16string& listName, LONG key, ISongInfo* song) {
    StopCurrentTask();
    if (!listManager_ || !creator_ || !song)
        return;
    song_ = song;
    listName_ = listName;
    songKey_ = key;
    // Moved before the task is made, so that ErrorStep continues from this song if creation fails.
    listManager_->_SetPlayingSongByKey(listName.c_str(), key);

    CComPtr<ISoundTask> task;
    HRESULT hr = creator_->CreateSoundTask(hwnd_, song, &task);
    // A pending result can also deliver a task. It is kept and advised now, so none of its events
    // are missed when it starts later.
    task_ = task;
    if (task_) {
        CComObject<CSoundTaskEventsHanlder>::CreateInstance(&handler_);
        if (handler_) {
            // CreateInstance returns an object with a count of zero; this reference is the
            // manager's own.
            handler_->AddRef();
            handler_->Attach(this, static_cast<IPlayManager*>(this));
            AtlAdvise(task_, static_cast<ISoundTaskEvents*>(handler_), __uuidof(ISoundTaskEvents),
                      &handlerCookie_);
        }
    }
    // E_PENDING is itself a failure code, so the result is compared exactly instead of with
    // SUCCEEDED.
    if (hr == S_OK && task_) {
        StartCurrentTask();
    } else if (hr == E_PENDING && task_) {
        // OnTaskCreated takes the lock held here, so an answer from another thread cannot be
        // handled before both values are set.
        pendingSong_ = song_;
        pendingSince_ = PlayerTickCount();
    } else {
        // Nothing would ever report this song otherwise, and playback would rest silently; the lists
        // show it as unplayable.
        song->put_SongFileStatus(FILE_STATUS_UNKNOWN_ERROR);
        FireError(FILE_STATUS_UNKNOWN_ERROR);
        // This can come back to PlaySong through PlayNext; the limits in ErrorStep end the
        // recursion.
        ErrorStep();
    }
}

// The stopped task stays in prevTask_ until the next stop or Uninit, then in dropped_ until the
// outermost Guard has unlocked. Releasing it here could run its final release under the lock.
void CPlayManager::StopCurrentTask() {
    if (prevTask_)
        dropped_.push_back(std::move(prevTask_));
    pendingSong_ = nullptr;
    if (task_) {
        prevTask_ = task_;
        task_->Stop();  // its SOUNDTASK_STOPPED still reaches the listeners
        if (handler_)
            AtlUnadvise(task_, __uuidof(ISoundTaskEvents), handlerCookie_);
    }
    if (handler_) {
        handler_->Detach();
        handler_->Release();
        handler_ = nullptr;
    }
    song_.Release();
    task_.Release();
    // An empty name, the key -1 and no task together tell Play that nothing is chosen.
    listName_.clear();
    songKey_ = -1;
}

void CPlayManager::ResetPlayingEntry() {
    if (listManager_) {
        LPWSTR name = nullptr;
        listManager_->GetPlayingSongKey(&name, nullptr);
        std::u16string playing = TakeTaskText(name);
        // No song has the key 0: the entry keeps the list and remembers the song as the previous one.
        listManager_->_SetPlayingSongByKey(playing.c_str(), 0);
    }
    // OnTaskStateChange filters this state out of a task's own events, so listeners receive it
    // from here, when playback has come to rest.
    Fire(SOUNDTASK_INITED);
}

void CPlayManager::PlayDefaultSong() {
    LPWSTR name = nullptr;
    LONG key = -1;
    CComPtr<ISongInfo> song;
    if (!listManager_ || FAILED(listManager_->GetDefaultSong(&name, &key, &song))) {
        // The name may have been allocated although the call failed; CoTaskMemFree accepts null.
        CoTaskMemFree(name);
        StopCurrentTask();
        ResetPlayingEntry();
        return;
    }
    PlaySong(TakeTaskText(name), key, song);
}

void CPlayManager::StepPrev(LONG bAuto) {
    LPWSTR name = nullptr;
    LONG key = -1;
    CComPtr<ISongInfo> song;
    if (listManager_ && SUCCEEDED(listManager_->GetPrevSong(bAuto, &name, &key, &song))) {
        PlaySong(TakeTaskText(name), key, song);
    } else {
        CoTaskMemFree(name);
        StopCurrentTask();
    }
    // A step the user asked for ends a run of errors. The reset comes last, so failures met during
    // this step are forgotten too.
    if (bAuto == 0)
        consecutiveErrors_ = 0;
}

void CPlayManager::StepNext(LONG bAuto) {
    LPWSTR name = nullptr;
    LONG key = -1;
    CComPtr<ISongInfo> song;
    if (listManager_ && SUCCEEDED(listManager_->GetNextSong(bAuto, &name, &key, &song))) {
        PlaySong(TakeTaskText(name), key, song);
    } else {
        CoTaskMemFree(name);
        StopCurrentTask();
        // When automatic play finds no next song the entry is reset. A manual step that finds none
        // stops the task but leaves the entry in place.
        if (bAuto == 1)
            ResetPlayingEntry();
    }
    if (bAuto == 0)
        consecutiveErrors_ = 0;
}

// False once the song was removed from its list, and after ResetPlayingEntry, because no song has
// the key 0. Callers then fall back to the default song.
bool CPlayManager::PlayingSongExists() {
    if (!listManager_)
        return false;
    LPWSTR name = nullptr;
    LONG key = -1;
    listManager_->GetPlayingSongKey(&name, &key);
    std::u16string playing = TakeTaskText(name);
    return SUCCEEDED(listManager_->GetSpecSong(playing.c_str(), key, nullptr));
}

void CPlayManager::ErrorStep() {
    // The first four failures in a row move on to the next song and the fifth stops playback, as
    // does the twenty-first in total. Without a limit, a circling list of unplayable songs would
    // be tried endlessly.
    if (++totalErrors_ > 20 || ++consecutiveErrors_ > 4) {
        StopCurrentTask();
        ResetPlayingEntry();
        return;
    }
    PlayNext(1);
}

// Takes no lock, because it reads no playback state and merely passes on the four states listed.
void CPlayManager::OnTaskStateChange(SoundTaskState state) {
    switch (state) {
        case SOUNDTASK_PAUSED:
        case SOUNDTASK_PLAYING:
        case SOUNDTASK_STOPPED:
        case SOUNDTASK_CACHING:
            Fire(state);
            break;
        default:
            break;
    }
}

void CPlayManager::OnTaskError(CSoundTaskEventsHanlder* from, LONG errorCode) {
    Guard guard(this);
    // An old handler may have fetched the manager just before it was detached and then waited for
    // the lock. Its error concerns a song already replaced and must not skip the new one.
    if (from != handler_)
        return;
    // Done for the code 0 as well, since a task also reports that a song's failure mark has been
    // cleared.
    if (listManager_)
        listManager_->_OnUpdataSong();
    if (errorCode != 0) {
        FireError(errorCode);
        ErrorStep();
    }
}

// With a task this resumes it, after pointing the playing entry back at its song. The default song
// is started only when nothing at all is chosen.
HRESULT CPlayManager::Play() {
    Guard guard(this);
    if (!listName_.empty() || songKey_ != -1 || task_) {
        if (task_) {
            if (listManager_)
                listManager_->_SetPlayingSongByKey(listName_.c_str(), songKey_);
            task_->Play();
        }
    } else {
        PlayDefaultSong();
    }
    return S_OK;
}

HRESULT CPlayManager::Pause() {
    Guard guard(this);
    if (task_)
        task_->Pause();
    return S_OK;
}

HRESULT CPlayManager::PlayPrev(LONG bAuto) {
    Guard guard(this);
    if (PlayingSongExists())
        StepPrev(bAuto);
    else
        PlayDefaultSong();
    return S_OK;
}

HRESULT CPlayManager::PlayNext(LONG bAuto) {
    Guard guard(this);
    if (PlayingSongExists())
        StepNext(bAuto);
    else
        PlayDefaultSong();
    return S_OK;
}

HRESULT CPlayManager::AddSongsAndPlay(LPCWSTR listName, SAFEARRAY* infos, LONG bPlay) {
    Guard guard(this);
    CComPtr<ISongList> list;
    if (!infos || !listManager_ || FAILED(listManager_->GetSongList(listName, &list)))
        return E_FAIL;
    LONG first = -1;
    list->AddSongs(infos, &first);
    // The value from AddSongs is used as a key, so play begins at that song.
    return bPlay ? PlaySongByKey(listName, first) : S_OK;
}

HRESULT CPlayManager::SetSilent(LONG bSilent) {
    Guard guard(this);
    // Only the value 1 mutes. The member is set before AudibleVolume is asked, and volume_ is
    // untouched, so unmuting has the old level to return to.
    silent_ = bSilent == 1 ? 1 : 0;
    if (task_)
        task_->SetVolume(AudibleVolume());
    if (userState_)
        userState_->put_Mute(silent_);
    return S_OK;
}

HRESULT CPlayManager::SetVolume(LONG nVolume) {
    Guard guard(this);
    if (task_)
        task_->SetVolume(nVolume);
    volume_ = nVolume;
    if (userState_)
        userState_->put_Volume(nVolume);
    return S_OK;
}

HRESULT CPlayManager::SetBalance(LONG nBalance) {
    Guard guard(this);
    if (task_)
        task_->SetBalance(nBalance);
    balance_ = nBalance;
    return S_OK;
}

HRESULT CPlayManager::SetPosition(DWORD dwMillisec) {
    Guard guard(this);
    return task_ ? task_->SetPosition(dwMillisec) : E_FAIL;
}

HRESULT CPlayManager::SetEqualizer(BOOL bEnable, const EQ_DATA* pEQ) {
    // Under the lock: locked operations read the copy while they apply it to a new task.
    Guard guard(this);
    if (task_)
        task_->SetEQ(bEnable, pEQ);
    eqSwitch_ = bEnable;
    // A null pEQ changes the switch alone and keeps the last curve for later tasks.
    if (pEQ)
        eq_ = *pEQ;
    if (userState_)
        userState_->put_EqEnabled(bEnable);
    return S_OK;
}

HRESULT CPlayManager::GetCurPlayingState(SoundTaskState* state) {
    Guard guard(this);
    if (!task_ || !state)
        return E_FAIL;
    *state = task_->GetState();
    return S_OK;
}

// Having no song is not an error: the result is S_OK with a null pointer. Otherwise the caller
// receives its own reference and must release it.
HRESULT CPlayManager::GetCurPlayingSong(ISongInfo** songinfo) {
    Guard guard(this);
    if (!song_) {
        if (songinfo)
            *songinfo = nullptr;
        return S_OK;
    }
    if (!songinfo)
        return E_POINTER;
    *songinfo = CComPtr<ISongInfo>(song_).Detach();
    return S_OK;
}

// An index that is not found still returns S_OK and leaves the current song playing.
HRESULT CPlayManager::PlaySongByIndex(LPCWSTR listName, LONG songIndex) {
    Guard guard(this);
    LONG key = -1;
    CComPtr<ISongInfo> song;
    if (listManager_ && SUCCEEDED(listManager_->GetSpecSongByIndex(listName, songIndex, &key, &song)))
        PlaySong(listName ? listName : u"", key, song);
    return S_OK;
}

HRESULT CPlayManager::PlaySongByKey(LPCWSTR listName, LONG songKey) {
    Guard guard(this);
    CComPtr<ISongInfo> song;
    if (listManager_ && SUCCEEDED(listManager_->GetSpecSong(listName, songKey, &song)))
        PlaySong(listName ? listName : u"", songKey, song);
    return S_OK;
}

HRESULT CPlayManager::GetEQState(BOOL* bEnable) {
    Guard guard(this);
    if (!bEnable)
        return E_FAIL;
    *bEnable = eqSwitch_;
    return S_OK;
}

HRESULT CPlayManager::GetSilent(LONG* bSilent) {
    Guard guard(this);
    if (!bSilent)
        return E_FAIL;
    *bSilent = silent_;
    return S_OK;
}

HRESULT CPlayManager::GetVolume(LONG* nVolume) {
    Guard guard(this);
    if (!nVolume)
        return E_FAIL;
    *nVolume = volume_;
    return S_OK;
}

HRESULT CPlayManager::GetPosition(DWORD* pdwMillisec) {
    Guard guard(this);
    return task_ ? task_->GetPosition(pdwMillisec) : E_FAIL;
}

HRESULT CPlayManager::GetDuration(DWORD* pdwMillisec) {
    Guard guard(this);
    return task_ ? task_->GetDuration(pdwMillisec) : E_FAIL;
}

HRESULT CPlayManager::GetBufferPos(DWORD* pdwProcess) {
    Guard guard(this);
    return task_ ? task_->GetBufferPos(pdwProcess) : E_FAIL;
}

HRESULT CPlayManager::_OnTaskDone() {
    Guard guard(this);
    if (PlayingSongExists())
        StepNext(1);
    else
        PlayDefaultSong();
    // A song that reached its end breaks a run of errors.
    consecutiveErrors_ = 0;
    return S_OK;
}

HRESULT CPlayManager::OnTaskCreated(LONG bSuc, DWORD dwMillise) {
    // Under the lock, so the song and task cannot be replaced while they are used here.
    Guard guard(this);
    // Drops an answer that comes after a time-out, or after the song was stopped or replaced.
    if (!song_ || song_.p != pendingSong_)
        return S_OK;
    pendingSong_ = nullptr;
    if (!task_)
        return S_OK;
    // InitTask and the link time are passed on after a failure too; starting alone depends on
    // bSuc. On a time-out the flag is 0 and dwMillise is the time waited.
    task_->InitTask(hwnd_, song_);
    // Null for tasks without this interface, such as CLocalSoundTask, and the time is then not
    // reported.
    CComQIPtr<ISongLinkTimer> timer(task_);
    if (timer)
        timer->SetMiSecondsCount(dwMillise, bSuc ? 1 : 0);
    if (bSuc)
        StartCurrentTask();
    return S_OK;
}

OBJECT_ENTRY_AUTO(CLSID_PlayManager, CPlayManager)

}  // namespace vireola::player
