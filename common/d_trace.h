// The diagnostic trace logger: formatted lines with an optional prefix, written to the debugger
// output and appended to a UTF-8 log file, as the configuration file "DTrace.ini" beside the program
// says (section = logger name; keys "Option", "SavePath", "Tags"; read again once a minute).
//
// Write a line as a pair, only when the tag is enabled:
//   CDTrace& t = CDTrace::GetDefault();
//   if (t.IsTagEnabled(u"Info")) t.BeginLine(__FILE__, __LINE__, __func__).WriteLine(u"...%s", arg);
#pragma once

#include <ctime>
#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "platform/base/wintypes.h"

class CDTrace {
public:
    enum : DWORD {
        kToDebugger = 0x01,
        kToFile = 0x02,
        kTimePrefix = 0x04,
        kSourcePrefix = 0x08,
        kFunctionPrefix = 0x10,
        kProcessPrefix = 0x20,
    };
    static constexpr DWORD kDefaultOptions = 0x37;
    static constexpr int kLineCapacity = 512;  // characters, terminator included

    // The process-wide logger "Default", configured by "DTrace.ini" in the program's folder.
    static CDTrace& GetDefault();

    // When the logger (null: the default one) writes a log file, the diagnostics channel's lines
    // (VIREOLA_DEBUG) go to it, each tagged with its area's name; otherwise they stay on standard
    // error. The logger must outlive the channel's use of it.
    static void CarryDebugChannel(CDTrace* logger = nullptr);

    // A logger reading `configPath`; `now` gives calendar seconds (tests pass a fake clock).
    CDTrace(std::u16string name, std::u16string configPath, std::function<time_t()> now = nullptr);

    // True when no tags are configured or the tag is one of them (case-sensitive). Takes the lock
    // briefly (also from inside a line on the same thread).
    bool IsTagEnabled(LPCWSTR tag) const;

    // Takes the lock (until WriteLine), rereads the configuration when 60 s have passed, and starts
    // the line with the configured prefixes. file and function may be null.
    CDTrace& BeginLine(const char* file, int line, const char* function);

    // Appends the message (wide printf conventions; a message that does not fit the line is cut),
    // emits the line and releases the lock.
    void WriteLine(LPCWSTR format, ...);

    DWORD Options() const { return m_options; }
    const std::u16string& LogPath() const { return m_logPath; }

private:
    void ReloadConfig();
    void Append(LPCWSTR format, ...);

    std::u16string m_line;
    std::u16string m_name;
    std::u16string m_configPath;
    std::u16string m_logPath;
    DWORD m_options = kDefaultOptions;
    time_t m_lastRead = 0;
    mutable std::recursive_mutex m_lock;
    std::set<std::u16string> m_tags;
    std::function<time_t()> m_now;
};
