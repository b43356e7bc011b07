// Fonts and text through pango: metrics, extents, TextOutW, ExtTextOutW and DrawTextW.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/base/utf.h"
#include "platform/ui/backend.h"
#include "platform/ui/ui_cairo.h"
#include "platform/ui/ui_internal.h"

namespace vireola::ui {
namespace {

// Windows: a negative height is the em size in pixels, a positive one the cell height.
double EmPixels(const LOGFONTW& lf) {
    if (lf.lfHeight < 0)
        return -lf.lfHeight;
    if (lf.lfHeight > 0)
        return std::max(1.0, std::round(lf.lfHeight / 1.16));
    return 12;
}

PangoFontDescription* Describe(const LOGFONTW& lf) {
    PangoFontDescription* d = pango_font_description_new();
    std::string face = vireola::Utf16ToUtf8(
        std::u16string_view(lf.lfFaceName, std::char_traits<char16_t>::length(lf.lfFaceName)));
    pango_font_description_set_family(d, face.empty() ? "Sans" : (face + ",Sans").c_str());
    pango_font_description_set_absolute_size(d, EmPixels(lf) * PANGO_SCALE);
    int weight = lf.lfWeight == FW_DONTCARE ? FW_NORMAL : std::clamp<int>(lf.lfWeight, 100, 1000);
    pango_font_description_set_weight(d, static_cast<PangoWeight>(weight));
    pango_font_description_set_style(d, lf.lfItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return d;
}

// How a text is laid out, beside its font and the text itself.
struct LayoutShape {
    bool single = false;
    PangoAlignment align = PANGO_ALIGN_LEFT;
    int width = -1;  // pango units; -1 for none
    PangoWrapMode wrap = PANGO_WRAP_WORD;
    PangoEllipsizeMode ellipsize = PANGO_ELLIPSIZE_NONE;
    bool oneLine = false;  // ellipsized to a single line
};

// Layouts are made on one context per thread and kept for the texts drawn again (a list's rows, a
// lyric's lines at every frame): shaping a text costs more than drawing it. The context follows the
// font options and transformation of the cairo target drawn on; pango lays a kept layout out again
// when they change.
class LayoutCache {
public:
    static LayoutCache& OfThread() {
        thread_local LayoutCache cache;
        return cache;
    }

    LayoutCache() = default;
    LayoutCache(const LayoutCache&) = delete;
    LayoutCache& operator=(const LayoutCache&) = delete;
    ~LayoutCache() {
        for (Entry& e : order_)
            g_object_unref(e.layout);
        if (context_)
            g_object_unref(context_);
        if (scratchCr_)
            cairo_destroy(scratchCr_);
        if (scratch_)
            cairo_surface_destroy(scratch_);
    }

    // The layout of text in the font and shape, laid out for cr (a scratch target when only
    // measuring); it stays the cache's and is valid until the next call on this thread.
    PangoLayout* Get(cairo_t* cr, const LOGFONTW& lf, const std::string& text, const LayoutShape& shape) {
        if (!context_) {
            UsePreparedFonts();
            context_ = pango_font_map_create_context(pango_cairo_font_map_get_default());
        }
        if (!cr) {
            if (!scratchCr_) {
                scratch_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
                scratchCr_ = cairo_create(scratch_);
            }
            cr = scratchCr_;
        }
        Follow(cr);
        std::string key = KeyOf(lf, text, shape);
        if (auto found = index_.find(key); found != index_.end()) {
            order_.splice(order_.begin(), order_, found->second);
            return found->second->layout;
        }
        order_.push_front({std::move(key), Make(lf, text, shape)});
        index_.emplace(order_.front().key, order_.begin());
        if (order_.size() > kKept) {
            index_.erase(order_.back().key);
            g_object_unref(order_.back().layout);
            order_.pop_back();
        }
        return order_.front().layout;
    }

private:
    struct Entry {
        std::string key;
        PangoLayout* layout;
    };
    static constexpr size_t kKept = 256;

    // The context takes the target's font options and transformation only when they differ from the
    // last target's: pango counts every update as a change and lays every kept layout out again.
    void Follow(cairo_t* cr) {
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_t* own = cairo_font_options_create();
        cairo_surface_get_font_options(cairo_get_target(cr), options);
        cairo_get_font_options(cr, own);
        cairo_font_options_merge(options, own);
        const Target now{m.xx, m.yx, m.xy, m.yy, cairo_font_options_hash(options)};
        cairo_font_options_destroy(own);
        cairo_font_options_destroy(options);
        if (followed_ && now == target_)
            return;
        pango_cairo_update_context(cr, context_);
        target_ = now;
        followed_ = true;
    }

    // Only what Describe and Make read tells layouts apart.
    static std::string KeyOf(const LOGFONTW& lf, const std::string& text, const LayoutShape& shape) {
        std::string key;
        const auto put = [&key](auto value) {
            key.append(reinterpret_cast<const char*>(&value), sizeof value);
        };
        put(lf.lfHeight);
        put(lf.lfWeight);
        put(static_cast<char>((lf.lfItalic ? 1 : 0) | (lf.lfUnderline ? 2 : 0) | (lf.lfStrikeOut ? 4 : 0)));
        const WCHAR* faceEnd = std::find(lf.lfFaceName, lf.lfFaceName + LF_FACESIZE, u'\0');
        put(static_cast<char>(faceEnd - lf.lfFaceName));
        key.append(reinterpret_cast<const char*>(lf.lfFaceName),
                   static_cast<size_t>(faceEnd - lf.lfFaceName) * sizeof(WCHAR));
        put(shape.single);
        put(shape.align);
        put(shape.width);
        put(shape.wrap);
        put(shape.ellipsize);
        put(shape.oneLine);
        key += text;
        return key;
    }

    PangoLayout* Make(const LOGFONTW& lf, const std::string& text, const LayoutShape& shape) {
        PangoLayout* layout = pango_layout_new(context_);
        PangoFontDescription* d = Describe(lf);
        pango_layout_set_font_description(layout, d);
        pango_font_description_free(d);
        if (lf.lfUnderline || lf.lfStrikeOut) {
            PangoAttrList* attrs = pango_attr_list_new();
            if (lf.lfUnderline)
                pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
            if (lf.lfStrikeOut)
                pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
            pango_layout_set_attributes(layout, attrs);
            pango_attr_list_unref(attrs);
        }
        pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
        if (shape.single)
            pango_layout_set_single_paragraph_mode(layout, TRUE);
        pango_layout_set_alignment(layout, shape.align);
        if (shape.width >= 0) {
            pango_layout_set_width(layout, shape.width);
            pango_layout_set_wrap(layout, shape.wrap);
        }
        if (shape.ellipsize != PANGO_ELLIPSIZE_NONE)
            pango_layout_set_ellipsize(layout, shape.ellipsize);
        if (shape.oneLine)
            pango_layout_set_height(layout, -1);
        return layout;
    }

    struct Target {
        double xx, yx, xy, yy;
        unsigned long options;
        bool operator==(const Target&) const = default;
    };

    PangoContext* context_ = nullptr;
    Target target_{};
    bool followed_ = false;
    cairo_surface_t* scratch_ = nullptr;
    cairo_t* scratchCr_ = nullptr;
    std::list<Entry> order_;  // the most recently used first
    std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;
};

// A text's layout for a cairo target (null when only measuring), the thread's cache's.
struct Layout {
    PangoLayout* layout;

    Layout(cairo_t* target, const LOGFONTW& lf, const std::string& text, const LayoutShape& shape = {})
        : layout(LayoutCache::OfThread().Get(target, lf, text, shape)) {}
    SIZE Extent() const {
        PangoRectangle ink, logical;
        pango_layout_get_pixel_extents(layout, &ink, &logical);
        return {logical.width, logical.height};
    }
};

struct FontMetrics {
    int ascent, descent, aveWidth, maxWidth;
};

FontMetrics MeasureMetrics(const LOGFONTW& lf) {
    Layout l(nullptr, lf, "x");
    PangoContext* ctx = pango_layout_get_context(l.layout);
    PangoFontDescription* d = Describe(lf);
    PangoFontMetrics* m = pango_context_get_metrics(ctx, d, nullptr);
    FontMetrics r{PANGO_PIXELS_CEIL(pango_font_metrics_get_ascent(m)),
                  PANGO_PIXELS_CEIL(pango_font_metrics_get_descent(m)),
                  PANGO_PIXELS(pango_font_metrics_get_approximate_char_width(m)),
                  PANGO_PIXELS(pango_font_metrics_get_approximate_digit_width(m)) * 2};
    pango_font_metrics_unref(m);
    pango_font_description_free(d);
    return r;
}

// The metrics of the fonts a thread draws with, measured once: pango measures by shaping sample text,
// which costs more than drawing a short line. Only what Describe reads tells fonts apart.
FontMetrics MetricsOf(const LOGFONTW& lf) {
    struct Known {
        LOGFONTW font;
        FontMetrics metrics;
    };
    const auto same = [](const LOGFONTW& a, const LOGFONTW& b) {
        return a.lfHeight == b.lfHeight && a.lfWeight == b.lfWeight &&
               (a.lfItalic != 0) == (b.lfItalic != 0) &&
               std::char_traits<char16_t>::compare(a.lfFaceName, b.lfFaceName, LF_FACESIZE) == 0;
    };
    // Bytes after the name's end do not tell fonts apart.
    LOGFONTW key = lf;
    std::fill(std::find(key.lfFaceName, key.lfFaceName + LF_FACESIZE, u'\0'), key.lfFaceName + LF_FACESIZE,
              u'\0');
    thread_local std::vector<Known> known;
    for (const Known& k : known)
        if (same(k.font, key))
            return k.metrics;
    if (known.size() >= 64)
        known.erase(known.begin());
    known.push_back({key, MeasureMetrics(lf)});
    return known.back().metrics;
}

std::u16string Slice(LPCWSTR text, int count) {
    if (!text)
        return {};
    if (count < 0)
        return std::u16string(text);
    return std::u16string(text, static_cast<size_t>(count));
}

// '&' marks a mnemonic: it is dropped, "&&" is a literal ampersand.
std::u16string StripPrefix(const std::u16string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == u'&') {
            if (i + 1 < s.size() && s[i + 1] == u'&') {
                out += u'&';
                ++i;
            }
            continue;
        }
        out += s[i];
    }
    return out;
}

void Paint(cairo_t* cr, Layout& l, COLORREF color, int x, int y) {
    cairo_set_source_rgb(cr, GetRValue(color) / 255.0, GetGValue(color) / 255.0, GetBValue(color) / 255.0);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, l.layout);
}

}  // namespace

PangoFontDescription* FontDescriptionFor(const LOGFONTW& lf) {
    return Describe(lf);
}

void PrepareTextInput() {
    CurrentBackend().PrepareTextInput();
}

// The font selected into a DC, read under the lock; false for a wrong DC.
static bool FontOfDc(HDC hdc, LOGFONTW* lf) {
    Guard g(Mutex());
    DcObj* dc = CheckDc(hdc);
    if (!dc)
        return false;
    *lf = FontOfLocked(dc);
    return true;
}

}  // namespace vireola::ui

using namespace vireola::ui;

BOOL GetTextMetricsW(HDC hdc, LPTEXTMETRICW tm) {
    if (!tm)
        return FALSE;
    LOGFONTW lf;
    if (!FontOfDc(hdc, &lf))
        return FALSE;
    FontMetrics m = MetricsOf(lf);
    *tm = TEXTMETRICW{};
    tm->tmAscent = m.ascent;
    tm->tmDescent = m.descent;
    tm->tmHeight = m.ascent + m.descent;
    tm->tmInternalLeading = std::max<LONG>(0, tm->tmHeight - static_cast<LONG>(EmPixels(lf)));
    tm->tmAveCharWidth = std::max(1, m.aveWidth);
    tm->tmMaxCharWidth = std::max(tm->tmAveCharWidth, static_cast<LONG>(m.maxWidth));
    tm->tmWeight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
    tm->tmItalic = lf.lfItalic;
    tm->tmUnderlined = lf.lfUnderline;
    tm->tmStruckOut = lf.lfStrikeOut;
    tm->tmCharSet = lf.lfCharSet;
    tm->tmFirstChar = 0x20;
    tm->tmLastChar = 0xFFFC;
    tm->tmDefaultChar = 0x1F;
    tm->tmBreakChar = 0x20;
    tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = 96;
    return TRUE;
}

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int count, LPSIZE size) {
    if (!size || count < 0 || (count > 0 && !text))
        return FALSE;
    LOGFONTW lf;
    if (!FontOfDc(hdc, &lf))
        return FALSE;
    FontMetrics m = MetricsOf(lf);
    Layout l(nullptr, lf, vireola::Utf16ToUtf8(Slice(text, count)), LayoutShape{.single = true});
    *size = {count ? l.Extent().cx : 0, m.ascent + m.descent};
    return TRUE;
}

BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rc, LPCWSTR text, UINT count, const INT*) {
    Guard g(Mutex());
    DcObj* dc = CheckDc(hdc);
    if (!dc)
        return FALSE;
    Target t;
    if (!ResolveTarget(dc, &t))
        return TRUE;
    const LOGFONTW lf = FontOfLocked(dc);
    BeginDrawing(g, t, true);
    if (rc && (options & ETO_OPAQUE)) {
        POINT a = ToSurface(dc, t, rc->left, rc->top), b = ToSurface(dc, t, rc->right, rc->bottom);
        FillSurfaceRectLocked(t, {a.x, a.y, b.x, b.y}, PixelOf(dc->st.bkColor));
    }
    if (!text || count == 0)
        return TRUE;
    FontMetrics m = MetricsOf(lf);
    cairo_t* cr = BeginCairoLocked(dc, t, true);
    if (!cr)
        return TRUE;
    if (rc && (options & ETO_CLIPPED)) {
        cairo_rectangle(cr, rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top);
        cairo_clip(cr);
    }
    Layout l(cr, lf, vireola::Utf16ToUtf8(Slice(text, static_cast<int>(count))), LayoutShape{.single = true});
    SIZE ext = l.Extent();
    UINT align = dc->st.textAlign;
    if ((align & TA_CENTER) == TA_CENTER) {
        x -= ext.cx / 2;
    } else if (align & TA_RIGHT) {
        x -= ext.cx;
    }
    if ((align & TA_BASELINE) == TA_BASELINE) {
        y -= m.ascent;
    } else if (align & TA_BOTTOM) {
        y -= m.ascent + m.descent;
    }
    if (dc->st.bkMode == OPAQUE && !(options & ETO_OPAQUE)) {
        COLORREF bk = dc->st.bkColor;
        cairo_set_source_rgb(cr, GetRValue(bk) / 255.0, GetGValue(bk) / 255.0, GetBValue(bk) / 255.0);
        cairo_rectangle(cr, x, y, ext.cx, m.ascent + m.descent);
        cairo_fill(cr);
    }
    Paint(cr, l, dc->st.textColor, x, y);
    EndCairoLocked(cr, t);
    return TRUE;
}

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count) {
    if (count < 0)
        return FALSE;
    return ExtTextOutW(dc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}

int DrawTextW(HDC hdc, LPCWSTR text, int count, LPRECT rc, UINT format) {
    if (!rc || (!text && count != 0))
        return 0;
    std::u16string s = Slice(text, count);
    if (!(format & DT_NOPREFIX))
        s = StripPrefix(s);
    Guard g(Mutex());
    DcObj* dc = CheckDc(hdc);
    if (!dc)
        return 0;
    const LOGFONTW lf = FontOfLocked(dc);
    Target t;
    bool drawable = !(format & DT_CALCRECT) && ResolveTarget(dc, &t);
    if (drawable) {
        BeginDrawing(g, t, true);
    } else {
        g.unlock();
    }
    FontMetrics m = MetricsOf(lf);
    if (s.empty()) {
        if (format & DT_CALCRECT) {
            rc->right = rc->left;
            rc->bottom = rc->top;
        }
        return 0;
    }
    bool single = (format & DT_SINGLELINE) != 0;
    bool wrap = (format & DT_WORDBREAK) && !single;
    int width = rc->right - rc->left;
    LayoutShape shape;
    shape.single = single;
    shape.align = (format & DT_CENTER)  ? PANGO_ALIGN_CENTER
                  : (format & DT_RIGHT) ? PANGO_ALIGN_RIGHT
                                        : PANGO_ALIGN_LEFT;
    const bool ellipsis =
        (format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS)) && !(format & DT_CALCRECT);
    if ((wrap || ellipsis) && width > 0) {
        shape.width = width * PANGO_SCALE;
        shape.wrap = (format & DT_EDITCONTROL) ? PANGO_WRAP_WORD_CHAR : PANGO_WRAP_WORD;
    }
    if (ellipsis) {
        shape.ellipsize = (format & DT_PATH_ELLIPSIS) ? PANGO_ELLIPSIZE_MIDDLE : PANGO_ELLIPSIZE_END;
        shape.oneLine = !wrap;
    }
    std::string utf8 = vireola::Utf16ToUtf8(s);
    if (format & DT_CALCRECT) {
        Layout l(nullptr, lf, utf8, shape);
        SIZE ext = l.Extent();
        int lineHeight = m.ascent + m.descent;
        int height = single ? lineHeight : std::max<int>(ext.cy, lineHeight);
        rc->right = rc->left + ext.cx;
        rc->bottom = rc->top + height;
        return height;
    }
    if (!drawable)
        return 0;
    cairo_t* cr = BeginCairoLocked(dc, t, true);
    Layout l(cr, lf, utf8, shape);
    SIZE ext = l.Extent();
    int height = single ? m.ascent + m.descent : ext.cy;
    if (!cr)
        return height;
    if (!(format & DT_NOCLIP)) {
        cairo_rectangle(cr, rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top);
        cairo_clip(cr);
    }
    int x = rc->left, y = rc->top;
    if (pango_layout_get_width(l.layout) < 0) {
        if (format & DT_CENTER) {
            x = rc->left + (width - ext.cx) / 2;
        } else if (format & DT_RIGHT) {
            x = rc->right - ext.cx;
        }
    }
    if (single && (format & DT_VCENTER)) {
        y = rc->top + (rc->bottom - rc->top - height) / 2;
    } else if (single && (format & DT_BOTTOM)) {
        y = rc->bottom - height;
    }
    if (dc->st.bkMode == OPAQUE) {
        COLORREF bk = dc->st.bkColor;
        cairo_set_source_rgb(cr, GetRValue(bk) / 255.0, GetGValue(bk) / 255.0, GetBValue(bk) / 255.0);
        int bx = pango_layout_get_width(l.layout) < 0 ? x : rc->left;
        cairo_rectangle(cr, bx, y, pango_layout_get_width(l.layout) < 0 ? ext.cx : width, ext.cy);
        cairo_fill(cr);
    }
    Paint(cr, l, dc->st.textColor, x, y);
    EndCairoLocked(cr, t);
    return height;
}
