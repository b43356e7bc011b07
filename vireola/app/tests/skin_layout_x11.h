#pragma once

// What the X tests of the program share: where the program's skin puts the main window's controls,
// the sizes of its windows, the root window's colour and how the tests read a file back.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace appx11 {

// The root window's colour, which no window of the skin has.
constexpr uint32_t kBackground = 0x123456;
// The main window (360 x 640) and the online music window (720 x 540); the online music window opens
// beside the main window, partly off a screen this wide.
constexpr int kMainW = 360, kMainH = 640;
constexpr int kBrowserW = 720, kBrowserH = 540;
constexpr int kScreenW = 1024;
// The radio page's first song row.
constexpr int kRadioRowY = 445;
// The main window's close and menu buttons and its radio tab.
constexpr int kCloseButton = 10001, kMenuButton = 10005, kRadioTab = 12103;

struct Point {
    int x = 0, y = 0;
};

inline std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace appx11
