// Images and bitmaps: decoding (gdk-pixbuf), GIF frames and delays, pixel access and locking.
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>

#include "platform/base/debug_channel.h"
#include "platform/base/utf.h"
#include "platform/gdiplus/image_data.h"
#include "platform/ui/icon_pixels.h"

namespace Gdiplus {

namespace {

constexpr size_t kMaxEncodedBytes = 64u << 20;      // a skin image larger than this is refused
constexpr uint64_t kMaxPixels = 64ull << 20;        // per frame
constexpr uint64_t kMaxTotalPixels = 256ull << 20;  // all frames of one image

// Adding 127 before the division rounds to nearest, so with alpha 128 a channel of 200 becomes
// (25600 + 127) / 255 = 100. For inputs up to 255 no result exceeds the alpha, which is what cairo
// expects of ARGB32 pixels.
uint32_t Premultiply(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
    return (a << 24) | (mul(r) << 16) | (mul(g) << 8) | mul(b);
}

// Reverses Premultiply with rounding, but not exactly: 100 at alpha 128 gives (25500 + 64) / 128 =
// 199, where the colour began as 200. Zero alpha returns early because it would divide by zero,
// and such a pixel has lost its colour anyway.
uint32_t Unpremultiply(uint32_t p) {
    uint32_t a = p >> 24;
    if (a == 0)
        return 0;
    if (a == 255)
        return p;
    // The clamp matters for pixels whose channel is larger than their alpha, which callers can
    // supply as PARGB data. Without it the quotient would pass 255 and spill into the neighbouring
    // channel.
    auto div = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
    return (a << 24) | (div((p >> 16) & 0xFF) << 16) | (div((p >> 8) & 0xFF) << 8) | div(p & 0xFF);
}

uint32_t PremultiplyArgb(uint32_t argb) {
    return Premultiply(argb >> 24, (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

// Copies the pixbuf into a new premultiplied frame, so the result does not depend on the pixbuf's
// lifetime. Null means the size was empty or over kMaxPixels.
std::shared_ptr<ImageFrame> FrameFromPixbuf(GdkPixbuf* pb) {
    int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
    // The cast widens the product to 64 bits before it is compared; two large int sizes could
    // overflow otherwise.
    if (w <= 0 || h <= 0 || static_cast<uint64_t>(w) * h > kMaxPixels)
        return nullptr;
    int n = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
    bool alpha = gdk_pixbuf_get_has_alpha(pb);
    const guchar* src = gdk_pixbuf_read_pixels(pb);
    auto f = std::make_shared<ImageFrame>(w, h);
    for (int y = 0; y < h; ++y) {
        // Rows are found by the rowstride, not by w * n, because a pixbuf may pad the end of each
        // row.
        const guchar* row = src + static_cast<size_t>(y) * stride;
        for (int x = 0; x < w; ++x) {
            const guchar* p = row + x * n;
            // A pixbuf stores bytes in the order R, G, B and optionally A, while a frame holds
            // 0xAARRGGBB words. Pixbufs without alpha have no p[3] to read and count as opaque.
            f->px[static_cast<size_t>(y) * w + x] = Premultiply(alpha ? p[3] : 255, p[0], p[1], p[2]);
        }
    }
    return f;
}

struct GifInfo {
    std::vector<uint32_t> delays;  // hundredths of a second, one per frame
    int loops = -1;
};

// Walks the GIF block structure for frame delays; every length is checked against the data.
bool ParseGif(const uint8_t* d, size_t n, GifInfo* info) {
    // 13 bytes are the 6-byte signature plus the 7-byte logical screen descriptor, whose packed
    // flags sit at d[10].
    if (n < 13 || (memcmp(d, "GIF87a", 6) != 0 && memcmp(d, "GIF89a", 6) != 0))
        return false;
    size_t pos = 13;
    // The top bit announces a global colour table, and the low three bits give its size: a value
    // of 7 means 2 << 7 = 256 entries of 3 bytes, so 768 bytes to skip.
    if (d[10] & 0x80)
        pos += 3u * (2u << (d[10] & 7));
    // A delay arrives in a control extension ahead of the image it belongs to, so it is held here
    // until that image is met. It is then reset, and an image without its own extension gets 0.
    uint32_t pendingDelay = 0;
    // Skips a chain of sub-blocks, each led by its length byte and ended by a zero length. A
    // length that reaches past the data moves pos beyond n, which ends the loop and reports the
    // chain as cut off.
    auto skipBlocks = [&]() {
        while (pos < n) {
            uint8_t len = d[pos++];
            if (len == 0)
                return true;
            pos += len;
        }
        return false;
    };
    while (pos < n) {
        uint8_t b = d[pos++];
        if (b == 0x3B)
            break;
        if (b == 0x21) {
            if (pos >= n)
                return false;
            uint8_t label = d[pos++];
            // Here pos stands on the extension's size byte, with flags at +1 and the little-endian
            // delay at +2 and +3; bytes 0x0A 0x00 mean 10, a tenth of a second. pos is not moved,
            // so that skipBlocks can start from the same size byte.
            if (label == 0xF9 && pos + 5 <= n && d[pos] >= 4) {
                pendingDelay = d[pos + 2] | (d[pos + 3] << 8);
            } else if (label == 0xFF && pos + 12 <= n && d[pos] == 11 &&
                       memcmp(d + pos + 1, "NETSCAPE2.0", 11) == 0 && pos + 16 <= n && d[pos + 12] == 3 &&
                       d[pos + 13] == 1) {
                info->loops = d[pos + 14] | (d[pos + 15] << 8);
            }
            if (!skipBlocks())
                return false;
        } else if (b == 0x2C) {
            // After the 0x2C byte an image descriptor has 9 more bytes, the last holding the flags
            // for a local colour table.
            if (pos + 9 > n)
                return false;
            uint8_t packed = d[pos + 8];
            pos += 9;
            if (packed & 0x80)
                pos += 3u * (2u << (packed & 7));
            pos += 1;  // LZW minimum code size
            // The delay is recorded only once the image data has been walked to its end, so a file
            // cut off inside a frame makes the whole parse fail. Decode then treats it as a still
            // image.
            if (pos > n || !skipBlocks())
                return false;
            info->delays.push_back(pendingDelay);
            pendingDelay = 0;
        } else {
            break;  // unknown block: what came before still counts
        }
    }
    return !info->delays.empty();
}

}  // namespace

// The surface only borrows px, so it is destroyed here, in the destructor body, while px still
// exists.
ImageFrame::~ImageFrame() {
    if (surface)
        cairo_surface_destroy(surface);
}

// Creates the cairo surface on first use directly over px, without a copy. px must therefore not
// be resized or reallocated afterwards. The frame keeps ownership, so a caller that needs the
// surface for longer than the frame lives must not rely on this pointer.
cairo_surface_t* ImageFrame::Surface() {
    if (!surface) {
        surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(px.data()),
                                                      CAIRO_FORMAT_ARGB32, width, height, width * 4);
    }
    // Flushing completes pending cairo drawing, so that px can be read or written directly
    // afterwards.
    cairo_surface_flush(surface);
    return surface;
}

// Has to follow every direct write to px, since cairo may otherwise go on using what it cached
// from the old pixels. Before a surface exists there is nothing to tell.
void ImageFrame::Changed() {
    if (surface)
        cairo_surface_mark_dirty(surface);
}

// Duplicates the pixels only. The surface is not passed on, because it points at this frame's px.
std::shared_ptr<ImageFrame> ImageFrame::Copy() const {
    auto f = std::make_shared<ImageFrame>(width, height);
    f->px = px;
    return f;
}

// Turns encoded bytes into frames, several for an animated GIF and one for everything else. It
// appends to frames and returns Ok if at least one was stored.
Status Image::Data::Decode(const uint8_t* bytes, size_t size) {
    if (!bytes || size == 0)
        return InvalidParameter;
    if (size > kMaxEncodedBytes)
        return OutOfMemory;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* err = nullptr;
    // Closing is part of decoding: the loader learns there that no more data will come, and
    // incomplete input can fail at that point.
    bool ok = gdk_pixbuf_loader_write(loader, bytes, size, &err) && gdk_pixbuf_loader_close(loader, &err);
    if (!ok) {
        if (err)
            g_error_free(err);
        // A loader has to be closed before its last reference goes, even after a failed write;
        // gdk-pixbuf warns otherwise.
        gdk_pixbuf_loader_close(loader, nullptr);
        g_object_unref(loader);
        return UnknownImageFormat;
    }
    GifInfo gif;
    bool isGif = ParseGif(bytes, size, &gif);
    // The animation belongs to the loader, which is why the loader is released only after the
    // frames have been copied.
    GdkPixbufAnimation* anim = gdk_pixbuf_loader_get_animation(loader);
    if (isGif && anim && !gdk_pixbuf_animation_is_static_image(anim) && gif.delays.size() > 1) {
        // Step the animation through its first cycle, one frame per stop, by its own delays.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        GTimeVal t{1000, 1000};
        GdkPixbufAnimationIter* it = gdk_pixbuf_animation_get_iter(anim, &t);
        uint64_t total = 0;
        for (size_t i = 0; i < gif.delays.size(); ++i) {
            auto f = FrameFromPixbuf(gdk_pixbuf_animation_iter_get_pixbuf(it));
            // A frame that would take the sum past kMaxTotalPixels is dropped along with those
            // after it, and the earlier ones stay. With frames of 1000 x 1000 pixels, 268 fit.
            if (!f || (total += static_cast<uint64_t>(f->width) * f->height) > kMaxTotalPixels)
                break;
            frames.push_back(f);
            // A negative delay means the current frame stays up for good, so there is no next one
            // to step to.
            int delay = gdk_pixbuf_animation_iter_get_delay_time(it);
            if (delay < 0)
                break;
            // Time is simulated, so decoding does not wait for the animation. The delay is in
            // milliseconds and the clock takes microseconds: 100 becomes 100000, which lands on
            // the moment the next frame is due.
            g_time_val_add(&t, static_cast<glong>(delay) * 1000);
            gdk_pixbuf_animation_iter_advance(it, &t);
        }
        g_object_unref(it);
        G_GNUC_END_IGNORE_DEPRECATIONS
        delays = gif.delays;
        // The loop may have stopped early, and there must be exactly one delay per stored frame.
        delays.resize(frames.size());
        animated = true;
    } else if (GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader)) {
        if (auto f = FrameFromPixbuf(pb))
            frames.push_back(f);
    }
    g_object_unref(loader);
    return frames.empty() ? OutOfMemory : Ok;
}

// Performs the postponed decode once, even if several threads ask together. The acquire load pairs
// with the release store below, so a thread that sees decoded set also sees the finished frames.
// Images not marked onUse return at once.
void Image::Data::Ready() {
    if (!onUse || decoded.load(std::memory_order_acquire))
        return;
    std::call_once(decodeOnce, [this] {
        // Moving the bytes into a local releases the encoded copy when the decode is over, whether
        // it worked or not.
        std::vector<uint8_t> bytes = std::move(encoded);
        encoded = {};
        // GetWidth and GetHeight may already have reported the header's size, so a picture that
        // decodes to another size is discarded. Failure sets no status here; it shows as an image
        // without frames.
        if (Decode(bytes.data(), bytes.size()) != Ok ||
            (frames.size() == 1 && (frames[0]->width != encodedWidth || frames[0]->height != encodedHeight)))
            frames.clear();
        decoded.store(true, std::memory_order_release);
    });
}

// Width and height from a PNG's header: the signature, then the IHDR chunk.
static bool PngSize(const std::vector<uint8_t>& d, int* width, int* height) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 24 bytes cover the signature (8), the chunk length (4), the chunk type (4), the width (4)
    // and the height (4).
    if (d.size() < 24 || memcmp(d.data(), signature, 8) != 0 || memcmp(d.data() + 12, "IHDR", 4) != 0)
        return false;
    auto be32 = [&d](size_t at) {
        return (uint32_t{d[at]} << 24) | (uint32_t{d[at + 1]} << 16) | (uint32_t{d[at + 2]} << 8) | d[at + 3];
    };
    uint32_t w = be32(16), h = be32(20);
    // Larger values would not fit the int results. The outputs are written only when the header is
    // accepted.
    if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF || uint64_t{w} * h > kMaxPixels)
        return false;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
}

// Reads until the stream ends. A null stream, a read error, too much data and an empty stream all
// give an empty vector, so the caller must test for null itself to tell that case apart.
static std::vector<uint8_t> ReadStream(IStream* stream) {
    std::vector<uint8_t> bytes;
    if (!stream)
        return bytes;
    uint8_t chunk[65536];
    for (;;) {
        ULONG got = 0;
        HRESULT hr = stream->Read(chunk, sizeof chunk, &got);
        if (FAILED(hr))
            return {};
        if (got == 0)
            break;
        if (bytes.size() + got > kMaxEncodedBytes)
            return {};
        bytes.insert(bytes.end(), chunk, chunk + got);
        // A short read alone does not end the loop, since a stream may deliver its data in pieces;
        // it has to come with S_FALSE.
        if (got < sizeof chunk && hr == S_FALSE)
            break;
    }
    return bytes;
}

static std::vector<uint8_t> ReadFile(const WCHAR* name) {
    if (!name)
        return {};
    std::ifstream in(vireola::Utf16ToUtf8(name), std::ios::binary);
    if (!in)
        return {};
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    // tellg gives -1 on failure, so this test catches that as well as an empty file.
    if (size <= 0 || static_cast<uint64_t>(size) > kMaxEncodedBytes)
        return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    return in ? bytes : std::vector<uint8_t>();
}

Image::Image() : d_(std::make_unique<Data>()) {}

Image::Image(IStream* stream, BOOL) : Image() {
    std::vector<uint8_t> bytes = ReadStream(stream);
    SetStatus(stream ? d_->Decode(bytes.data(), bytes.size()) : InvalidParameter);
}

Image::Image(const WCHAR* filename, BOOL) : Image() {
    std::vector<uint8_t> bytes = ReadFile(filename);
    // Whatever leaves ReadFile empty-handed, including an empty or oversized file, is reported as
    // FileNotFound.
    SetStatus(bytes.empty() ? FileNotFound : d_->Decode(bytes.data(), bytes.size()));
}

Image::~Image() = default;

Image* Image::FromStream(IStream* stream, BOOL icm) {
    return new Image(stream, icm);
}
// Postpones decoding for PNG data whose header can be read, keeping just the bytes and the size.
// Other formats are decoded at once, so their errors appear in the status straight away.
Image* Image::FromStreamDecodedOnUse(IStream* stream) {
    auto* image = new Image();
    std::vector<uint8_t> bytes = ReadStream(stream);
    Data& d = *image->d_;
    if (stream && bytes.size() <= kMaxEncodedBytes && PngSize(bytes, &d.encodedWidth, &d.encodedHeight)) {
        d.encoded = std::move(bytes);
        d.onUse = true;
    } else {
        image->SetStatus(stream ? d.Decode(bytes.data(), bytes.size()) : InvalidParameter);
    }
    return image;
}

Image* Image::FromFile(const WCHAR* filename, BOOL icm) {
    return new Image(filename, icm);
}

// Decodes first, so the copy gets real frames and never needs a postponed decode. Pixels are
// duplicated, and a lock held on the source is not carried over.
Image* Image::Clone() const {
    d_->Ready();
    auto* copy = new Image();
    for (auto& f : d_->frames)
        copy->d_->frames.push_back(f->Copy());
    copy->d_->active = d_->active;
    copy->d_->delays = d_->delays;
    copy->d_->animated = d_->animated;
    // Copied directly because GetLastStatus would reset the source's status.
    copy->lastStatus_ = lastStatus_;
    return copy;
}

Status Image::GetLastStatus() const {
    Status s = lastStatus_;
    lastStatus_ = Ok;  // reading the status resets it, as GDI+ does
    return s;
}

UINT Image::GetWidth() const {
    // Answers from the PNG header, so that asking for the size does not trigger the decode.
    if (d_->onUse && !d_->decoded.load(std::memory_order_acquire))
        return static_cast<UINT>(d_->encodedWidth);
    ImageFrame* f = d_->Current();
    return f ? f->width : 0;
}

UINT Image::GetHeight() const {
    if (d_->onUse && !d_->decoded.load(std::memory_order_acquire))
        return static_cast<UINT>(d_->encodedHeight);
    ImageFrame* f = d_->Current();
    return f ? f->height : 0;
}

Status Image::RotateFlip(RotateFlipType type) {
    d_->Ready();
    if (d_->frames.empty())
        return SetStatus(WrongState);
    int rot = type & 3;
    bool flipX = (type & 4) != 0;
    for (auto& f : d_->frames) {
        int w = f->width, h = f->height;
        // Odd quarter turns swap width and height.
        int nw = (rot & 1) ? h : w, nh = (rot & 1) ? w : h;
        auto out = std::make_shared<ImageFrame>(nw, nh);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                int sx = flipX ? w - 1 - x : x;  // the flip comes after the rotation in GDI+'s naming,
                int tx, ty;                      // which equals flipping the source first
                switch (rot) {
                    case 1:
                        // For a 3 x 2 image without a flip, the pixel at (0, 0) moves to (1, 0),
                        // the top right corner of the 2 x 3 result. Case 3 sends it to (0, 2), the
                        // bottom left.
                        tx = h - 1 - y, ty = sx;
                        break;
                    case 2:
                        tx = w - 1 - sx, ty = h - 1 - y;
                        break;
                    case 3:
                        tx = y, ty = w - 1 - sx;
                        break;
                    default:
                        tx = sx, ty = y;
                        break;
                }
                out->px[static_cast<size_t>(ty) * nw + tx] = f->px[static_cast<size_t>(y) * w + x];
            }
        }
        // The frame is replaced, not edited, so its old cairo surface goes away with the last
        // holder of the old frame.
        f = out;
    }
    return Ok;
}

UINT Image::GetFrameDimensionsCount() const {
    d_->Ready();
    return d_->frames.empty() ? 0 : 1;
}

Status Image::GetFrameDimensionsList(GUID* ids, UINT count) const {
    d_->Ready();
    if (!ids || count < 1 || d_->frames.empty())
        return SetStatus(InvalidParameter);
    // An image has a single dimension: time if animated, page if still. GetFrameCount gives 0 for
    // the other one, which also makes SelectActiveFrame refuse it.
    ids[0] = d_->animated ? FrameDimensionTime : FrameDimensionPage;
    return Ok;
}

UINT Image::GetFrameCount(const GUID* dimension) const {
    d_->Ready();
    if (!dimension)
        return 0;
    bool time = *dimension == FrameDimensionTime, page = *dimension == FrameDimensionPage;
    if ((d_->animated && !time) || (!d_->animated && !page))
        return 0;
    return static_cast<UINT>(d_->frames.size());
}

Status Image::SelectActiveFrame(const GUID* dimension, UINT index) {
    d_->Ready();
    if (GetFrameCount(dimension) == 0 || index >= d_->frames.size())
        return SetStatus(InvalidParameter);
    d_->active = index;
    return Ok;
}

UINT Image::GetPropertyItemSize(PROPID id) const {
    d_->Ready();
    if (id != PropertyTagFrameDelay || !d_->animated)
        return 0;
    // The delays follow the struct in one block, 4 bytes per frame, so 10 frames add 40 bytes.
    return static_cast<UINT>(sizeof(PropertyItem) + d_->delays.size() * 4);
}

Status Image::GetPropertyItem(PROPID id, UINT size, PropertyItem* buffer) const {
    d_->Ready();
    UINT need = GetPropertyItemSize(id);
    if (need == 0)
        return SetStatus(PropertyNotFound);
    if (!buffer || size < need)
        return SetStatus(InvalidParameter);
    buffer->id = id;
    buffer->type = PropertyTagTypeLong;
    buffer->length = static_cast<ULONG>(d_->delays.size() * 4);
    // The value pointer leads into the caller's own buffer, just behind the struct. It is valid
    // only as long as that buffer and still points there if the struct is copied elsewhere.
    buffer->value = buffer + 1;
    auto* out = static_cast<uint32_t*>(buffer->value);
    for (size_t i = 0; i < d_->delays.size(); ++i)
        out[i] = d_->delays[i];
    return Ok;
}

// ---- Bitmap ----

Bitmap::Bitmap(INT width, INT height, PixelFormat format) {
    // A rejected size or format leaves the bitmap without frames, which the other methods here use
    // as the sign of an unusable bitmap.
    if (width <= 0 || height <= 0 || static_cast<uint64_t>(width) * height > kMaxPixels) {
        SetStatus(InvalidParameter);
        return;
    }
    if (format != PixelFormat32bppARGB && format != PixelFormat32bppPARGB && format != PixelFormat32bppRGB &&
        format != PixelFormat24bppRGB) {
        SetStatus(InvalidParameter);
        return;
    }
    auto f = std::make_shared<ImageFrame>(width, height);
    // Formats without alpha start as opaque black, since their pixels must never be transparent.
    if (format == PixelFormat32bppRGB || format == PixelFormat24bppRGB)
        std::fill(f->px.begin(), f->px.end(), 0xFF000000u);
    d_->frames.push_back(f);
}

Bitmap::Bitmap(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0)
    : Bitmap(width, height, format) {
    if (d_->frames.empty() || !scan0)
        return;
    // A negative stride is allowed: scan0 is then the top row and later rows lie at lower
    // addresses. The pixels are copied, so the caller's memory is not needed after construction.
    if (std::abs(stride) < width * 4) {
        SetStatus(InvalidParameter);
        d_->frames.clear();
        return;
    }
    ImageFrame* f = d_->Current();
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<const uint32_t*>(scan0 + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            uint32_t v = row[x];
            f->px[static_cast<size_t>(y) * width + x] = format == PixelFormat32bppPARGB  ? v
                                                        : format == PixelFormat32bppARGB ? PremultiplyArgb(v)
                                                                                         : (v | 0xFF000000u);
        }
    }
}

Bitmap::Bitmap(IStream* stream, BOOL icm) : Image(stream, icm) {}
Bitmap::Bitmap(const WCHAR* filename, BOOL icm) : Image(filename, icm) {}
Bitmap* Bitmap::FromStream(IStream* stream, BOOL icm) {
    return new Bitmap(stream, icm);
}

Bitmap* Bitmap::FromHICON(HICON icon) {
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    if (!vireola::ui::ReadIconPixels(icon, &w, &h, &px)) {
        auto* b = new Bitmap(0, 0);
        b->SetStatus(InvalidParameter);
        return b;
    }
    // px is a local, which works because this constructor copies the pixels before returning.
    return new Bitmap(w, h, w * 4, PixelFormat32bppARGB, reinterpret_cast<BYTE*>(px.data()));
}

Bitmap* Bitmap::FromHBITMAP(HBITMAP bitmap, HPALETTE) {
    BITMAP bm{};
    // Failure still returns an object, one without frames and with an error status, and not null.
    if (GetObjectW(bitmap, sizeof bm, &bm) != sizeof bm || bm.bmWidth <= 0 || bm.bmHeight <= 0) {
        auto* b = new Bitmap(0, 0);
        return b;
    }
    auto* b = new Bitmap(bm.bmWidth, bm.bmHeight, PixelFormat32bppRGB);
    BITMAPINFO bi{};
    // The negative height asks for rows from top to bottom, the order used in px.
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), bm.bmWidth, -bm.bmHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    ImageFrame* f = b->d_->Current();
    GetDIBits(nullptr, bitmap, 0, bm.bmHeight, f->px.data(), &bi, DIB_RGB_COLORS);
    for (auto& p : f->px)
        p |= 0xFF000000u;  // GDI bitmaps carry no alpha for GDI+
    return b;
}

// Returns the colour with its alpha divided out again, so a translucent pixel may differ slightly
// from what SetPixel was given.
Status Bitmap::GetPixel(INT x, INT y, Color* color) const {
    ImageFrame* f = d_->Current();
    if (!color || !f || x < 0 || y < 0 || x >= f->width || y >= f->height)
        return SetStatus(InvalidParameter);
    color->SetValue(Unpremultiply(f->px[static_cast<size_t>(y) * f->width + x]));
    return Ok;
}

Status Bitmap::SetPixel(INT x, INT y, const Color& color) {
    ImageFrame* f = d_->Current();
    if (!f || x < 0 || y < 0 || x >= f->width || y >= f->height)
        return SetStatus(InvalidParameter);
    f->px[static_cast<size_t>(y) * f->width + x] = PremultiplyArgb(color.GetValue());
    f->Changed();
    return Ok;
}

// Hands out a converted copy of the rectangle, not the frame's own memory. Changes reach the image
// only through UnlockBits, and a second lock is refused until then.
Status Bitmap::LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* data) {
    ImageFrame* f = d_->Current();
    if (!f || !data)
        return SetStatus(InvalidParameter);
    if (d_->locked)
        return SetStatus(WrongState);
    Rect r = rect ? *rect : Rect(0, 0, f->width, f->height);
    if (r.X < 0 || r.Y < 0 || r.Width <= 0 || r.Height <= 0 || r.X + r.Width > f->width ||
        r.Y + r.Height > f->height) {
        return SetStatus(InvalidParameter);
    }
    if (format != PixelFormat32bppARGB && format != PixelFormat32bppPARGB && format != PixelFormat32bppRGB) {
        VIREOLA_TRACE_ONCE(vireola::debug::Area::ui, "not implemented: LockBits in pixel format 0x%X",
                           unsigned(format));
        return SetStatus(NotImplemented);
    }
    bool user = (flags & ImageLockModeUserInputBuf) != 0;
    // With a user buffer the caller supplies both Scan0 and Stride, and they are used as given.
    if (user && !data->Scan0)
        return SetStatus(InvalidParameter);
    d_->lock = {r, flags, format};
    if (!user) {
        // The buffer starts as zeros and is filled from the image only for a read lock. After a
        // write-only lock, pixels the caller left alone therefore replace the old ones as zeros.
        d_->lockBuffer.assign(static_cast<size_t>(r.Width) * r.Height, 0);
        data->Scan0 = d_->lockBuffer.data();
        data->Stride = r.Width * 4;
    }
    data->Width = r.Width;
    data->Height = r.Height;
    data->PixelFormat = format;
    if (flags & ImageLockModeRead) {
        for (int y = 0; y < r.Height; ++y) {
            auto* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(data->Scan0) +
                                                    static_cast<ptrdiff_t>(y) * data->Stride);
            const uint32_t* in = &f->px[static_cast<size_t>(r.Y + y) * f->width + r.X];
            for (int x = 0; x < r.Width; ++x) {
                out[x] = format == PixelFormat32bppPARGB  ? in[x]
                         : format == PixelFormat32bppARGB ? Unpremultiply(in[x])
                                                          : (Unpremultiply(in[x]) | 0xFF000000u);
            }
        }
    }
    // Set last, so that the error returns above leave the bitmap unlocked.
    d_->locked = true;
    return Ok;
}

// Rectangle, flags and format come from the matching LockBits, but Scan0 and Stride are read from
// data, so the caller must pass the same values back.
Status Bitmap::UnlockBits(BitmapData* data) {
    ImageFrame* f = d_->Current();
    if (!f || !data || !d_->locked)
        return SetStatus(WrongState);
    const auto& lk = d_->lock;
    // Without the write flag, changes made in the buffer are dropped.
    if (lk.flags & ImageLockModeWrite) {
        for (int y = 0; y < lk.rect.Height; ++y) {
            auto* in = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(data->Scan0) +
                                                         static_cast<ptrdiff_t>(y) * data->Stride);
            uint32_t* out = &f->px[static_cast<size_t>(lk.rect.Y + y) * f->width + lk.rect.X];
            for (int x = 0; x < lk.rect.Width; ++x) {
                out[x] = lk.format == PixelFormat32bppPARGB  ? in[x]
                         : lk.format == PixelFormat32bppARGB ? PremultiplyArgb(in[x])
                                                             : (in[x] | 0xFF000000u);
            }
        }
        f->Changed();
    }
    d_->locked = false;
    // This frees the memory behind Scan0 unless the caller brought its own buffer, so that pointer
    // must not be used after unlocking.
    d_->lockBuffer.clear();
    d_->lockBuffer.shrink_to_fit();
    return Ok;
}

// Blends the active frame over the background into a new DIB section, which the caller owns and
// must delete.
Status Bitmap::GetHBITMAP(const Color& background, HBITMAP* out) {
    ImageFrame* f = d_->Current();
    if (!f || !out)
        return SetStatus(InvalidParameter);
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), f->width, -f->height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    *out = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!*out)
        return SetStatus(OutOfMemory);
    uint32_t bg = PremultiplyArgb(background.GetValue());
    auto* dst = static_cast<uint32_t*>(bits);
    for (size_t i = 0; i < f->px.size(); ++i) {
        uint32_t s = f->px[i], a = s >> 24, o = 0;
        for (int sh = 0; sh < 32; sh += 8) {
            // Each byte, alpha included, is the source plus the background scaled by 255 - a. A
            // source byte of 100 at alpha 128 over opaque white gives 100 + (255 * 127 + 127) /
            // 255 = 227. The clamp below keeps a sum above 255 out of the next channel.
            uint32_t v = ((s >> sh) & 0xFF) + ((((bg >> sh) & 0xFF) * (255 - a) + 127) / 255);
            o |= std::min<uint32_t>(v, 255) << sh;
        }
        dst[i] = o;
    }
    return Ok;
}

// ---- Start-up ----

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput*) {
    // Counting starts at 1 and is atomic, so simultaneous calls receive different tokens.
    static std::atomic<ULONG_PTR> next{1};
    if (!token || !input)
        return InvalidParameter;
    if (input->GdiplusVersion != 1 && input->GdiplusVersion != 2)
        return UnsupportedGdiplusVersion;
    *token = next++;
    return Ok;
}

// The token refers to no stored state, so there is nothing to release.
void GdiplusShutdown(ULONG_PTR) {}

}  // namespace Gdiplus
