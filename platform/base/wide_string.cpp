/*
 * Supplies the Windows and C run-time string functions for 16-bit text. Most public functions are
 * thin wrappers that choose a policy for a shared helper: Compare and Find take a folding
 * function, MapInPlace and MapBuffer a case mapping, RuntimeDecimal a range. Case mapping and
 * character classes go through one process-wide locale from CaseLocale, and they work on single
 * UTF-16 units, so surrogates pass unchanged and belong to no class. The families differ on null,
 * empty and overflowing input, so one should not be swapped for another without checking.
 */
#include "platform/base/wide_string.h"

#include <locale.h>
#include <wctype.h>

#include <cerrno>
#include <climits>

namespace {

// Case data from C.UTF-8 so that results do not depend on the user's locale.
locale_t CaseLocale() {
    // Created once on first use and kept for the life of the process. If C.UTF-8 is not available
    // the "C" locale stands in.
    static const locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    }();
    return loc;
}

bool IsSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

char16_t Lower(char16_t c) {
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    // Half of a pair is not a character of its own, so it has no case to map.
    if (IsSurrogate(c))
        return c;
    const wint_t r = towlower_l(c, CaseLocale());
    // A result that does not fit one unit would be cut to a different character, so the original
    // is kept.
    return r <= 0xFFFF ? static_cast<char16_t>(r) : c;
}

char16_t Upper(char16_t c) {
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    if (IsSurrogate(c))
        return c;
    const wint_t r = towupper_l(c, CaseLocale());
    return r <= 0xFFFF ? static_cast<char16_t>(r) : c;
}

int Sign(int d) {
    return d < 0 ? -1 : d > 0 ? 1 : 0;
}

// Compares at most n code units; `fold` maps each unit before comparing.
template <typename Ch, typename Fold>
int Compare(const Ch* a, const Ch* b, size_t n, Fold fold) {
    // Null sorts before any string and equals only null. This is tested before n, so it holds for
    // n == 0 too.
    if (!a || !b)
        return a == b ? 0 : (a ? 1 : -1);
    for (size_t i = 0; i < n; ++i) {
        // The units are widened to int, so the difference below cannot overflow.
        const int ca = fold(a[i]);
        const int cb = fold(b[i]);
        if (ca != cb)
            return Sign(ca - cb);
        // Both strings end here. This stop is what lets callers pass SIZE_MAX for an unbounded
        // compare.
        if (ca == 0)
            break;
    }
    return 0;
}

int Same(char16_t c) {
    return c;
}
int Folded(char16_t c) {
    return Lower(c);
}
int FoldedAscii(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? u + 32 : u;
}

// Tries a match at each position. Compare stops at the end of `hay`, so a long needle does not
// read past it. An empty needle matches at the start, which is why the StrStr functions test for
// it first.
template <typename Fold>
const char16_t* Find(const char16_t* hay, const char16_t* needle, Fold fold) {
    if (!hay || !needle)
        return nullptr;
    const size_t n = wcslen(needle);
    for (const char16_t* p = hay;; ++p) {
        if (Compare(p, needle, n, fold) == 0)
            return p;
        if (*p == 0)
            return nullptr;
    }
}

bool IsBlank(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// Optional sign then decimal digits from the start of `s`; wraps modulo 2^32 like the shell's loop.
template <typename Ch>
int ShellDecimal(const Ch* s) {
    if (!s)
        return 0;
    // Leading blanks are not skipped, so " 12" gives 0.
    bool negative = false;
    if (*s == '-' || *s == '+')
        negative = *s++ == '-';
    uint32_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s)
        v = v * 10 + static_cast<uint32_t>(*s - '0');
    return static_cast<int>(negative ? 0u - v : v);
}

// Blanks, sign, decimal digits; saturates to [lo, hi].
LONGLONG RuntimeDecimal(const char16_t* s, LONGLONG lo, LONGLONG hi) {
    if (!s)
        return 0;
    while (IsBlank(*s))
        ++s;
    bool negative = false;
    if (*s == u'-' || *s == u'+')
        negative = *s++ == u'-';
    // The magnitude of lo is built without negating lo itself, which would overflow for LLONG_MIN.
    const ULONGLONG limit = negative ? static_cast<ULONGLONG>(-(lo + 1)) + 1 : static_cast<ULONGLONG>(hi);
    ULONGLONG v = 0;
    bool overflow = false;
    for (; *s >= u'0' && *s <= u'9'; ++s) {
        const unsigned d = *s - u'0';
        // Tests v * 10 + d > limit without computing it. For limit 2147483647 and v 214748364, d =
        // 7 passes, while d = 8 lowers the quotient to 214748363 and overflows.
        if (overflow || v > (limit - d) / 10) {
            overflow = true;
            continue;
        }
        v = v * 10 + d;
    }
    if (overflow) {
        errno = ERANGE;
        return negative ? lo : hi;
    }
    // Negating while unsigned also yields LLONG_MIN correctly.
    return negative ? static_cast<LONGLONG>(0 - v) : static_cast<LONGLONG>(v);
}

// Writes the digits in reverse to `tmp`, then copies them back in order. The size of `buf` is not
// known here, so the caller must leave room for the longest result: 64 digits in radix 2, plus the
// terminator.
char16_t* UnsignedToText(ULONGLONG v, bool negative, char16_t* buf, int radix) {
    if (!buf)
        return buf;
    // An unsupported radix gives an empty string.
    if (radix < 2 || radix > 36) {
        buf[0] = 0;
        return buf;
    }
    char16_t tmp[66];
    int n = 0;
    // The body runs at least once, so 0 becomes "0".
    do {
        const unsigned d = static_cast<unsigned>(v % radix);
        tmp[n++] = static_cast<char16_t>(d < 10 ? u'0' + d : u'a' + d - 10);
        v /= radix;
    } while (v);
    char16_t* out = buf;
    if (negative)
        *out++ = u'-';
    while (n)
        *out++ = tmp[--n];
    *out = 0;
    return buf;
}

// A minus sign appears in radix 10 alone; other radices show the bit pattern. `asUnsigned` carries
// the width of the original type, so _itow of -1 in radix 16 gives "ffffffff" and not sixteen
// digits.
char16_t* SignedToText(LONGLONG value, ULONGLONG asUnsigned, char16_t* buf, int radix) {
    if (radix == 10 && value < 0)
        return UnsignedToText(0 - static_cast<ULONGLONG>(value), true, buf, radix);
    return UnsignedToText(asUnsigned, false, buf, radix);
}

// A pointer argument below 0x10000 is not an address but a character passed by value.
bool IsSingleCharacter(LPCWSTR s) {
    return (reinterpret_cast<uintptr_t>(s) >> 16) == 0;
}

template <char16_t (*Map)(char16_t)>
LPWSTR MapInPlace(LPWSTR s) {
    // Null also takes this path: character 0 maps to 0, so null is returned and nothing is
    // dereferenced.
    if (IsSingleCharacter(s)) {
        return reinterpret_cast<LPWSTR>(
            static_cast<uintptr_t>(Map(static_cast<char16_t>(reinterpret_cast<uintptr_t>(s)))));
    }
    for (LPWSTR p = s; *p; ++p)
        *p = Map(*p);
    return s;
}

// Maps exactly n units; a zero among them does not end the work.
template <char16_t (*Map)(char16_t)>
DWORD MapBuffer(LPWSTR s, DWORD n) {
    if (!s)
        return 0;
    for (DWORD i = 0; i < n; ++i)
        s[i] = Map(s[i]);
    return n;
}

}  // namespace

int lstrlenW(LPCWSTR s) {
    return s ? static_cast<int>(wcslen(s)) : 0;
}

LPWSTR lstrcpyW(LPWSTR dst, LPCWSTR src) {
    return dst && src ? wcscpy(dst, src) : nullptr;
}

LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int n) {
    if (!dst || !src)
        return nullptr;
    // With no room even for a terminator the destination is left as it is.
    if (n <= 0)
        return dst;
    int i = 0;
    // n counts the terminator, so at most n - 1 units are copied; n = 1 gives an empty string.
    for (; i < n - 1 && src[i]; ++i)
        dst[i] = src[i];
    dst[i] = 0;
    return dst;
}

LPWSTR lstrcatW(LPWSTR dst, LPCWSTR src) {
    return dst && src ? wcscat(dst, src) : nullptr;
}

int lstrcmpW(LPCWSTR a, LPCWSTR b) {
    return Compare(a, b, SIZE_MAX, Same);
}
int lstrcmpiW(LPCWSTR a, LPCWSTR b) {
    return Compare(a, b, SIZE_MAX, Folded);
}
int lstrlenA(LPCSTR s) {
    int n = 0;
    if (s)
        while (s[n])
            ++n;
    return n;
}
int lstrcmpiA(LPCSTR a, LPCSTR b) {
    return Compare(a, b, SIZE_MAX, FoldedAscii);
}

// The shell finds nothing for an empty needle (the C run time's wcsstr finds it at the start).
LPWSTR StrStrW(LPCWSTR hay, LPCWSTR needle) {
    return needle && *needle ? const_cast<LPWSTR>(Find(hay, needle, Same)) : nullptr;
}
LPWSTR StrStrIW(LPCWSTR hay, LPCWSTR needle) {
    return needle && *needle ? const_cast<LPWSTR>(Find(hay, needle, Folded)) : nullptr;
}

LPWSTR StrChrW(LPCWSTR s, WCHAR c) {
    if (!s)
        return nullptr;
    // The loop ends before the terminator is compared, so searching for 0 finds nothing, unlike
    // wcschr.
    for (; *s; ++s)
        if (*s == c)
            return const_cast<LPWSTR>(s);
    return nullptr;
}

LPWSTR StrChrIW(LPCWSTR s, WCHAR c) {
    if (!s)
        return nullptr;
    const char16_t lc = Lower(c);
    for (; *s; ++s)
        if (Lower(*s) == lc)
            return const_cast<LPWSTR>(s);
    return nullptr;
}

LPWSTR StrRChrW(LPCWSTR s, LPCWSTR end, WCHAR c) {
    if (!s)
        return nullptr;
    LPCWSTR found = nullptr;
    // `end` is exclusive; null means search up to the terminator.
    for (; *s && (!end || s < end); ++s)
        if (*s == c)
            found = s;
    return const_cast<LPWSTR>(found);
}

int StrCmpW(LPCWSTR a, LPCWSTR b) {
    return Compare(a, b, SIZE_MAX, Same);
}
int StrCmpIW(LPCWSTR a, LPCWSTR b) {
    return Compare(a, b, SIZE_MAX, Folded);
}
int StrCmpNW(LPCWSTR a, LPCWSTR b, int n) {
    // The guard matters because a negative n would turn into a huge size_t.
    return n <= 0 ? 0 : Compare(a, b, n, Same);
}
int StrCmpNIW(LPCWSTR a, LPCWSTR b, int n) {
    return n <= 0 ? 0 : Compare(a, b, n, Folded);
}

// Compares digit runs by value and everything else by folded unit, so "file2" sorts before
// "file10". Null counts as an empty string.
int StrCmpLogicalW(LPCWSTR a, LPCWSTR b) {
    a = a ? a : u"";
    b = b ? b : u"";
    auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    int zeros = 0;  // of the first numbers of equal value that differ in leading zeros
    while (*a && *b) {
        if (digit(*a) && digit(*b)) {
            LPCWSTR sa = a, sb = b;
            while (*sa == u'0')
                ++sa;
            while (*sb == u'0')
                ++sb;
            LPCWSTR ea = sa, eb = sb;
            while (digit(*ea))
                ++ea;
            while (digit(*eb))
                ++eb;
            // With leading zeros skipped, the longer run is the larger number. Comparing lengths
            // and then digits avoids overflow for runs of any size.
            if (ea - sa != eb - sb)
                return ea - sa < eb - sb ? -1 : 1;
            for (; sa < ea; ++sa, ++sb)
                if (*sa != *sb)
                    return *sa < *sb ? -1 : 1;
            // Remembered only as a tie-break: "a1" sorts before "a01", but any later difference
            // outweighs it.
            if (!zeros && ea - a != eb - b)
                zeros = ea - a < eb - b ? -1 : 1;
            a = ea;
            b = eb;
            continue;
        }
        const int ca = Folded(*a), cb = Folded(*b);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++a;
        ++b;
    }
    // One string is a prefix of the other under these rules, and the shorter one sorts first.
    if (*a || *b)
        return *a ? 1 : -1;
    return zeros;
}

int StrToIntW(LPCWSTR s) {
    return ShellDecimal(s);
}
int StrToIntA(LPCSTR s) {
    return ShellDecimal(s);
}

// Skips blanks, then reads a sign, an optional 0x prefix if the flag allows it, and digits. Text
// after the digits is ignored: "12abc" succeeds with 12. Values too large for 64 bits wrap.
BOOL StrToInt64ExW(LPCWSTR s, DWORD flags, LONGLONG* result) {
    if (!result)
        return FALSE;
    *result = 0;
    if (!s)
        return FALSE;
    while (IsBlank(*s))
        ++s;
    bool negative = false;
    if (*s == u'-' || *s == u'+')
        negative = *s++ == u'-';
    unsigned radix = 10;
    if ((flags & STIF_SUPPORT_HEX) && s[0] == u'0' && (s[1] == u'x' || s[1] == u'X')) {
        radix = 16;
        s += 2;
    }
    ULONGLONG v = 0;
    const LPCWSTR digits = s;
    for (;; ++s) {
        const char16_t c = Lower(*s);
        unsigned d;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (radix == 16 && c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else
            break;
        v = v * radix + d;
    }
    // No digit was read, as for "-" or a bare "0x" in hex mode; the result keeps the 0 stored at
    // the start.
    if (s == digits)
        return FALSE;
    *result = static_cast<LONGLONG>(negative ? 0 - v : v);
    return TRUE;
}

BOOL StrToIntExW(LPCWSTR s, DWORD flags, int* result) {
    if (!result)
        return FALSE;
    // Parses in 64 bits and keeps the low 32, so "4294967297" stores 1 and still succeeds.
    LONGLONG v = 0;
    const BOOL ok = StrToInt64ExW(s, flags, &v);
    *result = static_cast<int>(v);
    return ok;
}

size_t wcslen(const char16_t* s) {
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

size_t wcsnlen(const char16_t* s, size_t max) {
    size_t n = 0;
    // The bound is tested first, so s[max] is not read.
    while (n < max && s[n])
        ++n;
    return n;
}

int wcscmp(const char16_t* a, const char16_t* b) {
    return Compare(a, b, SIZE_MAX, Same);
}
int wcsncmp(const char16_t* a, const char16_t* b, size_t n) {
    return Compare(a, b, n, Same);
}

char16_t* wcscpy(char16_t* dst, const char16_t* src) {
    char16_t* d = dst;
    while ((*d++ = *src++)) {
    }
    return dst;
}

char16_t* wcsncpy(char16_t* dst, const char16_t* src, size_t n) {
    size_t i = 0;
    for (; i < n && src[i]; ++i)
        dst[i] = src[i];
    // Fills the rest with zeros. When `src` has n or more units there is no terminator at all.
    for (; i < n; ++i)
        dst[i] = 0;
    return dst;
}

char16_t* wcscat(char16_t* dst, const char16_t* src) {
    wcscpy(dst + wcslen(dst), src);
    return dst;
}

const char16_t* wcschr(const char16_t* s, char16_t c) {
    for (;; ++s) {
        // The match is tested before the end, so searching for 0 returns the terminator's
        // position.
        if (*s == c)
            return s;
        if (!*s)
            return nullptr;
    }
}
char16_t* wcschr(char16_t* s, char16_t c) {
    // The cast to const selects the other overload; without it this function would call itself
    // forever.
    return const_cast<char16_t*>(wcschr(static_cast<const char16_t*>(s), c));
}

const char16_t* wcsrchr(const char16_t* s, char16_t c) {
    const char16_t* found = nullptr;
    for (;; ++s) {
        if (*s == c)
            found = s;
        if (!*s)
            return found;
    }
}
char16_t* wcsrchr(char16_t* s, char16_t c) {
    return const_cast<char16_t*>(wcsrchr(static_cast<const char16_t*>(s), c));
}

const char16_t* wcsstr(const char16_t* hay, const char16_t* needle) {
    return Find(hay, needle, Same);
}
char16_t* wcsstr(char16_t* hay, const char16_t* needle) {
    return const_cast<char16_t*>(Find(hay, needle, Same));
}

// Copies at most `count` units plus a terminator. With size 4 and "abcdef", count 2 gives "ab",
// count 6 gives ERANGE and an empty string, and _TRUNCATE gives "abc" and STRUNCATE.
int wcsncpy_s(char16_t* dst, size_t size, const char16_t* src, size_t count) {
    if (!dst || size == 0)
        return EINVAL;
    if (!src) {
        dst[0] = 0;
        return EINVAL;
    }
    const size_t n = wcsnlen(src, count);
    // Strictly less, because the terminator needs a place too.
    if (n < size) {
        for (size_t i = 0; i < n; ++i)
            dst[i] = src[i];
        dst[n] = 0;
        return 0;
    }
    if (count == _TRUNCATE) {
        for (size_t i = 0; i + 1 < size; ++i)
            dst[i] = src[i];
        dst[size - 1] = 0;
        return STRUNCATE;
    }
    dst[0] = 0;
    return ERANGE;
}

int wcscpy_s(char16_t* dst, size_t size, const char16_t* src) {
    return wcsncpy_s(dst, size, src, SIZE_MAX - 1);  // any count but _TRUNCATE: no truncation
}

int wcscat_s(char16_t* dst, size_t size, const char16_t* src) {
    if (!dst || size == 0)
        return EINVAL;
    const size_t used = wcsnlen(dst, size);
    if (used == size) {  // not terminated within its size
        dst[0] = 0;
        return EINVAL;
    }
    // A failed copy clears just the appended part, so the step below empties the whole string.
    const int r = wcscpy_s(dst + used, size - used, src);
    if (r)
        dst[0] = 0;
    return r;
}

int _wcsicmp(const char16_t* a, const char16_t* b) {
    return Compare(a, b, SIZE_MAX, Folded);
}
int _wcsnicmp(const char16_t* a, const char16_t* b, size_t n) {
    return Compare(a, b, n, Folded);
}

char16_t* _wcslwr(char16_t* s) {
    if (s)
        for (char16_t* p = s; *p; ++p)
            *p = Lower(*p);
    return s;
}

char16_t* _wcsupr(char16_t* s) {
    if (s)
        for (char16_t* p = s; *p; ++p)
            *p = Upper(*p);
    return s;
}

WCHAR towlower(WCHAR c) {
    return Lower(c);
}
WCHAR towupper(WCHAR c) {
    return Upper(c);
}

int _wtoi(const char16_t* s) {
    return static_cast<int>(RuntimeDecimal(s, INT_MIN, INT_MAX));
}
LONG _wtol(const char16_t* s) {
    // LONG is held to the 32-bit range, the same as _wtoi.
    return static_cast<LONG>(RuntimeDecimal(s, INT_MIN, INT_MAX));
}
LONGLONG _wtoi64(const char16_t* s) {
    return RuntimeDecimal(s, LLONG_MIN, LLONG_MAX);
}

char16_t* _itow(int value, char16_t* buf, int radix) {
    // Going through uint32_t keeps a negative value from being sign-extended to 64 bits.
    return SignedToText(value, static_cast<uint32_t>(value), buf, radix);
}
char16_t* _ltow(LONG value, char16_t* buf, int radix) {
    return SignedToText(value, static_cast<uint32_t>(value), buf, radix);
}
char16_t* _ultow(ULONG value, char16_t* buf, int radix) {
    return UnsignedToText(value, false, buf, radix);
}
char16_t* _i64tow(LONGLONG value, char16_t* buf, int radix) {
    return SignedToText(value, static_cast<ULONGLONG>(value), buf, radix);
}
char16_t* _ui64tow(ULONGLONG value, char16_t* buf, int radix) {
    return UnsignedToText(value, false, buf, radix);
}

LPWSTR CharLowerW(LPWSTR s) {
    return MapInPlace<Lower>(s);
}
LPWSTR CharUpperW(LPWSTR s) {
    return MapInPlace<Upper>(s);
}
DWORD CharLowerBuffW(LPWSTR s, DWORD n) {
    return MapBuffer<Lower>(s, n);
}
DWORD CharUpperBuffW(LPWSTR s, DWORD n) {
    return MapBuffer<Upper>(s, n);
}

BOOL IsCharAlphaW(WCHAR c) {
    // The class functions return any nonzero value for a match, so it is reduced to TRUE or FALSE.
    return !IsSurrogate(c) && iswalpha_l(c, CaseLocale()) ? TRUE : FALSE;
}
BOOL IsCharAlphaNumericW(WCHAR c) {
    return !IsSurrogate(c) && iswalnum_l(c, CaseLocale()) ? TRUE : FALSE;
}
BOOL IsCharUpperW(WCHAR c) {
    return !IsSurrogate(c) && iswupper_l(c, CaseLocale()) ? TRUE : FALSE;
}
BOOL IsCharLowerW(WCHAR c) {
    return !IsSurrogate(c) && iswlower_l(c, CaseLocale()) ? TRUE : FALSE;
}
BOOL IsCharSpaceW(WCHAR c) {
    return !IsSurrogate(c) && iswspace_l(c, CaseLocale()) ? TRUE : FALSE;
}
