// The radio's requests: the channel list and the next batch of songs of one channel.
#pragma once

#include <vector>

#include "casual/request_frame.h"
#include "interfaces/casual.h"

namespace vireola::casual {

class ATL_NO_VTABLE CChannelListRequest
    : public CRequestObject<CChannelListRequest, IChannelListRequestEvents, &CLSID_ChannelListRequest>,
      public IChannelListRequest {
public:
    CChannelListRequest();

    BEGIN_COM_MAP(CChannelListRequest)
    COM_INTERFACE_ENTRY(IChannelListRequest)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CChannelListRequest)
    CONNECTION_POINT_ENTRY(__uuidof(IChannelListRequestEvents))
    END_CONNECTION_POINT_MAP()

    HRESULT FinalConstruct() { return LoadUrlTemplate(u"radio_get_channel_list_url"); }

    HRESULT RequestChannelList() override;
    HRESULT GetResponseChannelCount(ULONG* count) override;
    HRESULT GetResponseChannel(ULONG index, IQuilChannelInfo** channelInfo) override;

private:
    void FireReadyState(LONG state) override;
    void FireError() override;
    void ClearResults() override { m_channels.clear(); }
    bool ReadAnswer(const Answer& answer) override;

    std::vector<CComPtr<IQuilChannelInfo>> m_channels;
};

class ATL_NO_VTABLE CChannelInfoRequest
    : public CRequestObject<CChannelInfoRequest, IChannelInfoRequestEvents, &CLSID_ChannelInfoRequest>,
      public IChannelInfoRequest {
public:
    CChannelInfoRequest();

    BEGIN_COM_MAP(CChannelInfoRequest)
    COM_INTERFACE_ENTRY(IChannelInfoRequest)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CChannelInfoRequest)
    CONNECTION_POINT_ENTRY(__uuidof(IChannelInfoRequestEvents))
    END_CONNECTION_POINT_MAP()

    HRESULT FinalConstruct() { return LoadUrlTemplate(u"radio_get_channel_song_url"); }

    // A null channel answers E_POINTER and starts nothing.
    HRESULT RequestChannelInfo(IQuilChannelInfo* channelInfo, ULONG size) override;
    HRESULT RefreshChannelSong(IQuilChannelInfo* channelInfo) override;
    HRESULT GetCurChannelInfo(IQuilChannelInfo** channelInfo) override;
    HRESULT GetResponseSongCount(ULONG* count) override;
    HRESULT GetChannelSongCount(ULONG* count) override;
    HRESULT GetResponseSongs(SAFEARRAY** songInfos) override;

private:
    HRESULT RequestNext(IQuilChannelInfo* channel, ULONG size, bool storedSize);
    void FireReadyState(LONG state) override;
    void FireError() override;
    void ClearResults() override;
    bool ReadAnswer(const Answer& answer) override;

    ULONG m_channelSongCount = 0;
    std::vector<CComPtr<ISongInfo>> m_songs;
    CComPtr<IQuilChannelInfo> m_channel;
};

}  // namespace vireola::casual
