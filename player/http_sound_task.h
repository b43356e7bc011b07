// CHttpSoundTask: plays an online song while the song cache downloads it. A worker thread waits for
// the first buffer, opens a sound core on the cache stream, and pauses playback for caching whenever
// the download falls behind.
#pragma once

#include <atomic>
#include <string>

#include "common/thread.h"
#include "interfaces/cache.h"
#include "interfaces/playback.h"
#include "interfaces/player.h"
#include "platform/atl/atlcom.h"
#include "player/song_cache.h"
#include "player/sound_task_base.h"

namespace vireola::player {

class ATL_NO_VTABLE CHttpSoundTask : public CComObjectRootEx<CComMultiThreadModel>,
                                     public CComCoClass<CHttpSoundTask, &CLSID_HttpSoundTask>,
                                     public CSoundTaskBase<CHttpSoundTask>,
                                     public ISongLinkTimer,
                                     public IConnectionPointContainerImpl<CHttpSoundTask>,
                                     public IConnectionPointImpl<CHttpSoundTask, &__uuidof(ISoundTaskEvents)>,
                                     private CThread {
public:
    BEGIN_COM_MAP(CHttpSoundTask)
    COM_INTERFACE_ENTRY(ISoundTask)
    COM_INTERFACE_ENTRY(ISongLinkTimer)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CHttpSoundTask)
    CONNECTION_POINT_ENTRY(__uuidof(ISoundTaskEvents))
    END_CONNECTION_POINT_MAP()

    static constexpr DWORD kFirstBuffer = 81920;
    static constexpr DWORD kMaxPreBuffer = 655360;
    static constexpr DWORD kFirstPoll = 200;
    static constexpr int kFirstPolls = 50;  // 10 s for the first buffer once the download began

    // Stop() is the task's, not its thread's.
    using CSoundTaskBase<CHttpSoundTask>::Stop;

    void FinalRelease();
    // The first buffer is checked kFirstPolls times this far apart before the song fails; tests
    // shorten it. Set before StartTask.
    void SetFirstBufferPoll(DWORD millisec) { firstPoll_ = millisec; }

    HRESULT InitTask(HWND hwnd, ISongInfo* songinfo) override;
    // E_FAIL when the worker thread cannot be started.
    HRESULT StartTask() override;
    LONG CanStartTaskWithCurSongInfo() override { return 0; }
    HRESULT SetPosition(DWORD dwMillisec) override;
    HRESULT GetBufferPos(DWORD* pdwProcess) override;
    SoundTaskState GetState() override;

    HRESULT SetMiSecondsCount(DWORD dwMillisec, LONG suc) override;
    HRESULT GetMiSecondsCount(DWORD*) override { return E_NOTIMPL; }

private:
    DWORD Run() override;
    bool FillFirstBuffer();  // false when stopped meanwhile
    void BeginDownload();
    DWORD FirstBufferNeed(ICacheTask* task);
    void OpenStep(bool bufferReady);
    void CommandStep(CSoundControls::Command command);
    bool BufferWatch();  // false once the download is finished
    bool BufferTest(DWORD millisec, bool playing);
    void ResumeIfLost();
    void CopySongValues();
    void Fail(SongFileStatusEnum status, LONG code, const char16_t* reason);
    void FireError(LONG code);
    CComPtr<ICacheTask> CacheTask();

    CComPtr<ISongInfo> song_;
    SongCacheKey key_;
    HWND hwnd_ = nullptr;
    volatile LONG state_ = SOUNDTASK_INITED;  // a SoundTaskState: playing, paused, stopped or caching
    volatile LONG preBuffer_ = kFirstBuffer;
    std::atomic<DWORD> duration_{0};
    std::atomic<DWORD> totalSize_{0};
    CSoundControls::Command lastCommand_ = CSoundControls::kNone;  // worker only
    DWORD firstNeed_ = 0;  // worker only; 0 until the file's head is known
    DWORD firstPoll_ = kFirstPoll;
    CComPtr<IStream> stream_;  // worker only
    CComPtr<ICacheTask> cacheTask_;
    CComPtr<IPlayFeedbacker> report_;
};

}  // namespace vireola::player
