#include "net/http_downloader.h"

#include <strings.h>

#include "common/hresult_message.h"
#include "net/net_text.h"
#include "platform/base/format.h"
#include "platform/base/last_error.h"
#include "platform/base/utf.h"
#include "platform/kernel/file.h"
#include "platform/kernel/handle.h"

namespace vireola::net {

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t';
}

// The decimal number at `at` (after white space); false without digits or above 32 bits.
bool ReadNumber(const std::string& text, size_t* at, unsigned long long* value) {
    while (*at < text.size() && IsSpace(text[*at]))
        ++*at;
    const size_t first = *at;
    *value = 0;
    while (*at < text.size() && text[*at] >= '0' && text[*at] <= '9') {
        *value = *value * 10 + unsigned(text[*at] - '0');
        if (*value > 0xFFFFFFFFull)
            return false;
        ++*at;
    }
    return *at > first;
}

// "bytes N-M/T": the first byte N.
bool RangeStart(const std::u16string& contentRange, ULONG* start) {
    const std::string text = Utf16ToUtf8(contentRange);
    size_t at = 0;
    while (at < text.size() && IsSpace(text[at]))
        ++at;
    if (text.size() < at + 5 || strncasecmp(text.c_str() + at, "bytes", 5) != 0)
        return false;
    at += 5;
    unsigned long long value = 0;
    if (!ReadNumber(text, &at, &value))
        return false;
    while (at < text.size() && IsSpace(text[at]))
        ++at;
    if (at >= text.size() || text[at] != '-')
        return false;
    *start = static_cast<ULONG>(value);
    return true;
}

// The full size after the last "/" of a Content-Range; 0 when there is none to take.
ULONG RangeTotal(const std::u16string& contentRange) {
    const std::string text = Utf16ToUtf8(contentRange);
    size_t at = text.rfind('/');
    unsigned long long value = 0;
    if (at == std::string::npos || !ReadNumber(text, &++at, &value))
        return 0;
    while (at < text.size() && (IsSpace(text[at]) || text[at] == '\r' || text[at] == '\n'))
        ++at;
    return at == text.size() && value != 0xFFFFFFFFull ? static_cast<ULONG>(value) : 0;
}

}  // namespace

CHttpDownloader::CHttpDownloader() : m_link(HttpEventLink::Create(this)) {}

void CHttpDownloader::FinalRelease() {
    m_link->Detach();
    std::shared_ptr<CWinHttpRequest> http;
    {
        ObjectLock lock(this);
        http = Detach();
    }
    Drop(std::move(http));
}

void CHttpDownloader::Init(LPWSTR url, LPWSTR savePath) {
    ObjectLock lock(this);
    m_url = TextArg(url);
    m_savePath = TextArg(savePath);
    m_resuming = false;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(m_savePath.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    FindClose(search);
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return;
    if (found.nFileSizeHigh != 0) {
        // Sizes are 32-bit: a file of 4 GiB or more is started again.
        DeleteFileW(m_savePath.c_str());
        m_downloaded = 0;
    } else if (found.nFileSizeLow != 0) {
        m_resuming = true;
        m_downloaded = found.nFileSizeLow;
    }
}

void CHttpDownloader::UpdateUrl(LPWSTR url) {
    ObjectLock lock(this);
    m_url = TextArg(url);
}

void CHttpDownloader::StartDownload() {
    std::shared_ptr<CWinHttpRequest> failed;
    {
        ObjectLock lock(this);
        if (m_http)
            return;
        std::u16string error;
        try {
            const UINT32 id = NewHttpExchangeId();
            CComPtr<IUnknown> sink = m_link->NewSink(id);
            if (!sink)
                throw std::bad_alloc();
            m_http = CWinHttpRequest::Create();
            m_requestId = id;
            m_statusOk = m_restart = m_misplaced = false;
            DWORD cookie = 0;
            m_http->AdviseEvent(sink, cookie);
            m_http->Open(u"GET", m_url.c_str(), true);
            // The file gets every block; the body need not be kept, whatever its size.
            m_http->SetKeepResponseBody(false);
            m_http->SetRequestHeader(u"Range", FormatW(u"bytes=%u-", m_downloaded).c_str());
            m_http->Send(nullptr);
        } catch (const std::exception& e) {
            error = ExceptionText(e);
        } catch (const CAtlException& e) {
            error = GetHResultMessage(e.m_hr);
        }
        if (!error.empty()) {
            failed = Detach();
            Fail(E_INVALIDARG, error);
        }
    }
    Drop(std::move(failed));
}

void CHttpDownloader::StopDownload() {
    std::shared_ptr<CWinHttpRequest> http;
    {
        ObjectLock lock(this);
        http = Detach();
    }
    Drop(std::move(http));
}

ULONG CHttpDownloader::GetTotalFileSize() {
    ObjectLock lock(this);
    return m_total;
}

ULONG CHttpDownloader::GetDownloadedSize() {
    ObjectLock lock(this);
    return m_downloaded;
}

LONG CHttpDownloader::IsResumingDownload() {
    ObjectLock lock(this);
    return m_resuming ? 1 : 0;
}

std::shared_ptr<CWinHttpRequest> CHttpDownloader::Detach() {
    m_requestId = 0;  // events of the exchange are ignored from now on
    return std::move(m_http);
}

void CHttpDownloader::Drop(std::shared_ptr<CWinHttpRequest> http) {
    if (!http)
        return;
    http->UnadviseAll();
    if (!http->WaitForResponse(0)) {
        try {
            http->Abort();
        } catch (const std::exception&) {
            // Dropping the object aborts it all the same.
        }
    }
}

void CHttpDownloader::OnHttpStart(UINT32 id, LONG status) {
    ObjectLock lock(this);
    if (id != m_requestId)
        return;
    m_statusOk = status < 400;
    if (status == 200 && m_downloaded > 0) {
        m_restart = true;
    } else if (status == 206) {
        ULONG start = 0;
        try {
            m_misplaced =
                !RangeStart(m_http->GetResponseHeader(u"Content-Range"), &start) || start != m_downloaded;
        } catch (const std::exception&) {
            m_misplaced = true;
        }
    }
}

void CHttpDownloader::ReadTotal() {
    std::u16string range;
    try {
        range = m_http->GetResponseHeader(u"Content-Range");
    } catch (const std::exception&) {
        return;
    }
    if (ULONG total = RangeTotal(range))
        m_total = total;
}

bool CHttpDownloader::WriteBlock(const BYTE* data, ULONG count, std::u16string* error) {
    HANDLE file = CreateFileW(m_savePath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    bool ok = file != INVALID_HANDLE_VALUE;
    if (ok && m_restart) {
        // The whole file came for a ranged request: what was there is replaced.
        m_restart = false;
        m_downloaded = 0;
        ok = SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0 && SetEndOfFile(file);
    }
    ok = ok && SetFilePointer(file, static_cast<LONG>(m_downloaded), nullptr, FILE_BEGIN) !=
                   INVALID_SET_FILE_POINTER;
    ok = ok && WriteFile(file, data, count, &written, nullptr) && written == count;
    const DWORD lastError = GetLastError();
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    if (!ok) {
        *error = Win32Text(lastError ? lastError : ERROR_WRITE_FAULT);
        return false;
    }
    m_downloaded += count;
    return true;
}

void CHttpDownloader::OnHttpData(UINT32 id, SAFEARRAY* data) {
    std::shared_ptr<CWinHttpRequest> failed;
    {
        ObjectLock lock(this);
        if (id != m_requestId)
            return;
        if (m_misplaced) {
            failed = Detach();
            Fail(ERROR_INVALID_DATA, u"the server sent another part of the file than the one asked for");
        } else {
            if (m_total == 0)
                ReadTotal();
            if (!m_connectReported) {
                m_connectReported = true;
                FireEach<IHttpDownloaderEvents>(
                    [](IHttpDownloaderEvents* sink) { sink->OnDownloadConnect(); });
            }
            LONG lower = 0, upper = -1;
            void* bytes = nullptr;
            if (id == m_requestId && m_statusOk && data && SUCCEEDED(SafeArrayGetLBound(data, 1, &lower)) &&
                SUCCEEDED(SafeArrayGetUBound(data, 1, &upper)) && upper >= lower &&
                SUCCEEDED(SafeArrayAccessData(data, &bytes))) {
                std::u16string error;
                const bool written =
                    WriteBlock(static_cast<const BYTE*>(bytes), ULONG(upper - lower + 1), &error);
                SafeArrayUnaccessData(data);
                if (written) {
                    FireProgress();
                } else {
                    failed = Detach();
                    Fail(30, error);
                }
            }
        }
    }
    Drop(std::move(failed));
}

void CHttpDownloader::OnHttpFinished(UINT32 id) {
    std::shared_ptr<CWinHttpRequest> http;
    {
        ObjectLock lock(this);
        if (id != m_requestId)
            return;
        LONG status = 404;
        try {
            status = m_http->GetStatus();
        } catch (const std::exception&) {
        }
        http = Detach();
        if (m_misplaced) {
            Fail(ERROR_INVALID_DATA, u"the server sent another part of the file than the one asked for");
        } else if (status < 400 && m_total != 0 && m_downloaded < m_total) {
            // An answer that ends early is no complete file.
            Fail(ERROR_HANDLE_EOF, FormatW(u"the download ended at %u of %u bytes", m_downloaded, m_total));
        } else {
            FireComplete(status);
        }
    }
    Drop(std::move(http));
}

void CHttpDownloader::OnHttpError(UINT32 id, LONG number, BSTR description) {
    std::shared_ptr<CWinHttpRequest> http;
    {
        ObjectLock lock(this);
        if (id != m_requestId)
            return;
        http = Detach();
        Fail(number, description ? std::u16string(description) : std::u16string());
    }
    Drop(std::move(http));
}

void CHttpDownloader::Fail(LONG number, const std::u16string& text) {
    FireEach<IHttpDownloaderEvents>([&](IHttpDownloaderEvents* sink) {
        sink->OnDownloadFailed(number, const_cast<LPWSTR>(text.c_str()));
    });
}

void CHttpDownloader::FireComplete(LONG status) {
    FireEach<IHttpDownloaderEvents>(
        [status](IHttpDownloaderEvents* sink) { sink->OnDownloadComplete(status); });
}

void CHttpDownloader::FireProgress() {
    const ULONG current = m_downloaded, total = m_total;
    FireEach<IHttpDownloaderEvents>(
        [current, total](IHttpDownloaderEvents* sink) { sink->OnProgressChanged(current, total); });
}

OBJECT_ENTRY_AUTO(CLSID_HttpDownloader, CHttpDownloader)

}  // namespace vireola::net
