// CHttpDownloader: fetches one file with HTTP GET into a local file and continues a file that an
// earlier attempt left unfinished ("Range: bytes=N-", total size from "Content-Range").
//
// A file is continued only on the same file of the server: the validator of the answer that gave
// its bytes (a strong ETag, else Last-Modified) and the file's full size are kept with the file
// (kValidatorAttribute, kTotalAttribute) and the validator is sent as "If-Range"; a file without one
// is fetched again from its first byte. A server that answers with the whole file (200) has the file
// written again from its start. A 206 that continues the file without the validator that was sent
// (a server that ignores If-Range), or for another full size, is not trusted: the download starts
// again from the first byte at once. A 206 that starts elsewhere than asked, more bytes than an
// answer announced, an exchange that ends before them, and any other status fail the download and
// leave the bytes already there for a later attempt. Offsets are 64-bit; the sizes the interface
// reports are 32-bit, so a file of 4 GiB or more is refused. Events fire while the downloader's lock
// is held (see IHttpDownloaderEvents).
//
// A download must bring at least kLeastBytesPerWindow bytes in every kRateWindowMs of NetTickCount
// (or end within it): a server that trickles, before or after its headers, fails the
// download with the reason rather than holding it for ever. The rule is looked at with every block
// and once a second by a timer of the process's timer queue.
#pragma once

#include <memory>
#include <string>

#include "common/http_event_sink.h"
#include "common/win_http_request.h"
#include "interfaces/net.h"
#include "platform/atl/atlcom.h"

namespace vireola::net {

// The extended attribute that keeps a partly downloaded file's validator. On a file system without
// extended attributes nothing is kept, and an interrupted download starts again from its first byte.
inline constexpr char kValidatorAttribute[] = "user.vireola.validator";
// The full size of the file on the server, in decimal, beside the validator when it is known.
inline constexpr char kTotalAttribute[] = "user.vireola.total";
// The validator kept with the file at `path`; "" when there is none.
std::string FileValidator(const std::u16string& path);

inline constexpr DWORD kRateWindowMs = 30000;
inline constexpr ULONGLONG kLeastBytesPerWindow = 32 << 10;

class ATL_NO_VTABLE CHttpDownloader
    : public CComObjectRootEx<CComMultiThreadModel>,
      public CComCoClass<CHttpDownloader, &CLSID_HttpDownloader>,
      public IHttpDownloader,
      public IConnectionPointContainerImpl<CHttpDownloader>,
      public IConnectionPointImpl<CHttpDownloader, &__uuidof(IHttpDownloaderEvents)>,
      public HttpEventTarget {
public:
    BEGIN_COM_MAP(CHttpDownloader)
    COM_INTERFACE_ENTRY(IHttpDownloader)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CHttpDownloader)
    CONNECTION_POINT_ENTRY(__uuidof(IHttpDownloaderEvents))
    END_CONNECTION_POINT_MAP()

    CHttpDownloader();
    void FinalRelease();

    void Init(LPWSTR url, LPWSTR savePath) override;
    void UpdateUrl(LPWSTR url) override;
    void StartDownload() override;
    void StopDownload() override;
    ULONG GetTotalFileSize() override;
    ULONG GetDownloadedSize() override;
    LONG IsResumingDownload() override;

    bool TryPin() override { return TryAddRef(m_dwRef); }
    void Unpin() override { GetUnknown()->Release(); }
    void OnHttpStart(UINT32 id, LONG status) override;
    void OnHttpData(UINT32 id, SAFEARRAY* data) override;
    void OnHttpFinished(UINT32 id) override;
    void OnHttpError(UINT32 id, LONG number, BSTR description) override;

private:
    // Under the lock: sends a new request from the downloaded size on; the failure's text when it
    // cannot be sent.
    std::u16string SendRequest();
    // Under the lock: takes the running exchange and ends it as far as events go.
    std::shared_ptr<CWinHttpRequest> Detach();
    static void Drop(std::shared_ptr<CWinHttpRequest> http);
    std::u16string Header(LPCWSTR name);
    // Under the lock: what the answer's headers say; the failure's text when the answer cannot be
    // taken. `*again` is set when the answer does not continue the bytes here: they are dropped and
    // the file is to be fetched from its first byte.
    std::u16string ReadAnswer(LONG status, bool* again);
    // Under the lock: why the running exchange is too slow at `now`; "" while it keeps the rate.
    std::u16string TooSlow(DWORD now);
    void CheckRate();
    static void CALLBACK RateTimer(PVOID downloader, BOOLEAN);
    // Under the lock: writes one block at the running offset, after truncating the file and storing
    // the validator when an answer asked for it; a failure's text when it failed.
    bool WriteBlock(const BYTE* data, ULONG count, std::u16string* error);
    void Fail(LONG number, const std::u16string& text);
    void FireComplete(LONG status);
    void FireProgress();

    std::shared_ptr<HttpEventLink> m_link;
    std::shared_ptr<CWinHttpRequest> m_http;
    UINT32 m_requestId = 0;
    std::u16string m_url;
    std::u16string m_savePath;
    ULONGLONG m_total = 0;
    ULONGLONG m_downloaded = 0;
    ULONGLONG m_end = 0;      // the offset after the last byte the running answer announced; 0 unknown
    std::string m_validator;  // of the bytes in the file; "" when they cannot be continued
    bool m_resuming = false;
    bool m_connectReported = false;
    bool m_statusOk = false;
    bool m_restart = false;         // the file is written again from its start
    bool m_storeValidator = false;  // the file's validator is to be stored with the next write
    std::u16string m_refusal;       // why the running answer is not taken ("" when it is)
    DWORD m_windowStart = 0;        // when the running rate window began (NetTickCount)
    ULONGLONG m_windowBytes = 0;    // the bytes written in it
    HANDLE m_rateTimer = nullptr;   // from the first request on
};

}  // namespace vireola::net
