// CSoundTaskCreater: makes the sound task that plays a song, and has an expired online link fetched
// again before the task can be initialised.
#pragma once

#include "interfaces/casual.h"
#include "interfaces/player.h"
#include "platform/atl/atlcom.h"
#include "player/play_feedbacker.h"

namespace vireola::player {

class ATL_NO_VTABLE CSoundTaskCreater : public CComObjectRootEx<CComMultiThreadModel>,
                                        public CComCoClass<CSoundTaskCreater, &CLSID_SoundTaskCreater>,
                                        public ISoundTaskCreater,
                                        public ISongLinkRequestEvents {
public:
    BEGIN_COM_MAP(CSoundTaskCreater)
    COM_INTERFACE_ENTRY(ISoundTaskCreater)
    COM_INTERFACE_ENTRY(ISongLinkRequestEvents)
    END_COM_MAP()

    // A completed cache file must be larger than this to count as the song.
    static constexpr ULONG kSmallestCachedSong = 81920;
    // A link must stay valid longer than this many seconds to be used.
    static constexpr ULONG kLinkMargin = 120;

    CSoundTaskCreater() : linkTime_(PlayerTickCount) {}

    HRESULT CreateSoundTask(HWND hwnd, ISongInfo* songinfo, ISoundTask** songTask) override;
    // Without a song-link request class (none served), local songs still play; an expired online
    // link then cannot be renewed and its song fails.
    HRESULT Init(ICreaterListener* listener) override;
    HRESULT Uninit() override;

    HRESULT OnRequestSongUrlChange(LONG state) override;
    HRESULT OnRequestSongUrlError() override;

private:
    void ReportLink(LONG success);

    CComPtr<ICreaterListener> listener_;
    CComPtr<ISongLinkRequest> request_;
    DWORD cookie_ = 0;
    bool inited_ = false;
    CElapsedTimer linkTime_;
};

}  // namespace vireola::player
