// CCacheMgr: the process's song cache. It hands out one cache task per song file, keeps an index of
// the folder's files, and runs a worker that samples the tasks' speed, retires finished tasks into
// the index and deletes the least recently used files when the folder grows past its limit.
//
// Threads: the lock guards the task table and is held while the worker and RemoveCacheFileById call
// into tasks; the index belongs to the worker (and to Init while the worker is stopped).
#pragma once

#include <map>
#include <set>
#include <string>

#include "common/com_class_factory_singleton_new.h"
#include "common/thread.h"
#include "interfaces/cache.h"
#include "platform/atl/atlcom.h"

namespace vireola::net {

// The files of the cache folder that no live task owns, oldest first. Records with equal times are
// ordered by path, so each keeps its own place.
class CacheIndex {
public:
    // Replaces a record of the same path (compared without ASCII case).
    void Add(const std::u16string& path, ULONG size, ULONGLONG time);
    void Remove(const std::u16string& path);
    void Clear();
    ULONGLONG Total() const { return m_total; }
    size_t Count() const { return m_byPath.size(); }
    // Walks the records oldest first while Total() + margin is not below limit; `remove` deletes the
    // file and says whether it did, and only then does its record go.
    template <class Remove>
    void Trim(ULONGLONG limit, ULONGLONG margin, Remove&& remove) {
        for (auto it = m_order.begin(); it != m_order.end() && m_total + margin >= limit;) {
            auto record = m_byPath.find(it->second);
            if (record != m_byPath.end() && remove(record->second.path)) {
                m_total -= record->second.size;
                m_byPath.erase(record);
                it = m_order.erase(it);
            } else {
                ++it;
            }
        }
    }

private:
    struct Record {
        std::u16string path;
        ULONG size;
        ULONGLONG time;
    };
    ULONGLONG m_total = 0;
    std::map<std::u16string, Record> m_byPath;               // by lower-cased path
    std::set<std::pair<ULONGLONG, std::u16string>> m_order;  // (time, lower-cased path)
};

class ATL_NO_VTABLE CCacheMgr : public CComObjectRootEx<CComMultiThreadModel>,
                                public CComCoClass<CCacheMgr, &CLSID_CacheMgr>,
                                public ISupportErrorInfoImpl<&__uuidof(ICacheMgr)>,
                                public ICacheMgr {
public:
    DECLARE_CLASSFACTORY_SINGLETON_NEW(CCacheMgr)

    BEGIN_COM_MAP(CCacheMgr)
    COM_INTERFACE_ENTRY(ICacheMgr)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    END_COM_MAP()

    static constexpr ULONGLONG kCheckMargin = 5ull << 20;
    static constexpr ULONGLONG kTrimMargin = 20ull << 20;
    // Folder entries the worker indexes per pass while it scans.
    static constexpr int kScanBatch = 256;

    void FinalRelease();

    // Folder-creation failures answer the negative HRESULT of their Win32 code.
    HRESULT Init(LPWSTR cacheFolder, ULONG cacheMBytes) override;
    HRESULT IsHttpCacheTaskExsit(LPWSTR songFileID, LPWSTR downloadURL, LPWSTR fileExt, ULONG fileSize,
                                 LONG* bExsit, ICacheTask** ppTask) override;
    HRESULT GetHttpCacheTask(LPWSTR songFileID, LPWSTR downloadURL, LPWSTR fileExt, ULONG fileSize,
                             ICacheTask** ppTask) override;
    HRESULT RemoveCacheFileById(LPWSTR songFileID) override;

    // One pass of the worker at tick `now`, after the folder scan (tests drive it with their clock).
    void Pass(DWORD now);
    bool ScanDone();
    ULONGLONG IndexedBytes();

private:
    // A member rather than a base: its thread is stopped before anything of it is torn down.
    class Worker : public CThread {
    public:
        explicit Worker(CCacheMgr* owner) : m_owner(owner) {}
        DWORD Run() override { return m_owner->Run(); }

    private:
        CCacheMgr* m_owner;
    };

    DWORD Run();
    void Tick();
    void Collect();
    void CheckSize();
    bool UsedByTask(const std::u16string& path);
    void Reset();

    ULONGLONG m_limit = 0;
    std::u16string m_folder;
    CacheIndex m_index;
    HANDLE m_folderHandle = INVALID_HANDLE_VALUE;
    std::map<std::u16string, CComPtr<ICacheTask>> m_tasks;

    CComCriticalSection m_passLock;  // one pass at a time: the worker's or a test's
    bool m_scanning = false;
    Worker m_worker{this};
    DWORD m_lastTick = 0, m_lastCollect = 0, m_lastCheck = 0;
};

// Creates the folder and its missing parents: 0, or a Win32 error code (206 name too long, 3 path
// not found, 161 bad path name; 183 for a file of that name).
DWORD CreateFolderTree(const std::u16string& folder);

}  // namespace vireola::net
