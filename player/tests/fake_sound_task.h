// Scripted stand-ins for the sound-task creator and its tasks: every call is written to a shared
// log ("<song title>:<call>"), tasks report the state the test sets, and fire what the test says.
#pragma once

#include <atomic>
#include <deque>
#include <string>
#include <vector>

#include "interfaces/player.h"
#include "platform/atl/atlcom.h"
#include "platform/com/object.h"

namespace vireola::player::testing {

// One log serves the creator and its tasks, so a test can check the order of calls across several
// songs.
struct CallLog {
    std::vector<std::string> calls;
};

// Records the player's commands and keeps the state apart from the events: setting state notifies
// nobody, and FireState does not change what GetState returns. A test that needs both has to do
// both.
class ATL_NO_VTABLE FakeSoundTask : public CComObjectRootEx<CComMultiThreadModel>,
                                    public ISoundTask,
                                    public ISongLinkTimer,
                                    public IConnectionPointContainerImpl<FakeSoundTask>,
                                    public IConnectionPointImpl<FakeSoundTask, &__uuidof(ISoundTaskEvents)> {
public:
    BEGIN_COM_MAP(FakeSoundTask)
    COM_INTERFACE_ENTRY(ISoundTask)
    COM_INTERFACE_ENTRY(ISongLinkTimer)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(FakeSoundTask)
    CONNECTION_POINT_ENTRY(__uuidof(ISoundTaskEvents))
    END_CONNECTION_POINT_MAP()

    HRESULT InitTask(HWND, ISongInfo*) override { return Note("InitTask"); }
    HRESULT StartTask() override { return Note("StartTask"); }
    // This query and the getters below leave no entry, so however often the player polls them, the
    // log holds commands only.
    LONG CanStartTaskWithCurSongInfo() override { return 1; }
    // Only the state changes here; a test that wants the sinks to hear of it calls FireState
    // itself.
    HRESULT Play() override {
        state = SOUNDTASK_PLAYING;
        return Note("Play");
    }
    HRESULT Pause() override { return Note("Pause"); }
    HRESULT Stop() override {
        // The sinks hear of the stop first: GetState called from within the event still gives the
        // earlier state, and "Stop" is logged after whatever the sinks log.
        FireState(SOUNDTASK_STOPPED);
        state = SOUNDTASK_STOPPED;
        return Note("Stop");
    }
    HRESULT SetVolume(LONG v) override { return Note("SetVolume(" + std::to_string(v) + ")"); }
    HRESULT SetBalance(LONG b) override { return Note("SetBalance(" + std::to_string(b) + ")"); }
    HRESULT SetPosition(DWORD) override { return Note("SetPosition"); }
    HRESULT SetEQ(BOOL on, const EQ_DATA*) override { return Note("SetEQ(" + std::to_string(on) + ")"); }
    HRESULT GetPosition(DWORD* p) override { return *p = 0, S_OK; }
    HRESULT GetDuration(DWORD* p) override { return *p = 0, S_OK; }
    HRESULT GetBufferPos(DWORD* p) override { return *p = 100, S_OK; }
    SoundTaskState GetState() override { return state; }
    HRESULT SetMiSecondsCount(DWORD, LONG suc) override {
        return Note("SetMiSecondsCount(" + std::to_string(suc) + ")");
    }
    HRESULT GetMiSecondsCount(DWORD*) override { return E_NOTIMPL; }

    void FireState(SoundTaskState s) {
        FireEach<ISoundTaskEvents>([s](ISoundTaskEvents* sink) { sink->OnSoundTaskStateChange(s); });
    }
    void FireError(LONG code) {
        FireEach<ISoundTaskEvents>([code](ISoundTaskEvents* sink) { sink->OnError(code); });
    }

    // Set by CreateSoundTask before the task is handed out. Note uses it unchecked, and it points
    // into the creator, which must outlive further calls to the task.
    CallLog* log = nullptr;
    std::string title;
    // Atomic, so a test may set the state while another thread reads it.
    std::atomic<SoundTaskState> state{SOUNDTASK_INITED};

private:
    HRESULT Note(const std::string& call) {
        log->calls.push_back(title + ":" + call);
        return S_OK;
    }
};

class FakeCreater final : public vireola::com::ScopedObject<ISoundTaskCreater> {
public:
    HRESULT CreateSoundTask(HWND, ISongInfo* song, ISoundTask** out);
    HRESULT Init(ICreaterListener* l) override {
        listener = l;
        ++inits;
        return S_OK;
    }
    HRESULT Uninit() override {
        listener.Release();
        return S_OK;
    }

    CallLog log;
    std::deque<HRESULT> results;  // consumed one per creation; S_OK when empty
    // Holds a reference to each created task, so a test can still inspect one after the player has
    // let go of it.
    std::vector<CComPtr<ISoundTask>> tasks;
    CComPtr<ICreaterListener> listener;
    int inits = 0;

    // The cast relies on CreateSoundTask being what fills the list; an index past the end throws
    // from at().
    FakeSoundTask* Task(size_t i) { return static_cast<FakeSoundTask*>(tasks.at(i).p); }
    // With no task yet, the index wraps to the largest size_t and at() throws.
    FakeSoundTask* Last() { return Task(tasks.size() - 1); }
};

}  // namespace vireola::player::testing
