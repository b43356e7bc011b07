#include "net/cache_mgr.h"

#include <sys/stat.h>

#include <cerrno>

#include "common/hresult_message.h"
#include "net/cache_task.h"
#include "net/net_text.h"
#include "platform/base/format.h"
#include "platform/base/last_error.h"
#include "platform/base/wintime.h"
#include "platform/com/objbase.h"
#include "platform/kernel/file.h"
#include "platform/kernel/handle.h"
#include "platform/winhttp/urlmon.h"

namespace vireola::net {

namespace {

ULONGLONG Ticks(const FILETIME& t) {
    return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

ULONGLONG Now() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return Ticks(now);
}

}  // namespace

// ---- CacheIndex ----

void CacheIndex::Add(const std::u16string& path, ULONG size, ULONGLONG time) {
    Remove(path);
    const std::u16string key = LowerAscii(path);
    m_byPath[key] = Record{path, size, time};
    m_order.insert({time, key});
    m_total += size;
}

void CacheIndex::Remove(const std::u16string& path) {
    const std::u16string key = LowerAscii(path);
    if (auto old = m_byPath.find(key); old != m_byPath.end()) {
        m_total -= old->second.size;
        m_order.erase({old->second.time, key});
        m_byPath.erase(old);
    }
}

void CacheIndex::Clear() {
    m_total = 0;
    m_byPath.clear();
    m_order.clear();
}

DWORD CreateFolderTree(const std::u16string& folder) {
    const std::string path = kernel::SystemPath(folder);
    if (path.empty())
        return ERROR_BAD_PATHNAME;
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/')
            continue;
        const std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0700) == 0 || errno == EEXIST)
            continue;
        switch (errno) {
            case ENAMETOOLONG:
                return ERROR_FILENAME_EXCED_RANGE;
            case ENOENT:
            case ENOTDIR:
                return ERROR_PATH_NOT_FOUND;
            case EINVAL:
                return ERROR_BAD_PATHNAME;
            default:
                return ERROR_ACCESS_DENIED;
        }
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : ERROR_ALREADY_EXISTS;
}

// ---- CCacheMgr ----

void CCacheMgr::FinalRelease() {
    m_worker.Stop(INFINITE);
    Reset();
}

void CCacheMgr::Reset() {
    m_index.Clear();
    if (m_folderHandle != INVALID_HANDLE_VALUE)
        CloseHandle(m_folderHandle);
    m_folderHandle = INVALID_HANDLE_VALUE;
    std::map<std::u16string, CComPtr<ICacheTask>> tasks;
    {
        ObjectLock lock(this);
        tasks.swap(m_tasks);
    }
}

HRESULT CCacheMgr::Init(LPWSTR cacheFolder, ULONG cacheMBytes) {
    m_worker.Stop(INFINITE);
    Reset();
    std::u16string folder = TextArg(cacheFolder);
    if (folder.empty() || (folder.back() != u'/' && folder.back() != u'\\'))
        folder += u'/';
    {
        ObjectLock lock(this);
        m_folder = folder;
    }
    if (cacheMBytes < 64 || cacheMBytes > 131072)
        return Error(u"cache size must in 64M ~ 128G", E_INVALIDARG);
    m_limit = ULONGLONG(cacheMBytes) << 20;

    switch (DWORD created = CreateFolderTree(folder)) {
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_PATH_NOT_FOUND:
            return Error(u"path name is too long", HRESULT_FROM_WIN32(created));
        case ERROR_BAD_PATHNAME:
            return Error(u"bad cache path name", HRESULT_FROM_WIN32(created));
        default:
            break;
    }
    m_folderHandle = CreateFileW(folder.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    DWORD error = m_folderHandle == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (!error && !(GetFileAttributesW(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY))
        error = ERROR_DIRECTORY;
    if (error) {
        Reset();
        return Error(FormatW(u"create cache folder file failed: %s", Win32Text(error).c_str()).c_str(),
                     HRESULT_FROM_WIN32(error));
    }
    {
        CComCritSecLock<CComCriticalSection> pass(m_passLock);
        m_scanning = true;
        m_lastTick = m_lastCollect = NetTickCount();
        m_lastCheck = 0;
    }
    if (!m_worker.Start()) {
        Reset();
        return Error(u"cache worker cannot start", E_OUTOFMEMORY);
    }
    return S_OK;
}

HRESULT CCacheMgr::IsHttpCacheTaskExsit(LPWSTR songFileID, LPWSTR, LPWSTR, ULONG, LONG* bExsit,
                                        ICacheTask** ppTask) {
    if (!bExsit)
        return Error(u"empty bExsit", E_INVALIDARG);
    *bExsit = 0;
    if (!ppTask)
        return Error(u"empty ppTask", E_INVALIDARG);
    const std::u16string id = TextArg(songFileID);
    if (id.empty())
        return Error(u"empty song file id", E_INVALIDARG);
    ObjectLock lock(this);
    auto it = m_tasks.find(id);
    if (it != m_tasks.end() && it->second->GetState() != CACHE_TASK_ERROR) {
        *bExsit = 1;
        it->second.CopyTo(ppTask);
    }
    return S_OK;
}

HRESULT CCacheMgr::GetHttpCacheTask(LPWSTR songFileID, LPWSTR downloadURL, LPWSTR fileExt, ULONG fileSize,
                                    ICacheTask** ppTask) {
    if (!ppTask)
        return Error(u"empty ppTask", E_INVALIDARG);
    *ppTask = nullptr;
    const std::u16string id = TextArg(songFileID), url = TextArg(downloadURL);
    if (id.empty())
        return Error(u"empty song file id", E_INVALIDARG);
    if (IsValidURL(nullptr, url.c_str(), 0) != S_OK)
        return Error(u"invalid downloadURL", E_INVALIDARG);
    ObjectLock lock(this);
    CComPtr<ICacheTask>& slot = m_tasks[id];
    if (!slot || slot->GetState() == CACHE_TASK_ERROR) {
        CComPtr<ICacheTask> task;
        if (FAILED(CCacheTask::Create(m_folder, id, url, TextArg(fileExt), fileSize, &task))) {
            if (!slot)
                m_tasks.erase(id);
            return Error(u"CreateCacheTask failed", E_FAIL);
        }
        slot = task;
    }
    return slot.CopyTo(ppTask);
}

HRESULT CCacheMgr::RemoveCacheFileById(LPWSTR songFileID) {
    ObjectLock lock(this);
    auto it = m_tasks.find(TextArg(songFileID));
    if (it == m_tasks.end())
        return S_OK;
    CComPtr<ICacheTask> task = it->second;
    // The table's reference and this call's: nobody else holds it.
    if (task->GetState() != CACHE_TASK_COMPLETED || task->GetRefCount() > 2)
        return S_OK;
    m_tasks.erase(it);
    const std::u16string final = TakeText(task->GetFinalCacheFileName());
    if (PathFileExistsW(final.c_str()) && !UsedByTask(final))
        DeleteFileW(final.c_str());
    return S_OK;
}

bool CCacheMgr::UsedByTask(const std::u16string& path) {
    const std::u16string wanted = LowerAscii(path);
    for (auto& [id, task] : m_tasks)
        if (LowerAscii(TakeText(task->GetCacheFileName())) == wanted)
            return true;
    return false;
}

bool CCacheMgr::ScanDone() {
    CComCritSecLock<CComCriticalSection> pass(m_passLock);
    return !m_scanning;
}

ULONGLONG CCacheMgr::IndexedBytes() {
    CComCritSecLock<CComCriticalSection> pass(m_passLock);
    return m_index.Total();
}

DWORD CCacheMgr::Run() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((m_folder + u"*.*").c_str(), &found);
    bool more = search != INVALID_HANDLE_VALUE;
    if (!more) {
        // A folder that cannot be listed has nothing to index; trimming and retiring go on.
        CComCritSecLock<CComCriticalSection> pass(m_passLock);
        m_scanning = false;
    }
    while (!m_worker.WaitForStop(more ? 1 : 1000)) {
        CComCritSecLock<CComCriticalSection> pass(m_passLock);
        // A batch of entries per pass: a large folder is indexed quickly, and a stop still comes
        // through between two batches.
        for (int i = 0; more && i < kScanBatch; ++i) {
            const std::u16string name = found.cFileName;
            if (name != u"." && name != u".." && !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                // Mounts often keep no access times; the later of the two stands in for it.
                const ULONGLONG used = std::max(Ticks(found.ftLastAccessTime), Ticks(found.ftLastWriteTime));
                m_index.Add(m_folder + name, found.nFileSizeLow, used);
            }
            more = FindNextFileW(search, &found) != FALSE;
            if (!more)
                m_scanning = false;
        }
        pass.Unlock();
        Pass(NetTickCount());
    }
    if (search != INVALID_HANDLE_VALUE)
        FindClose(search);
    CoUninitialize();
    return 0;
}

void CCacheMgr::Pass(DWORD now) {
    CComCritSecLock<CComCriticalSection> pass(m_passLock);
    if (now - m_lastTick > 1000) {
        m_lastTick = now;
        Tick();
    }
    if (m_scanning)
        return;
    if (now - m_lastCheck > 600000) {
        m_lastCheck = now;
        CheckSize();
    }
    if (now - m_lastCollect > 10000) {
        m_lastCollect = now;
        Collect();
    }
}

void CCacheMgr::Tick() {
    ObjectLock lock(this);
    for (auto it = m_tasks.begin(); it != m_tasks.end();) {
        if (it->second->GetState() == CACHE_TASK_ERROR) {
            it = m_tasks.erase(it);
        } else {
            it->second->OnTimer();
            ++it;
        }
    }
}

void CCacheMgr::Collect() {
    ObjectLock lock(this);
    for (auto it = m_tasks.begin(); it != m_tasks.end();) {
        CComPtr<ICacheTask> task = it->second;
        const LONG state = task->GetState();
        if (state == CACHE_TASK_ERROR) {
            it = m_tasks.erase(it);
        } else if (state == CACHE_TASK_COMPLETED && task->GetRefCount() < 3) {
            // Its end, when this step lets go, gives the file its final name. The folder scan may have
            // listed the download's file (left from an earlier run, or taken while it was written):
            // that name is gone then.
            m_index.Remove(TakeText(task->GetCacheFileName()));
            m_index.Add(TakeText(task->GetFinalCacheFileName()), task->GetTotalCacheFileSize(), Now());
            it = m_tasks.erase(it);
        } else {
            ++it;
        }
    }
}

void CCacheMgr::CheckSize() {
    if (m_index.Total() + kCheckMargin < m_limit)
        return;
    m_index.Trim(m_limit, kTrimMargin, [this](const std::u16string& path) {
        ObjectLock lock(this);
        return PathFileExistsW(path.c_str()) && !UsedByTask(path) && DeleteFileW(path.c_str());
    });
}

OBJECT_ENTRY_AUTO(CLSID_CacheMgr, CCacheMgr)

}  // namespace vireola::net
