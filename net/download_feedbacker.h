// CDownloadFeedbacker: the usage report of one user download. The download task feeds it; the report
// sender asks it through IFeedbacker and sends its content once a completion or a failure made it
// ready.
#pragma once

#include <string>

#include "interfaces/net.h"
#include "platform/atl/atlcom.h"

namespace vireola::net {

class ATL_NO_VTABLE CDownloadFeedbacker : public CComObjectRootEx<CComMultiThreadModel>,
                                          public CComCoClass<CDownloadFeedbacker, &CLSID_DownloadFeedbacker>,
                                          public IDownloadFeedbacker,
                                          public IFeedbacker {
public:
    BEGIN_COM_MAP(CDownloadFeedbacker)
    COM_INTERFACE_ENTRY(IDownloadFeedbacker)
    COM_INTERFACE_ENTRY(IFeedbacker)
    END_COM_MAP()

    // A null record copies nothing.
    HRESULT InitFeedbacker(ISongInfo* songInfo) override;
    HRESULT SetSongLinkTimeInfo(ULONG dwMillisec, LONG suc) override;
    // E_FAIL once started or failed.
    HRESULT FeedbackDownloadStarted(LONG isCacheExist, LONG isResuming, LPWSTR userID) override;
    // E_FAIL unless started and not failed.
    HRESULT FeedbackDownloadComplete() override;
    // E_FAIL once failed; accepted without a start.
    HRESULT FeedbackDownloadError(LPWSTR reason) override;

    LONG IsReadyToCommitFeedbackContent() override;
    // E_FAIL while not ready, E_INVALIDARG for a null out-parameter.
    HRESULT GetFeedbackContent(LPWSTR* content) override;

private:
    void Build();

    std::u16string m_userId, m_songId, m_songFileId, m_artist, m_title, m_album, m_version, m_sourcePage;
    ULONG m_bitrate = 0;
    std::u16string m_startTime = u"00:00";
    std::u16string m_errorReason, m_content;
    bool m_cached = false, m_resuming = false, m_failed = false, m_ready = false;
    LONG m_started = 0;
    ULONG m_linkTime = 0;
    bool m_linkError = false;
};

}  // namespace vireola::net
