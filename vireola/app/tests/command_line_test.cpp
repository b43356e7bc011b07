/*
 * Feeds argument lists, a single command-line text and a folder of mixed files to the parsing
 * functions and compares what they return. ParseArguments sorts each list into play paths,
 * switches, a test plug-in name and rejected entries, and joins relative names to the folder
 * passed as its second argument. ReadableFiles filters paths by what is on disk, so its test
 * builds real files, links and a pipe. ParsePlayCommandLine works on one UTF-16 text instead of a
 * list. The tests share no state and can run in any order.
 */
#include "vireola/app/command_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "testing/temp_folder.h"

#include "platform/base/utf.h"

namespace {

TEST(ParseArgumentsTest, SwitchesCountOnlyAsWholeArguments) {
    // Two of the paths contain a switch's name as a folder, yet stay paths. "/play" itself lands
    // in neither list, and the second "/install" adds no second entry to switches.
    CommandLine line = ParseArguments(
        {"/install", "/home/u/install/a.mp3", "/play", "/uninstall/b.mp3", "/defaultprogram", "/install"},
        "/cwd");
    EXPECT_EQ(line.switches, (std::vector<std::string>{"/install", "/defaultprogram"}));
    EXPECT_EQ(line.playPaths, (std::vector<std::u16string>{u"/home/u/install/a.mp3", u"/uninstall/b.mp3"}));
}

TEST(ParseArgumentsTest, TheTestPlugInSwitchIsNeitherAPathNorASwitchToHandOver) {
    // The first plug-in name wins; the later one is dropped without being counted as rejected.
    CommandLine line =
        ParseArguments({"/testautomation=libplugin.so", "a.mp3", "/testautomation=/tmp/other.so"}, "/m");
    EXPECT_EQ(line.testPlugin, "libplugin.so");
    EXPECT_EQ(line.playPaths, (std::vector<std::u16string>{u"/m/a.mp3"}));
    EXPECT_TRUE(line.switches.empty());
    EXPECT_TRUE(line.rejected.empty());
    // An empty value still sets testPlugin, to an empty string. Without the "=", or with the text
    // further inside a path, it stays unset.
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
    using namespace std::string_literals;
    // The s suffix keeps the embedded NULs. As plain literals the strings would end at the first
    // NUL, and "/m/a.wav" would arrive as a good path.
    CommandLine line =
        ParseArguments({"", "/m/good.mp3", "/m/a.wav\0/etc/passwd"s, "\0"s, "rel.wav\0"s}, "/");
    EXPECT_EQ(line.playPaths, (std::vector<std::u16string>{u"/m/good.mp3"}));
    EXPECT_EQ(line.rejected.size(), 4u);
    // A working folder of "/" gets no second slash when joined.
    EXPECT_EQ(ParseArguments({"rel.mp3"}, "/").playPaths, (std::vector<std::u16string>{u"/rel.mp3"}));
}

// What reaches a play list from the command line or another start: readable regular files only.
TEST(ReadableFilesTest, OnlyReadableRegularFilesAreKept) {
    vireola::testing::TempFolder temp;
    vireola::testing::WriteBytes(temp / "song.wav", "RIFF");
    vireola::testing::WriteBytes(temp / "second.mp3", "ID3");
    std::filesystem::create_directory(temp / "folder.mp3");
    // Opening a pipe for blocking reads waits for a writer, so a check that did this would hang
    // here.
    ASSERT_EQ(mkfifo((temp / "pipe.mp3").c_str(), 0600), 0);
    std::filesystem::create_symlink(temp / "song.wav", temp / "link.wav");
    std::filesystem::create_symlink(temp / "missing.mp3", temp / "dangling.mp3");
    std::vector<std::u16string> paths;
    for (const char* name :
         {"song.wav", "missing.mp3", "folder.mp3", "pipe.mp3", "link.wav", "dangling.mp3", "second.mp3"})
        paths.push_back(temp.Wide(name));
    paths.push_back(u"/dev/null");
    size_t leftOut = 0;
    EXPECT_EQ(
        ReadableFiles(paths, &leftOut),
        (std::vector<std::u16string>{temp.Wide("song.wav"), temp.Wide("link.wav"), temp.Wide("second.mp3")}));
    // The five are the missing file, the folder, the pipe, the dangling link and /dev/null. The
    // good link is kept under its own name, not its target's.
    EXPECT_EQ(leftOut, 5u);
}

// A Linux file name is bytes: one that is not UTF-8 is taken, and its bytes come back whole.
TEST(ParseArgumentsTest, NamesThatAreNotUtf8AreTakenAndKeepTheirBytes) {
    const std::vector<std::string> args{"/m/caf\xE9.mp3", "rel\xFF\xFE.mp3"};
    CommandLine line = ParseArguments(args, "/home/\xE9");
    ASSERT_EQ(line.playPaths.size(), 2u);
    EXPECT_TRUE(line.rejected.empty());
    EXPECT_EQ(vireola::PathToBytes(line.playPaths[0]), args[0]);
    // The folder's own stray byte must survive the joining too.
    EXPECT_EQ(vireola::PathToBytes(line.playPaths[1]), "/home/\xE9/" + args[1]);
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
    // Unquoted text after a quoted path ends the list, so "/b.mp3" is lost after "tail". Empty
    // quotes and a line break inside quotes give no path. A "/play" with no quoted path after it
    // is passed over for the next one.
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
    // The loop takes references because the case number is computed from the element's address in
    // the array.
    for (const Case& c : cases)
        EXPECT_EQ(ParsePlayCommandLine(c.text), c.paths) << "case " << (&c - cases);
}

}  // namespace
