#include "screenlyric/lyric_effects.h"

#include <cairo.h>
#include <pango/pangocairo.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/base/utf.h"

namespace {

BYTE Red(COLORREF c) {
    return static_cast<BYTE>(c & 0xFF);
}
BYTE Green(COLORREF c) {
    return static_cast<BYTE>((c >> 8) & 0xFF);
}
BYTE Blue(COLORREF c) {
    return static_cast<BYTE>((c >> 16) & 0xFF);
}

// The text as pango takes it: valid UTF-8, a lone surrogate shown as U+FFFD.
std::string ValidUtf8(std::u16string_view text) {
    std::u16string clean(text);
    for (size_t i = 0; i < clean.size(); ++i) {
        char16_t c = clean[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < clean.size() && clean[i + 1] >= 0xDC00 &&
            clean[i + 1] <= 0xDFFF) {
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            clean[i] = 0xFFFD;
        } else if (c == 0) {
            clean[i] = u' ';
        }
    }
    return vireola::Utf16ToUtf8(clean);
}

constexpr uint16_t kTextPixel = 0x00FF;
constexpr uint16_t kOutlinePixel = 0xFF00;

// The first index from i (below end) whose pixel is text, else end. A line's rows are mostly
// stretches without a fully covered pixel: they are passed eight pixels a test.
int NextText(const uint16_t* row, int i, int end) {
#if defined(__SSE2__)
    const __m128i text = _mm_set1_epi16(static_cast<short>(kTextPixel));
    for (; i + 8 <= end; i += 8) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(p, text)))
            break;
    }
#endif
    while (i < end && row[i] != kTextPixel)
        ++i;
    return i;
}

// Whether a block of columns of the column scan all wait for a run (state 0) and none of their pixels
// in this row is text: then the block has nothing to do in this row.
constexpr int kQuietBlock = 16;
bool Quiet(const uint8_t* state, const uint16_t* row) {
    uint64_t waiting[2];
    std::memcpy(waiting, state, sizeof waiting);
    if (waiting[0] | waiting[1])
        return false;
#if defined(__SSE2__)
    const __m128i text = _mm_set1_epi16(static_cast<short>(kTextPixel));
    __m128i any = _mm_setzero_si128();
    for (int k = 0; k < kQuietBlock; k += 8)
        any = _mm_or_si128(any,
                           _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + k)), text));
    return _mm_movemask_epi8(any) == 0;
#else
    for (int k = 0; k < kQuietBlock; ++k) {
        if (row[k] == kTextPixel)
            return false;
    }
    return true;
#endif
}

// A row of the mask's coverages into the canvas's low bytes.
void Widen(const uint8_t* src, uint16_t* dst, int n) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; x + 16 <= n; x += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x + 8), _mm_unpackhi_epi8(v, zero));
    }
#endif
    for (; x < n; ++x)
        dst[x] = src[x];
}

// The two coverages of a canvas pixel side by side in lanes of 16 bits: a block's sums of them
// (k * k * 255 at most, within a lane for every scale up to 8) take one addition per pixel.
inline uint32_t Lanes(uint16_t p) {
    return (p & 0xFFu) | static_cast<uint32_t>(p & 0xFF00u) << 8;
}

// Adds the lanes of n pixels of a canvas row to sums.
void AddLanes(const uint16_t* row, uint32_t* sums, int n) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i text = _mm_set1_epi32(0xFF), outline = _mm_set1_epi32(0xFF0000);
    const auto lanes = [&](__m128i p) {
        return _mm_or_si128(_mm_and_si128(p, text), _mm_and_si128(_mm_slli_epi32(p, 8), outline));
    };
    for (; x + 8 <= n; x += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        auto* to = reinterpret_cast<__m128i*>(sums + x);
        _mm_storeu_si128(to, _mm_add_epi32(_mm_loadu_si128(to), lanes(_mm_unpacklo_epi16(v, zero))));
        _mm_storeu_si128(to + 1, _mm_add_epi32(_mm_loadu_si128(to + 1), lanes(_mm_unpackhi_epi16(v, zero))));
    }
#endif
    for (; x < n; ++x)
        sums[x] += Lanes(row[x]);
}

// Text and outline of out's inner pixels the rounded averages of a k x k block of the canvas, the
// shadow 0 (K, when given, is k known to the compiler). A block row's columns are summed first, a
// canvas row at a time, then k of those sums.
template <int K>
void Shrink(const LyricCoverage& canvas, int k, LyricBitmap& out) {
    if (K)
        k = K;
    const int sw = out.width - 2, sh = out.height - 2, area = k * k, n = sw * k;
    std::vector<uint32_t> columns(static_cast<size_t>(n));
    for (int y = 0; y < sh; ++y) {
        const uint16_t* top = canvas.Row(y * k);
        for (int x = 0; x < n; ++x)
            columns[static_cast<size_t>(x)] = Lanes(top[x]);
        for (int yy = 1; yy < k; ++yy)
            AddLanes(canvas.Row(y * k + yy), columns.data(), n);
        uint32_t* dst = out.Row(y + 1) + 1;
        for (int x = 0; x < sw; ++x) {
            uint32_t sum = 0;
            const uint32_t* block = columns.data() + x * k;
            for (int xx = 0; xx < k; ++xx)
                sum += block[xx];
            const auto average = [&](int shift) {
                return static_cast<uint32_t>((static_cast<int>((sum >> shift) & 0xFFFF) + area / 2) / area);
            };
            dst[x] = average(0) | average(16) << 8;
        }
    }
}

void Shrink(const LyricCoverage& canvas, int k, LyricBitmap& out) {
    switch (k) {
        case 2:
            return Shrink<2>(canvas, k, out);
        case 3:
            return Shrink<3>(canvas, k, out);
        case 4:
            return Shrink<4>(canvas, k, out);
        default:
            return Shrink<0>(canvas, k, out);
    }
}

}  // namespace

// Each line is scanned from d to its length less d; a run's marks after it are passed over. The
// columns are walked row by row, each with its scan's state, so the picture is read in memory order.
void DilateLyricText(LyricCoverage& c, int d, uint16_t mark, bool byRow) {
    const auto markIfClear = [mark](uint16_t& p) {
        if (p == 0)
            p = mark;
    };
    if (byRow) {
        for (int y = d; y < c.height - d; ++y) {
            uint16_t* row = c.Row(y);
            int i = d;
            while (i < c.width - d) {
                if (row[i] != kTextPixel) {
                    i = NextText(row, i + 1, c.width - d);
                    continue;
                }
                for (int j = std::max(0, i - d); j < i; ++j)
                    markIfClear(row[j]);
                while (i < c.width - d && row[i] == kTextPixel)
                    ++i;
                const int end = std::min(c.width, i + d);
                for (int j = i; j < end; ++j)
                    markIfClear(row[j]);
                i = end;
            }
        }
        return;
    }
    enum Phase : uint8_t { kScan, kRun, kAfter };
    static_assert(kScan == 0, "a waiting column's state reads as 0");
    const int first = d, last = c.width - d;  // the columns scanned
    if (last <= first)
        return;
    std::vector<Phase> phase(static_cast<size_t>(last - first), kScan);
    std::vector<int> end(static_cast<size_t>(last - first), 0);  // kAfter: the row the marks end at
    const int scanEnd = c.height - d;
    for (int y = 0; y < c.height; ++y) {
        uint16_t* row = c.Row(y);
        for (int x = first; x < last; ++x) {
            const size_t k = static_cast<size_t>(x - first);
            // Most of a line's columns wait for text that is not there: a block of them is passed at once.
            if (x + kQuietBlock <= last &&
                Quiet(reinterpret_cast<const uint8_t*>(phase.data() + k), row + x)) {
                x += kQuietBlock - 1;
                continue;
            }
            if (phase[k] == kRun) {
                if (y < scanEnd && row[x] == kTextPixel)
                    continue;
                phase[k] = kAfter;  // y is the first row after the run
                end[k] = std::min(c.height, y + d);
            }
            if (phase[k] == kAfter) {
                if (y < end[k]) {
                    markIfClear(row[x]);
                    continue;
                }
                phase[k] = kScan;
            }
            if (y >= d && y < scanEnd && row[x] == kTextPixel) {
                for (int j = std::max(0, y - d); j < y; ++j)
                    markIfClear(c.Row(j)[x]);
                phase[k] = kRun;
            }
        }
    }
}

GradientTable BuildGradientTable(const LyricGradient& gradient, int length) {
    GradientTable table;
    if (length < 1)
        return table;
    table.resize(static_cast<size_t>(length));
    const int count = static_cast<int>(std::clamp<DWORD>(gradient.count, 1, 3));
    auto stop = [&](int oneBased) { return gradient.stops[std::clamp(oneBased, 1, count) - 1]; };
    const int segments = count >= 2 ? count - 1 : 1;
    const int rows = length / segments;
    int row = 0;
    for (int j = 0; j < segments; ++j) {
        const int m = j == segments - 1 ? length - row : rows;
        const COLORREF from = count == 1 ? stop(1) : stop(count - j);
        const COLORREF to = count == 1 ? stop(1) : stop(count - j - 1);
        for (int r = 0; r < m; ++r, ++row) {
            if (m == 1) {
                table[static_cast<size_t>(row)] = from;
                continue;
            }
            auto mix = [&](BYTE a, BYTE b) {
                return static_cast<BYTE>(std::clamp((a * (m - 1 - r) + b * r) / (m - 1), 0, 255));
            };
            table[static_cast<size_t>(row)] =
                RGB(mix(Red(from), Red(to)), mix(Green(from), Green(to)), mix(Blue(from), Blue(to)));
        }
    }
    return table;
}

GradientTable ExtendGradientTable(const GradientTable& table, int length) {
    if (table.empty() || length <= static_cast<int>(table.size()))
        return table;
    const int old = static_cast<int>(table.size());
    const int shift = length / 2 - old / 2;  // the old middle row lands on the new middle row
    GradientTable out(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
        out[static_cast<size_t>(i)] = table[static_cast<size_t>(std::clamp(i - shift, 0, old - 1))];
    return out;
}

void* TakeLyricPages(size_t bytes) {
    // Every page of a plane is written or read while a line is drawn: taken at once, they cost one
    // call rather than a fault each.
    void* pages =
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (pages == MAP_FAILED)
        throw std::bad_alloc();
    return pages;
}

void GiveBackLyricPages(void* pages, size_t bytes) {
    munmap(pages, bytes);
}

int LyricScaleForSize(int size) {
    if (size <= 36)
        return 4;
    return size <= 64 ? 3 : 2;
}

void ColourLyricBitmap(LyricBitmap& image, GradientTable& table, const LyricLook& look) {
    if (image.Empty() || table.empty())
        return;
    if (static_cast<int>(table.size()) < image.height)
        table = ExtendGradientTable(table, image.height);
    const int w = image.width, h = image.height;
    const int f = look.outline ? 3 : 1;
    if (look.shadow) {
        // The text moved f pixels right and one down, where the text itself is weaker.
        for (int y = h - 1; y >= 2; --y) {
            uint32_t* row = image.Row(y);
            const uint32_t* above = image.Row(y - 1);
            for (int x = 2 * f; x < w; ++x) {
                int source = static_cast<int>(above[x - f] & 0xFF);
                if (!source)
                    continue;
                int d = std::max(0, source - static_cast<int>(row[x] & 0xFF));
                row[x] = (row[x] & 0xFF00FFFFu) | (static_cast<uint32_t>(d) << 16);
            }
        }
    }
    const double a = look.opacity / 255.0;
    const bool full = look.opacity == 255;
    for (int y = 0; y < h; ++y) {
        // Table rows count from the bottom.
        const COLORREF g = table[static_cast<size_t>(h - 1 - y)];
        uint32_t* row = image.Row(y);
        for (int x = 0; x < w; ++x) {
            const uint32_t p = row[x];
            if (!p)
                continue;
            const int t = static_cast<int>(p & 0xFF), e = static_cast<int>((p >> 8) & 0xFF),
                      d = static_cast<int>((p >> 16) & 0xFF);
            int r, gr, b, l;
            if (t == 255) {
                r = Red(g), gr = Green(g), b = Blue(g), l = 255;
            } else {
                r = t * Red(g) / 255, gr = t * Green(g) / 255, b = t * Blue(g) / 255, l = t;
                if (look.outline) {
                    r += e * Red(look.outlineColor) / 255;
                    gr += e * Green(look.outlineColor) / 255;
                    b += e * Blue(look.outlineColor) / 255;
                    l += e;
                }
                if (l < 255 && look.shadow) {
                    r += d * Red(look.shadowColor) / 255;
                    gr += d * Green(look.shadowColor) / 255;
                    b += d * Blue(look.shadowColor) / 255;
                    l += d;
                }
            }
            // At full opacity the product is the value itself.
            auto scale = [&](int v) {
                return static_cast<uint32_t>(std::min(255, full ? v : static_cast<int>(a * v)));
            };
            row[x] = scale(l) << 24 | scale(r) << 16 | scale(gr) << 8 | scale(b);
        }
    }
}

CLyricTextRenderer::CLyricTextRenderer() {
    m_fontMap = pango_cairo_font_map_new();
    m_context = pango_font_map_create_context(m_fontMap);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(m_context, options);
    cairo_font_options_destroy(options);
}

CLyricTextRenderer::~CLyricTextRenderer() {
    if (m_font)
        pango_font_description_free(m_font);
    g_object_unref(m_context);
    g_object_unref(m_fontMap);
}

void CLyricTextRenderer::SetFont(const LOGFONTW& scaledFont, int scale) {
    if (m_font)
        pango_font_description_free(m_font);
    m_font = pango_font_description_new();
    std::u16string face(scaledFont.lfFaceName,
                        std::char_traits<char16_t>::length(scaledFont.lfFaceName) < LF_FACESIZE
                            ? std::char_traits<char16_t>::length(scaledFont.lfFaceName)
                            : LF_FACESIZE - 1);
    pango_font_description_set_family(m_font, face.empty() ? "Sans" : ValidUtf8(face).c_str());
    const int height = std::clamp(std::abs(static_cast<int>(scaledFont.lfHeight)), 1, 2000);
    pango_font_description_set_absolute_size(m_font, static_cast<double>(height) * PANGO_SCALE);
    pango_font_description_set_weight(
        m_font, static_cast<PangoWeight>(
                    std::clamp<LONG>(scaledFont.lfWeight ? scaledFont.lfWeight : 400, 100, 1000)));
    if (scaledFont.lfItalic)
        pango_font_description_set_style(m_font, PANGO_STYLE_ITALIC);
    m_scale = std::clamp(scale, 1, 8);
}

const CLyricTextRenderer::Weights& CLyricTextRenderer::WeightsOf(uint32_t pixel) {
    auto found = m_weightIndex.find(pixel);
    if (found != m_weightIndex.end())
        return m_weights[found->second];
    static constexpr double kWeights[3] = {0.442096, 0.110238, 0.027488};
    Weights w;
    for (int c = 0; c < 3; ++c) {
        const double channel = (pixel >> (8 * c)) & 0xFF;
        for (int k = 0; k < 3; ++k)
            w.v[c * 3 + k] = channel * kWeights[k];
    }
    m_weightIndex.emplace(pixel, m_weights.size());
    m_weights.push_back(w);
    return m_weights.back();
}

void CLyricTextRenderer::Smooth(LyricBitmap& a, bool outline) {
    const int w = a.width, h = a.height;
    if (w < 3 || h < 3)
        return;
    const LyricBitmap copy = a;
    std::vector<uint8_t> marked(static_cast<size_t>(w) * h, 0);
    auto mark = [&](int x, int y) { marked[static_cast<size_t>(y) * w + x] = 1; };
    auto nonZero = [&](int x, int y) {
        return copy.Row(y)[x] != 0 || marked[static_cast<size_t>(y) * w + x];
    };
    if (outline) {
        for (int y = 1; y < h - 1; ++y)
            for (int x = 1; x < w - 1; ++x)
                if ((copy.Row(y)[x] >> 8) & 0xFF)
                    mark(x, y);
    } else {
        for (int y = 1; y < h - 1; ++y) {
            for (int x = 1; x + 1 < w - 1; ++x) {
                if ((copy.Row(y)[x] != 0) != (copy.Row(y)[x + 1] != 0)) {
                    mark(x, y);
                    mark(x + 1, y);
                }
            }
        }
        // The column pass sees the row pass's marks as non-zero.
        for (int x = 1; x < w - 1; ++x) {
            bool previous = nonZero(x, 1);
            for (int y = 1; y + 1 < h - 1; ++y) {
                bool next = nonZero(x, y + 1);
                if (previous != next) {
                    mark(x, y);
                    mark(x, y + 1);
                }
                previous = next;
            }
        }
    }
    for (int y = 1; y < h - 1; ++y) {
        for (int x = 1; x < w - 1; ++x) {
            if (!marked[static_cast<size_t>(y) * w + x])
                continue;
            double sum[3] = {0, 0, 0};
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const uint32_t p = copy.Row(y + dy)[x + dx];
                    if (!p)
                        continue;
                    const Weights& wt = WeightsOf(p);
                    const int kind = dx == 0 && dy == 0 ? 0 : (dx == 0 || dy == 0 ? 1 : 2);
                    for (int c = 0; c < 3; ++c)
                        sum[c] += wt.v[c * 3 + kind];
                }
            }
            uint32_t out = 0;
            for (int c = 0; c < 3; ++c)
                out |= static_cast<uint32_t>(std::min(255, static_cast<int>(sum[c]))) << (8 * c);
            a.Row(y)[x] = out;
        }
    }
}

bool CLyricTextRenderer::Render(std::u16string_view text, const LyricLook& look, GradientTable& firstTable,
                                GradientTable& secondTable, LyricBitmap* first, LyricBitmap* second,
                                LyricBitmap* coverage) {
    for (LyricBitmap* out : {first, second, coverage}) {
        if (out)
            *out = LyricBitmap();
    }
    if (!m_font)
        return false;
    const int k = m_scale;
    PangoLayout* layout = pango_layout_new(m_context);
    pango_layout_set_font_description(layout, m_font);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    const std::string utf8 = ValidUtf8(text);
    pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
    int wt = 0, ht = 0;
    pango_layout_get_pixel_size(layout, &wt, &ht);
    const int mostText = kMostLyricLineWidth * k - 8 * k - 2 * k;
    if (wt > mostText) {
        pango_layout_set_width(layout, mostText * PANGO_SCALE);
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        pango_layout_get_pixel_size(layout, &wt, &ht);
        wt = std::min(wt, mostText);
    }
    const int wc = wt + 8 * k, hc = ht + 2 * k;
    // The text's coverage, drawn k times larger.
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, wc, hc);
    if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(mask);
        g_object_unref(layout);
        return false;
    }
    cairo_t* cr = cairo_create(mask);
    cairo_move_to(cr, (wc - wt) / 2, (hc - ht) / 2);
    pango_cairo_update_context(cr, m_context);
    pango_layout_context_changed(layout);
    pango_cairo_show_layout(cr, layout);
    cairo_destroy(cr);
    g_object_unref(layout);
    cairo_surface_flush(mask);

    LyricCoverage canvas(wc, hc);
    const unsigned char* maskData = cairo_image_surface_get_data(mask);
    const int stride = cairo_image_surface_get_stride(mask);
    for (int y = 0; y < hc; ++y)
        Widen(maskData + static_cast<size_t>(y) * stride, canvas.Row(y), wc);
    cairo_surface_destroy(mask);

    // Outline (or, without one, a bolder text) around the fully covered pixels.
    const int d = look.outline ? k : k / 2;
    if (d > 0) {
        const uint16_t markValue = look.outline ? kOutlinePixel : kTextPixel;
        DilateLyricText(canvas, d, markValue, true);
        DilateLyricText(canvas, d, markValue, false);
    }

    // Shrink: every channel the average of a k x k block, with an empty border of one pixel.
    const int sw = wc / k, sh = hc / k;
    LyricBitmap a(sw + 2, sh + 2);
    Shrink(canvas, k, a);

    if (look.smooth)
        Smooth(a, look.outline);
    if (coverage)
        *coverage = a;
    if (second) {
        *second = a;
        ColourLyricBitmap(*second, secondTable, look);
    }
    if (first) {
        ColourLyricBitmap(a, firstTable, look);
        *first = std::move(a);
    }
    return true;
}
