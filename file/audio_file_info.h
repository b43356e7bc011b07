// CAudioFileInfo (class AudioFileInfo): song records of local files, with their tags, format, size,
// duration and bit rate.
#pragma once

#include <string>

#include "interfaces/file.h"
#include "interfaces/playback.h"
#include "platform/atl/atlcom.h"

class ATL_NO_VTABLE CAudioFileInfo : public CComObjectRootEx<CComMultiThreadModel>,
                                     public CComCoClass<CAudioFileInfo, &CLSID_AudioFileInfo>,
                                     public IAudioFileInfo {
public:
    BEGIN_COM_MAP(CAudioFileInfo)
    COM_INTERFACE_ENTRY(IAudioFileInfo)
    END_COM_MAP()

    HRESULT Parse(LPCWSTR filePath) override;
    HRESULT GetFileTag(IAudioFileTag** tag) override;
    HRESULT GetSongInfo(ISongInfo** songInfo) override;

private:
    HRESULT BuildSong(const std::u16string& path, ISongInfo** song);

    CComAutoCriticalSection m_lock;
    CComPtr<ISoundCore> m_core;  // tells the length and rate of each file parsed
    CComPtr<ISongInfo> m_song;
    std::u16string m_path;
};
