/*
 * Checks the Windows-style clocks and date conversions, and the pseudo-random generator of the
 * Microsoft C run-time. Dates are tested against fixed tick counts in both directions, while live
 * clocks are compared with each other within tolerances. The tests alter state outside their own
 * variables: the tick offset, the TZ setting, the last error and the generator's per-thread seed.
 */
#include "platform/base/wintime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <thread>

#include "platform/base/last_error.h"
#include "platform/base/msvc_rand.h"
#include "platform/base/winerror.h"

namespace {

// Joins the two 32-bit halves; the high one is widened before the shift, which would otherwise
// push its bits out.
ULONGLONG Value(const FILETIME& ft) {
    return (ULONGLONG(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// The conversion to DWORD keeps the low 32 bits and the shift supplies the rest, so Value(Make(v))
// is v.
FILETIME Make(ULONGLONG v) {
    return FILETIME{DWORD(v), DWORD(v >> 32)};
}

}  // namespace

TEST(WinTime, FileTimeAndSystemTimeConvertBothWays) {
    struct Case {
        SYSTEMTIME st;  // year, month, day of week, day, hour, minute, second, ms
        // Ticks of 100 ns since the start of 1601. The 134774 days up to 1970 are 11644473600 s,
        // hence 116444736000000000, and 789 ms add 7890000.
        ULONGLONG ft;
    } cases[] = {
        {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},
        {{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ULL},
        {{2000, 2, 2, 29, 12, 34, 56, 789}, 125963012967890000ULL},
        {{2026, 12, 1, 14, 9, 7, 55, 0}, 134417128750000000ULL},
        {{30827, 12, 5, 31, 23, 59, 59, 999}, 9223149887999990000ULL},
    };
    for (const auto& c : cases) {
        FILETIME ft{};
        ASSERT_TRUE(SystemTimeToFileTime(&c.st, &ft)) << c.st.wYear;
        EXPECT_EQ(Value(ft), c.ft) << c.st.wYear;
        SYSTEMTIME back{};
        const FILETIME in = Make(c.ft);
        ASSERT_TRUE(FileTimeToSystemTime(&in, &back));
        // SYSTEMTIME is eight 16-bit fields without padding, so comparing bytes compares the
        // fields, including the computed day of the week.
        EXPECT_EQ(memcmp(&back, &c.st, sizeof back), 0)
            << c.st.wYear << " " << back.wDayOfWeek << " " << back.wDay;
    }
}

TEST(WinTime, RefusesOutOfRangeTimes) {
    // Each entry breaks one rule: month 13, 29 February in 1900, a year before 1601, hour 24, 31
    // April, day 0 and 1000 ms. 1900 is no leap year, but 2000, divisible by 400, is.
    const SYSTEMTIME bad[] = {
        {2001, 13, 0, 1, 0, 0, 0, 0},   {1900, 2, 0, 29, 0, 0, 0, 0}, {1600, 12, 0, 31, 0, 0, 0, 0},
        {2000, 1, 0, 1, 24, 0, 0, 0},   {2000, 4, 0, 31, 0, 0, 0, 0}, {2000, 1, 0, 0, 0, 0, 0, 0},
        {2000, 1, 0, 1, 0, 0, 0, 1000},
    };
    for (const auto& st : bad) {
        FILETIME ft{};
        // Cleared on each round so that an error code left by the previous entry cannot satisfy
        // the check.
        SetLastError(0);
        EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    const SYSTEMTIME leap{2000, 2, 0, 29, 0, 0, 0, 0};
    FILETIME ft{};
    EXPECT_TRUE(SystemTimeToFileTime(&leap, &ft));
    // The top bit is set, one past the largest file time the conversion accepts.
    const FILETIME tooLate = Make(0x8000000000000000ULL);
    SYSTEMTIME st{};
    EXPECT_FALSE(FileTimeToSystemTime(&tooLate, &st));
    const FILETIME a = Make(5), b = Make(7);
    EXPECT_EQ(CompareFileTime(&a, &b), -1);
    EXPECT_EQ(CompareFileTime(&b, &a), 1);
    EXPECT_EQ(CompareFileTime(&a, &a), 0);
}

TEST(WinTime, TickCountWrapsAt32Bits) {
    const ULONGLONG now = GetTickCount64();
    // Move to one minute before the 32-bit count wraps (a loaded machine never needs that long here).
    vireola::AdvanceTickCountForTesting((0x100000000ULL - (now & 0xFFFFFFFF)) - 60000);
    const DWORD before = GetTickCount();
    EXPECT_GE(before, 0xFFFFFFFFu - 60000);
    // From 60000 ms before the wrap, 120000 ms more bring the 32-bit count to about 60000.
    // Unsigned subtraction still yields 120000, as it works modulo 2^32.
    vireola::AdvanceTickCountForTesting(120000);
    const DWORD after = GetTickCount();
    EXPECT_LT(after, before);                                // wrapped
    EXPECT_GE(static_cast<DWORD>(after - before), 120000u);  // elapsed time survives the wrap
    EXPECT_GE(GetTickCount64(), now + 120000);
    EXPECT_LE(static_cast<DWORD>(timeGetTime() - after), 60000u);
}

TEST(WinTime, ClocksAgree) {
    LARGE_INTEGER freq{}, c1{}, c2{};
    ASSERT_TRUE(QueryPerformanceFrequency(&freq));
    // Ten million counts a second make one count 100 ns, the same unit as a FILETIME.
    EXPECT_EQ(freq.QuadPart, 10000000);
    ASSERT_TRUE(QueryPerformanceCounter(&c1));
    ASSERT_TRUE(QueryPerformanceCounter(&c2));
    EXPECT_LE(c1.QuadPart, c2.QuadPart);

    // With the zone at UTC, local and system time must agree; tzset makes the C library read the
    // changed variable.
    setenv("TZ", "UTC0", 1);
    tzset();
    SYSTEMTIME st{}, local{};
    GetSystemTime(&st);
    GetLocalTime(&local);
    FILETIME fromSt{}, fromLocal{}, now{};
    // Read after the other two: the differences below are unsigned, so an earlier reading would
    // wrap to a huge value and fail.
    GetSystemTimeAsFileTime(&now);
    ASSERT_TRUE(SystemTimeToFileTime(&st, &fromSt));
    ASSERT_TRUE(SystemTimeToFileTime(&local, &fromLocal));
    EXPECT_LT(Value(now) - Value(fromSt), 50000000ULL);  // within 5 s
    EXPECT_LT(Value(now) - Value(fromLocal), 50000000ULL);
    EXPECT_GE(Value(now), 116444736000000000ULL + ULONGLONG(time(nullptr) - 5) * 10000000);

    _timeb tb{};
    _ftime(&tb);
    EXPECT_LE(std::llabs(static_cast<long long>(tb.time - time(nullptr))), 5);
    EXPECT_LT(tb.millitm, 1000);
    EXPECT_EQ(tb.timezone, 0);

    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);  // UTC+1 in winter, UTC+2 in summer
    tzset();
    _ftime(&tb);
    // Minutes west of UTC, so UTC+1 is -60. Summer time is not included, and the check holds all
    // year.
    EXPECT_EQ(tb.timezone, -60);
}

TEST(MsvcRand, ReproducesTheRunTimeSequencePerThread) {
    vireola::MsvcSrand(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int e : expected)
        EXPECT_EQ(vireola::MsvcRand(), e);
    // Moves this thread off seed 1, so a new thread that inherited the state would give other
    // numbers than expected.
    vireola::MsvcSrand(12345);
    int other[5];
    std::thread([&] {  // a new thread starts from seed 1 whatever this one did
        for (int& v : other)
            v = vireola::MsvcRand();
    })
        .join();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(other[i], expected[i]);
    int values[1000];
    for (int& v : values) {
        v = vireola::MsvcRand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, vireola::kMsvcRandMax);
    }
    // The same seed must replay the same thousand values.
    vireola::MsvcSrand(12345);
    for (int v : values)
        EXPECT_EQ(vireola::MsvcRand(), v);
}
