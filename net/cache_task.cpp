/*
 * Fetches one song into a cache folder and publishes its state, byte counts and speed for callers
 * that poll. Create runs Setup, which either finds the finished file and goes straight to
 * completed, or opens the temporary file and prepares the downloader; a failure there ends in the
 * error state with a reason. StartTask subscribes to the downloader's events, and these move the
 * task through connecting and downloading to completed or failed. A downloaded file gets its final
 * name only in FinalRelease, so until the last reference goes, readers are given the temporary
 * name.
 */
#include "net/cache_task.h"

#include "common/hresult_message.h"
#include "net/http_downloader.h"
#include "net/net_text.h"
#include "platform/base/format.h"
#include "platform/base/utf.h"
#include "platform/kernel/file.h"
#include "platform/kernel/handle.h"
#include "platform/winhttp/urlmon.h"

namespace vireola::net {

namespace {

// An empty folder counts as a root as well, because no character other than a separator is found
// in it. Setup skips its folder check for a root.
bool IsRoot(const std::u16string& folder) {
    return folder.find_first_not_of(u"/\\") == std::u16string::npos;
}

}  // namespace

// For identifier "7" and extension "MP3" the text is "02-7", whose bytes 30 32 2D 37 give the name
// "30322D37".
std::u16string CacheFileName(const std::u16string& songFileId, const std::u16string& extension) {
    const std::u16string ext = LowerAscii(extension);
    const char16_t* code = ext == u"tmp"   ? u"01"
                           : ext == u"mp3" ? u"02"
                           : ext == u"wma" ? u"03"
                           : ext == u"aac" ? u"04"
                                           : u"00";
    // UTF-8, so that two identifiers never share a name.
    const std::string bytes = Utf16ToUtf8(std::u16string(code) + u"-" + songFileId);
    static const char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string name;
    // The byte must be unsigned: a signed one from 0x80 up would be negative and index outside
    // kHex.
    for (unsigned char b : bytes) {
        name += kHex[b >> 4];
        name += kHex[b & 15];
    }
    return name;
}

HRESULT CCacheTask::Create(const std::u16string& folder, const std::u16string& songFileId,
                           const std::u16string& url, const std::u16string& extension, ULONG fileSize,
                           ICacheTask** task) {
    CComObject<CCacheTask>* object = nullptr;
    HRESULT hr = CComObject<CCacheTask>::CreateInstance(&object);
    if (FAILED(hr))
        return hr;
    // A new object starts without a reference. This one keeps it alive through the set-up, and
    // Detach then passes it to the caller.
    CComPtr<ICacheTask> held(object);
    object->m_folder = folder;
    object->m_songFileId = songFileId;
    object->m_url = url;
    object->m_extension = extension;
    object->Setup(fileSize);
    *task = held.Detach();
    return S_OK;
}

void CCacheTask::SetError(const std::u16string& reason) {
    {
        std::lock_guard lock(m_nameLock);
        m_errorReason = reason;
    }
    // Set after the reason, so that a poller that sees the error state finds the reason already
    // stored.
    m_state = CACHE_TASK_ERROR;
}

void CCacheTask::Setup(ULONG fileSize) {
    m_total = fileSize;
    if (!IsRoot(m_folder)) {
        // Trailing separators are dropped for the attribute query only. m_folder keeps its own,
        // because the file names are appended to it below without adding one.
        std::u16string bare = m_folder;
        while (bare.size() > 1 && (bare.back() == u'/' || bare.back() == u'\\'))
            bare.pop_back();
        DWORD attributes = GetFileAttributesW(bare.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return SetError(FormatW(u"can't find path %s", bare.c_str()));
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return SetError(FormatW(u"path isn't a folder %s", bare.c_str()));
    }
    if (m_songFileId.empty())
        return SetError(u"empty song file id");
    {
        std::lock_guard lock(m_nameLock);
        m_finalName = m_folder + CacheFileName(m_songFileId, m_extension);
        m_tempName = m_folder + CacheFileName(m_songFileId, u"tmp");
    }
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(m_finalName.c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        FindClose(search);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            return SetError(u"cache file path has been used by a folder");
        // The counters hold 32 bits. A file of exactly 4 GiB has high part 1 and low part 0, and
        // would otherwise be reported as empty.
        if (found.nFileSizeHigh != 0) {
            DeleteFileW(m_finalName.c_str());
            return SetError(u"cache file is larger than ULONG_MAX");
        }
        // The size on disk replaces the one the caller gave, and progress equals it. No downloader
        // is made on this path, so StartTask and UpdateUrl do nothing for such a task.
        m_total = m_progress = found.nFileSizeLow;
        m_cachedExists = 1;
        m_state = CACHE_TASK_COMPLETED;
        return;
    }
    // Held open without delete sharing: nobody deletes the file a task still reads or resumes.
    m_tempFile = CreateFileW(m_tempName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_tempFile == INVALID_HANDLE_VALUE)
        return SetError(u"create cache file failed!");
    if (IsValidURL(nullptr, m_url.c_str(), 0) != S_OK)
        return SetError(FormatW(u"invalid download url: %s", m_url.c_str()));
    HRESULT hr = CHttpDownloader::CreateInstance(&m_downloader);
    if (FAILED(hr))
        return SetError(FormatW(u"Create HttpDownloader failed: %s", GetHResultMessage(hr).c_str()));
    // Init names the link and the file first; the resume flag and starting count are then read
    // back, so that progress need not begin at 0 for a partly fetched song.
    m_downloader->Init(const_cast<LPWSTR>(m_url.c_str()), const_cast<LPWSTR>(m_tempName.c_str()));
    m_resuming = m_downloader->IsResumingDownload();
    m_progress = m_downloader->GetDownloadedSize();
}

void CCacheTask::FinalRelease() {
    // The handle goes first: while it is open without delete sharing, neither the rename nor the
    // delete below can succeed. A task that was merely stopped takes neither branch, so its
    // partial file stays.
    if (m_tempFile != INVALID_HANDLE_VALUE)
        CloseHandle(m_tempFile);
    const std::u16string temp = m_tempName, final = m_finalName;
    if (m_state == CACHE_TASK_COMPLETED && !m_cachedExists && !temp.empty() && PathFileExistsW(temp.c_str()))
        MoveFileW(temp.c_str(), final.c_str());
    else if (m_state == CACHE_TASK_ERROR && !temp.empty() && FileValidator(temp).empty())
        DeleteFileW(temp.c_str());  // bytes a later task could continue are kept for it
    m_downloader.Release();
}

LONG CCacheTask::GetRefCount() {
    return std::atomic_ref<LONG>(m_dwRef).load();
}

HRESULT CCacheTask::OnTimer() {
    const DWORD now = NetTickCount();
    // Unsigned subtraction stays right when the tick counter wraps. Calls less than a second after
    // the last measurement change nothing; 2,048,000 bytes in 1000 ms give 2048 * 1000 >> 10 =
    // 2000.
    const DWORD elapsed = now - m_lastTick;
    if (elapsed >= 1000) {
        const ULONG progress = m_progress;
        // In this order: a rate below one byte per millisecond reads 0.
        m_speed = static_cast<ULONG>(((progress - m_lastBytes) / elapsed) * 1000) >> 10;
        m_lastBytes = progress;
        m_lastTick = now;
    }
    return S_OK;
}

void CCacheTask::StartTask() {
    ObjectLock lock(this);
    if (m_state != CACHE_TASK_STOPPED || !m_downloader)
        return;
    // Set before the subscription and the start, because the events take no lock and this line
    // must not overwrite the state of one that arrives at once.
    m_state = CACHE_TASK_CONNECTING;
    DWORD cookie = 0;
    if (SUCCEEDED(AtlAdvise(m_downloader, static_cast<IHttpDownloaderEvents*>(this),
                            __uuidof(IHttpDownloaderEvents), &cookie)))
        m_cookie = cookie;
    m_downloader->StartDownload();
}

void CCacheTask::UpdateUrl(LPWSTR url) {
    ObjectLock lock(this);
    if (m_downloader)
        m_downloader->UpdateUrl(url);
}

void CCacheTask::StopTask() {
    ObjectLock lock(this);
    LONG state = m_state;
    if (state != CACHE_TASK_CONNECTING && state != CACHE_TASK_DOWNLOADING)
        return;
    // No event comes after these two; one that ended the download meanwhile keeps its state.
    Unadvise();
    m_downloader->StopDownload();
    // A failed exchange reloads the state. The loop therefore tries again after a spurious failure
    // or a move from connecting to downloading, and gives up once an event has set completed or
    // error.
    while ((state == CACHE_TASK_CONNECTING || state == CACHE_TASK_DOWNLOADING) &&
           !m_state.compare_exchange_weak(state, CACHE_TASK_STOPPED)) {
    }
    m_speed = 0;
}

void CCacheTask::Unadvise() {
    // StopTask and a closing event can both get here at the same time; the exchange gives the
    // cookie to one of them, so the subscription is ended once.
    if (DWORD cookie = m_cookie.exchange(0))
        AtlUnadvise(m_downloader, __uuidof(IHttpDownloaderEvents), cookie);
}

std::u16string CCacheTask::Name(const std::u16string& field) {
    // The field comes in by reference and is copied while the lock is held, so callers must pass
    // the member itself and not read it beforehand.
    std::lock_guard lock(m_nameLock);
    return field;
}

LPWSTR CCacheTask::GetCacheFileExt() {
    return TaskCopy(m_extension);
}

LPWSTR CCacheTask::GetCacheFileUrl() {
    return TaskCopy(m_url);
}

LPWSTR CCacheTask::GetCacheFileName() {
    return TaskCopy(m_cachedExists ? Name(m_finalName) : Name(m_tempName));
}

LPWSTR CCacheTask::GetFinalCacheFileName() {
    return TaskCopy(Name(m_finalName));
}

LPWSTR CCacheTask::GetErrorReason() {
    return TaskCopy(Name(m_errorReason));
}

void CCacheTask::OnDownloadComplete(LONG status) {
    if (status < 400)
        m_state = CACHE_TASK_COMPLETED;
    else
        SetError(FormatW(u"Http server %d", status));
    Unadvise();
}

void CCacheTask::OnDownloadFailed(LONG, LPWSTR errDescrip) {
    {
        std::lock_guard lock(m_nameLock);
        m_errorReason = TextArg(errDescrip);
    }
    // The file stays while this task holds it; its end keeps it when a later task can continue it.
    m_state = CACHE_TASK_ERROR;
    Unadvise();
}

void CCacheTask::OnDownloadConnect() {
    // A total of 0 leaves the size from the set-up in place, here and in OnProgressChanged.
    if (ULONG total = m_downloader->GetTotalFileSize())
        m_total = total;
    m_state = CACHE_TASK_DOWNLOADING;
}

void CCacheTask::OnProgressChanged(ULONG curBytes, ULONG totalBytes) {
    m_progress = curBytes;
    if (totalBytes)
        m_total = totalBytes;
}

}  // namespace vireola::net
