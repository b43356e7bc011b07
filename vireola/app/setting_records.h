// The records of the settings window's pages: the values a page shows, as its helper reads and
// writes them, and why an apply kept a value back.
#pragma once

#include <string>

#include "platform/base/wintypes.h"

// The general page.
struct GeneralSettings {
    LONG AutoPlayOnStart = 1;
    LONG GeneralField1 = 0;
    LONG ScreenLyricVisible = 0;
    LONG CloseToTray = 0;
    LONG DefaultPlayer = 0;
    bool operator==(const GeneralSettings&) const = default;
};

// Both lyric pages: the face, the title of the colour profile (desktop lyric) or scheme (window
// lyric), and Number: 1 for two lines, 0 for one (desktop lyric), or the font size (window lyric).
// Texts compare exactly, case included.
struct LyricStyleSettings {
    std::u16string FontName;
    std::u16string ColorTitle;
    LONG Number = 0;
    bool operator==(const LyricStyleSettings&) const = default;
};

// The download page.
struct DownloadSettings {
    LONG AutoDownloadLyric = 0;
    LONG MaxDownloadingTaskCount = 0;
    LONG NameRule = 0;
    std::u16string Folder;
    bool operator==(const DownloadSettings&) const = default;
};

// Why the last apply of a page kept a value back (the page's helper keeps the old value as stored,
// so the page still differs and Apply stays enabled). The window tells the listener.
enum class SettingApplyError {
    None,
    Store,          // the Settings store (or the component holding the value) refused it
    DefaultPlayer,  // the desktop did not take the player as its default
    FolderRelative,
    FolderIsFile,
    FolderNotWritable,
    FolderNotMade,
};
