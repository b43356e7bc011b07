// CSoundTaskCreater: makes the sound task that plays a song.
#pragma once

#include "interfaces/player.h"
#include "platform/atl/atlcom.h"

namespace vireola::player {

class ATL_NO_VTABLE CSoundTaskCreater : public CComObjectRootEx<CComMultiThreadModel>,
                                        public CComCoClass<CSoundTaskCreater, &CLSID_SoundTaskCreater>,
                                        public ISoundTaskCreater {
public:
    BEGIN_COM_MAP(CSoundTaskCreater)
    COM_INTERFACE_ENTRY(ISoundTaskCreater)
    END_COM_MAP()

    // Songs that are not online songs, and online songs whose local file exists, get a local task.
    // Online songs that must be streamed answer E_NOTIMPL: the streamed task is not built yet.
    HRESULT CreateSoundTask(HWND hwnd, ISongInfo* songinfo, ISoundTask** songTask) override;
    HRESULT Init(ICreaterListener* listener) override;
    HRESULT Uninit() override;

private:
    CComPtr<ICreaterListener> listener_;
    bool inited_ = false;
};

}  // namespace vireola::player
