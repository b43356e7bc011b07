/*
 * Serves the Windows clock and calendar calls from the POSIX clocks. Tick counts and the
 * performance counter read the monotonic clock, while system, local and file times read the
 * real-time clock, so setting the wall clock does not disturb measured intervals. File times and
 * calendar fields are converted through a day count: a date becomes days since 1970, is shifted to
 * days since 1601, and the time of day is added or split off in 100 ns units. The shared state is
 * one atomic offset, which moves tick counts but not the performance counter.
 */
#include "platform/base/wintime.h"

#include <sys/time.h>

#include <atomic>

#include "platform/base/last_error.h"
#include "platform/base/winerror.h"

namespace {

constexpr ULONGLONG kTicksPerSecond = 10000000;               // FILETIME units: 100 ns
constexpr ULONGLONG kUnixEpochTicks = 116444736000000000ULL;  // 1601-01-01 to 1970-01-01
constexpr ULONGLONG kTicksPerDay = 86400 * kTicksPerSecond;

// Milliseconds added to tick counts. It publishes no other data, so relaxed atomics are enough.
std::atomic<ULONGLONG> g_tickOffset{0};

timespec Now(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from 1 March, which puts the leap day last; January and February belong to
    // the year before. 1601-01-01 becomes year 1600, era 4, day 306 of the era: 584388 + 306 -
    // 719468 = -134774.
    y -= m <= 2;
    // The 399 makes the division round down for negative years too: -1 falls in era -1, not 0.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // March is month 0 here and February month 11; (153 * month + 2) / 5 gives the days before it:
    // 0, 31, 61, 92 and so on.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days so that dividing by 365 gives the year. The era's last day, 146096,
    // gives 145999 / 365 = 399 and not 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

bool IsLeap(unsigned y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

void FromTm(const tm& t, long nsec, LPSYSTEMTIME st) {
    st->wYear = static_cast<WORD>(t.tm_year + 1900);
    st->wMonth = static_cast<WORD>(t.tm_mon + 1);
    st->wDayOfWeek = static_cast<WORD>(t.tm_wday);
    st->wDay = static_cast<WORD>(t.tm_mday);
    st->wHour = static_cast<WORD>(t.tm_hour);
    st->wMinute = static_cast<WORD>(t.tm_min);
    st->wSecond = static_cast<WORD>(t.tm_sec > 59 ? 59 : t.tm_sec);  // no leap seconds in SYSTEMTIME
    st->wMilliseconds = static_cast<WORD>(nsec / 1000000);
}

}  // namespace

ULONGLONG GetTickCount64() {
    const timespec ts = Now(CLOCK_MONOTONIC);
    return static_cast<ULONGLONG>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000 +
           g_tickOffset.load(std::memory_order_relaxed);
}

DWORD GetTickCount() {
    // Keeps the low 32 bits, so the count wraps after about 49.7 days; unsigned differences across
    // one wrap still come out right.
    return static_cast<DWORD>(GetTickCount64());
}
DWORD timeGetTime() {
    return static_cast<DWORD>(GetTickCount64());
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* counter) {
    if (!counter)
        return FALSE;
    const timespec ts = Now(CLOCK_MONOTONIC);
    counter->QuadPart =
        static_cast<LONGLONG>(ts.tv_sec) * static_cast<LONGLONG>(kTicksPerSecond) + ts.tv_nsec / 100;
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency)
        return FALSE;
    frequency->QuadPart = static_cast<LONGLONG>(kTicksPerSecond);
    return TRUE;
}

void GetSystemTimeAsFileTime(LPFILETIME ft) {
    const timespec ts = Now(CLOCK_REALTIME);
    const ULONGLONG t =
        kUnixEpochTicks + static_cast<ULONGLONG>(ts.tv_sec) * kTicksPerSecond + ts.tv_nsec / 100;
    ft->dwLowDateTime = static_cast<DWORD>(t);
    ft->dwHighDateTime = static_cast<DWORD>(t >> 32);
}

void GetSystemTime(LPSYSTEMTIME st) {
    const timespec ts = Now(CLOCK_REALTIME);
    tm t{};
    gmtime_r(&ts.tv_sec, &t);
    FromTm(t, ts.tv_nsec, st);
}

void GetLocalTime(LPSYSTEMTIME st) {
    const timespec ts = Now(CLOCK_REALTIME);
    tm t{};
    localtime_r(&ts.tv_sec, &t);
    FromTm(t, ts.tv_nsec, st);
}

BOOL FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME st) {
    if (!ft || !st) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const ULONGLONG t = (static_cast<ULONGLONG>(ft->dwHighDateTime) << 32) | ft->dwLowDateTime;
    // Below 2^63 the year is at most 30828, which fits the WORD.
    if (t >> 63) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const int64_t days = static_cast<int64_t>(t / kTicksPerDay);
    const ULONGLONG rest = t % kTicksPerDay;
    int64_t y;
    unsigned m, d;
    CivilFromDays(days + DaysFromCivil(1601, 1, 1), y, m, d);
    st->wYear = static_cast<WORD>(y);
    st->wMonth = static_cast<WORD>(m);
    st->wDay = static_cast<WORD>(d);
    // Day 0 gives 1, which is Monday in a count where Sunday is 0.
    st->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
    st->wHour = static_cast<WORD>(rest / (3600 * kTicksPerSecond));
    st->wMinute = static_cast<WORD>(rest / (60 * kTicksPerSecond) % 60);
    st->wSecond = static_cast<WORD>(rest / kTicksPerSecond % 60);
    st->wMilliseconds = static_cast<WORD>(rest / 10000 % 1000);
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME ft) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked before it indexes kDays, so the order of these tests matters. In a leap
    // year the added bool allows 29 February.
    if (!st || !ft || st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 ||
        st->wDay < 1 || st->wDay > kDays[st->wMonth - 1] + (st->wMonth == 2 && IsLeap(st->wYear)) ||
        st->wHour > 23 || st->wMinute > 59 || st->wSecond > 59 || st->wMilliseconds > 999) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const int64_t days = DaysFromCivil(st->wYear, st->wMonth, st->wDay) - DaysFromCivil(1601, 1, 1);
    // 1970-01-01 is day 134774 here, which gives exactly kUnixEpochTicks.
    const ULONGLONG t = static_cast<ULONGLONG>(days) * kTicksPerDay +
                        ((st->wHour * 60ULL + st->wMinute) * 60 + st->wSecond) * kTicksPerSecond +
                        st->wMilliseconds * 10000ULL;
    ft->dwLowDateTime = static_cast<DWORD>(t);
    ft->dwHighDateTime = static_cast<DWORD>(t >> 32);
    return TRUE;
}

LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
    const ULONGLONG x = (static_cast<ULONGLONG>(a->dwHighDateTime) << 32) | a->dwLowDateTime;
    const ULONGLONG y = (static_cast<ULONGLONG>(b->dwHighDateTime) << 32) | b->dwLowDateTime;
    return x < y ? -1 : x > y ? 1 : 0;
}

void _ftime(struct _timeb* tb) {
    if (!tb)
        return;
    const timespec ts = Now(CLOCK_REALTIME);
    tm t{};
    localtime_r(&ts.tv_sec, &t);
    tb->time = ts.tv_sec;
    tb->millitm = static_cast<unsigned short>(ts.tv_nsec / 1000000);
    tb->dstflag = static_cast<short>(t.tm_isdst > 0);
    // tm_gmtoff includes the daylight saving hour, so it is taken off first. An offset of 7200 in
    // summer leaves 3600, stored as -60 minutes west.
    const long standardOffset = t.tm_gmtoff - (t.tm_isdst > 0 ? 3600 : 0);
    tb->timezone = static_cast<short>(-standardOffset / 60);
}

namespace vireola {
void AdvanceTickCountForTesting(ULONGLONG ms) {
    g_tickOffset.fetch_add(ms, std::memory_order_relaxed);
}
}  // namespace vireola
