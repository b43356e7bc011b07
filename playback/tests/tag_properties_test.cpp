/*
 * Checks the property list that the tag readers fill: names match without regard to letter case,
 * duplicates may coexist, and the last one is the one read, changed and removed.
 */
#include "playback/tag_properties.h"

#include <gtest/gtest.h>

namespace {

TEST(TagProperties, LastOfANameCountsWithoutRegardToCase) {
    CTagProperties p;
    p.Append("Artist", u"first");
    p.Append("ARTIST", u"second");
    EXPECT_EQ(p.Value("artist"), u"second");
    // Set changes the last match in place, and Remove takes only that one, so the earlier "first"
    // shows again.
    p.Set("Artist", u"changed");
    EXPECT_EQ(p[0].value, u"first");
    EXPECT_EQ(p[1].value, u"changed");
    EXPECT_TRUE(p.Remove("aRtIsT"));
    EXPECT_EQ(p.Value("Artist"), u"first");
    p.Set("Title", u"t");
    EXPECT_EQ(p.size(), 2u);
    // Names differing beyond letters' case are different.
    EXPECT_FALSE(CTagProperties::NamesEqual("a b", "a_b"));
    // Only letters fold: the pairs one bit apart that are no letters stay apart.
    for (auto [a, b] : {std::pair{"x[", "x{"}, {"@", "`"}, {"^", "~"}, {"\\", "|"}, {"\xC0", "\xE0"}})
        EXPECT_FALSE(CTagProperties::NamesEqual(a, b)) << a << " " << b;
    // A mere prefix of an existing name does not match.
    EXPECT_FALSE(p.Remove("Titl"));
}

TEST(TagProperties, MergeFillsOnlyMissingOrEmptyValues) {
    CTagProperties dest, source;
    dest.Append("Title", u"kept");
    dest.Append("Album", u"");
    source.Append("title", u"lost");
    source.Append("Album", u"filled");
    source.Append("Genre", u"Rock");
    // "title" matches "Title" and adds no entry, so only Genre is new and the size ends at 3.
    dest.MergeMissing(source);
    EXPECT_EQ(dest.Value("Title"), u"kept");
    EXPECT_EQ(dest.Value("Album"), u"filled");
    EXPECT_EQ(dest.Value("Genre"), u"Rock");
    EXPECT_EQ(dest.size(), 3u);
}

}  // namespace
