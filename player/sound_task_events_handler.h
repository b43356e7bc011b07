// The sink advised on each sound task: passes the task's events to the play manager until the
// manager detaches it. It keeps the manager alive while attached and never creates one.
#pragma once

#include <mutex>

#include "interfaces/player.h"
#include "platform/atl/atlcom.h"

namespace vireola::player {

class CPlayManager;

class ATL_NO_VTABLE CSoundTaskEventsHanlder : public CComObjectRootEx<CComMultiThreadModel>,
                                              public ISoundTaskEvents {
public:
    BEGIN_COM_MAP(CSoundTaskEventsHanlder)
    COM_INTERFACE_ENTRY(ISoundTaskEvents)
    END_COM_MAP()

    void Attach(CPlayManager* manager, IUnknown* keepAlive);
    // After this no event reaches the manager.
    void Detach();

    HRESULT OnSoundTaskStateChange(SoundTaskState state) override;
    HRESULT OnError(LONG errorCode) override;

private:
    CPlayManager* Target(CComPtr<IUnknown>& keepAlive);

    std::mutex mutex_;
    CPlayManager* manager_ = nullptr;
    CComPtr<IUnknown> keepAlive_;
};

}  // namespace vireola::player
