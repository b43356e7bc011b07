// Text layout for the editing controls, over pango.
#include "platform/ui/text_layout.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>

#include "platform/ui/ui_cairo.h"

namespace vireola::ui {
namespace {

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

TextLayout::TextLayout() {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cr_ = cairo_create(surface_);
    UsePreparedFonts();
    layout_ = pango_cairo_create_layout(cr_);
    byteOf_.push_back(0);
}

TextLayout::~TextLayout() {
    g_object_unref(layout_);
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

void TextLayout::Set(const LOGFONTW& font, const std::u16string& text, char16_t mask, int wrapWidth,
                     bool singleParagraph, int align) {
    utf8_.clear();
    byteOf_.assign(text.size() + 1, 0);
    for (size_t i = 0; i < text.size();) {
        byteOf_[i] = static_cast<int>(utf8_.size());
        char32_t cp = text[i];
        size_t units = 1;
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            units = 2;
            byteOf_[i + 1] = static_cast<int>(utf8_.size());
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;  // a lone surrogate is shown as the replacement character
        }
        AppendUtf8(utf8_, mask ? static_cast<char32_t>(mask) : cp);
        i += units;
    }
    byteOf_[text.size()] = static_cast<int>(utf8_.size());
    PangoFontDescription* desc = FontDescriptionFor(font);
    pango_layout_set_font_description(layout_, desc);
    pango_font_description_free(desc);
    pango_layout_set_single_paragraph_mode(layout_, singleParagraph);
    if (wrapWidth > 0) {
        pango_layout_set_width(layout_, wrapWidth * PANGO_SCALE);
        pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
    } else {
        pango_layout_set_width(layout_, -1);
    }
    pango_layout_set_alignment(layout_, align == 1   ? PANGO_ALIGN_CENTER
                                        : align == 2 ? PANGO_ALIGN_RIGHT
                                                     : PANGO_ALIGN_LEFT);
    pango_layout_set_text(layout_, utf8_.data(), static_cast<int>(utf8_.size()));
}

int TextLayout::ByteOf(size_t index) const {
    return byteOf_[std::min(index, byteOf_.size() - 1)];
}

size_t TextLayout::IndexOfByte(int byte) const {
    auto it = std::lower_bound(byteOf_.begin(), byteOf_.end(), byte);
    return static_cast<size_t>(std::min<ptrdiff_t>(it - byteOf_.begin(), byteOf_.size() - 1));
}

RECT TextLayout::Caret(size_t index) const {
    PangoRectangle strong;
    pango_layout_get_cursor_pos(layout_, ByteOf(index), &strong, nullptr);
    int x = PANGO_PIXELS(strong.x), y = PANGO_PIXELS(strong.y);
    return {x, y, x + 1, y + std::max(1, PANGO_PIXELS(strong.height))};
}

size_t TextLayout::Hit(int x, int y) const {
    int index = 0, trailing = 0;
    pango_layout_xy_to_index(layout_, x * PANGO_SCALE, y * PANGO_SCALE, &index, &trailing);
    const char* p = utf8_.c_str() + index;
    for (; trailing > 0 && *p; --trailing)
        p = g_utf8_next_char(p);
    return IndexOfByte(static_cast<int>(p - utf8_.c_str()));
}

int TextLayout::LineCount() const {
    return pango_layout_get_line_count(layout_);
}

int TextLayout::LineOf(size_t index) const {
    int line = 0, x = 0;
    pango_layout_index_to_line_x(layout_, ByteOf(index), FALSE, &line, &x);
    return line;
}

size_t TextLayout::LineStart(int line) const {
    PangoLayoutLine* l = pango_layout_get_line_readonly(layout_, std::clamp(line, 0, LineCount() - 1));
    return l ? IndexOfByte(l->start_index) : 0;
}

size_t TextLayout::LineEnd(int line) const {
    PangoLayoutLine* l = pango_layout_get_line_readonly(layout_, std::clamp(line, 0, LineCount() - 1));
    return l ? IndexOfByte(l->start_index + l->length) : 0;
}

SIZE TextLayout::Extent() const {
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(layout_, &ink, &logical);
    return {logical.x + logical.width, logical.y + logical.height};
}

int TextLayout::LineHeight() const {
    return Caret(0).bottom - Caret(0).top;
}

std::vector<RECT> TextLayout::Ranges(size_t from, size_t to) const {
    std::vector<RECT> out;
    if (from >= to)
        return out;
    int a = ByteOf(from), b = ByteOf(to);
    PangoLayoutIter* it = pango_layout_get_iter(layout_);
    do {
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
        int start = line->start_index, end = line->start_index + line->length;
        if (end < a || start > b)
            continue;
        int y0 = 0, y1 = 0;
        pango_layout_iter_get_line_yrange(it, &y0, &y1);
        int* ranges = nullptr;
        int n = 0;
        pango_layout_line_get_x_ranges(line, std::max(a, start), std::min(b, end), &ranges, &n);
        for (int i = 0; i < n; ++i) {
            int left = PANGO_PIXELS(ranges[2 * i]), right = PANGO_PIXELS(ranges[2 * i + 1]);
            if (right > left)
                out.push_back({left, PANGO_PIXELS(y0), right, PANGO_PIXELS(y1)});
        }
        g_free(ranges);
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    return out;
}

void TextLayout::Paint(cairo_t* cr, double x, double y, COLORREF color) const {
    cairo_set_source_rgb(cr, GetRValue(color) / 255.0, GetGValue(color) / 255.0, GetBValue(color) / 255.0);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout_);
}

}  // namespace vireola::ui
