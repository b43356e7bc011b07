/*
 * Runs the shell-style path functions on UTF-16 text with '/' as the separator. The finders return
 * pointers into the caller's text, while the editing functions change a buffer of MAX_PATH units
 * in place. Edits are therefore chained on one buffer, and each step's expected text depends on
 * the step before it.
 */
#include "platform/base/path.h"

#include <gtest/gtest.h>

#include "platform/base/tests/shown_text.h"

#include "platform/base/utf.h"

#include <string>

#include "platform/base/wide_string.h"

// A trailing slash stays part of the name, a backslash does not separate, and a dot in a directory
// or a suffix with a blank in it gives no extension.
TEST(Path, FindFileNameAndExtension) {
    struct Case {
        LPCWSTR path, name, ext;
    } cases[] = {
        {u"/music/a/b.mp3", u"b.mp3", u".mp3"},
        {u"/music/a/b/", u"b/", u""},
        {u"name", u"name", u""},
        {u"/", u"/", u""},
        {u"/a/b.tar.gz", u"b.tar.gz", u".gz"},
        {u"/a.b/c", u"c", u""},
        {u"file.", u"file.", u"."},
        {u"/a/x.b c", u"x.b c", u""},
        {u"/a/.hidden", u".hidden", u".hidden"},
        {u"C:\\dir\\f.wav", u"C:\\dir\\f.wav", u".wav"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(S(PathFindFileNameW(c.path)), c.name) << vireola::Utf16ToUtf8(c.path);
        EXPECT_EQ(S(PathFindExtensionW(c.path)), c.ext);
        // Without an extension the result points at the terminator, not at null, so adding the
        // expected length must land on the terminator in either case.
        EXPECT_EQ(*(PathFindExtensionW(c.path) + lstrlenW(c.ext)), 0);  // points into the text
    }
    EXPECT_EQ(PathFindFileNameW(nullptr), nullptr);
}

// The root slash is never removed: "/a" shrinks to "/", and "/" itself reports FALSE and stays.
TEST(Path, RemoveFileSpec) {
    struct Case {
        LPCWSTR path, result;
        BOOL removed;
    } cases[] = {
        {u"/a/b", u"/a", TRUE}, {u"/a", u"/", TRUE}, {u"/", u"/", FALSE},
        {u"a", u"", TRUE},      {u"", u"", FALSE},   {u"/a/b/", u"/a/b", TRUE},
    };
    for (const auto& c : cases) {
        WCHAR buf[MAX_PATH];
        lstrcpyW(buf, c.path);
        EXPECT_EQ(PathRemoveFileSpecW(buf), c.removed) << vireola::Utf16ToUtf8(c.path);
        EXPECT_EQ(S(buf), c.result);
    }
}

// An absolute file replaces the directory. Surplus ".." steps vanish at the root but are kept in a
// relative path: "rel" with "../../f" leaves "../f".
TEST(Path, CombineJoinsAndResolvesDots) {
    struct Case {
        LPCWSTR dir, file, result;
    } cases[] = {
        {u"/music", u"song.mp3", u"/music/song.mp3"},
        {u"/music/", u"a", u"/music/a"},
        {u"/music", u"/etc/x", u"/etc/x"},
        {u"/a/b", u"../c", u"/a/c"},
        {u"/a", u"../../x", u"/x"},
        {u"/a/./b", nullptr, u"/a/b"},
        {nullptr, u"rel/./f", u"rel/f"},
        {u"rel", u"../../f", u"../f"},
        {u"/a/b/", u"", u"/a/b/"},
    };
    for (const auto& c : cases) {
        WCHAR buf[MAX_PATH] = u"junk";
        EXPECT_EQ(PathCombineW(buf, c.dir, c.file), buf);
        EXPECT_EQ(S(buf), c.result);
    }
    WCHAR buf[MAX_PATH] = u"junk";
    EXPECT_EQ(PathCombineW(buf, nullptr, nullptr), nullptr);
    EXPECT_EQ(buf[0], 0);
    // MAX_PATH characters leave no room for the terminator, so the call must fail and empty the
    // buffer instead of leaving the old text.
    const std::u16string longName(MAX_PATH, u'x');
    lstrcpyW(buf, u"junk");
    EXPECT_EQ(PathCombineW(buf, u"/a", longName.c_str()), nullptr);
    EXPECT_EQ(buf[0], 0);
    lstrcpyW(buf, u"/dir");
    EXPECT_EQ(PathCombineW(buf, buf, u"f"), buf);  // dest may be dir
    EXPECT_EQ(S(buf), u"/dir/f");
}

TEST(Path, AppendAndSeparators) {
    WCHAR buf[MAX_PATH] = u"/a";
    EXPECT_TRUE(PathAppendW(buf, u"//b"));
    EXPECT_EQ(S(buf), u"/a/b");
    LPWSTR end = PathAddBackslashW(buf);
    EXPECT_EQ(S(buf), u"/a/b/");
    // "/a/b/" has five units, so the returned pointer is the new terminator, ready for appending.
    EXPECT_EQ(end, buf + 5);
    EXPECT_EQ(PathAddBackslashW(buf), buf + 5);  // already there
    EXPECT_EQ(S(buf), u"/a/b/");
    PathRemoveBackslashW(buf);
    EXPECT_EQ(S(buf), u"/a/b");
    lstrcpyW(buf, u"/");
    PathRemoveBackslashW(buf);
    EXPECT_EQ(S(buf), u"/");
    WCHAR empty[MAX_PATH] = u"";
    EXPECT_EQ(PathAddBackslashW(empty), empty);
    EXPECT_EQ(empty[0], 0);
    // MAX_PATH - 1 characters and the terminator fill the buffer exactly. Both calls must fail
    // and, unlike PathCombineW, keep the text.
    std::u16string full(MAX_PATH - 1, u'x');
    WCHAR big[MAX_PATH];
    lstrcpyW(big, full.c_str());
    EXPECT_EQ(PathAddBackslashW(big), nullptr);
    EXPECT_EQ(S(big), full);
    EXPECT_FALSE(PathAppendW(big, u"more"));
    EXPECT_EQ(S(big), full);
}

TEST(Path, ExtensionEditsAndQueries) {
    WCHAR buf[MAX_PATH] = u"/a.d/b.wav";
    EXPECT_TRUE(PathRenameExtensionW(buf, u".mp3"));
    EXPECT_EQ(S(buf), u"/a.d/b.mp3");
    PathRemoveExtensionW(buf);
    EXPECT_EQ(S(buf), u"/a.d/b");
    // With no extension left to replace, the new one is appended; the dot in "a.d" must not count.
    EXPECT_TRUE(PathRenameExtensionW(buf, u".lrc"));
    EXPECT_EQ(S(buf), u"/a.d/b.lrc");
    PathStripPathW(buf);
    EXPECT_EQ(S(buf), u"b.lrc");
    EXPECT_TRUE(PathIsRelativeW(buf));
    EXPECT_FALSE(PathIsRelativeW(u"/x"));

    // Drive numbers count from A as 0, in either case of letter, so C gives 2 and z gives 25.
    struct Drive {
        LPCWSTR path;
        int number;
    } drives[] = {{u"/home/u/a.mp3", -1}, {u"C:\\x", 2}, {u"z:", 25},
                  {u"http://h/x", -1},    {u"", -1},     {nullptr, -1}};
    for (const auto& d : drives)
        EXPECT_EQ(PathGetDriveNumberW(d.path), d.number);
}
