#include "platform/base/debug_channel.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace {

using vireola::debug::Area;

std::vector<std::string> g_lines;

void Catch(Area area, std::string_view line) {
    g_lines.emplace_back(std::string(vireola::debug::AreaName(area)) + "|" + std::string(line));
}

class DebugChannelTest : public testing::Test {
protected:
    void SetUp() override {
        g_lines.clear();
        vireola::debug::SetSink(&Catch);
    }
    void TearDown() override {
        vireola::debug::SetSink(nullptr);
        unsetenv("VIREOLA_DEBUG");
        vireola::debug::Configure(nullptr);
    }
    // The areas the switch turns on, as their names.
    static std::string AreasOf(const char* spec) {
        vireola::debug::Configure(spec);
        std::string on;
        for (unsigned i = 0; i < static_cast<unsigned>(Area::count); ++i)
            if (vireola::debug::On(static_cast<Area>(i)))
                on += std::string(on.empty() ? "" : ",") + vireola::debug::AreaName(static_cast<Area>(i));
        return on;
    }
};

TEST_F(DebugChannelTest, SwitchTurnsAreasOnAndOff) {
    const struct {
        const char* spec;
        const char* areas;
    } cases[] = {
        {"", ""},
        {"+com", "com"},
        {"+com,+sound", "com,sound"},
        {"net, ui ,", "ui,net"},  // a bare name counts as "+"; blanks and empty items are skipped
        {"all,-x11,-output", "com,ui,sound,net,app"},
        {"+x11,-x11,+x11", "x11"},
        {"-all,+output", "output"},
        {"+nothing,+com", "com"},  // an unknown name is reported and skipped
    };
    for (const auto& c : cases)
        EXPECT_EQ(AreasOf(c.spec), c.areas) << c.spec;
}

TEST_F(DebugChannelTest, EnvironmentIsReadAgainOnRequest) {
    setenv("VIREOLA_DEBUG", "+sound", 1);
    vireola::debug::Configure(nullptr);
    EXPECT_TRUE(vireola::debug::On(Area::sound));
    EXPECT_FALSE(vireola::debug::On(Area::com));
    unsetenv("VIREOLA_DEBUG");
    vireola::debug::Configure(nullptr);
    EXPECT_FALSE(vireola::debug::On(Area::sound));
}

TEST_F(DebugChannelTest, TracesOnlyWhenOnAndSaysAlways) {
    vireola::debug::Configure("+net");
    vireola::debug::Trace(Area::net, "request %d failed: %s\n", 7, "refused");
    vireola::debug::Trace(Area::com, "not shown");
    vireola::debug::Say(Area::sound, "no sound device; playing silently");
    const std::vector<std::string> expected = {"net|vireola[net]: request 7 failed: refused",
                                               "sound|vireola: no sound device; playing silently"};
    EXPECT_EQ(g_lines, expected);

    // A line longer than the channel's buffer is cut, not overrun.
    g_lines.clear();
    vireola::debug::Trace(Area::net, "%s", std::string(5000, 'x').c_str());
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_GT(g_lines[0].size(), 1000u);
    EXPECT_LT(g_lines[0].size(), 1100u);
}

// The once form is once per line and process: each run of the test in the process (a repeat) takes
// a line of its own.
template <int Line>
void TraceTwice() {
    for (int i = 0; i < 2; ++i)
        VIREOLA_TRACE_ONCE(Area::ui, "not implemented: %d", i);
}

template <int... Lines>
constexpr std::array<void (*)(), sizeof...(Lines)> TraceTwiceLines(std::integer_sequence<int, Lines...>) {
    return {&TraceTwice<Lines>...};
}

TEST_F(DebugChannelTest, OnceFormTracesTheFirstCallWhileOn) {
    static constexpr auto kLines = TraceTwiceLines(std::make_integer_sequence<int, 16>());
    static size_t run = 0;
    if (run == kLines.size())
        GTEST_SKIP() << "every line of the once form was used by an earlier run in this process";
    void (*const traceTwice)() = kLines[run++];
    vireola::debug::Configure("");
    traceTwice();  // off: nothing, and the one time is not used up
    EXPECT_TRUE(g_lines.empty());
    vireola::debug::Configure("+ui");
    traceTwice();
    traceTwice();
    const std::vector<std::string> expected = {"ui|vireola[ui]: not implemented: 0"};
    EXPECT_EQ(g_lines, expected);
}

}  // namespace
