// A laid-out piece of text for the controls that edit text: positions of UTF-16 indexes, hit tests,
// lines and selection ranges, all in pixels relative to the layout's top-left corner.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/wingdi.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _PangoLayout PangoLayout;

namespace vireola::ui {

class TextLayout {
public:
    TextLayout();
    ~TextLayout();
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    // mask: when non-zero, every code point is shown as this character. wrapWidth <= 0: no wrapping.
    // singleParagraph: line breaks are shown as glyphs instead of breaking the line.
    // align: 0 left, 1 centre, 2 right (applies when wrapping).
    void Set(const LOGFONTW& font, const std::u16string& text, char16_t mask, int wrapWidth,
             bool singleParagraph, int align);

    // The caret rectangle (1 pixel wide) before the character at index.
    RECT Caret(size_t index) const;
    // The index nearest to a point.
    size_t Hit(int x, int y) const;
    int LineCount() const;
    int LineOf(size_t index) const;
    size_t LineStart(int line) const;
    size_t LineEnd(int line) const;  // before the line's break
    SIZE Extent() const;
    int LineHeight() const;
    // Rectangles covering the characters in [from, to).
    std::vector<RECT> Ranges(size_t from, size_t to) const;
    // Draws the text with its top-left corner at (x, y).
    void Paint(cairo_t* cr, double x, double y, COLORREF color) const;

private:
    int ByteOf(size_t index) const;
    size_t IndexOfByte(int byte) const;

    cairo_surface_t* surface_;
    cairo_t* cr_;
    PangoLayout* layout_;
    std::string utf8_;
    std::vector<int> byteOf_;  // UTF-16 index -> byte offset in utf8_, one more entry for the end
};

}  // namespace vireola::ui
