// A cache task whose download the test drives: Grow appends bytes of the song to the cache file,
// Fail puts the task into its error state. The cache manager hands out that one task, and removes
// its file only as the real one does: when completed and nobody else holds the task.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "interfaces/cache.h"
#include "platform/com/object.h"

namespace vireola::player::testing {

class FakeCacheTask final : public com::ScopedObject<ICacheTask> {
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

    LONG GetRefCount() override { return static_cast<LONG>(References()); }
    HRESULT OnTimer() override { return S_OK; }
    void StartTask() override;
    void UpdateUrl(LPWSTR) override {}
    void StopTask() override;
    LONG GetState() override { return state_; }
    ULONG GetTotalCacheFileSize() override { return static_cast<ULONG>(song_.size()); }
    ULONG GetProgress() override;
    ULONG GetSpeed() override { return 0; }
    LONG IsCachedFileExist() override { return state_ == CACHE_TASK_COMPLETED; }
    LONG IsTaskResuming() override { return 0; }
    LPWSTR GetCacheFileExt() override;
    LPWSTR GetCacheFileUrl() override;
    LPWSTR GetCacheFileName() override;
    LPWSTR GetFinalCacheFileName() override { return GetCacheFileName(); }
    LPWSTR GetErrorReason() override;

private:
    std::string path_;
    std::vector<BYTE> song_;
    std::atomic<size_t> arrived_{0};
    std::atomic<CacheTaskState> state_{CACHE_TASK_STOPPED};
    std::atomic<int> stops_{0};
    std::u16string reason_;
    std::mutex mutex_;
    std::condition_variable asked_;
    long long progressReads_ = 0;
};

class FakeCacheMgr final : public com::ScopedObject<ICacheMgr> {
public:
    explicit FakeCacheMgr(FakeCacheTask* task) : task_(task) {}
    HRESULT Init(LPWSTR, ULONG) override { return S_OK; }
    HRESULT IsHttpCacheTaskExsit(LPWSTR, LPWSTR, LPWSTR, ULONG, LONG*, ICacheTask**) override {
        return E_NOTIMPL;
    }
    HRESULT GetHttpCacheTask(LPWSTR id, LPWSTR url, LPWSTR, ULONG, ICacheTask** ppTask) override;
    HRESULT RemoveCacheFileById(LPWSTR id) override;

    // Song file ids whose file was removed, in order.
    std::vector<std::u16string> removed() const;
    int taskRequests() const { return requests_; }

private:
    FakeCacheTask* task_;
    std::atomic<int> requests_{0};
    mutable std::mutex mutex_;
    std::vector<std::u16string> removed_;
};

}  // namespace vireola::player::testing
