// The image loader: fetches one picture at a time over HTTP without blocking the user-interface
// thread, decodes it off that thread, and announces the outcome through its signal on
// the thread that made it (which must run a message loop). A new load cancels the one before.
//
// Only absolute http and https addresses are fetched; an answer is an image only when its status is
// 2xx, it holds at most kMaxImageBytes and it decodes as a picture. Everything else ends in
// GET_IMAGE_FAILED.
#pragma once

#include <memory>

#include "platform/gdiplus/gdiplus.h"
#include "platform/sigslot/sigslot.h"

enum GET_IMAGE_STATE {
    GET_IMAGE_SUCCESS = 1,
    GET_IMAGE_FAILED = 2,
};

// Larger answers are refused; advertisement pictures are far smaller.
inline constexpr size_t kMaxImageBytes = size_t(5) << 20;

class IImageLoader {
public:
    virtual ~IImageLoader() = default;
    // Emitted once per load that was not cancelled, on the loader's thread.
    virtual sigslot::signal1<GET_IMAGE_STATE>& StateSignal() = 0;
    // Cancels the running load; FALSE for an empty address, TRUE otherwise (an address that is no
    // http or https URL ends in GET_IMAGE_FAILED).
    virtual BOOL Load(LPCWSTR url) = 0;
    // TRUE and the image of the last successful load; FALSE, with *image untouched, without one.
    virtual BOOL GetImage(std::shared_ptr<Gdiplus::Image>* image) = 0;
    // Cancels the running load (nothing is emitted for it) and drops the image; TRUE.
    virtual BOOL Cancel() = 0;
};

// A new loader for the calling thread; null when its thread cannot receive calls.
std::shared_ptr<IImageLoader> CreateImageLoader();
