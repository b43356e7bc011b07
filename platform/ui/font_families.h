// The installed font families as a font chooser offers them, from fontconfig.
//
// Windows enumerates typefaces in an order of its own, bitmap fonts and vertical faces ("@name")
// included. Here only scalable fonts count, each family once (the first family name of each font),
// sorted by name without regard to case, so that a list and "the row of the last equal name" are the
// same on every run.
#pragma once

#include <string>
#include <vector>

namespace vireola::ui {

// Empty when fontconfig finds no scalable font.
std::vector<std::u16string> ListFontFamilies();

// The family that text set in the named face is drawn with: the name itself when a scalable font of
// that family is installed, else fontconfig's best match for it (its first family name). Empty when
// no font can be found at all. Names of any length are taken; a name is never changed by lookup.
std::u16string MatchFontFamily(const std::u16string& name);

}  // namespace vireola::ui
