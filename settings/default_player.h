// The player as the desktop's default for the audio types it plays, through the desktop's MIME
// defaults (the "[Default Applications]" groups of the mimeapps.list files).
//
// Defaults are written by xdg-mime, run with an argument vector; without xdg-mime the desktop keeps no
// defaults this library can set, and every call answers HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED).
// They are read back from the mimeapps.list files in the order the desktop reads them, which is quick
// enough for every showing of the settings window (xdg-mime's own query can take seconds).
//
// Making the player the default needs a desktop entry "vireola.desktop" whose program is the running
// one: an installed entry is used as it is; otherwise (a build run from its tree) one is written into
// the user's applications folder. Taking the player back out restores, type by type, the defaults
// recorded before it was made the default; a type that had none loses the player's line, and a type
// whose default the user changed since is left alone. Another program is never made the default of a
// type it was not the default of.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/winerror.h"
#include "platform/base/wintypes.h"

namespace vireola::settings {

inline constexpr std::string_view kDesktopEntryName = "vireola.desktop";

// The audio types the player plays (MP1, MP2, MP3 and WAV), as its desktop entry lists them.
inline constexpr std::array<std::string_view, 4> kPlayerMimeTypes = {"audio/mpeg", "audio/mp2", "audio/x-wav",
                                                                     "audio/wav"};

class DefaultPlayer {
public:
    // Where the desktop keeps entries and defaults, as the XDG variables name them.
    struct Places {
        std::string program;                  // the running program's file (absolute)
        std::string xdgMime;                  // xdg-mime's path; empty when there is none
        std::string configHome;               // $XDG_CONFIG_HOME, else ~/.config
        std::vector<std::string> configDirs;  // $XDG_CONFIG_DIRS, else /etc/xdg
        std::string dataHome;                 // $XDG_DATA_HOME, else ~/.local/share
        std::vector<std::string> dataDirs;    // $XDG_DATA_DIRS, else /usr/local/share and /usr/share
        std::vector<std::string> desktops;    // $XDG_CURRENT_DESKTOP
    };
    // The places of this process: /proc/self/exe, xdg-mime on $PATH, the XDG variables.
    static Places FromEnvironment();
    // The program file a /proc/<pid>/exe link names: when that file was replaced while the program ran
    // (an upgrade), the one now at its path; empty when there is none.
    static std::string ProgramOf(const std::string& link);

    explicit DefaultPlayer(Places places) : places_(std::move(places)) {}

    bool IsAvailable() const { return !places_.xdgMime.empty(); }

    // 1 when the player's entry is the default of every type, else 0.
    HRESULT IsDefault(LONG* isDefault) const;
    // Adds to the record (one "type=entry" line a type) the default of each type that is not the
    // player's; a type already recorded keeps its line. The caller stores the record before MakeDefault.
    HRESULT RecordDefaults(std::u16string* record) const;
    // Makes sure of the desktop entry, then makes it the default of every type. E_FAIL when xdg-mime
    // fails; HRESULT_FROM_WIN32(ERROR_WRITE_FAULT) when the entry cannot be written.
    HRESULT MakeDefault() const;
    // Restores the recorded defaults of the types the player is the default of, and removes the entry
    // this library wrote for a build run from its tree.
    HRESULT Restore(const std::u16string& record) const;

    // The desktop entry the player would use: the first "vireola.desktop" in the applications folders
    // when its program is the running one, else the user's copy (written or to be written).
    std::string EntryPath() const;
    // The text of the entry written for a build run from its tree.
    std::string EntryText() const;

    // The default entry of a type: the first installed entry the mimeapps.list files name for it;
    // empty when none does.
    std::string DefaultOf(std::string_view type) const;

private:
    bool WriteEntry() const;
    bool RunXdgMime(const std::vector<std::string>& args) const;
    bool RemoveOwnLines(const std::vector<std::string>& types) const;
    bool EntryInstalled(const std::string& name) const;
    std::vector<std::string> ListFiles() const;

    Places places_;
};

// Opens the desktop's own settings of default applications where one is known (GNOME, KDE, Xfce):
// S_OK when it was started, S_FALSE when this desktop has none known.
HRESULT OpenDesktopDefaultsSettings(const std::vector<std::string>& desktops);

}  // namespace vireola::settings
