// CSongLinkRequest: asks the service for the current file details of one online song and writes them
// into the caller's song record.
#pragma once

#include "casual/request_frame.h"
#include "interfaces/casual.h"

namespace vireola::casual {

class ATL_NO_VTABLE CSongLinkRequest
    : public CRequestObject<CSongLinkRequest, ISongLinkRequestEvents, &CLSID_SongLinkRequest>,
      public ISongLinkRequest {
public:
    CSongLinkRequest();

    BEGIN_COM_MAP(CSongLinkRequest)
    COM_INTERFACE_ENTRY(ISongLinkRequest)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CSongLinkRequest)
    CONNECTION_POINT_ENTRY(__uuidof(ISongLinkRequestEvents))
    END_CONNECTION_POINT_MAP()

    HRESULT FinalConstruct() { return LoadUrlTemplate(u"song_info_request_url"); }

    // The record is kept until the next request; only a song of source FILE_SOURCE_HTTP whose SongID
    // is a plain identifier is asked for, anything else ends in the error event.
    HRESULT RequestSongUrl(ISongInfo* songInfo) override;

private:
    void FireReadyState(LONG state) override;
    void FireError() override;
    void ClearResults() override {}
    bool ReadAnswer(const Answer& answer) override;

    CComPtr<ISongInfo> m_song;
};

}  // namespace vireola::casual
