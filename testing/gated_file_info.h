// The song records of local files made by a stand-in that reads each file only once the creating
// thread has come round its message loop: while it lives, every record the process makes (any thread)
// is asked of it, and it answers that no file is a song. Code that reads files beside a thread that
// keeps serving its messages gets through at once; code that reads them on that thread would wait for
// ever, so after two minutes the stand-in stops waiting and counts the wait as missed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "interfaces/file.h"
#include "platform/com/object.h"
#include "platform/ui/winuser.h"
#include "testing/fixed_class_object.h"

namespace vireola::testing {

class GatedFileInfo final : public com::ScopedObject<IAudioFileInfo> {
public:
    GatedFileInfo() {
        WNDCLASSEXW wc{sizeof wc};
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = u"VireolaTestGatedFileInfo";
        RegisterClassExW(&wc);
        hwnd_ = CreateWindowExW(0, wc.lpszClassName, nullptr, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                                nullptr);
        if (!hwnd_)
            return;
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        PostMessageW(hwnd_, WM_APP, 0, 0);
    }
    ~GatedFileInfo() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            serving_ = false;
        }
        if (hwnd_) {
            MSG m;
            while (PeekMessageW(&m, hwnd_, 0, 0, PM_REMOVE))
                DispatchMessageW(&m);
            DestroyWindow(hwnd_);
        }
    }
    GatedFileInfo(const GatedFileInfo&) = delete;
    GatedFileInfo& operator=(const GatedFileInfo&) = delete;

    bool ok() const { return hwnd_ != nullptr; }
    // Files read after a turn of the loop, and files whose turn never came.
    int Read() {
        std::lock_guard<std::mutex> lock(mutex_);
        return read_;
    }
    int Missed() {
        std::lock_guard<std::mutex> lock(mutex_);
        return missed_;
    }

    HRESULT Parse(LPCWSTR) override {
        std::unique_lock<std::mutex> lock(mutex_);
        if (missed_ > 0)
            return ++missed_, E_FAIL;
        waiting_ = true;
        if (turned_.wait_for(lock, std::chrono::minutes(2), [this] { return !waiting_; }))
            ++read_;
        else
            ++missed_;
        waiting_ = false;
        return E_FAIL;
    }
    HRESULT GetFileTag(IAudioFileTag** tag) override { return *tag = nullptr, E_FAIL; }
    HRESULT GetSongInfo(ISongInfo** song) override { return *song = nullptr, S_OK; }

private:
    // Each message lets a waiting reading on and posts the next.
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<GatedFileInfo*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (msg != WM_APP || !self)
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        std::lock_guard<std::mutex> lock(self->mutex_);
        if (self->waiting_) {
            self->waiting_ = false;
            self->turned_.notify_all();
        }
        if (self->serving_)
            PostMessageW(hwnd, WM_APP, 0, 0);
        return 0;
    }

    HWND hwnd_ = nullptr;
    std::mutex mutex_;
    std::condition_variable turned_;
    bool waiting_ = false;
    bool serving_ = true;
    int read_ = 0;
    int missed_ = 0;
    vireola::player::testing::ScopedFixedClass class_{CLSID_AudioFileInfo, this};
};

}  // namespace vireola::testing
