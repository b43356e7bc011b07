/*
 * Reads the installed scalable fonts from fontconfig into a sorted list of family names, and finds
 * the family that a given face name ends up drawn with. A lookup searches that same list first and
 * asks fontconfig for a match only when the name is not in it. Both routes take the first family
 * name of a pattern, converted to UTF-16. The fontconfig objects are held by unique_ptr, so early
 * returns release them too.
 */
#include "platform/ui/font_families.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <memory>
#include <set>

#include "platform/base/utf.h"

namespace vireola::ui {
namespace {

struct PatternFree {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct ObjectSetFree {
    void operator()(FcObjectSet* s) const { FcObjectSetDestroy(s); }
};
struct FontSetFree {
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};

// Case-blind order first, so "DejaVu" and "dejavu" sit together; the exact text breaks ties.
bool NameBefore(const std::u16string& a, const std::u16string& b) {
    auto fold = [](char16_t c) {
        return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
    };
    const auto differ = std::mismatch(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char16_t x, char16_t y) { return fold(x) == fold(y); });
    // One folded name is a prefix of the other here, or both are equal. "Arial" goes before "Arial
    // Black" by length, and "DejaVu" before "dejavu" because 'D' is the smaller code unit.
    if (differ.first == a.end() || differ.second == b.end())
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    return fold(*differ.first) < fold(*differ.second);
}

// The string fontconfig returns belongs to the pattern and must not be freed; the conversion makes
// a copy that outlives it.
std::u16string FirstFamily(FcPattern* font) {
    FcChar8* family = nullptr;
    if (FcPatternGetString(font, FC_FAMILY, 0, &family) != FcResultMatch || !family || !*family)
        return {};
    return Utf8ToUtf16(reinterpret_cast<const char*>(family));
}

}  // namespace

std::vector<std::u16string> ListFontFamilies() {
    std::unique_ptr<FcPattern, PatternFree> pattern(FcPatternCreate());
    std::unique_ptr<FcObjectSet, ObjectSetFree> objects(
        FcObjectSetBuild(FC_FAMILY, static_cast<char*>(nullptr)));
    if (!pattern || !objects)
        return {};
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    std::unique_ptr<FcFontSet, FontSetFree> fonts(FcFontList(nullptr, pattern.get(), objects.get()));
    if (!fonts)
        return {};
    std::set<std::u16string> unique;
    for (int i = 0; i < fonts->nfont; ++i)
        if (std::u16string family = FirstFamily(fonts->fonts[i]); !family.empty())
            unique.insert(std::move(family));
    std::vector<std::u16string> families(unique.begin(), unique.end());
    std::sort(families.begin(), families.end(), NameBefore);
    return families;
}

std::u16string MatchFontFamily(const std::u16string& name) {
    const std::vector<std::u16string> families = ListFontFamilies();
    // The comparison is exact, so a name in other letter case goes on to fontconfig.
    if (std::find(families.begin(), families.end(), name) != families.end())
        return name;
    std::unique_ptr<FcPattern, PatternFree> pattern(FcPatternCreate());
    if (!pattern)
        return {};
    const std::string utf8 = Utf16ToUtf8(name);
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8.c_str()));
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    // FcFontMatch needs both substitutions done first: the configuration's rules, then defaults
    // for whatever is still unset.
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    std::unique_ptr<FcPattern, PatternFree> match(FcFontMatch(nullptr, pattern.get(), &result));
    return match ? FirstFamily(match.get()) : std::u16string();
}

}  // namespace vireola::ui
