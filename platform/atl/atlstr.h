// CString (CStringW): the class library's wide string, over std::u16string.
//
// Differs from Windows:
// - Only the wide string exists (TCHAR is WCHAR); there is no narrow CStringA.
// - Case mapping (MakeLower, MakeUpper, CompareNoCase) covers ASCII, Latin-1, Greek and Cyrillic
//   letters, independent of the locale.
// - GetBuffer's pointer stays valid until the next change of the string or ReleaseBuffer.
// - Format and AppendFormat use the system's one wide printf (base/format.h: "%s" is wide text).
//   They are templates, so a CString or CComBSTR argument is passed as its text, as on Windows; a
//   malformed format leaves the string empty (Format) or unchanged (AppendFormat).
// - Index arguments out of range are clamped as ATL does for Left/Mid/Right; GetAt/SetAt/Insert/
//   Delete clamp too, instead of raising.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>

#include "platform/atl/atlbase.h"
#include "platform/base/format.h"

namespace vireola::atl {
// Maps single characters for case and space handling, and builds on that a mutable UTF-16 string
// whose whole state is one std::u16string. Callers work with int positions, and searches return -1
// for no match; small private helpers clamp these and convert them to and from the container's
// size_t. Direct writing starts with GetBuffer, which may lengthen the string, and ends with
// ReleaseBuffer, which sets the final length. Pointers from GetString and GetBuffer point into
// that storage, so they last only until the string changes.
inline WCHAR ToLower(WCHAR c) {
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ||
        (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) || (c >= 0x410 && c <= 0x42F))
        return WCHAR(c + 0x20);
    if (c >= 0x400 && c <= 0x40F)
        return WCHAR(c + 0x50);
    return c;
}
// The inverse of ToLower over the same ranges. 0xF7 is the division sign, not a letter, and 0x3C2
// is the final sigma, whose counterpart at 0x3A2 is unassigned; both stay as they are. 0xFF also
// stays, since its capital lies outside Latin-1.
inline WCHAR ToUpper(WCHAR c) {
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7) ||
        (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) || (c >= 0x430 && c <= 0x44F))
        return WCHAR(c - 0x20);
    if (c >= 0x450 && c <= 0x45F)
        return WCHAR(c - 0x50);
    return c;
}
inline bool IsSpace(WCHAR c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r') || c == 0xA0 || c == 0x3000;
}
}  // namespace vireola::atl

class CStringW {
public:
    typedef WCHAR XCHAR;
    typedef LPWSTR PXSTR;
    typedef LPCWSTR PCXSTR;

    CStringW() = default;
    CStringW(LPCWSTR psz) : m_s(psz ? psz : u"") {}
    // Copies exactly nLength characters, zeros included, so pch needs no terminator but must have
    // that many readable. A negative length counts as 0.
    CStringW(LPCWSTR pch, int nLength)
        : m_s(pch ? std::u16string(pch, size_t(std::max(nLength, 0))) : std::u16string()) {}
    // Explicit, so a lone character does not silently become a string where one is expected.
    explicit CStringW(WCHAR ch, int nRepeat = 1) : m_s(size_t(std::max(nRepeat, 0)), ch) {}
    CStringW(std::u16string_view s) : m_s(s) {}
    CStringW(std::u16string s) : m_s(std::move(s)) {}

    int GetLength() const { return int(m_s.size()); }
    bool IsEmpty() const { return m_s.empty(); }
    void Empty() { m_s.clear(); }
    LPCWSTR GetString() const { return m_s.c_str(); }
    operator LPCWSTR() const { return m_s.c_str(); }
    const std::u16string& str() const { return m_s; }

    // Outside the string the result is 0, including at the position just past the last character.
    WCHAR GetAt(int i) const { return InRange(i) ? m_s[size_t(i)] : WCHAR(0); }
    WCHAR operator[](int i) const { return GetAt(i); }
    void SetAt(int i, WCHAR ch) {
        if (InRange(i))
            m_s[size_t(i)] = ch;
    }

    CStringW& operator=(LPCWSTR psz) {
        m_s = psz ? psz : u"";
        return *this;
    }
    CStringW& operator=(WCHAR ch) {
        m_s.assign(1, ch);
        return *this;
    }
    CStringW& operator+=(const CStringW& s) {
        m_s += s.m_s;
        return *this;
    }
    CStringW& operator+=(LPCWSTR psz) {
        if (psz)
            m_s += psz;
        return *this;
    }
    CStringW& operator+=(WCHAR ch) {
        m_s += ch;
        return *this;
    }
    void Append(LPCWSTR psz, int nLength) {
        if (psz && nLength > 0)
            m_s.append(psz, size_t(nLength));
    }
    void AppendChar(WCHAR ch) { m_s += ch; }

    friend CStringW operator+(const CStringW& a, const CStringW& b) { return CStringW(a.m_s + b.m_s); }
    friend CStringW operator+(const CStringW& a, LPCWSTR b) { return CStringW(a.m_s + (b ? b : u"")); }
    friend CStringW operator+(LPCWSTR a, const CStringW& b) { return CStringW((a ? a : u"") + b.m_s); }
    friend CStringW operator+(const CStringW& a, WCHAR b) { return CStringW(a.m_s + b); }
    friend bool operator==(const CStringW& a, const CStringW& b) { return a.m_s == b.m_s; }
    // A null pointer equals an empty string.
    friend bool operator==(const CStringW& a, LPCWSTR b) { return a.m_s == (b ? b : u""); }
    friend bool operator<(const CStringW& a, const CStringW& b) { return a.m_s < b.m_s; }

    int Compare(LPCWSTR psz) const {
        int c = m_s.compare(psz ? psz : u"");
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    // Both sides are folded to lower case, which also decides the order: '_' (0x5F) sorts before
    // 'A' because 'A' is compared as 'a' (0x61). When one text is a prefix of the other the
    // shorter is less, so "abc" against "ABCD" gives -1.
    int CompareNoCase(LPCWSTR psz) const {
        std::u16string_view other(psz ? psz : u"");
        for (size_t i = 0; i < m_s.size() && i < other.size(); ++i) {
            WCHAR a = vireola::atl::ToLower(m_s[i]), b = vireola::atl::ToLower(other[i]);
            if (a != b)
                return a < b ? -1 : 1;
        }
        return m_s.size() == other.size() ? 0 : m_s.size() < other.size() ? -1 : 1;
    }

    int Find(WCHAR ch, int iStart = 0) const {
        return Found(iStart < 0 ? std::u16string::npos : m_s.find(ch, size_t(iStart)));
    }
    // A start past the end finds nothing and gives -1, as does a negative one.
    int Find(LPCWSTR psz, int iStart = 0) const {
        if (!psz || iStart < 0)
            return -1;
        return Found(m_s.find(psz, size_t(iStart)));
    }
    int ReverseFind(WCHAR ch) const { return Found(m_s.rfind(ch)); }
    int FindOneOf(LPCWSTR set) const { return set ? Found(m_s.find_first_of(set)) : -1; }

    CStringW Left(int n) const { return CStringW(m_s.substr(0, size_t(Clamp(n)))); }
    CStringW Right(int n) const {
        // Clamping keeps k within the length, so the subtraction below cannot wrap around.
        // Right(3) of "hello" starts at 2, and Right(9) gives the whole string.
        size_t k = size_t(Clamp(n));
        return CStringW(m_s.substr(m_s.size() - k));
    }
    CStringW Mid(int iFirst) const { return Mid(iFirst, GetLength()); }
    CStringW Mid(int iFirst, int nCount) const {
        // substr throws when its start is past the end, so the start is clamped; a count that runs
        // too far is simply cut. A negative start moves to 0 without shortening the count: Mid(-1,
        // 2) of "abc" is "ab".
        size_t first = size_t(Clamp(iFirst));
        return CStringW(m_s.substr(first, size_t(std::max(nCount, 0))));
    }
    CStringW SpanIncluding(LPCWSTR set) const { return Left(Span(set, true)); }
    CStringW SpanExcluding(LPCWSTR set) const { return Left(Span(set, false)); }

    int Replace(WCHAR chOld, WCHAR chNew) {
        int n = 0;
        for (WCHAR& c : m_s)
            if (c == chOld) {
                c = chNew;
                ++n;
            }
        return n;
    }
    // Replaces every occurrence of pszOld (not empty) by pszNew; returns the count.
    int Replace(LPCWSTR pszOld, LPCWSTR pszNew) {
        if (!pszOld || !*pszOld)
            return 0;
        // The result is built in a separate string, so m_s stays intact while it is searched and
        // inserted text is not searched again. Replacing "aa" by "b" in "aaa" matches at 0,
        // resumes at 2, finds no more and appends the remaining "a", giving "ba" and a count of 1.
        std::u16string_view from(pszOld), to(pszNew ? pszNew : u"");
        std::u16string out;
        int n = 0;
        size_t pos = 0;
        for (size_t hit; (hit = m_s.find(from, pos)) != std::u16string::npos; pos = hit + from.size(), ++n)
            out.append(m_s, pos, hit - pos).append(to);
        if (n)
            m_s = out.append(m_s, pos);
        return n;
    }
    int Remove(WCHAR ch) {
        size_t before = m_s.size();
        m_s.erase(std::remove(m_s.begin(), m_s.end(), ch), m_s.end());
        return int(before - m_s.size());
    }
    // The character travels as terminated text, so a zero character inserts nothing.
    int Insert(int i, WCHAR ch) { return Insert(i, CStringW(ch)); }
    int Insert(int i, LPCWSTR psz) {
        if (psz)
            m_s.insert(size_t(Clamp(i)), psz);
        return GetLength();
    }
    int Delete(int i, int nCount = 1) {
        // An index outside the string deletes nothing, while a count running past the end removes
        // just what is there.
        if (i >= 0 && nCount > 0 && size_t(i) < m_s.size())
            m_s.erase(size_t(i), size_t(nCount));
        return GetLength();
    }
    void Truncate(int nNewLength) {
        if (nNewLength >= 0 && size_t(nNewLength) < m_s.size())
            m_s.resize(size_t(nNewLength));
    }

    // Trimming the right end first leaves fewer characters for the left erase to move down.
    CStringW& Trim() { return TrimRight().TrimLeft(); }
    CStringW& Trim(WCHAR ch) { return TrimRight(ch).TrimLeft(ch); }
    CStringW& Trim(LPCWSTR set) { return TrimRight(set).TrimLeft(set); }
    CStringW& TrimLeft() {
        return TrimLeftIf([](WCHAR c) { return vireola::atl::IsSpace(c); });
    }
    CStringW& TrimLeft(WCHAR ch) {
        return TrimLeftIf([ch](WCHAR c) { return c == ch; });
    }
    CStringW& TrimLeft(LPCWSTR set) { return TrimLeftIf(InSet(set)); }
    CStringW& TrimRight() {
        return TrimRightIf([](WCHAR c) { return vireola::atl::IsSpace(c); });
    }
    CStringW& TrimRight(WCHAR ch) {
        return TrimRightIf([ch](WCHAR c) { return c == ch; });
    }
    CStringW& TrimRight(LPCWSTR set) { return TrimRightIf(InSet(set)); }

    CStringW& MakeLower() {
        for (WCHAR& c : m_s)
            c = vireola::atl::ToLower(c);
        return *this;
    }
    CStringW& MakeUpper() {
        for (WCHAR& c : m_s)
            c = vireola::atl::ToUpper(c);
        return *this;
    }
    CStringW& MakeReverse() {
        std::reverse(m_s.begin(), m_s.end());
        return *this;
    }

    // The next token after iStart, skipping leading delimiters; iStart becomes the position after
    // it, or -1 (with an empty result) when no token is left.
    CStringW Tokenize(LPCWSTR pszTokens, int& iStart) const {
        if (iStart < 0 || size_t(iStart) > m_s.size()) {
            iStart = -1;
            return CStringW();
        }
        // With no delimiters the rest of the string is one token. For "a,,b" split at ",", the
        // first call returns "a" and sets iStart to 2; the second skips the comma there, returns
        // "b" and sets 4; the third finds nothing and sets -1.
        std::u16string_view set(pszTokens ? pszTokens : u"");
        size_t b = set.empty() ? size_t(iStart) : m_s.find_first_not_of(set, size_t(iStart));
        if (b == std::u16string::npos || b >= m_s.size()) {
            iStart = -1;
            return CStringW();
        }
        size_t e = set.empty() ? m_s.size() : m_s.find_first_of(set, b);
        if (e == std::u16string::npos)
            e = m_s.size();
        // Steps over the one delimiter that ended the token, but not past the end of the string.
        iStart = int(e + (e < m_s.size() ? 1 : 0));
        return CStringW(m_s.substr(b, e - b));
    }

    // A writable buffer of at least nMinBufferLength characters (plus a terminator).
    LPWSTR GetBuffer(int nMinBufferLength = 0) {
        // Growing fills with zeros and raises GetLength until ReleaseBuffer is called. With "ab",
        // GetBuffer(10) makes the length 10; after the caller writes "xyz" and a terminator,
        // ReleaseBuffer() brings it to 3. A smaller request never shortens the string.
        if (nMinBufferLength > GetLength())
            m_s.resize(size_t(nMinBufferLength));
        return m_s.data();
    }
    LPWSTR GetBufferSetLength(int nLength) {
        m_s.resize(size_t(std::max(nLength, 0)));
        return m_s.data();
    }
    // Changes only the capacity; length and contents stay.
    void Preallocate(int nLength) { m_s.reserve(size_t(std::max(nLength, 0))); }
    // Ends the buffer at nNewLength, or at its first terminator when -1.
    void ReleaseBuffer(int nNewLength = -1) {
        if (nNewLength < 0)
            m_s.resize(std::char_traits<WCHAR>::length(m_s.c_str()));
        else
            m_s.resize(std::min(size_t(nNewLength), m_s.size()));
    }

    template <class... Args>
    void Format(LPCWSTR pszFormat, const Args&... args) {
        // The text is formatted before m_s is assigned, so an argument may be this string itself.
        m_s = vireola::FormatW(pszFormat, Pass(args)...);
    }
    template <class... Args>
    void AppendFormat(LPCWSTR pszFormat, const Args&... args) {
        m_s += vireola::FormatW(pszFormat, Pass(args)...);
    }
    // The arguments are already in a va_list, so Pass cannot convert them; the caller must have
    // passed strings as text pointers.
    void FormatV(LPCWSTR pszFormat, va_list args) { m_s = vireola::VFormatW(pszFormat, args); }
    void AppendFormatV(LPCWSTR pszFormat, va_list args) { m_s += vireola::VFormatW(pszFormat, args); }

    BSTR AllocSysString() const {
        // The length is passed explicitly, so embedded zeros survive. An empty string still yields
        // a non-null BSTR, so null can only mean failure. The caller owns the result and frees it
        // with SysFreeString.
        BSTR b = SysAllocStringLen(m_s.data(), UINT(m_s.size()));
        if (!b)
            AtlThrow(E_OUTOFMEMORY);
        return b;
    }
    BSTR SetSysString(BSTR* pbstr) const {
        // The old string in *pbstr is freed and replaced, so *pbstr must hold a valid BSTR or null
        // beforehand. The returned pointer is the same one and must not be freed separately.
        if (!SysReAllocStringLen(pbstr, m_s.data(), UINT(m_s.size())))
            AtlThrow(E_OUTOFMEMORY);
        return *pbstr;
    }

private:
    // What a variadic argument really passes: strings as their text, everything else as it is.
    static LPCWSTR Pass(const CStringW& s) { return s.GetString(); }
    static BSTR Pass(const CComBSTR& s) { return s.m_str; }
    template <class T>
    static const T& Pass(const T& v) {
        // A class object with its own copy logic cannot portably go through a variadic call, so
        // such an argument is stopped at compile time.
        static_assert(std::is_trivially_copyable_v<T>, "only plain values and strings can be formatted");
        return v;
    }

    bool InRange(int i) const { return i >= 0 && size_t(i) < m_s.size(); }
    int Clamp(int n) const { return std::clamp(n, 0, GetLength()); }
    static int Found(size_t pos) { return pos == std::u16string::npos ? -1 : int(pos); }
    // Length of the leading run of characters inside the set, or outside it. A null set acts as
    // empty: SpanIncluding then returns nothing and SpanExcluding the whole string.
    int Span(LPCWSTR set, bool including) const {
        std::u16string_view s(set ? set : u"");
        size_t end = including ? m_s.find_first_not_of(s) : m_s.find_first_of(s);
        return end == std::u16string::npos ? GetLength() : int(end);
    }
    static std::function<bool(WCHAR)> InSet(LPCWSTR set) {
        // The set is copied into the predicate, so it does not depend on the caller's pointer. A
        // null set matches no character and trims nothing.
        std::u16string chars(set ? set : u"");
        return [chars](WCHAR c) { return chars.find(c) != std::u16string::npos; };
    }
    template <class Pred>
    CStringW& TrimLeftIf(Pred pred) {
        m_s.erase(m_s.begin(), std::find_if_not(m_s.begin(), m_s.end(), pred));
        return *this;
    }
    template <class Pred>
    CStringW& TrimRightIf(Pred pred) {
        // base() of a reverse iterator points just after the character found. For "ab  " the
        // search stops at 'b' and positions 2 and 3 are erased; if every character matches, it is
        // the beginning and the string becomes empty.
        m_s.erase(std::find_if_not(m_s.rbegin(), m_s.rend(), pred).base(), m_s.end());
        return *this;
    }

    std::u16string m_s;
};

typedef CStringW CString;
typedef CStringW CAtlString;

template <>
struct std::hash<CStringW> {
    // Hashes the same text that operator== compares, so equal strings get equal hashes, as
    // unordered containers require.
    size_t operator()(const CStringW& s) const noexcept { return std::hash<std::u16string>()(s.str()); }
};
