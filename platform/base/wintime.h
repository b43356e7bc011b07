// Clocks and calendar time: tick counts, the performance counter, SYSTEMTIME/FILETIME and _ftime.
//
// Differs from Windows:
// - Tick counts (GetTickCount, GetTickCount64, timeGetTime) are milliseconds of CLOCK_MONOTONIC, which
//   does not advance while the machine sleeps; GetTickCount and timeGetTime wrap at 2^32 as on Windows.
//   Tests may move them forward with vireola::AdvanceTickCountForTesting (never backwards).
// - The performance counter runs at 10 MHz from CLOCK_MONOTONIC.
// - Local time uses the TZ rules of the C library; struct _timeb's `timezone` is minutes west of UTC
//   for standard time, as the C run time gives it.
#pragma once

#include <ctime>

#include "platform/base/wintypes.h"

DWORD GetTickCount();
ULONGLONG GetTickCount64();
DWORD timeGetTime();
BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);

void GetSystemTime(LPSYSTEMTIME lpSystemTime);
void GetLocalTime(LPSYSTEMTIME lpSystemTime);
void GetSystemTimeAsFileTime(LPFILETIME lpFileTime);
// FALSE with ERROR_INVALID_PARAMETER for a time at or beyond 2^63 (100 ns units since 1601).
BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);
// FALSE with ERROR_INVALID_PARAMETER when a field is out of range (year 1601-30827, a day the month
// lacks...); wDayOfWeek is ignored.
BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime);
LONG CompareFileTime(const FILETIME* a, const FILETIME* b);

struct _timeb {
    time_t time;             // seconds since 1970 (UTC)
    unsigned short millitm;  // milliseconds
    short timezone;          // minutes west of UTC, standard time
    short dstflag;           // non-zero while daylight saving time is in effect
};
void _ftime(struct _timeb* tb);

namespace vireola {
// Adds `ms` to every later tick count of the process (to test wrap-around and long intervals).
void AdvanceTickCountForTesting(ULONGLONG ms);
}  // namespace vireola
