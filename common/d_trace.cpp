#include "common/d_trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "platform/base/debug_channel.h"
#include "platform/base/format.h"
#include "platform/base/utf.h"
#include "platform/base/wintime.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/module.h"
#include "platform/kernel/profile.h"

namespace {

std::u16string DefaultConfigPath() {
    WCHAR path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::u16string p(path, n);
    const size_t slash = p.find_last_of(u"/\\");
    p.erase(slash == std::u16string::npos ? 0 : slash + 1);
    return p + u"DTrace.ini";
}

std::atomic<CDTrace*> g_channelLogger{nullptr};

void ToLogger(vireola::debug::Area area, std::string_view line) {
    CDTrace* logger = g_channelLogger.load();
    const std::u16string tag = vireola::Utf8ToUtf16(vireola::debug::AreaName(area));
    if (logger && logger->IsTagEnabled(tag.c_str()))
        logger->BeginLine(nullptr, 0, nullptr).WriteLine(u"%s", vireola::Utf8ToUtf16(line).c_str());
}

}  // namespace

CDTrace& CDTrace::GetDefault() {
    static CDTrace logger(u"Default", DefaultConfigPath());
    return logger;
}

void CDTrace::CarryDebugChannel(CDTrace* logger) {
    if (!logger)
        logger = &GetDefault();
    const bool toFile = (logger->Options() & kToFile) && !logger->LogPath().empty();
    g_channelLogger = toFile ? logger : nullptr;
    vireola::debug::SetSink(toFile ? &ToLogger : nullptr);
}

CDTrace::CDTrace(std::u16string name, std::u16string configPath, std::function<time_t()> now)
    : m_name(std::move(name)), m_configPath(std::move(configPath)), m_now(std::move(now)) {
    if (!m_now)
        m_now = [] { return std::time(nullptr); };
    ReloadConfig();
    m_line.reserve(kLineCapacity);
}

bool CDTrace::IsTagEnabled(LPCWSTR tag) const {
    // A line being written on another thread may be rereading the tags.
    std::lock_guard guard(m_lock);
    return m_tags.empty() || (tag != nullptr && m_tags.count(tag) != 0);
}

void CDTrace::ReloadConfig() {
    const time_t now = m_now();
    if (m_lastRead != 0 && now < m_lastRead + 60)
        return;
    const LPCWSTR file = m_configPath.c_str();
    const UINT option = GetPrivateProfileIntW(m_name.c_str(), u"Option", 0xF000, file);
    if (option != 0xF000)
        m_options = option;
    WCHAR value[MAX_PATH] = {};
    GetPrivateProfileStringW(m_name.c_str(), u"SavePath", u"", value, MAX_PATH, file);
    m_logPath = value;
    GetPrivateProfileStringW(m_name.c_str(), u"Tags", u"", value, MAX_PATH, file);
    m_tags.clear();
    if (value[0] != 0) {
        WCHAR section[4096] = {};
        GetPrivateProfileSectionW(value, section, 4096, file);
        for (const WCHAR* p = section; *p != 0; p += std::char_traits<char16_t>::length(p) + 1)
            m_tags.insert(p);
    }
    m_lastRead = now;
}

void CDTrace::Append(LPCWSTR format, ...) {
    va_list args;
    va_start(args, format);
    WCHAR piece[kLineCapacity];
    const int room = kLineCapacity - static_cast<int>(m_line.size());
    if (room > 1) {
        _vsnwprintf_s(piece, room, _TRUNCATE, format, args);
        m_line += piece;
    }
    va_end(args);
}

CDTrace& CDTrace::BeginLine(const char* file, int line, const char* function) {
    m_lock.lock();
    ReloadConfig();
    m_line.clear();
    if (m_options & kTimePrefix) {
        SYSTEMTIME t;
        GetLocalTime(&t);
        Append(u"[%02d:%02d:%02d:%03d] ", t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
    }
    if (m_options & kProcessPrefix)
        Append(u"[P.%d] ", static_cast<int>(GetCurrentProcessId()));
    if (m_options & kSourcePrefix)
        Append(u"[A.%S:%d] ", file ? file : "", line);
    if (m_options & kFunctionPrefix)
        Append(u"[F.%S()] ", function ? function : "");
    return *this;
}

void CDTrace::WriteLine(LPCWSTR format, ...) {
    const int room = kLineCapacity - static_cast<int>(m_line.size());
    if (room > 1 && format != nullptr) {
        WCHAR piece[kLineCapacity];
        va_list args;
        va_start(args, format);
        _vsnwprintf_s(piece, room, _TRUNCATE, format, args);
        va_end(args);
        m_line += piece;
    }
    if (m_options & kToDebugger) {
        OutputDebugStringW(m_line.c_str());
        OutputDebugStringW(u"\n");
    }
    if ((m_options & kToFile) && !m_logPath.empty()) {
        if (FILE* f = std::fopen(vireola::Utf16ToUtf8(m_logPath).c_str(), "a")) {
            const std::string text = vireola::Utf16ToUtf8(m_line) + "\n";
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
    }
    m_lock.unlock();
}
