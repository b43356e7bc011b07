#include "net/http_downloader.h"

#include <strings.h>
#include <sys/xattr.h>

#include <utility>

#include "common/hresult_message.h"
#include "net/net_text.h"
#include "platform/base/last_error.h"
#include "platform/base/utf.h"
#include "platform/kernel/file.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/timer_queue.h"
#include "platform/winhttp/winhttp.h"

namespace vireola::net {

namespace {

// Sizes the interface can report: below 4 GiB.
constexpr ULONGLONG kLargestFile = 0xFFFFFFFEull;
constexpr size_t kLongestValidator = 256;
// How often the timer looks at the rate of a running download.
constexpr DWORD kRateCheckMs = 1000;

bool IsSpace(char c) {
    return c == ' ' || c == '\t';
}

void SkipSpace(const std::string& text, size_t* at) {
    while (*at < text.size() && IsSpace(text[*at]))
        ++*at;
}

// The decimal number at `at` (after white space); false without digits or above 62 bits.
bool ReadNumber(const std::string& text, size_t* at, unsigned long long* value) {
    SkipSpace(text, at);
    const size_t first = *at;
    *value = 0;
    while (*at < text.size() && text[*at] >= '0' && text[*at] <= '9') {
        *value = *value * 10 + unsigned(text[*at] - '0');
        if (*value > (1ull << 62))
            return false;
        ++*at;
    }
    return *at > first;
}

struct ContentRange {
    unsigned long long first = 0, last = 0;
    unsigned long long total = 0;  // 0 when the answer says "*"
};

// "bytes N-M/T" or "bytes N-M/*" with N <= M (and M < T).
bool ReadContentRange(const std::u16string& header, ContentRange* range) {
    const std::string text = Utf16ToUtf8(header);
    size_t at = 0;
    SkipSpace(text, &at);
    if (text.size() < at + 5 || strncasecmp(text.c_str() + at, "bytes", 5) != 0)
        return false;
    at += 5;
    if (!ReadNumber(text, &at, &range->first))
        return false;
    SkipSpace(text, &at);
    if (at >= text.size() || text[at++] != '-' || !ReadNumber(text, &at, &range->last))
        return false;
    SkipSpace(text, &at);
    if (at >= text.size() || text[at++] != '/')
        return false;
    SkipSpace(text, &at);
    if (at < text.size() && text[at] == '*') {
        ++at;
        range->total = 0;
    } else if (!ReadNumber(text, &at, &range->total) || range->last >= range->total) {
        return false;
    }
    SkipSpace(text, &at);
    return at == text.size() && range->first <= range->last;
}

// A validator is sent back as it came, so it must be one printable line of sane length.
bool IsUsableValidator(const std::string& text) {
    if (text.empty() || text.size() > kLongestValidator)
        return false;
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return false;
    return true;
}

std::string Trimmed(const std::u16string& value) {
    const std::string text = Utf16ToUtf8(value);
    const size_t first = text.find_first_not_of(" \t"), last = text.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

int DescriptorOf(HANDLE file) {
    std::shared_ptr<kernel::SharedFile> shared = kernel::FileFromHandle(file);
    return shared ? shared->fd() : -1;
}

// The full size kept with the file at `path`; 0 when none is kept.
ULONGLONG FileTotal(const std::u16string& path) {
    char value[24];
    const ssize_t size = getxattr(kernel::SystemPath(path).c_str(), kTotalAttribute, value, sizeof value - 1);
    if (size <= 0)
        return 0;
    const std::string text(value, size_t(size));
    size_t at = 0;
    unsigned long long total = 0;
    return ReadNumber(text, &at, &total) && at == text.size() ? total : 0;
}

}  // namespace

std::string FileValidator(const std::u16string& path) {
    char value[kLongestValidator + 1];
    const ssize_t size = getxattr(kernel::SystemPath(path).c_str(), kValidatorAttribute, value, sizeof value);
    if (size <= 0 || size_t(size) > kLongestValidator)
        return {};
    std::string text(value, size_t(size));
    return IsUsableValidator(text) ? text : std::string();
}

CHttpDownloader::CHttpDownloader() : m_link(HttpEventLink::Create(this)) {}

void CHttpDownloader::FinalRelease() {
    // Waits for a tick under way, unless this is that tick (then the timer goes when it returns).
    if (HANDLE timer = std::exchange(m_rateTimer, nullptr))
        DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE);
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
        m_validator = FileValidator(m_savePath);
        if (m_validator.empty()) {
            // Nothing tells whether the server still has the file these bytes came from.
            m_downloaded = 0;
            m_restart = true;
        } else {
            m_resuming = true;
            m_downloaded = found.nFileSizeLow;
            m_total = FileTotal(m_savePath);
        }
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
        const std::u16string error = SendRequest();
        if (!error.empty()) {
            failed = Detach();
            Fail(E_INVALIDARG, error);
        }
    }
    Drop(std::move(failed));
}

std::u16string CHttpDownloader::SendRequest() {
    try {
        const UINT32 id = NewHttpExchangeId();
        CComPtr<IUnknown> sink = m_link->NewSink(id);
        if (!sink)
            throw std::bad_alloc();
        m_http = CWinHttpRequest::Create();
        m_requestId = id;
        m_statusOk = false;
        m_end = 0;
        m_refusal.clear();
        m_windowStart = NetTickCount();
        m_windowBytes = 0;
        if (!m_rateTimer && !CreateTimerQueueTimer(&m_rateTimer, nullptr, &CHttpDownloader::RateTimer, this,
                                                   kRateCheckMs, kRateCheckMs, WT_EXECUTEDEFAULT))
            m_rateTimer = nullptr;  // the blocks still keep the rule
        if (m_downloaded > 0 && m_validator.empty()) {
            m_downloaded = 0;
            m_restart = true;
        }
        DWORD cookie = 0;
        m_http->AdviseEvent(sink, cookie);
        m_http->Open(u"GET", m_url.c_str(), true);
        // The file gets every block; the body need not be kept, whatever its size.
        m_http->SetKeepResponseBody(false);
        m_http->SetRequestHeader(u"Range",
                                 Utf8ToUtf16("bytes=" + std::to_string(m_downloaded) + "-").c_str());
        if (m_downloaded > 0)
            m_http->SetRequestHeader(u"If-Range", Utf8ToUtf16(m_validator).c_str());
        m_http->Send(nullptr);
    } catch (const std::exception& e) {
        return ExceptionText(e);
    } catch (const CAtlException& e) {
        return GetHResultMessage(e.m_hr);
    }
    return {};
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
    return static_cast<ULONG>(m_total);
}

ULONG CHttpDownloader::GetDownloadedSize() {
    ObjectLock lock(this);
    return static_cast<ULONG>(m_downloaded);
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

std::u16string CHttpDownloader::Header(LPCWSTR name) {
    try {
        return m_http->GetResponseHeader(name);
    } catch (const std::exception&) {
        return {};
    }
}

void CHttpDownloader::OnHttpStart(UINT32 id, LONG status) {
    std::shared_ptr<CWinHttpRequest> dropped, failed;
    {
        ObjectLock lock(this);
        if (id != m_requestId)
            return;
        bool again = false;
        m_refusal = ReadAnswer(status, &again);
        m_statusOk = m_refusal.empty();
        if (again) {
            // Nothing here belongs to the file this server has now: it is fetched from its first byte.
            m_downloaded = 0;
            m_restart = true;
            m_validator.clear();
            m_total = 0;
            const std::string path = kernel::SystemPath(m_savePath);
            removexattr(path.c_str(), kValidatorAttribute);
            removexattr(path.c_str(), kTotalAttribute);
            dropped = Detach();
            if (const std::u16string error = SendRequest(); !error.empty()) {
                failed = Detach();
                Fail(E_INVALIDARG, error);
            }
        }
    }
    Drop(std::move(dropped));
    Drop(std::move(failed));
}

std::u16string CHttpDownloader::ReadAnswer(LONG status, bool* again) {
    std::string validator = Trimmed(Header(u"ETag"));
    if (validator.starts_with("W/") || !IsUsableValidator(validator)) {
        // A weak tag cannot stand for the bytes; the date can.
        validator = Trimmed(Header(u"Last-Modified"));
        if (!IsUsableValidator(validator))
            validator.clear();
    }
    const std::u16string rangeHeader = Header(u"Content-Range");
    ContentRange range;
    const bool hasRange = ReadContentRange(rangeHeader, &range);
    if (status == 206) {
        if (!hasRange || range.first != m_downloaded)
            return u"the server sent another part of the file than the one asked for";
        if (m_downloaded > 0 &&
            (validator != m_validator || (range.total && m_total && range.total != m_total))) {
            // Not known to be the file these bytes came from: a server that ignores If-Range answers
            // so for a changed file too.
            *again = true;
            return {};
        }
        m_end = range.last + 1;
        if (m_downloaded == 0) {
            // The first bytes of the file: they are this answer's.
            m_validator = validator;
            m_storeValidator = true;
        }
    } else if (status != 200) {
        // The text the song cache has always given a server's error.
        return Utf8ToUtf16("Http server " + std::to_string(status));
    } else {
        // The whole file, from its first byte: whatever was here is replaced.
        m_downloaded = 0;
        m_restart = true;
        m_total = 0;
        m_validator = validator;
        m_storeValidator = true;
        unsigned long long length = 0;
        size_t at = 0;
        const std::string text = Trimmed(Header(u"Content-Length"));
        if (ReadNumber(text, &at, &length) && at == text.size())
            m_end = m_total = length;
    }
    if (hasRange && range.total != 0)
        m_total = range.total;
    if (m_total > kLargestFile || m_end > kLargestFile)
        return u"the file is larger than 4 GiB";
    return {};
}

bool CHttpDownloader::WriteBlock(const BYTE* data, ULONG count, std::u16string* error) {
    HANDLE file = CreateFileW(m_savePath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    bool ok = file != INVALID_HANDLE_VALUE;
    LARGE_INTEGER offset{};
    if (ok && m_restart) {
        m_restart = false;
        ok = SetFilePointerEx(file, offset, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    }
    if (ok && m_storeValidator) {
        // After the truncation, before the bytes: a validator never stands beside other bytes. A file
        // system that keeps none only costs the resume.
        m_storeValidator = false;
        const int fd = DescriptorOf(file);
        if (m_validator.empty())
            fremovexattr(fd, kValidatorAttribute);
        else
            fsetxattr(fd, kValidatorAttribute, m_validator.data(), m_validator.size(), 0);
        const std::string total = std::to_string(m_total);
        if (m_validator.empty() || m_total == 0)
            fremovexattr(fd, kTotalAttribute);
        else
            fsetxattr(fd, kTotalAttribute, total.data(), total.size(), 0);
    }
    offset.QuadPart = static_cast<LONGLONG>(m_downloaded);
    ok = ok && SetFilePointerEx(file, offset, nullptr, FILE_BEGIN);
    ok = ok && (count == 0 || (WriteFile(file, data, count, &written, nullptr) && written == count));
    const DWORD lastError = GetLastError();
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    if (!ok) {
        *error = Win32Text(lastError ? lastError : ERROR_WRITE_FAULT);
        return false;
    }
    m_downloaded += count;
    m_windowBytes += count;
    return true;
}

void CHttpDownloader::OnHttpData(UINT32 id, SAFEARRAY* data) {
    std::shared_ptr<CWinHttpRequest> failed;
    {
        ObjectLock lock(this);
        if (id != m_requestId)
            return;
        if (!m_refusal.empty()) {
            failed = Detach();
            Fail(ERROR_INVALID_DATA, m_refusal);
        } else {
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
                ULONG count = ULONG(upper - lower + 1);
                // What an answer announced is all that is written of it.
                const ULONGLONG end = m_end ? m_end : m_total;
                const bool tooMuch = end != 0 && m_downloaded + count > end;
                if (tooMuch)
                    count = static_cast<ULONG>(end > m_downloaded ? end - m_downloaded : 0);
                std::u16string error;
                const bool written = WriteBlock(static_cast<const BYTE*>(bytes), count, &error);
                SafeArrayUnaccessData(data);
                if (!written) {
                    failed = Detach();
                    Fail(30, error);
                } else if (tooMuch) {
                    failed = Detach();
                    Fail(ERROR_INVALID_DATA, Utf8ToUtf16("the server sent more than the " +
                                                         std::to_string(end) + " bytes it announced"));
                } else {
                    FireProgress();
                    if (std::u16string slow = TooSlow(NetTickCount()); !slow.empty()) {
                        failed = Detach();
                        Fail(HRESULT_FROM_WIN32(ERROR_WINHTTP_TIMEOUT), slow);
                    }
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
        const ULONGLONG end = m_total ? m_total : m_end;
        std::u16string error;
        if (!m_refusal.empty()) {
            Fail(ERROR_INVALID_DATA, m_refusal);
        } else if ((m_restart || m_storeValidator) && !WriteBlock(nullptr, 0, &error)) {
            // An empty answer still replaces the file.
            Fail(30, error);
        } else if (end != 0 && m_downloaded < end) {
            // An answer that ends early is no complete file.
            Fail(ERROR_HANDLE_EOF, Utf8ToUtf16("the download ended at " + std::to_string(m_downloaded) +
                                               " of " + std::to_string(end) + " bytes"));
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

std::u16string CHttpDownloader::TooSlow(DWORD now) {
    // A download whose last bytes are fewer than a window's share has ended before its window does.
    if (!m_http || now - m_windowStart < kRateWindowMs)
        return {};
    if (m_windowBytes >= kLeastBytesPerWindow) {
        m_windowStart = now;
        m_windowBytes = 0;
        return {};
    }
    return Utf8ToUtf16("the server sent only " + std::to_string(m_windowBytes) + " bytes in " +
                       std::to_string((now - m_windowStart) / 1000) + " seconds");
}

void CHttpDownloader::CheckRate() {
    std::shared_ptr<CWinHttpRequest> failed;
    {
        ObjectLock lock(this);
        if (std::u16string slow = TooSlow(NetTickCount()); !slow.empty()) {
            failed = Detach();
            Fail(HRESULT_FROM_WIN32(ERROR_WINHTTP_TIMEOUT), slow);
        }
    }
    Drop(std::move(failed));
}

void CALLBACK CHttpDownloader::RateTimer(PVOID downloader, BOOLEAN) {
    auto* self = static_cast<CHttpDownloader*>(downloader);
    // One on its way out is not looked at; a pinned one may end here (its timer then goes when this
    // returns).
    if (!self->TryPin())
        return;
    self->CheckRate();
    self->Unpin();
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
    const ULONG current = static_cast<ULONG>(m_downloaded), total = static_cast<ULONG>(m_total);
    FireEach<IHttpDownloaderEvents>(
        [current, total](IHttpDownloaderEvents* sink) { sink->OnProgressChanged(current, total); });
}

OBJECT_ENTRY_AUTO(CLSID_HttpDownloader, CHttpDownloader)

}  // namespace vireola::net
