// The x11 backend's pixels: images through MIT-SHM or XPutImage, alpha, and shapes cut from a
// window's region or from its pixels.
//
// Differs from Windows:
// - Without a compositor, alpha cannot blend with the desktop: a per-pixel-alpha window shows its
//   pixels with alpha above 0 opaque and the rest cut away by a shape; a colour key is cut away the
//   same way; a constant alpha is only a hint (_NET_WM_WINDOW_OPACITY), except a constant alpha of 0,
//   which shapes the window to nothing (an input-only window in its place takes its pointer input,
//   unless it is click-through).
#include <X11/Xatom.h>
#include <X11/extensions/shape.h>
#include <pixman.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/ui/ui_internal.h"
#include "platform/ui/x11_backend_internal.h"

namespace vireola::ui::x11 {
namespace {

// Updates of at most this many pixels are sent in the requests rather than through shared memory.
constexpr long kPixelsSentInRequests = 16 * 1024;

inline uint32_t Scale(uint32_t p, uint32_t alpha) {
    if (alpha == 255)
        return p;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= ((((p >> shift) & 0xFF) * alpha + 127) / 255) << shift;
    return out;
}

// Errors of the calls between a trap's start and its check, from this thread (the lock is held).
std::atomic<int> g_trappedError{0};
int TrapError(Display*, XErrorEvent* e) {
    g_trappedError = e->error_code;
    return 0;
}

}  // namespace

// The window's region within its size. The server keeps a shape beyond the window as it is given,
// and a compositing manager takes all of it as the window's: an edge it never paints would show what
// was there before (a region one pixel wider and taller than its window is common).
std::vector<RECT> X11Backend::RegionInWindow(const NativeWindow* nw) {
    const RECT all{0, 0, nw->rect.right - nw->rect.left, nw->rect.bottom - nw->rect.top};
    std::vector<RECT> inside;
    for (const RECT& r : nw->region) {
        RECT part;
        if (IntersectRect(&part, &r, &all))
            inside.push_back(part);
    }
    return inside;
}

void X11Backend::SetRegionShapeLocked(NativeWindow* nw) {
    const std::vector<RECT> inside = nw->hasRegion ? RegionInWindow(nw) : std::vector<RECT>();
    SetShapeLocked(nw, nw->hasRegion ? &inside : nullptr);
}

void X11Backend::SetNativeRegion(void* native, const std::vector<RECT>& rects, bool hasRegion) {
    XLock lock(*c_);
    NativeWindow* nw = LiveLocked(native);
    if (!nw)
        return;
    nw->hasRegion = hasRegion;
    nw->region = rects;
    nw->shapeFromPixels = false;
    if (!CutByPixels(nw) && !nw->cutAway)
        SetRegionShapeLocked(nw);
    SyncCatcherLocked(nw);
}

void X11Backend::SetNativeAlpha(void* native, BYTE alpha, bool perPixel, bool colorKey, COLORREF key) {
    XLock lock(*c_);
    NativeWindow* nw = LiveLocked(native);
    if (!nw)
        return;
    // An animation sets the same values at every frame: nothing to tell the server then.
    const bool layered = (nw->exStyle & WS_EX_LAYERED) != 0;
    if (nw->alphaApplied && nw->alpha == alpha && nw->perPixel == perPixel && nw->colorKey == colorKey &&
        nw->key == key && nw->alphaAppliedLayered == layered) {
        lock.AskedNothing();
        return;
    }
    const bool wasCut = CutByPixels(nw);
    nw->alphaApplied = true;
    nw->alphaAppliedLayered = layered;
    // What the compositor shows of every pixel sent changes: an update of a part sends all.
    nw->sendWhole = nw->argb;
    nw->shapeFromPixels = false;
    nw->alpha = alpha;
    nw->perPixel = perPixel;
    nw->colorKey = colorKey;
    nw->key = key;
    ApplyAlphaLocked(nw, wasCut);
}

// Tells the server the alpha nw holds, after a change of it (wasCut: the window was cut by its
// pixels before) or for a window made again.
void X11Backend::ApplyAlphaLocked(NativeWindow* nw, bool wasCut) {
    const BYTE alpha = nw->alpha;
    const bool perPixel = nw->perPixel, colorKey = nw->colorKey;
    // Pixels that were cut away show again once the window stops being cut by them.
    if (wasCut && !CutByPixels(nw) && !nw->cutAway)
        SetRegionShapeLocked(nw);
    if (!nw->argb && c_->hasShape) {
        // A window that would show nothing must not cover the desktop with its opaque pixels.
        bool cut = (nw->exStyle & WS_EX_LAYERED) && !perPixel && !colorKey && alpha == 0;
        if (cut && !nw->cutAway) {
            XShapeCombineRectangles(c_->dpy, nw->xid, ShapeBounding, 0, 0, nullptr, 0, ShapeSet, Unsorted);
            nw->shaped = true;
            nw->lastShape.clear();
        } else if (!cut && nw->cutAway) {
            nw->shaped = true;
            nw->lastShape.assign(1, XRectangle{-1, -1, 0, 0});  // differs from any shape set next
            nw->cutAway = false;
            SetRegionShapeLocked(nw);
        }
        nw->cutAway = cut;
        SyncCatcherLocked(nw);
    }
    if (!nw->argb) {
        if (alpha == 255) {
            XDeleteProperty(c_->dpy, nw->xid, c_->atom.netWmWindowOpacity);
        } else {
            unsigned long opacity = 0x01010101ul * alpha;
            XChangeProperty(c_->dpy, nw->xid, c_->atom.netWmWindowOpacity, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&opacity), 1);
        }
    }
}

// A window of the alpha visual (a compositing manager blends it) is never cut: its clear pixels take
// the pointer as the others do. One cut away whole at alpha 0 takes it through its catcher, unless it
// is click-through; one cut to its pixels does not.
bool X11Backend::ClearLayeredTakesPointer(void* native) {
    XLock lock(*c_);
    lock.AskedNothing();
    NativeWindow* nw = LiveLocked(native);
    return nw && (nw->argb || (!nw->perPixel && !nw->colorKey && !ClickThrough(nw->exStyle)));
}

void X11Backend::Present(void* native, Surface& s) {
    XLock lock(*c_);
    NativeWindow* nw = LiveLocked(native);
    std::unique_lock<std::mutex> pixels(s.lock);
    if (!nw) {
        s.dirty.Clear();
        return;
    }
    // A window that is not on the screen keeps its changes: its mapping exposes it whole. A hidden
    // window (most stay so all their life) gets no image, and its drawing costs no copy.
    if (!nw->mapped)
        return;
    RECT all{0, 0, s.width, s.height};
    if (nw->sendWhole) {
        s.dirty.Set(all);
        nw->sendWhole = false;
    }
    s.dirty.Intersect(all);
    // Where an embedded client shows (a web page), the display clips our pixels: none are sent.
    std::vector<RECT> covered;
    embed_->AddCoveredAreasLocked(nw->xid, &covered);
    for (const RECT& r : covered)
        s.dirty.Subtract(r);
    std::vector<RECT> rects = s.dirty.Rects();
    s.dirty.Clear();
    // A window newly cut by its pixels (its alpha may come after the pixels, or without a change
    // of them) is sent whole, and its shape made from the whole picture.
    if (CutByPixels(nw) && !nw->shapeFromPixels)
        rects.assign(1, all);
    if (rects.empty())
        return;
    // A window whose pixels go to the display as they are (no alpha to apply, no shape cut from the
    // pixels shown last) is sent straight from its surface: no second copy of them to keep.
    if (!nw->argb && !CutByPixels(nw) && !s.bottomUp) {
        FreeImageLocked(nw);
        PutFromSurfaceLocked(nw, s, rects);
        return;
    }
    if (!EnsureImageLocked(nw, s.width, s.height))
        return;
    // The shape is made again only when a pixel starts or stops showing: an animation that only
    // recolours what shows (a lyric's sweep) leaves it as it is.
    const bool reshape = CutByPixels(nw) && (!nw->shapeFromPixels || ShowingChanges(nw, s, rects));
    // The server reads shared memory after the put: the last put must be done before the image is
    // written again. Its completion event has mostly come by the next frame; else a round trip.
    if (nw->lastSharedPut && XLastKnownRequestProcessed(c_->dpy) < nw->lastSharedPut)
        XSync(c_->dpy, False);
    nw->lastSharedPut = 0;
    for (const RECT& r : rects)
        CopyPixels(nw, s, r);
    if (reshape) {
        if (ShapeFromPixelsLocked(nw, s))
            rects.assign(1, all);
        nw->shapeFromPixels = true;
    }
    pixels.unlock();
    // A few pixels (an animation's step) go in the request: shared memory would cost a round trip.
    long area = 0;
    for (const RECT& r : rects)
        area += static_cast<long>(r.right - r.left) * (r.bottom - r.top);
    const bool shared = nw->shmImage && area > kPixelsSentInRequests;
    const unsigned long firstPut = NextRequest(c_->dpy);
    for (const RECT& r : rects) {
        int w = r.right - r.left, h = r.bottom - r.top;
        if (shared) {
            // The completion event moves the requests known processed past this one.
            XShmPutImage(c_->dpy, nw->xid, nw->gc, nw->image, r.left, r.top, r.left, r.top, w, h, True);
            nw->lastSharedPut = NextRequest(c_->dpy) - 1;
        } else {
            XPutImage(c_->dpy, nw->xid, nw->gc, nw->image, r.left, r.top, r.left, r.top, w, h);
        }
    }
    if (rects.size() == 1 && EqualRect(&rects[0], &all))
        nw->wholePut = firstPut;
    // The lock's end flushes the puts (each flush also looks for events: a system call).
}

// Without a compositor, a per-pixel-alpha or colour-keyed window is cut to its visible pixels.
bool X11Backend::CutByPixels(NativeWindow* nw) {
    return !nw->argb && (nw->exStyle & WS_EX_LAYERED) && (nw->perPixel || nw->colorKey);
}

void X11Backend::SetShapeLocked(NativeWindow* nw, const std::vector<RECT>* rects) {
    if (!c_->hasShape)
        return;
    if (!rects) {
        if (nw->shaped)
            XShapeCombineMask(c_->dpy, nw->xid, ShapeBounding, 0, 0, None, ShapeSet);
        nw->shaped = false;
        nw->lastShape.clear();
        if (!ClickThrough(nw->exStyle))
            XShapeCombineMask(c_->dpy, nw->xid, ShapeInput, 0, 0, None, ShapeSet);
        return;
    }
    std::vector<XRectangle> xr = XRectanglesOf(*rects);
    bool same =
        nw->shaped && xr.size() == nw->lastShape.size() &&
        std::equal(xr.begin(), xr.end(), nw->lastShape.begin(), [](const XRectangle& a, const XRectangle& b) {
            return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
        });
    if (same)
        return;
    XShapeCombineRectangles(c_->dpy, nw->xid, ShapeBounding, 0, 0, xr.data(), static_cast<int>(xr.size()),
                            ShapeSet, YXBanded);
    if (!ClickThrough(nw->exStyle)) {
        XShapeCombineRectangles(c_->dpy, nw->xid, ShapeInput, 0, 0, xr.data(), static_cast<int>(xr.size()),
                                ShapeSet, YXBanded);
    }
    nw->shaped = true;
    nw->lastShape = std::move(xr);
}

namespace {

// Whether a pixel shows (alpha above 0, or not the colour key), as a mask and the masked value of a
// pixel that does not.
struct ShowTest {
    uint32_t mask, hidden;
    bool operator()(uint32_t p) const { return (p & mask) != hidden; }
};

ShowTest ShowTestOf(bool perPixel, uint32_t key) {
    return perPixel ? ShowTest{0xFF000000u, 0} : ShowTest{0x00FFFFFFu, key};
}

// The first pixel of row from x on (below width) that shows, or that does not, else width. A line of
// text is mostly stretches of one kind (its margins, the rows above and below it, its strokes): they
// are passed sixteen pixels a test.
inline int NextShowingAs(const ShowTest& shows, const uint32_t* row, int x, int width, bool showing) {
#if defined(__SSE2__)
    const __m128i mask = _mm_set1_epi32(static_cast<int>(shows.mask));
    const __m128i hidden = _mm_set1_epi32(static_cast<int>(shows.hidden));
    const auto hiddenOf4 = [&](const uint32_t* p) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return _mm_cmpeq_epi32(_mm_and_si128(v, mask), hidden);
    };
    for (; x + 16 <= width; x += 16) {
        const __m128i low = _mm_packs_epi32(hiddenOf4(row + x), hiddenOf4(row + x + 4));
        const __m128i high = _mm_packs_epi32(hiddenOf4(row + x + 8), hiddenOf4(row + x + 12));
        // Bit k: pixel x + k does not show.
        unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
        if (showing)
            bits = ~bits & 0xFFFFu;
        if (bits)
            return x + __builtin_ctz(bits);
    }
#endif
    while (x < width && shows(row[x]) != showing)
        ++x;
    return x;
}

// The runs of showing pixels of a picture, y-x banded as a region keeps them: a row's runs join
// the band above when they are the same and the rows touch.
template <class RowOf>
std::vector<RECT> ShowingRuns(const ShowTest& shows, int width, int height, RowOf rowOf) {
    std::vector<RECT> rects;
    size_t bandStart = 0;
    int bandBottom = -1;
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = rowOf(y);
        const size_t rowStart = rects.size();
        int x = 0;
        while (x < width) {
            x = NextShowingAs(shows, row, x, width, true);
            const int start = x;
            x = NextShowingAs(shows, row, x, width, false);
            if (x > start)
                rects.push_back({start, y, x, y + 1});
        }
        const size_t n = rects.size() - rowStart;
        if (n == 0)
            continue;
        const bool same =
            bandBottom == y && n == rowStart - bandStart &&
            std::equal(rects.begin() + static_cast<long>(rowStart), rects.end(),
                       rects.begin() + static_cast<long>(bandStart),
                       [](const RECT& a, const RECT& b) { return a.left == b.left && a.right == b.right; });
        if (same) {
            rects.resize(rowStart);
            for (size_t i = bandStart; i < rowStart; ++i)
                rects[i].bottom = y + 1;
        } else {
            bandStart = rowStart;
        }
        bandBottom = y + 1;
    }
    return rects;
}

}  // namespace

// Whether a pixel of rects starts or stops showing against the image, which still holds the
// pixels shown last (a window cut by its pixels has no alpha visual: they went in unchanged).
bool X11Backend::ShowingChanges(const NativeWindow* nw, Surface& s, const std::vector<RECT>& rects) {
    const ShowTest shows = ShowTestOf(nw->perPixel, PixelOf(nw->key) & 0xFFFFFF);
    for (const RECT& r : rects) {
        for (int y = r.top; y < r.bottom; ++y) {
            const uint32_t* now = s.Row(y);
            const auto* shown =
                reinterpret_cast<const uint32_t*>(nw->image->data + y * nw->image->bytes_per_line);
            for (int x = r.left; x < r.right; ++x) {
                if (((now[x] ^ shown[x]) & shows.mask) != 0 && shows(now[x]) != shows(shown[x]))
                    return true;
            }
        }
    }
    return false;
}

// The shape of the pixels that show, inside the region; true when the window's pixels on the screen
// were lost to it (all are to be sent again).
bool X11Backend::ShapeFromPixelsLocked(NativeWindow* nw, Surface& s) {
    std::vector<RECT> rects = ShowingRuns(ShowTestOf(nw->perPixel, PixelOf(nw->key) & 0xFFFFFF), s.width,
                                          s.height, [&](int y) { return s.Row(y); });
    if (nw->hasRegion) {
        std::vector<pixman_box32_t> runs;
        runs.reserve(rects.size());
        for (const RECT& r : rects)
            runs.push_back({r.left, r.top, r.right, r.bottom});
        pixman_region32_t shape;
        pixman_region32_init_rects(&shape, runs.data(), static_cast<int>(runs.size()));
        std::vector<pixman_box32_t> boxes;
        for (const RECT& r : nw->region)
            boxes.push_back({r.left, r.top, r.right, r.bottom});
        pixman_region32_t region;
        pixman_region32_init_rects(&region, boxes.data(), static_cast<int>(boxes.size()));
        pixman_region32_intersect(&shape, &shape, &region);
        pixman_region32_fini(&region);
        int n = 0;
        pixman_box32_t* b = pixman_region32_rectangles(&shape, &n);
        rects.clear();
        for (int i = 0; i < n; ++i)
            rects.push_back({b[i].x1, b[i].y1, b[i].x2, b[i].y2});
        pixman_region32_fini(&shape);
    }
    // A pixel's box outside the window, first in the server's order, shows nothing (the window cuts
    // its shape) but saves the server a walk: to tell whether the window is obscured, it looks up each
    // box of the shape in what the window may show, which is that same shape, until it finds one box
    // in and one out. Without a box out that is every box, each looked up from the region's start:
    // thousands times thousands for a line of text.
    if (!rects.empty())
        rects.insert(rects.begin(), RECT{-1, -1, 0, 0});
    // The server repaints the desktop that the old shape uncovers, clipped by what the new shape
    // leaves of it: its fill walks every box of that clip for every box uncovered, millions for a line
    // of text that moved. Cut to nothing first, the clip is the plain desktop; the window's pixels
    // then all come again.
    const bool same =
        rects.size() == nw->lastShape.size() &&
        std::equal(rects.begin(), rects.end(), nw->lastShape.begin(), [](const RECT& r, const XRectangle& x) {
            return r.left == x.x && r.top == x.y && r.right - r.left == x.width &&
                   r.bottom - r.top == x.height;
        });
    const bool cleared = c_->hasShape && nw->shaped && !nw->lastShape.empty() && !same;
    if (cleared) {
        XShapeCombineRectangles(c_->dpy, nw->xid, ShapeBounding, 0, 0, nullptr, 0, ShapeSet, Unsorted);
        nw->lastShape.clear();
    }
    SetShapeLocked(nw, &rects);
    return cleared;
}

// The pixels of r as the window's visual wants them: premultiplied with the window's alpha, key
// and region applied on a 32-bit visual; as they are on a 24-bit one.
void X11Backend::CopyPixels(NativeWindow* nw, Surface& s, const RECT& r) {
    XImage* img = nw->image;
    int w = r.right - r.left;
    bool layered = (nw->exStyle & WS_EX_LAYERED) != 0;
    uint32_t key = PixelOf(nw->key) & 0xFFFFFF;
    pixman_region32_t region;
    if (nw->argb && nw->hasRegion) {
        std::vector<pixman_box32_t> boxes;
        for (const RECT& x : nw->region)
            boxes.push_back({x.left, x.top, x.right, x.bottom});
        pixman_region32_init_rects(&region, boxes.data(), static_cast<int>(boxes.size()));
    }
    // Premultiplied pixels at full window alpha go in as they are (a lyric's frames).
    const bool asTheyAre = !nw->argb || (layered && nw->perPixel && nw->alpha == 255 && !nw->hasRegion);
    for (int y = r.top; y < r.bottom; ++y) {
        const uint32_t* src = s.Row(y) + r.left;
        auto* dst = reinterpret_cast<uint32_t*>(img->data + y * img->bytes_per_line) + r.left;
        if (asTheyAre) {
            memcpy(dst, src, w * 4);
            continue;
        }
        for (int x = 0; x < w; ++x) {
            uint32_t p = src[x];
            if (!layered) {
                p |= 0xFF000000u;
            } else if (!nw->alphaApplied || !nw->alphaAppliedLayered) {
                p = 0;  // a layered window shows nothing before it is given its alpha or a picture
            } else if (nw->perPixel) {
                p = Scale(p, nw->alpha);
            } else if (nw->colorKey && (p & 0xFFFFFF) == key) {
                p = 0;
            } else {
                p = Scale(p | 0xFF000000u, nw->alpha);
            }
            dst[x] = p;
        }
        if (nw->hasRegion) {
            for (int x = 0; x < w; ++x) {
                if (!pixman_region32_contains_point(&region, r.left + x, y, nullptr))
                    dst[x] = 0;
            }
        }
    }
    if (nw->argb && nw->hasRegion)
        pixman_region32_fini(&region);
}

// Xlib copies the pixels into its requests before XPutImage returns, under the surface's lock.
void X11Backend::PutFromSurfaceLocked(NativeWindow* nw, Surface& s, const std::vector<RECT>& rects) {
    XImage* img = XCreateImage(c_->dpy, nw->visual, nw->depth, ZPixmap, 0,
                               reinterpret_cast<char*>(s.data.get()), s.width, s.height, 32, s.Stride());
    if (!img)
        return;
    img->byte_order = LSBFirst;
    for (const RECT& r : rects)
        XPutImage(c_->dpy, nw->xid, nw->gc, img, r.left, r.top, r.left, r.top, r.right - r.left,
                  r.bottom - r.top);
    img->data = nullptr;  // the surface's
    XDestroyImage(img);
}

void X11Backend::FreeImageLocked(NativeWindow* nw) {
    nw->shapeFromPixels = false;  // a new image holds no pixels shown
    if (!nw->image)
        return;
    if (nw->shmImage) {
        XShmDetach(c_->dpy, &nw->shm);
        XSync(c_->dpy, False);
        shmdt(nw->shm.shmaddr);
        nw->image->data = nullptr;
    }
    XDestroyImage(nw->image);
    nw->image = nullptr;
    nw->shmImage = false;
}

bool X11Backend::EnsureImageLocked(NativeWindow* nw, int w, int h) {
    if (nw->image && nw->image->width == w && nw->image->height == h)
        return true;
    FreeImageLocked(nw);
    Display* dpy = c_->dpy;
    if (c_->hasShm) {
        XImage* img = XShmCreateImage(dpy, nw->visual, nw->depth, ZPixmap, nullptr, &nw->shm, w, h);
        if (img) {
            nw->shm.shmid =
                shmget(IPC_PRIVATE, static_cast<size_t>(img->bytes_per_line) * h, IPC_CREAT | 0600);
            void* addr = nw->shm.shmid >= 0 ? shmat(nw->shm.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
            if (addr != reinterpret_cast<void*>(-1)) {
                nw->shm.shmaddr = img->data = static_cast<char*>(addr);
                nw->shm.readOnly = False;
                auto old = XSetErrorHandler(TrapError);
                g_trappedError = 0;
                XShmAttach(dpy, &nw->shm);
                XSync(dpy, False);
                XSetErrorHandler(old);
                shmctl(nw->shm.shmid, IPC_RMID, nullptr);  // freed once both sides let go
                if (g_trappedError == 0) {
                    nw->image = img;
                    nw->shmImage = true;
                    return true;
                }
                shmdt(addr);
                c_->hasShm = false;  // a remote server: plain images from now on
            } else if (nw->shm.shmid >= 0) {
                shmctl(nw->shm.shmid, IPC_RMID, nullptr);
            }
            img->data = nullptr;
            XDestroyImage(img);
        }
    }
    auto* data = static_cast<char*>(calloc(static_cast<size_t>(w) * h, 4));
    if (!data)
        return false;
    nw->image = XCreateImage(dpy, nw->visual, nw->depth, ZPixmap, 0, data, w, h, 32, w * 4);
    if (!nw->image) {
        free(data);
        return false;
    }
    nw->image->byte_order = LSBFirst;
    return true;
}

}  // namespace vireola::ui::x11
