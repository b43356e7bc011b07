// CPlayManager: decides what plays now. Owns the current sound task, steps through the playing list
// when a song ends, and stops after too many errors.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "common/com_class_factory_singleton_new.h"
#include "interfaces/app_settings.h"
#include "interfaces/player.h"
#include "platform/atl/atlcom.h"

namespace vireola::player {

class CSoundTaskEventsHanlder;

class ATL_NO_VTABLE CPlayManager : public CComObjectRootEx<CComMultiThreadModel>,
                                   public CComCoClass<CPlayManager, &CLSID_PlayManager>,
                                   public IPlayManager,
                                   public ICreaterListener,
                                   public IConnectionPointContainerImpl<CPlayManager>,
                                   public IConnectionPointImpl<CPlayManager, &__uuidof(ISoundTaskEvents)> {
public:
    DECLARE_CLASSFACTORY_SINGLETON_NEW(CPlayManager)

    BEGIN_COM_MAP(CPlayManager)
    COM_INTERFACE_ENTRY(IPlayManager)
    COM_INTERFACE_ENTRY(ICreaterListener)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CPlayManager)
    CONNECTION_POINT_ENTRY(__uuidof(ISoundTaskEvents))
    END_CONNECTION_POINT_MAP()

    void FinalRelease();

    // IPlayManager
    HRESULT Init(HWND hwnd) override;
    HRESULT Uninit() override;
    HRESULT Play() override;
    HRESULT Pause() override;
    HRESULT PlayPrev(LONG bAuto) override;
    HRESULT PlayNext(LONG bAuto) override;
    HRESULT AddSongsAndPlay(LPCWSTR listName, SAFEARRAY* infos, LONG bPlay) override;
    HRESULT SetSilent(LONG bSilent) override;
    HRESULT SetVolume(LONG nVolume) override;
    HRESULT SetBalance(LONG nBalance) override;
    HRESULT SetPosition(DWORD dwMillisec) override;
    HRESULT SetEqualizer(BOOL bEnable, const EQ_DATA* pEQ) override;
    HRESULT GetCurPlayingState(SoundTaskState* state) override;
    HRESULT GetCurPlayingSong(ISongInfo** songinfo) override;
    HRESULT PlaySongByIndex(LPCWSTR listName, LONG songIndex) override;
    HRESULT PlaySongByKey(LPCWSTR listName, LONG songKey) override;
    HRESULT GetEQState(BOOL* bEnable) override;
    HRESULT GetSilent(LONG* bSilent) override;
    HRESULT GetVolume(LONG* nVolume) override;
    HRESULT GetPosition(DWORD* pdwMillisec) override;
    HRESULT GetDuration(DWORD* pdwMillisec) override;
    HRESULT GetBufferPos(DWORD* pdwProcess) override;
    HRESULT _OnTaskDone() override;

    // ICreaterListener
    HRESULT OnTaskCreated(LONG bSuc, DWORD dwMillise) override;

    // A song link that has not come back by then counts as failed.
    static constexpr DWORD kLinkTimeout = 30000;

    // One end-of-song and link time-out check, as the one-second timer runs it; public so tests can
    // drive it.
    void Tick();

    // Called by the events handler of the current task.
    void OnTaskStateChange(SoundTaskState state);
    // Ignored unless `from` is still the handler of the current task: a stopped task may report late.
    void OnTaskError(CSoundTaskEventsHanlder* from, LONG errorCode);

private:
    // Holds the manager's lock; tasks dropped meanwhile are released only after the outermost guard
    // has unlocked, since a task's destruction waits for its worker, which may be waiting for this lock.
    class Guard {
    public:
        explicit Guard(CPlayManager* m);
        ~Guard();

    private:
        CPlayManager* m_;
    };

    void PlaySong(const std::u16string& listName, LONG key, ISongInfo* song);
    void StartCurrentTask();
    void StopCurrentTask();
    void ResetPlayingEntry();
    void PlayDefaultSong();
    void StepPrev(LONG bAuto);
    void StepNext(LONG bAuto);
    bool PlayingSongExists();
    void ErrorStep();
    void Fire(SoundTaskState state);
    void FireError(LONG code);
    LONG AudibleVolume() const { return silent_ ? 0 : volume_; }
    static void CALLBACK TimerCallback(PVOID self, BOOLEAN);

    std::recursive_mutex lock_;
    int depth_ = 0;
    std::vector<CComPtr<ISoundTask>> dropped_;

    CComPtr<IUserStateSettings> userState_;
    CComPtr<IListManager> listManager_;
    CComPtr<ISoundTaskCreater> creator_;
    CComPtr<ISongInfo> song_;
    std::u16string listName_;
    LONG songKey_ = -1;
    CComPtr<ISoundTask> task_;
    CComPtr<ISoundTask> prevTask_;
    CComObject<CSoundTaskEventsHanlder>* handler_ = nullptr;  // one reference while set
    DWORD handlerCookie_ = 0;
    ISongInfo* pendingSong_ = nullptr;  // not owned: compared with song_ only
    DWORD pendingSince_ = 0;
    LONG silent_ = 0;
    LONG volume_ = 50;
    LONG balance_ = 0;
    EQ_DATA eq_ = {{0, 4, 2, 1, 4, 6, 4, 0, 4, 12}, 0};
    BOOL eqSwitch_ = 0;
    HWND hwnd_ = nullptr;
    int consecutiveErrors_ = 0;
    int totalErrors_ = 0;
    HANDLE timer_ = nullptr;
};

}  // namespace vireola::player
