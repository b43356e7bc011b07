/*
 * These tests feed hand-written update answers, addresses, commands and version strings to the
 * parsing and comparing functions of updater/update_info.h and check what they accept and what
 * they produce. Most answers come from the Answer() helper, which yields an acceptable document
 * unless an argument spoils it. Nothing is fetched, signed or run, and each test builds its own
 * data, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "updater/update_info.h"

namespace {

// The defaults make an answer that parses with the second argument of ParseUpdateInfo false, so a
// test overrides just the part it is about. The language is in mixed case on purpose, to meet
// callers that spell it "en-US". Parsing takes no key, so the signature need not match anything
// here.
std::u16string Answer(std::u16string version, std::u16string name = u"setup.bin",
                      std::u16string cmd = u"%(setup_pack) /S",
                      std::u16string url = u"https://example.org/pkg") {
    return u"<update_info><setup_pack lang=\"EN-us\" version=\"" + version + u"\"><url>" + url +
           u"</url><md5>0123456789abcdef0123456789abcdef</md5><name>" + name +
           u"</name><signature>c2ln</signature></setup_pack><setup_cmd>" + cmd +
           u"</setup_cmd></update_info>";
}

TEST(UpdateInfoTest, NewerComparesLanguageWithoutCaseAndVersionsAsNumbers) {
    struct Case {
        std::u16string current, update;
        std::u16string lang;
        bool newer;
    } cases[] = {
        {u"1.0.6.40", u"1.0.6.41", u"en-US", true},
        {u"1.0.6.40", u"1.0.6.40", u"en-US", false},
        {u"1.0.6.40", u"1.0.7.0", u"en-US", true},
        {u"1.0.9.9", u"1.0.10.0", u"en-US", true},  // numbers, not text
        {u"1.0.10.0", u"1.0.9.9", u"en-US", false},
        {u" 1.0.6 ", u"1.0.6.0", u"en-US", true},  // a prefix is the smaller
        {u"1.0.6.40", u"1.0.6.41", u"de-DE", false},
    };
    for (const Case& c : cases) {
        CRemoteVersionInfo info;
        // A failed parse ends the test, because comparing against an unfilled info would say
        // nothing about the case.
        ASSERT_TRUE(ParseUpdateInfo(Answer(c.update), false, &info));
        CCurVersionInfo caller{nullptr, c.lang, c.current};
        EXPECT_EQ(IsNewerFor(caller, info, false), c.newer)
            << std::string(c.current.begin(), c.current.end());
    }
}

TEST(UpdateInfoTest, RefusesAnswersThatCouldFetchOrRunSomethingElse) {
    // Each row made with Answer() departs from its accepted defaults in one argument, so a refusal
    // can be put down to that argument.
    struct Case {
        const char* what;
        std::u16string text;
    } cases[] = {
        {"three-part version", Answer(u"1.0.6")},
        {"letters in the version", Answer(u"1.0.6.x")},
        {"name with ..", Answer(u"1.0.6.41", u"..")},
        {"name with a folder", Answer(u"1.0.6.41", u"../../bin/sh")},
        {"absolute name", Answer(u"1.0.6.41", u"/tmp/x")},
        {"another program", Answer(u"1.0.6.41", u"setup.bin", u"/bin/sh -c reboot")},
        {"an unknown parameter", Answer(u"1.0.6.41", u"setup.bin", u"%(setup_pack) --exec=x")},
        {"another variable", Answer(u"1.0.6.41", u"setup.bin", u"%(HOME)/x /S")},
        {"plain http", Answer(u"1.0.6.41", u"setup.bin", u"%(setup_pack) /S", u"http://example.org/pkg")},
        {"loopback http without the test switch",
         Answer(u"1.0.6.41", u"setup.bin", u"%(setup_pack) /S", u"http://127.0.0.1:9/pkg")},
        {"not XML", u"<update_info><setup_pack"},
        {"10 MB of XML", u"<update_info>" + std::u16string(10 << 20, u' ') + u"</update_info>"},
        {"no signature",
         u"<update_info><setup_pack lang=\"en\" version=\"1.0.6.41\"><url>https://a.b/c</url>"
         u"<md5>x</md5><name>n</name></setup_pack><setup_cmd>%(setup_pack)</setup_cmd></update_info>"},
    };
    for (const Case& c : cases) {
        CRemoteVersionInfo info;
        EXPECT_FALSE(ParseUpdateInfo(c.text, false, &info)) << c.what;
    }
    // The loopback row from the table, unchanged, is accepted once the flag is true, which shows
    // that the flag alone decided it.
    CRemoteVersionInfo info;
    EXPECT_TRUE(ParseUpdateInfo(
        Answer(u"1.0.6.41", u"setup.bin", u"%(setup_pack) /S", u"http://127.0.0.1:9/pkg"), true, &info));
}

// Under the test switch plain http may reach this machine only: the host is read as a parser
// reads it, and an address with a user part is refused whatever its host.
TEST(UpdateInfoTest, LoopbackHttpIsJudgedByTheParsedHost) {
    struct Case {
        const char16_t* url;
        bool allowed;
    } cases[] = {
        {u"http://127.0.0.1:9/pkg", true},
        {u"http://localhost/pkg", true},
        {u"http://[::1]:9/pkg", true},
        {u"http://127.1.2.3:9/pkg", true},
        {u"HTTP://LOCALHOST:9/pkg", true},
        {u"https://example.org/pkg", true},
        {u"http://127.0.0.1:1@example.org:9/pkg", false},
        {u"http://127.0.0.1:1@127.0.0.2:9/pkg", false},
        {u"http://localhost@example.org/pkg", false},
        {u"https://user@example.org/pkg", false},
        {u"http://127.0.0.1.example.org/pkg", false},
        {u"http://localhost.example.org:9/pkg", false},
        {u"http://128.0.0.1/pkg", false},
        {u"http://127.0.0.256/pkg", false},
        {u"http://127.0.0/pkg", false},
        {u"http://example.org/127.0.0.1/pkg", false},
        {u"http://example.org/?http://127.0.0.1/", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsUpdateUrlAllowed(c.url, true), c.allowed)
            << std::string(c.url, c.url + std::char_traits<char16_t>::length(c.url));
    EXPECT_FALSE(IsUpdateUrlAllowed(u"http://127.0.0.1:9/pkg", false));
}

// The signed record binds version, language, the package's digest and the setup parameters.
TEST(UpdateInfoTest, RecordBindsVersionLanguageDigestAndSetup) {
    CRemoteVersionInfo info;
    ASSERT_TRUE(
        ParseUpdateInfo(Answer(u"1.0.6.41", u"setup.bin", u"\"%(setup_pack)\" /s /UPGRADE"), false, &info));
    std::array<uint8_t, 32> digest{};
    // Setting only the first and last byte shows byte order and padding: "ab", then 30 zero bytes
    // as 60 zeros, then "01", 64 digits in all.
    digest[0] = 0xAB;
    digest[31] = 0x01;
    EXPECT_EQ(UpdateRecord(info, digest), "vireola-update\nversion=1.0.6.41\nlang=en-us\nsha256=ab" +
                                              std::string(60, '0') + "01\nsetup=/S /upgrade\n");
    // A command that does not parse has no record at all. Verifies() in the agent relies on the
    // empty string to refuse such an update.
    info.setup_cmd = u"/bin/sh -c id";
    EXPECT_EQ(UpdateRecord(info, digest), "");
}

TEST(UpdateInfoTest, SetupCommandKeepsOnlyListedParameters) {
    // The vector is reused on purpose: after the first call leaves two entries, the bare command
    // must leave it empty, so a successful call replaces the contents instead of adding to them.
    std::vector<std::string> parameters;
    EXPECT_TRUE(ParseSetupCommand(u"\"%(setup_pack)\"  /s /UPGRADE", &parameters));
    EXPECT_EQ(parameters, (std::vector<std::string>{"/S", "/upgrade"}));
    EXPECT_TRUE(ParseSetupCommand(u"%(setup_pack)", &parameters));
    EXPECT_TRUE(parameters.empty());
    EXPECT_FALSE(ParseSetupCommand(u"%(nosuchvariable) /S", &parameters));
    EXPECT_FALSE(ParseSetupCommand(u"", &parameters));
    EXPECT_FALSE(ParseSetupCommand(u"%(setup_pack);reboot", &parameters));
}

TEST(UpdateInfoTest, VersionNumbersStopAtTheFirstGroupThatIsNoNumber) {
    EXPECT_EQ(ReadVersionNumbers(u"1.0.6.40"), (std::vector<long long>{1, 0, 6, 40}));
    EXPECT_EQ(ReadVersionNumbers(u"1.0.x.5"), (std::vector<long long>{1, 0}));
    EXPECT_EQ(ReadVersionNumbers(u"1.2.3.4.5"), (std::vector<long long>{1, 2, 3, 4}));
    // A group too large for a 32-bit int is held at 2147483647 and reading goes on with the next
    // group.
    EXPECT_EQ(ReadVersionNumbers(u"99999999999999.1"), (std::vector<long long>{2147483647, 1}));
}

}  // namespace
