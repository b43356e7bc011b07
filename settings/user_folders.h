// The user's folders the Settings library needs, found the XDG way.
#pragma once

#include <string>

namespace vireola::settings {

// $XDG_DATA_HOME/Vireola when XDG_DATA_HOME is an absolute path, else $HOME/.local/share/Vireola.
// Empty when no home folder is known.
std::string DefaultDataFolder();

// XDG_MUSIC_DIR from $XDG_CONFIG_HOME/user-dirs.dirs (or ~/.config/user-dirs.dirs), else $HOME/Music.
std::string MusicFolder();

// The music folder followed by "VireolaDownload/", as UTF-16.
std::u16string DefaultDownloadFolder();

// Folder of the running program (no trailing '/'); empty when it cannot be read.
std::string ProgramFolder();

// Creates a folder and its missing parents with mode 0700; true when it exists afterwards.
bool MakeFolders(const std::string& path);

}  // namespace vireola::settings
