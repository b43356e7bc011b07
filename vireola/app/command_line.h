// The program's command line: the install-type switches and the files to play.
//
// A switch counts only as a whole argument, so a path such as "/home/u/install/a.mp3" is a path.
// "/play" may precede the paths; plain file arguments mean the same. Relative paths are made
// absolute against the folder of the process that was started with them, since they may be handed to
// the running instance, which has a folder of its own. "/testautomation=<file>" names the test plug-in
// for this process only: it is never handed to a running instance.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct CommandLine {
    // In the order given, each at most once: "/uninstall", "/upgradeuninstall", "/install",
    // "/defaultprogram".
    std::vector<std::string> switches;
    // The files to add to the default play list and play, in the order given.
    std::vector<std::u16string> playPaths;
    // Arguments that cannot name a file (empty, or with a NUL); left out.
    std::vector<std::string> rejected;
    // What "/testautomation=" gave, as given (the first one counts); unset without the switch.
    std::optional<std::string> testPlugin;
};

// args without the program path; cwd empty: relative paths stay as given.
CommandLine ParseArguments(const std::vector<std::string>& args, const std::string& cwd);

// The text form of a play request as in-process callers hand it over: "/play" followed by one or more
// items, each white space and a double-quoted path without a line break. The first "/play" followed
// by at least one item is used; its items are taken up to the first text that is not one. Nothing for
// a text without such a request.
std::vector<std::u16string> ParsePlayCommandLine(std::u16string_view text);

// The paths that name readable regular files (links followed), in their order; how many others there
// were goes to *leftOut. A file that is not there, a folder, a device or a pipe never reaches a play
// list.
std::vector<std::u16string> ReadableFiles(std::vector<std::u16string> paths, size_t* leftOut);

// The current folder of this process ("" when it cannot be read).
std::string CurrentFolder();
