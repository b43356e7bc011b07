// The look of a desktop lyric line: the text drawn large into a coverage mask, shrunk for smooth
// edges, outlined or made bolder, smoothed at the glyph edges, shadowed and coloured with a vertical
// gradient into premultiplied 32-bit pictures for a per-pixel-alpha window. The coverage picture is
// kept, so a change of colours, opacity or shadow colours it again without drawing the text.
//
// Pictures here are stored top-down (row 0 is the top row on screen). While a line is built a
// pixel's bytes carry coverages: blue = text, green = outline, red = shadow, the top byte 0. After
// colouring a pixel is premultiplied 0xAARRGGBB.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/ui/wingdi.h"

typedef struct _PangoContext PangoContext;
typedef struct _PangoFontMap PangoFontMap;
typedef struct _PangoFontDescription PangoFontDescription;

// Pages for a large plane straight from the system, given back when freed: from the heap, a line's
// drawing canvas (megabytes) would stay with the render thread's arena after the line is drawn.
void* TakeLyricPages(size_t bytes);
void GiveBackLyricPages(void* pages, size_t bytes);

template <class T>
struct LyricPlaneAllocator {
    using value_type = T;
    static constexpr size_t kPagedBytes = size_t(256) << 10;

    LyricPlaneAllocator() = default;
    template <class U>
    LyricPlaneAllocator(const LyricPlaneAllocator<U>&) {}
    // Planes come zeroed: the system's pages are, the heap's are cleared here. Elements made without a
    // value are then left as they are, so the pages of a large plane that nothing draws on are never
    // written (nor, unless read, taken). Planes are made at their size and never grown.
    T* allocate(size_t n) {
        const size_t bytes = n * sizeof(T);
        if (bytes >= kPagedBytes)
            return static_cast<T*>(TakeLyricPages(bytes));
        return static_cast<T*>(std::memset(::operator new(bytes), 0, bytes));
    }
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    void deallocate(T* p, size_t n) {
        const size_t bytes = n * sizeof(T);
        if (bytes >= kPagedBytes)
            GiveBackLyricPages(p, bytes);
        else
            ::operator delete(p);
    }
    template <class U>
    bool operator==(const LyricPlaneAllocator<U>&) const {
        return true;
    }
};

// Pixels in rows, top-down.
template <class Pixel>
struct LyricPlane {
    int width = 0;
    int height = 0;
    std::vector<Pixel, LyricPlaneAllocator<Pixel>> pixels;

    LyricPlane() = default;
    LyricPlane(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h) {}
    bool Empty() const { return width <= 0 || height <= 0; }
    Pixel* Row(int y) { return pixels.data() + static_cast<size_t>(y) * width; }
    const Pixel* Row(int y) const { return pixels.data() + static_cast<size_t>(y) * width; }
};

using LyricBitmap = LyricPlane<uint32_t>;
// A line's coverage while it is drawn, at the larger scale: the low byte the text, the high byte the
// outline (a pixel's shadow comes only after the shrinking). Half the memory of a picture to walk.
using LyricCoverage = LyricPlane<uint16_t>;

// A gradient of a colour profile: count stops (1 to 3 used) from the top of a line to its bottom.
struct LyricGradient {
    DWORD count = 1;
    COLORREF stops[3] = {0, 0, 0};
    bool operator==(const LyricGradient&) const = default;
};

// One colour profile: the first gradient colours the lines and the unsung part of the current line,
// the second its sung part (or all of it without karaoke colouring).
struct TextColorProfile {
    std::u16string name;
    LyricGradient first;
    LyricGradient second;
};

// One colour per pixel row of a line, counted from the bottom row.
using GradientTable = std::vector<COLORREF>;

// A table of length rows from the gradient (length < 1 gives an empty table).
GradientTable BuildGradientTable(const LyricGradient& gradient, int length);
// The table at a larger length: the old one centred, its end rows repeated beyond it.
GradientTable ExtendGradientTable(const GradientTable& table, int length);

struct LyricLook {
    bool smooth = true;
    bool outline = true;
    bool shadow = false;
    COLORREF outlineColor = 0xFFFFFF;
    COLORREF shadowColor = 0x141414;
    BYTE opacity = 255;
};

// Colours a coverage picture in place with the gradient table (extended first when the picture is
// taller), the outline and shadow colours and the opacity.
void ColourLyricBitmap(LyricBitmap& image, GradientTable& table, const LyricLook& look);

// Marks with mark the d pixels before and after every run of text pixels (0x00FF) that are 0, along
// the rows when byRow, else along the columns: the outline, or the bolder text, around the coverage.
void DilateLyricText(LyricCoverage& c, int d, uint16_t mark, bool byRow);

// The supersampling scale for a font size: small fonts are drawn larger.
int LyricScaleForSize(int size);

// The widest line picture: a longer line is cut with an ellipsis, so memory and time per line stay
// bounded whatever the lyric holds.
constexpr int kMostLyricLineWidth = 8000;

// Draws lines of one font. Owned and used by one thread at a time; it keeps its own pango font map,
// so it shares nothing with other threads' text drawing.
class CLyricTextRenderer {
public:
    CLyricTextRenderer();
    ~CLyricTextRenderer();
    CLyricTextRenderer(const CLyricTextRenderer&) = delete;
    CLyricTextRenderer& operator=(const CLyricTextRenderer&) = delete;

    // The font as drawn (already multiplied by scale) and the scale the pictures are shrunk by.
    void SetFont(const LOGFONTW& scaledFont, int scale);
    int Scale() const { return m_scale; }

    // Renders the text: first and second coloured with the two tables (extended when the line is
    // taller than they are), coverage the uncoloured picture (each may be null). False when nothing
    // could be drawn (no font, no memory); the pictures are then empty.
    bool Render(std::u16string_view text, const LyricLook& look, GradientTable& firstTable,
                GradientTable& secondTable, LyricBitmap* first, LyricBitmap* second, LyricBitmap* coverage);

    // Distinct pixel values the smoothing filter has weighed (tests).
    size_t WeightCacheSize() const { return m_weights.size(); }

private:
    struct Weights {
        double v[9];  // blue, green, red each times the centre, side and corner weights
    };
    const Weights& WeightsOf(uint32_t pixel);
    void Smooth(LyricBitmap& a, bool outline);

    PangoFontMap* m_fontMap = nullptr;
    PangoContext* m_context = nullptr;
    PangoFontDescription* m_font = nullptr;
    int m_scale = 3;
    std::unordered_map<uint32_t, size_t> m_weightIndex;
    std::vector<Weights> m_weights;
};
