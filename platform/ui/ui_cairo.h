// The bridge the GDI+ layer draws through: a cairo context on whatever surface a DC targets, and the
// font description GDI text uses for a LOGFONTW.
#pragma once

#include <functional>

#include "platform/ui/wingdi.h"

typedef struct _cairo cairo_t;
typedef struct _PangoFontDescription PangoFontDescription;

namespace vireola::ui {

// Runs draw with a cairo context on the DC's surface, clipped to what the DC may touch and set to the
// DC's logical coordinates. The ui lock is held meanwhile: draw must not call ui functions. False for
// an invalid DC; true (without calling draw) when nothing of the DC is visible.
bool DrawOnDc(HDC dc, const std::function<void(cairo_t*)>& draw);

// A new description (free with pango_font_description_free) for the font GDI would use.
PangoFontDescription* FontDescriptionFor(const LOGFONTW& lf);

// Called before a thread's first pango layout: the thread that asked for prepared fonts
// (PrepareFonts) takes them over.
void UsePreparedFonts();

}  // namespace vireola::ui
