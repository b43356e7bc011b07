// A listener of a play manager's or sound task's events for end-to-end tests, and activation by class
// identifier through the program's manifest.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "interfaces/player.h"
#include "platform/atl/atlbase.h"
#include "platform/com/objbase.h"

namespace vireola::testing {

// Notes "playing", "caching", "idle", "other" and "error N"; it only notes, never calls back.
class SoundTaskRecorder : public ISoundTaskEvents {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid != __uuidof(ISoundTaskEvents) && riid != IID_IUnknown)
            return *ppv = nullptr, E_NOINTERFACE;
        *ppv = static_cast<ISoundTaskEvents*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT OnSoundTaskStateChange(SoundTaskState state) override {
        return Note(state == SOUNDTASK_PLAYING   ? "playing"
                    : state == SOUNDTASK_CACHING ? "caching"
                    : state == SOUNDTASK_INITED  ? "idle"
                                                 : "other");
    }
    HRESULT OnError(LONG code) override { return Note("error " + std::to_string(code)); }

    // Waits until `what` was noted `count` times; the limit only guards against a hang.
    bool WaitFor(const std::string& what, long count = 1) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(120),
                                 [&] { return std::count(events_.begin(), events_.end(), what) >= count; });
    }
    long Count(const std::string& what) {
        std::lock_guard lock(mutex_);
        return std::count(events_.begin(), events_.end(), what);
    }

private:
    HRESULT Note(const std::string& what) {
        std::lock_guard lock(mutex_);
        events_.push_back(what);
        changed_.notify_all();
        return S_OK;
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

template <class I>
CComPtr<I> CreateByClass(REFCLSID clsid) {
    CComPtr<I> object;
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(I), reinterpret_cast<void**>(&object));
    return object;
}

}  // namespace vireola::testing
