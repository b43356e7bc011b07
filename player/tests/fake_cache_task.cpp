/*
 * Plays the part of a download that the test moves forward by hand. Grow writes to a real file and
 * then publishes the new count and state through atomics, which the reader under test polls. Each
 * progress read is counted and signalled, so a test can wait until the reader has looked. The
 * manager hands out its one task and only records removals; the file stays on disk.
 */
#include "player/tests/fake_cache_task.h"

#include <chrono>
#include <cstdio>

#include "platform/base/utf.h"
#include "player/com_text.h"

namespace vireola::player::testing {

FakeCacheTask::FakeCacheTask(std::string path, std::vector<BYTE> song)
    : path_(std::move(path)), song_(std::move(song)) {
    std::FILE* f = std::fopen(path_.c_str(), "wb");  // the cache file exists, empty, from the start
    if (f)
        std::fclose(f);
}

void FakeCacheTask::Grow(size_t bytes) {
    const size_t from = arrived_;
    // With 70 of 100 bytes arrived, Grow(50) adds 30 and completes the task.
    bytes = std::min(bytes, song_.size() - from);
    std::FILE* f = bytes ? std::fopen(path_.c_str(), "ab") : nullptr;
    if (f) {
        std::fwrite(song_.data() + from, 1, bytes, f);
        std::fclose(f);
    }
    // Counted only once the bytes are in the file, as a real download does.
    arrived_ = from + bytes;
    if (arrived_ == song_.size())
        state_ = CACHE_TASK_COMPLETED;
    else if (bytes)
        state_ = CACHE_TASK_DOWNLOADING;
}

void FakeCacheTask::Fail(std::u16string reason) {
    // Stored before the state changes, so whoever sees the error state finds its reason.
    reason_ = std::move(reason);
    state_ = CACHE_TASK_ERROR;
}

bool FakeCacheTask::WaitForProgressReads(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Counts from now: after 7 reads, waiting for 2 more returns at the ninth.
    const long long target = progressReads_ + count;
    // The limit only guards against a hang.
    return asked_.wait_for(lock, std::chrono::seconds(60), [&] { return progressReads_ >= target; });
}

ULONG FakeCacheTask::GetProgress() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++progressReads_;
    }
    asked_.notify_all();
    return static_cast<ULONG>(arrived_);
}

void FakeCacheTask::StartTask() {
    CacheTaskState stopped = CACHE_TASK_STOPPED;
    // Only a stopped task starts connecting. The exchange is atomic, so a state set meanwhile by
    // Grow or Fail is not overwritten.
    state_.compare_exchange_strong(stopped, CACHE_TASK_CONNECTING);
}

void FakeCacheTask::StopTask() {
    ++stops_;
    CacheTaskState s = state_;
    // A completed or failed task keeps its state, though the call is still counted.
    if (s == CACHE_TASK_CONNECTING || s == CACHE_TASK_DOWNLOADING)
        state_ = CACHE_TASK_STOPPED;
}

LPWSTR FakeCacheTask::GetCacheFileExt() {
    return TaskCopy(u"mp3");
}

LPWSTR FakeCacheTask::GetCacheFileUrl() {
    return TaskCopy(u"http://songs.example/1.mp3");
}

LPWSTR FakeCacheTask::GetCacheFileName() {
    return TaskCopy(Utf8ToUtf16(path_));
}

LPWSTR FakeCacheTask::GetErrorReason() {
    return TaskCopy(reason_);
}

HRESULT FakeCacheMgr::GetHttpCacheTask(LPWSTR id, LPWSTR url, LPWSTR, ULONG, ICacheTask** ppTask) {
    ++requests_;
    if (!ppTask || !id || !*id || !url || !*url)
        return E_INVALIDARG;
    task_->AddRef();
    *ppTask = task_;
    return S_OK;
}

HRESULT FakeCacheMgr::RemoveCacheFileById(LPWSTR id) {
    // The task's own count includes the manager's table: at most one more (this call's) is allowed.
    task_->AddRef();
    const bool unused = task_->GetState() == CACHE_TASK_COMPLETED && task_->GetRefCount() <= 2;
    task_->Release();
    if (unused) {
        std::lock_guard<std::mutex> lock(mutex_);
        removed_.emplace_back(id ? id : u"");
    }
    // A task still in use also gives S_OK, so only `removed()` shows whether the removal took
    // place.
    return S_OK;
}

std::vector<std::u16string> FakeCacheMgr::removed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return removed_;
}

}  // namespace vireola::player::testing
