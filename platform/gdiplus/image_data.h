// Private pixel storage shared by the GDI+ images, brushes and graphics.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/gdiplus/gdiplus.h"

typedef struct _cairo_surface cairo_surface_t;

namespace Gdiplus {

// One frame: premultiplied pixels, 0xAARRGGBB in memory order B, G, R, A (cairo's ARGB32).
struct ImageFrame {
    int width;
    int height;
    std::vector<uint32_t> px;
    cairo_surface_t* surface = nullptr;  // a view of px, made on demand

    ImageFrame(int w, int h) : width(w), height(h), px(static_cast<size_t>(w) * h, 0) {}
    ~ImageFrame();
    ImageFrame(const ImageFrame&) = delete;
    ImageFrame& operator=(const ImageFrame&) = delete;
    cairo_surface_t* Surface();
    void Changed();  // after writing px directly
    std::shared_ptr<ImageFrame> Copy() const;
};

struct Image::Data {
    std::vector<std::shared_ptr<ImageFrame>> frames;
    size_t active = 0;
    std::vector<uint32_t> delays;  // GIF frame delays in hundredths of a second
    bool animated = false;         // frames run along the time dimension
    bool locked = false;
    struct Lock {
        Rect rect;
        UINT flags;
        PixelFormat format;
    } lock{};
    std::vector<uint32_t> lockBuffer;
    // An image decoded on first use (Image::FromStreamDecodedOnUse): its bytes wait here, and its
    // size, from the header, is known before. Fixed once the image is made.
    bool onUse = false;
    std::vector<uint8_t> encoded;
    int encodedWidth = 0;
    int encodedHeight = 0;
    std::once_flag decodeOnce;
    std::atomic<bool> decoded{false};

    // Decodes an image that waits for its first use (once, whichever thread draws it first); a
    // failure leaves it without frames.
    void Ready();
    ImageFrame* Current() {
        Ready();
        return frames.empty() ? nullptr : frames[active].get();
    }
    Status Decode(const uint8_t* bytes, size_t size);
};

}  // namespace Gdiplus
