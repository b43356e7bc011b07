/*
 * Finds out which desktop entry opens the types in kPlayerMimeTypes, makes the player that entry,
 * and undoes this later. Queries parse the mimeapps.list files directly, while defaults are set by
 * a child xdg-mime process that is given the same folders, so both sides look at the same files.
 * The methods share nothing but places_, and each call reads the files again, so changes made by
 * other programs are seen. RecordDefaults has to run before MakeDefault, because its text is what
 * Restore later works from.
 */
#include "settings/default_player.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/base/utf.h"
#include "platform/kernel/child_reaper.h"
#include "settings/user_folders.h"

// POSIX leaves the declaration of this variable to the program that uses it.
extern char** environ;

namespace vireola::settings {
namespace {

constexpr std::string_view kDefaultsGroup = "[Default Applications]";
// Marks the entry written for a build run from its tree, so that only that one is ever removed.
constexpr std::string_view kTreeMark = "X-Vireola-Build-Tree=true";

std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    // The casts matter: isspace is undefined for a negative char, which UTF-8 bytes can be. For
    // text that is all white space b reaches e and the result is empty.
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return std::string(s.substr(b, e - b));
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Empty parts are dropped, so "a::b" gives "a" and "b" and an empty text gives no parts. Callers
// rely on this when they look at the first character of a part without a length check.
std::vector<std::string> Split(std::string_view s, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= s.size()) {
        size_t end = s.find(separator, start);
        if (end == std::string_view::npos)
            end = s.size();
        if (end > start)
            parts.emplace_back(s.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// A relative HOME is ignored in favour of the password database. An empty result means there is no
// usable home folder, and callers must not append to it.
std::string Home() {
    if (const char* home = getenv("HOME"); home && home[0] == '/')
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
        return pw->pw_dir;
    return {};
}

// An absolute folder from the variable, else the fallback under the home folder.
std::string UserFolder(const char* variable, const char* underHome) {
    if (const char* value = getenv(variable); value && value[0] == '/')
        return value;
    const std::string home = Home();
    return home.empty() ? std::string() : home + "/" + underHome;
}

// Relative folders are dropped, and the fallback is used when nothing remains, so a variable set
// to an empty text acts like an unset one.
std::vector<std::string> FolderList(const char* variable, std::vector<std::string> fallback) {
    std::vector<std::string> folders;
    if (const char* value = getenv(variable))
        for (std::string& folder : Split(value, ':'))
            if (folder[0] == '/')
                folders.push_back(std::move(folder));
    return folders.empty() ? fallback : folders;
}

std::string FindOnPath(const char* program) {
    const char* path = getenv("PATH");
    for (const std::string& folder : Split(path ? path : "", ':')) {
        std::string candidate = folder + "/" + program;
        struct stat st;
        // Relative PATH folders are skipped so that the result does not depend on the working
        // directory. The regular file test is needed because a folder can pass the X_OK test too.
        if (folder[0] == '/' && stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// Links are resolved, so two names of one file compare equal. Anything that cannot be resolved
// gives an empty string, so callers must rule out empty results before comparing two of them.
std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

bool ReadFile(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream out;
    // An empty file sets the fail bit of out here, not of in; the text is then empty and the read
    // still counts as a success.
    out << in.rdbuf();
    *text = out.str();
    return true;
}

// Replaces the file through a temporary one, so a failure leaves the old file whole.
bool ReplaceFile(const std::string& path, const std::string& text, mode_t mode) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || !MakeFolders(path.substr(0, slash)))
        return false;
    // The temporary file sits in the same folder because rename cannot cross file systems. O_TRUNC
    // lets a leftover from an interrupted run be reused, and O_NOFOLLOW refuses a link in its
    // place.
    const std::string temp = path + ".vireola-new";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0)
        return false;
    bool ok = true;
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as a failure; otherwise the loop could go round without
        // progress.
        ok = n > 0;
        done += ok ? static_cast<size_t>(n) : 0;
    }
    // close comes first in the chain so the descriptor is released even after a failed write. The
    // mode is set again because the umask may have cut the one given to open, and a reused file
    // keeps its old mode. The rename is last, so path changes only once everything before it has
    // worked.
    ok = close(fd) == 0 && ok && fchmodat(AT_FDCWD, temp.c_str(), mode, 0) == 0 &&
         rename(temp.c_str(), path.c_str()) == 0;
    if (!ok)
        unlink(temp.c_str());
    return ok;
}

// The program an entry's Exec line starts: its first word, unquoted.
std::string ExecProgram(const std::string& entry) {
    std::istringstream lines(entry);
    std::string line;
    bool inEntry = false;
    while (std::getline(lines, line)) {
        line = Trim(line);
        if (!line.empty() && line[0] == '[') {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        // This is only a prefix test; a longer key such as "ExecFoo" is turned away below, where
        // the next character after optional spaces must be '='.
        if (!inEntry || line.rfind("Exec", 0) != 0)
            continue;
        std::string value = Trim(std::string_view(line).substr(4));
        if (value.empty() || value[0] != '=')
            continue;
        value = Trim(std::string_view(value).substr(1));
        // The value is a string (\\ stands for \), then a command line whose first word may be quoted.
        std::string unescaped;
        // The first of two layers of escaping: a doubled backslash becomes one, and any other pair
        // is left for the quoted word below. For example "/a\\$b" becomes "/a\$b" here and /a$b
        // after the second pass.
        for (size_t i = 0; i < value.size(); ++i)
            unescaped +=
                value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\\' ? value[i++] : value[i];
        std::string program;
        if (!unescaped.empty() && unescaped[0] == '"') {
            // Within quotes a backslash gives the character after it, so an escaped quote does not
            // end the word. Without a closing quote the word runs to the end of the value.
            for (size_t i = 1; i < unescaped.size() && unescaped[i] != '"'; ++i)
                program += unescaped[i] == '\\' && i + 1 < unescaped.size() ? unescaped[++i] : unescaped[i];
        } else {
            program = unescaped.substr(0, unescaped.find(' '));
        }
        return program;
    }
    return {};
}

// A desktop entry name as mimeapps.list holds it: a file name, never a path.
bool IsEntryName(const std::string& name) {
    // ".desktop" has 8 characters, so a longer name has at least one before it. Refusing '/' keeps
    // a name inside the applications folder it is appended to.
    return name.size() > 8 && name.find('/') == std::string::npos && name[0] != '.' &&
           name.compare(name.size() - 8, 8, ".desktop") == 0;
}

using Record = std::map<std::string, std::string, std::less<>>;

// Lines without '=', with a type not in kPlayerMimeTypes or with an unfit entry name are dropped,
// and the last of two lines for a type wins. An empty entry is kept, as in "audio/mp2=": it means
// the type was looked at and had no default to give back.
Record ParseRecord(const std::u16string& text) {
    Record record;
    for (const std::string& line : Split(Utf16ToUtf8(text), '\n')) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string type = line.substr(0, eq);
        std::string entry = line.substr(eq + 1);
        if (std::find(kPlayerMimeTypes.begin(), kPlayerMimeTypes.end(), type) != kPlayerMimeTypes.end() &&
            (entry.empty() || IsEntryName(entry)))
            record[type] = entry;
    }
    return record;
}

std::u16string FormatRecord(const Record& record) {
    std::string text;
    // Following the order of kPlayerMimeTypes rather than the map's keeps the lines in the order
    // in which the types are declared.
    for (std::string_view type : kPlayerMimeTypes)
        if (auto it = record.find(type); it != record.end())
            text += std::string(type) + "=" + it->second + "\n";
    return Utf8ToUtf16(text);
}

std::string Joined(const std::vector<std::string>& parts, char separator) {
    std::string joined;
    for (const std::string& part : parts)
        joined += (joined.empty() ? "" : std::string(1, separator)) + part;
    return joined;
}

// Runs the program and blocks until it ends; true needs a normal exit with status 0, so death by a
// signal is a failure. No shell is involved, so arguments need no quoting.
bool Run(const std::string& program, const std::vector<std::string>& args,
         const std::vector<std::string>& variables) {
    // The process's environment with the variables given replacing those of their names.
    std::vector<std::string> environment = variables;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        // The name keeps its '=' so that "XDG_DATA_HOME=" cannot match a longer name that begins
        // the same way. An entry without '=' gives npos + 1 = 0, thus an empty name, which matches
        // the first variable given and leaves the entry out.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        if (std::none_of(variables.begin(), variables.end(),
                         [&](const std::string& v) { return v.compare(0, name.size(), name) == 0; }))
            environment.push_back(entry);
    }
    // These pointers lead into the strings of environment, so they are taken once it has stopped
    // growing; a later push_back could move the strings and leave them dangling.
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads end of file at once instead of waiting for input, and its messages stay out
    // of the player's own output.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, and on failure there is no child to wait for.
    if (rc != 0)
        return false;
    int status = 0;
    // An interrupted wait is taken up again. Any other error, such as the child having been reaped
    // elsewhere, leaves its status unknown and counts as a failure.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Escapes a path for the first word of an Exec value: quoted, then as a string value.
bool QuoteExec(const std::string& path, std::string* out) {
    std::string quoted = "\"";
    for (char c : path) {
        // A line break would end the Exec line early, so such a path is refused rather than
        // altered.
        if (c == '\n' || c == '\r' || c == '\0')
            return false;
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        // A single '%' would begin a field code such as %F, so it is doubled.
        quoted += c == '%' ? std::string("%%") : std::string(1, c);
    }
    quoted += '"';
    out->clear();
    // The second layer doubles every backslash of the first: /a$b is "/a\$b" after the loop above
    // and "/a\\$b" here, which ExecProgram turns back into /a$b.
    for (char c : quoted)
        *out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return true;
}

}  // namespace

std::string DefaultPlayer::ProgramOf(const std::string& link) {
    if (std::string path = RealPath(link); !path.empty())
        return path;
    // The kernel names a program whose file was replaced or removed while it ran "<path> (deleted)";
    // after an upgrade the file at that path is the program now installed.
    char target[PATH_MAX];
    // readlink does not terminate the text, so the length it returns is used for the view.
    const ssize_t size = readlink(link.c_str(), target, sizeof target - 1);
    constexpr std::string_view kDeleted = " (deleted)";
    if (size <= 0)
        return {};
    std::string_view named(target, static_cast<size_t>(size));
    if (named.size() <= kDeleted.size() || named.substr(named.size() - kDeleted.size()) != kDeleted)
        return {};
    named.remove_suffix(kDeleted.size());
    // The stripped name is resolved again, which gives an empty string when no file has taken the
    // old one's place. For example "/opt/p (deleted)" leads to whatever is now at /opt/p.
    return RealPath(std::string(named));
}

DefaultPlayer::Places DefaultPlayer::FromEnvironment() {
    Places places;
    places.program = ProgramOf("/proc/self/exe");
    places.xdgMime = FindOnPath("xdg-mime");
    places.configHome = UserFolder("XDG_CONFIG_HOME", ".config");
    places.configDirs = FolderList("XDG_CONFIG_DIRS", {"/etc/xdg"});
    places.dataHome = UserFolder("XDG_DATA_HOME", ".local/share");
    places.dataDirs = FolderList("XDG_DATA_DIRS", {"/usr/local/share", "/usr/share"});
    // Without the variable the list stays empty, and just the plain mimeapps.list names are looked
    // for.
    if (const char* desktops = getenv("XDG_CURRENT_DESKTOP"))
        places.desktops = Split(desktops, ':');
    return places;
}

std::vector<std::string> DefaultPlayer::ListFiles() const {
    std::vector<std::string> files;
    auto add = [&](const std::string& folder) {
        // Without this an unknown home folder would turn into paths at the root of the file
        // system.
        if (folder.empty())
            return;
        for (const std::string& desktop : places_.desktops)
            files.push_back(folder + "/" + Lower(desktop) + "-mimeapps.list");
        files.push_back(folder + "/mimeapps.list");
    };
    add(places_.configHome);
    for (const std::string& folder : places_.configDirs)
        add(folder);
    add(places_.dataHome.empty() ? std::string() : places_.dataHome + "/applications");
    for (const std::string& folder : places_.dataDirs)
        add(folder + "/applications");
    return files;
}

bool DefaultPlayer::EntryInstalled(const std::string& name) const {
    // Names come from files and stored records, so their form is checked before they become part
    // of a path.
    if (!IsEntryName(name))
        return false;
    std::vector<std::string> folders = places_.dataDirs;
    if (!places_.dataHome.empty())
        folders.insert(folders.begin(), places_.dataHome);
    for (const std::string& folder : folders) {
        struct stat st;
        if (stat((folder + "/applications/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return true;
    }
    return false;
}

// An entry that is no longer installed is passed over, and the search goes on along the line, then
// in later lines and files. With "audio/mpeg=gone.desktop;other.desktop" and just the second
// installed, the answer is other.desktop.
std::string DefaultPlayer::DefaultOf(std::string_view type) const {
    for (const std::string& file : ListFiles()) {
        std::string text;
        if (!ReadFile(file, &text))
            continue;
        std::istringstream lines(text);
        std::string line;
        bool inDefaults = false;
        while (std::getline(lines, line)) {
            line = Trim(line);
            if (!line.empty() && line[0] == '[') {
                // Each group header decides anew, so lines of other groups, such as added
                // associations, are not taken for defaults.
                inDefaults = line == kDefaultsGroup;
                continue;
            }
            const size_t eq = line.find('=');
            if (!inDefaults || eq == std::string::npos || Trim(std::string_view(line).substr(0, eq)) != type)
                continue;
            for (const std::string& entry : Split(std::string_view(line).substr(eq + 1), ';')) {
                const std::string name = Trim(entry);
                if (EntryInstalled(name))
                    return name;
            }
        }
    }
    return {};
}

HRESULT DefaultPlayer::IsDefault(LONG* isDefault) const {
    // On both failures *isDefault keeps its old value, so callers must look at the result first.
    if (!isDefault)
        return E_POINTER;
    if (!IsAvailable())
        return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
    *isDefault = std::all_of(kPlayerMimeTypes.begin(), kPlayerMimeTypes.end(),
                             [&](std::string_view type) { return DefaultOf(type) == kDesktopEntryName; });
    return S_OK;
}

HRESULT DefaultPlayer::RecordDefaults(std::u16string* record) const {
    if (!record)
        return E_POINTER;
    if (!IsAvailable())
        return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
    // The text is both input and output. Keeping the lines already there makes a second call
    // harmless: once the player is the default, looking again would find its own entry and lose
    // the name of the earlier one.
    Record recorded = ParseRecord(*record);
    for (std::string_view type : kPlayerMimeTypes) {
        // A line with an empty entry counts as recorded too.
        if (recorded.count(type))
            continue;
        const std::string current = DefaultOf(type);
        // Already the player's (set outside this library): nothing to give back but its line.
        recorded[std::string(type)] = current == kDesktopEntryName ? std::string() : current;
    }
    *record = FormatRecord(recorded);
    return S_OK;
}

std::string DefaultPlayer::EntryPath() const {
    const std::string own = places_.dataHome.empty()
                                ? std::string()
                                : places_.dataHome + "/applications/" + std::string(kDesktopEntryName);
    std::vector<std::string> folders = places_.dataDirs;
    if (!places_.dataHome.empty())
        folders.insert(folders.begin(), places_.dataHome);
    for (const std::string& folder : folders) {
        const std::string path = folder + "/applications/" + std::string(kDesktopEntryName);
        std::string text;
        if (!ReadFile(path, &text))
            continue;
        // The first entry of the name is the one the desktop uses: fine when it starts this program.
        const std::string program = RealPath(ExecProgram(text));
        // The search ends at the first readable entry even when it starts another program; the
        // user's copy is then chosen, as its folder is searched first and so hides the others. The
        // empty test keeps two unresolved programs from passing as the same.
        return !program.empty() && program == RealPath(places_.program) ? path : own;
    }
    return own;
}

// The text is empty when the program's path cannot stand in an Exec line. The mark in the last
// line is what Restore looks for before it deletes the file, so the two must stay in step.
std::string DefaultPlayer::EntryText() const {
    std::string exec;
    if (!QuoteExec(places_.program, &exec))
        return {};
    std::string types;
    for (std::string_view type : kPlayerMimeTypes)
        types += std::string(type) + ";";
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Vireola\n"
           "GenericName=Music Player\n"
           "Comment=Plays music and radio, shows lyrics\n"
           "Exec=" +
           exec +
           " %F\n"
           "Icon=vireola\n"
           "Terminal=false\n"
           "Categories=AudioVideo;Audio;Player;\n"
           "MimeType=" +
           types + "\n" + std::string(kTreeMark) + "\n";
}

bool DefaultPlayer::WriteEntry() const {
    // An empty path means that no installed entry fits and there is no data folder to write one
    // to.
    const std::string path = EntryPath();
    if (path.empty())
        return false;
    const std::string own = places_.dataHome + "/applications/" + std::string(kDesktopEntryName);
    if (path != own)
        return true;  // an installed entry starts this program
    const std::string text = EntryText();
    // An empty program needs its own test, because EntryText would still give a text for it, with
    // "" as the command.
    if (text.empty() || places_.program.empty())
        return false;
    // An entry that is already right is not written again; one naming another program path differs
    // in its Exec line and is replaced.
    std::string current;
    if (ReadFile(path, &current) && current == text)
        return true;
    return ReplaceFile(path, text, 0644);
}

// xdg-mime writes where these places say, which is where the defaults are read back.
bool DefaultPlayer::RunXdgMime(const std::vector<std::string>& args) const {
    // These values replace the inherited ones, so an object made with other Places has xdg-mime
    // work there and not in the session's own folders.
    return Run(places_.xdgMime, args,
               {"XDG_CONFIG_HOME=" + places_.configHome, "XDG_CONFIG_DIRS=" + Joined(places_.configDirs, ':'),
                "XDG_DATA_HOME=" + places_.dataHome, "XDG_DATA_DIRS=" + Joined(places_.dataDirs, ':'),
                "XDG_CURRENT_DESKTOP=" + Joined(places_.desktops, ':')});
}

HRESULT DefaultPlayer::MakeDefault() const {
    if (!IsAvailable())
        return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
    // The entry has to exist before it is named as a default, since DefaultOf passes over entries
    // that are not installed.
    if (!WriteEntry())
        return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
    // One run covers all the types: "default vireola.desktop audio/mpeg audio/mp2 audio/x-wav
    // audio/wav".
    std::vector<std::string> args = {"default", std::string(kDesktopEntryName)};
    args.insert(args.end(), kPlayerMimeTypes.begin(), kPlayerMimeTypes.end());
    return RunXdgMime(args) ? S_OK : E_FAIL;
}

bool DefaultPlayer::RemoveOwnLines(const std::vector<std::string>& types) const {
    bool ok = true;
    // Just the user's two general files are edited; desktop-specific and system-wide lists stay as
    // they are. A file that cannot be read is passed over without counting as a failure.
    for (const std::string& file :
         {places_.configHome + "/mimeapps.list", places_.dataHome + "/applications/mimeapps.list"}) {
        std::string text;
        if (!ReadFile(file, &text))
            continue;
        std::istringstream lines(text);
        std::string line, kept;
        bool inDefaults = false, changed = false;
        while (std::getline(lines, line)) {
            // The trimmed copy serves for the tests, so lines that are not edited keep their
            // spacing and comments.
            const std::string trimmed = Trim(line);
            if (!trimmed.empty() && trimmed[0] == '[')
                inDefaults = trimmed == kDefaultsGroup;
            const size_t eq = trimmed.find('=');
            if (inDefaults && eq != std::string::npos &&
                std::count(types.begin(), types.end(), Trim(std::string_view(trimmed).substr(0, eq)))) {
                std::string others;
                // Other players on the line survive: "audio/mpeg=vireola.desktop;other.desktop"
                // becomes "audio/mpeg=other.desktop;". When nothing is left the whole line goes.
                for (const std::string& entry : Split(std::string_view(trimmed).substr(eq + 1), ';'))
                    if (Trim(entry) != kDesktopEntryName && !Trim(entry).empty())
                        others += Trim(entry) + ";";
                changed = true;
                if (others.empty())
                    continue;
                line = trimmed.substr(0, eq + 1) + others;
            }
            kept += line + "\n";
        }
        struct stat st;
        // The file keeps its permission bits; the mask strips the file type from st_mode. A
        // failure here does not stop the work on the other file.
        if (changed && !ReplaceFile(file, kept, stat(file.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644))
            ok = false;
    }
    return ok;
}

HRESULT DefaultPlayer::Restore(const std::u16string& record) const {
    if (!IsAvailable())
        return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
    const Record recorded = ParseRecord(record);
    // Types are grouped by entry so that xdg-mime runs once for each earlier player and not once
    // for each type.
    std::map<std::string, std::vector<std::string>> giveBack;  // entry -> its types
    std::vector<std::string> drop;
    for (std::string_view type : kPlayerMimeTypes) {
        if (DefaultOf(type) != kDesktopEntryName)
            continue;  // the user chose another player since: theirs stays
        auto it = recorded.find(type);
        // A recorded player that has since been uninstalled is treated like no record at all: the
        // type loses the player's line instead of getting a dead entry.
        if (it != recorded.end() && !it->second.empty() && it->second != kDesktopEntryName &&
            EntryInstalled(it->second))
            giveBack[it->second].emplace_back(type);
        else
            drop.emplace_back(type);
    }
    bool ok = true;
    for (const auto& [entry, types] : giveBack) {
        std::vector<std::string> args = {"default", entry};
        args.insert(args.end(), types.begin(), types.end());
        // The call stands before "&& ok" so that the remaining players are still given back after
        // one run has failed.
        ok = RunXdgMime(args) && ok;
    }
    if (!drop.empty())
        ok = RemoveOwnLines(drop) && ok;
    // The entry written for a build run from its tree goes with the defaults; an installed one stays.
    const std::string own = places_.dataHome + "/applications/" + std::string(kDesktopEntryName);
    std::string text;
    // The file is deleted only after every step has worked, because after a failure some default
    // may still name it.
    if (ok && ReadFile(own, &text) && text.find(kTreeMark) != std::string::npos)
        ok = unlink(own.c_str()) == 0;
    return ok ? S_OK : E_FAIL;
}

HRESULT OpenDesktopDefaultsSettings(const std::vector<std::string>& desktops) {
    struct Known {
        const char* desktop;
        std::vector<const char*> argv;
    };
    const Known known[] = {
        {"gnome", {"gnome-control-center", "default-apps"}},
        {"kde", {"systemsettings", "kcm_componentchooser"}},
        {"xfce", {"xfce4-mime-settings"}},
    };
    // A session may name several desktops, as in "ubuntu:GNOME": the first matches nothing here,
    // and the second, compared in lower case, leads to gnome-control-center. A known desktop whose
    // program is not on PATH is passed over, which can end in S_FALSE.
    for (const std::string& desktop : desktops) {
        for (const Known& k : known) {
            if (Lower(desktop) != k.desktop)
                continue;
            const std::string program = FindOnPath(k.argv[0]);
            if (program.empty())
                continue;
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(program.c_str()));
            for (size_t i = 1; i < k.argv.size(); ++i)
                argv.push_back(const_cast<char*>(k.argv[i]));
            argv.push_back(nullptr);
            pid_t pid = 0;
            if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
                return E_FAIL;
            // The settings program outlives the call; it is reaped once it ends.
            vireola::kernel::ReapWhenEnded(pid);
            return S_OK;
        }
    }
    return S_FALSE;
}

}  // namespace vireola::settings
