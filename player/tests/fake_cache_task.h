// A cache task whose download the test drives: Grow appends bytes of the song to the cache file,
// Fail puts the task into its error state. The cache manager hands out that one task.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "interfaces/cache.h"

namespace vireola::player::testing {

class FakeCacheTask final : public ICacheTask {
public:
    FakeCacheTask(std::string path, std::vector<BYTE> song);

    // Appends up to `bytes` more of the song; the task completes when all of it is there.
    void Grow(size_t bytes);
    void GrowTo(size_t bytes) { Grow(bytes > arrived_ ? bytes - arrived_ : 0); }
    void Fail(std::u16string reason);
    // Returns once GetProgress was asked `count` more times: the reader has looked that often.
    bool WaitForProgressReads(int count);
    int stopCalls() const { return stops_; }
    size_t size() const { return song_.size(); }

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return --refs_; }  // owned by the test

    HRESULT StartTask() override;
    HRESULT UpdateUrl(LPCWSTR) override { return S_OK; }
    HRESULT StopTask() override;
    CacheTaskState GetState() override { return state_; }
    DWORD GetTotalCacheFileSize() override { return static_cast<DWORD>(song_.size()); }
    DWORD GetProgress() override;
    LONG IsCachedFileExist() override { return state_ == CACHE_TASK_COMPLETED; }
    LONG IsTaskResuming() override { return 0; }
    LPWSTR GetCacheFileExt() override;
    LPWSTR GetCacheFileUrl() override;
    LPWSTR GetCacheFileName() override;
    LPWSTR GetErrorReason() override;

private:
    std::string path_;
    std::vector<BYTE> song_;
    std::atomic<size_t> arrived_{0};
    std::atomic<CacheTaskState> state_{CACHE_TASK_STOPPED};
    std::atomic<ULONG> refs_{1};
    std::atomic<int> stops_{0};
    std::u16string reason_;
    std::mutex mutex_;
    std::condition_variable asked_;
    long long progressReads_ = 0;
};

class FakeCacheMgr final : public ICacheMgr {
public:
    explicit FakeCacheMgr(FakeCacheTask* task) : task_(task) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetHttpCacheTask(LPCWSTR, LPCWSTR, LPCWSTR, DWORD, ICacheTask** ppTask) override;
    HRESULT RemoveCacheFileById(LPCWSTR) override { return S_OK; }

private:
    FakeCacheTask* task_;
};

}  // namespace vireola::player::testing
