// The font families offered to the listener, on machines with only the fonts a test gives.
#include "platform/ui/font_families.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/only_fonts.h"

namespace {

using vireola::testing::OnlyTheseFonts;
using vireola::testing::SystemFontFile;
using vireola::ui::ListFontFamilies;
using vireola::ui::MatchFontFamily;

TEST(FontFamilies, OneScalableEntryPerFamilySortedAndMatchesFallBackToThem) {
    const std::vector<std::string> files = {
        SystemFontFile("DejaVu Serif", "Book"), SystemFontFile("DejaVu Sans", "Bold"),
        SystemFontFile("DejaVu Sans", "Book"), SystemFontFile("DejaVu Sans", "Condensed")};
    if (std::count(files.begin(), files.end(), std::string()))
        GTEST_SKIP() << "the DejaVu fonts are not installed";
    OnlyTheseFonts only(files);
    // The condensed face belongs to "DejaVu Sans" first: one entry, as for the bold face.
    const std::vector<std::u16string> families = ListFontFamilies();
    EXPECT_EQ(families, (std::vector<std::u16string>{u"DejaVu Sans", u"DejaVu Serif"}));

    struct Case {
        std::u16string name;
        bool itself;
    } cases[] = {
        {u"DejaVu Serif", true},
        {u"DejaVu Sans", true},
        {u"dejavu sans", false},  // names are compared exactly; the match is the installed one
        {u"No Such Face", false},
        {u"", false},
        {std::u16string(1000, u'x'), false},
        {u"\u4e2d\u6587", false},
    };
    for (const Case& c : cases) {
        const std::u16string match = MatchFontFamily(c.name);
        if (c.itself) {
            EXPECT_EQ(match, c.name);
        }
        EXPECT_NE(std::find(families.begin(), families.end(), match), families.end())
            << std::string(match.begin(), match.end());
    }
}

TEST(FontFamilies, AMachineWithoutFontsHasNoFamilyAndNoMatch) {
    OnlyTheseFonts none({});
    EXPECT_TRUE(ListFontFamilies().empty());
    EXPECT_EQ(MatchFontFamily(u"DejaVu Sans"), u"");
}

TEST(FontFamilies, TheMachinesListIsSortedWithoutRepeats) {
    const std::vector<std::u16string> families = ListFontFamilies();
    for (size_t i = 1; i < families.size(); ++i) {
        std::u16string a = families[i - 1], b = families[i];
        for (std::u16string* s : {&a, &b})
            std::transform(s->begin(), s->end(), s->begin(), [](char16_t c) {
                return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
            });
        EXPECT_TRUE(a < b || (a == b && families[i - 1] < families[i])) << i;
    }
}

}  // namespace
