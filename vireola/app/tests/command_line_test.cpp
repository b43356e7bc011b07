#include "vireola/app/command_line.h"

#include <gtest/gtest.h>

namespace {

TEST(ParseArgumentsTest, SwitchesCountOnlyAsWholeArguments) {
    CommandLine line = ParseArguments(
        {"/install", "/home/u/install/a.mp3", "/play", "/uninstall/b.mp3", "/defaultprogram", "/install"},
        "/cwd");
    EXPECT_EQ(line.switches, (std::vector<std::string>{"/install", "/defaultprogram"}));
    EXPECT_EQ(line.playPaths, (std::vector<std::u16string>{u"/home/u/install/a.mp3", u"/uninstall/b.mp3"}));
}

TEST(ParseArgumentsTest, TheTestPlugInSwitchIsNeitherAPathNorASwitchToHandOver) {
    CommandLine line =
        ParseArguments({"/testautomation=libplugin.so", "a.mp3", "/testautomation=/tmp/other.so"}, "/m");
    EXPECT_EQ(line.testPlugin, "libplugin.so");
    EXPECT_EQ(line.playPaths, (std::vector<std::u16string>{u"/m/a.mp3"}));
    EXPECT_TRUE(line.switches.empty());
    EXPECT_TRUE(line.rejected.empty());
    EXPECT_EQ(ParseArguments({"/testautomation="}, "/").testPlugin, "");
    EXPECT_FALSE(ParseArguments({"/testautomation", "/m/testautomation=x.mp3"}, "/").testPlugin);
}

TEST(ParseArgumentsTest, PathsArriveWholeWithQuotesSpacesAndLineBreaks) {
    const std::vector<std::string> args{"a \"quoted\" name.mp3", "/m/line\nbreak.mp3",
                                        "/m/\xC3\xA9t\xC3\xA9.mp3"};
    CommandLine line = ParseArguments(args, "/home/u");
    ASSERT_EQ(line.playPaths.size(), 3u);
    EXPECT_EQ(line.playPaths[0], u"/home/u/a \"quoted\" name.mp3");
    EXPECT_EQ(line.playPaths[1], u"/m/line\nbreak.mp3");
    EXPECT_EQ(line.playPaths[2], u"/m/\u00e9t\u00e9.mp3");
    EXPECT_TRUE(line.rejected.empty());
}

TEST(ParseArgumentsTest, ArgumentsThatNameNoFileAreLeftOutAndReported) {
    CommandLine line = ParseArguments({"/m/bad\xFF\xFE.mp3", "", "/m/good.mp3"}, "/");
    EXPECT_EQ(line.playPaths, (std::vector<std::u16string>{u"/m/good.mp3"}));
    EXPECT_EQ(line.rejected.size(), 2u);
    EXPECT_EQ(ParseArguments({"rel.mp3"}, "/").playPaths, (std::vector<std::u16string>{u"/rel.mp3"}));
}

TEST(ParseArgumentsTest, TenThousandPathsKeepTheirOrder) {
    std::vector<std::string> args;
    for (int i = 0; i < 10000; ++i)
        args.push_back("/music/" + std::to_string(i) + ".mp3");
    CommandLine line = ParseArguments(args, "/");
    ASSERT_EQ(line.playPaths.size(), 10000u);
    EXPECT_EQ(line.playPaths.front(), u"/music/0.mp3");
    EXPECT_EQ(line.playPaths.back(), u"/music/9999.mp3");
}

TEST(ParsePlayCommandLineTest, TakesTheQuotedPathsOfTheFirstRequest) {
    struct Case {
        const char16_t* text;
        std::vector<std::u16string> paths;
    } cases[] = {
        {u"vireola /play \"/a b.mp3\" \"/c.mp3\"", {u"/a b.mp3", u"/c.mp3"}},
        {u"/play \"/a.mp3\" tail \"/b.mp3\"", {u"/a.mp3"}},
        {u"/play /a.mp3", {}},
        {u"/play \"\"", {}},
        {u"/play \"/a\nb.mp3\"", {}},
        {u"/play x /play\t\"/second.mp3\"", {u"/second.mp3"}},
        {u"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParsePlayCommandLine(c.text), c.paths) << "case " << (&c - cases);
}

}  // namespace
