// CLocalSoundTask: plays one song from a file on disk through a sound core, driven by commands that
// a worker thread carries out.
#pragma once

#include <string>

#include "common/thread.h"
#include "interfaces/playback.h"
#include "interfaces/player.h"
#include "platform/atl/atlcom.h"
#include "player/sound_task_base.h"

namespace vireola::player {

class ATL_NO_VTABLE CLocalSoundTask
    : public CComObjectRootEx<CComMultiThreadModel>,
      public CComCoClass<CLocalSoundTask, &CLSID_LocalSoundTask>,
      public CSoundTaskBase<CLocalSoundTask>,
      public IConnectionPointContainerImpl<CLocalSoundTask>,
      public IConnectionPointImpl<CLocalSoundTask, &__uuidof(ISoundTaskEvents)>,
      private CThread {
public:
    BEGIN_COM_MAP(CLocalSoundTask)
    COM_INTERFACE_ENTRY(ISoundTask)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CLocalSoundTask)
    CONNECTION_POINT_ENTRY(__uuidof(ISoundTaskEvents))
    END_CONNECTION_POINT_MAP()

    // Stop() is the task's, not its thread's.
    using CSoundTaskBase<CLocalSoundTask>::Stop;

    void FinalRelease();

    // E_FAIL also when the worker thread cannot be started.
    HRESULT InitTask(HWND hwnd, ISongInfo* songinfo) override;
    HRESULT StartTask() override;
    LONG CanStartTaskWithCurSongInfo() override { return 1; }
    HRESULT SetPosition(DWORD dwMillisec) override;
    HRESULT GetBufferPos(DWORD* pdwProcess) override;
    SoundTaskState GetState() override;

private:
    DWORD Run() override;
    void StartStep();
    void CommandStep(CSoundControls::Command command);
    void Fail(SongFileStatusEnum status, const char16_t* reason);

    CComPtr<ISongInfo> song_;
    std::u16string path_, format_;
    HWND hwnd_ = nullptr;
    bool opened_ = false;  // worker only
    CComPtr<IPlayFeedbacker> report_;
};

}  // namespace vireola::player
