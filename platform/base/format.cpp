/*
 * Formats UTF-16 text printf-style and copies it into callers' buffers under several sets of rules
 * for text that does not fit. A call first builds the whole text in a string: ParseSpec reads one
 * conversion, KindOf tells which argument it takes, and FormatInto fetches that argument and pads
 * the result through Writer. Only then does the entry point compare the length with the buffer and
 * copy. The parser and KindOf also serve FormatMatches, which compares two formats without having
 * any arguments.
 */
#include "platform/base/format.h"

#include <locale.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/base/wide_string.h"

namespace {

enum class Length { None, HH, H, L, LL, I32, I64, Size, W };

// What a conversion takes from the argument list.
enum class ArgKind { Int32, Int64, Double, WideText, NarrowText, Pointer };

// A width or precision of -1 means none was given. With widthStar or precStar the value comes from
// the argument list later, in FormatInto.
struct Spec {
    bool left = false, plus = false, space = false, zero = false, alt = false;
    bool widthStar = false, precStar = false;
    int width = -1;
    int precision = -1;
    Length length = Length::None;
    char16_t conv = 0;
};

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Reads a decimal field; false when it exceeds kMaxFormatField.
bool ReadNumber(const char16_t*& p, int& value) {
    // Without any digit the field stays 0, so "%.s" has precision 0 and prints no text.
    value = 0;
    while (IsDigit(*p)) {
        value = value * 10 + (*p++ - u'0');
        if (value > vireola::kMaxFormatField)
            return false;
    }
    return true;
}

// Parses the conversion after a '%'; returns the position after it, or null when malformed.
const char16_t* ParseSpec(const char16_t* p, Spec& s) {
    // Flags may come in any order and repeat. A leading '0' is taken as a flag, so the width in
    // "%05d" starts at the 5.
    for (;; ++p) {
        if (*p == u'-')
            s.left = true;
        else if (*p == u'+')
            s.plus = true;
        else if (*p == u' ')
            s.space = true;
        else if (*p == u'0')
            s.zero = true;
        else if (*p == u'#')
            s.alt = true;
        else
            break;
    }
    if (*p == u'*') {
        s.widthStar = true;
        ++p;
    } else if (IsDigit(*p) && !ReadNumber(p, s.width)) {
        return nullptr;
    }
    if (*p == u'.') {
        ++p;
        if (*p == u'*') {
            s.precStar = true;
            ++p;
        } else if (!ReadNumber(p, s.precision)) {
            return nullptr;
        }
    }
    switch (*p) {
        case u'h':
            ++p;
            s.length = Length::H;
            if (*p == u'h') {
                ++p;
                s.length = Length::HH;
            }
            break;
        case u'l':
            ++p;
            s.length = Length::L;
            if (*p == u'l') {
                ++p;
                s.length = Length::LL;
            }
            break;
        case u'w':
            ++p;
            s.length = Length::W;
            break;
        case u'z':
        case u'j':
        case u't':
            ++p;
            s.length = Length::Size;
            break;
        case u'I':
            // p[2] is looked at only when p[1] matched, so the test cannot read past the
            // terminator. A bare I, as in "%Id", takes a value the size of size_t.
            if (p[1] == u'6' && p[2] == u'4') {
                p += 3;
                s.length = Length::I64;
            } else if (p[1] == u'3' && p[2] == u'2') {
                p += 3;
                s.length = Length::I32;
            } else {
                ++p;
                s.length = Length::Size;
            }
            break;
        default:
            break;
    }
    s.conv = *p;
    // The format ended inside the conversion, as in "50%"; returning p + 1 would step past the
    // terminator.
    if (!s.conv)
        return nullptr;
    return p + 1;
}

// The argument a parsed conversion takes; nullopt for %% and for malformed conversions (see Valid).
std::optional<ArgKind> KindOf(const Spec& s) {
    switch (s.conv) {
        case u'd':
        case u'i':
        case u'u':
        case u'x':
        case u'X':
        case u'o':
            if (s.length == Length::LL || s.length == Length::I64)
                return ArgKind::Int64;
            if (s.length == Length::Size)
                return sizeof(size_t) == 8 ? ArgKind::Int64 : ArgKind::Int32;
            // Also covers a single 'l': long counts as 32 bits here, as on Windows, even where the
            // native long has 64.
            return ArgKind::Int32;
        case u'c':
        case u'C':
            return ArgKind::Int32;
        case u's':
            // %s is wide unless 'h' makes it narrow, and %S is narrow unless 'l' or 'w' makes it
            // wide.
            return s.length == Length::H ? ArgKind::NarrowText : ArgKind::WideText;
        case u'S':
            return (s.length == Length::L || s.length == Length::W) ? ArgKind::WideText : ArgKind::NarrowText;
        case u'p':
            return ArgKind::Pointer;
        case u'e':
        case u'E':
        case u'f':
        case u'F':
        case u'g':
        case u'G':
        case u'a':
        case u'A':
            return ArgKind::Double;
        default:
            return std::nullopt;
    }
}

// "%%" is well formed but takes no argument, so KindOf alone would refuse it. Callers must stop at
// an invalid conversion: the size of its argument is unknown, and so is the place of the next one.
bool Valid(const Spec& s) {
    return s.conv == u'%' || KindOf(s).has_value();
}

// The argument kinds a format takes, in order; false when the format is malformed.
bool ArgumentKinds(const char16_t* fmt, std::vector<ArgKind>& kinds) {
    if (!fmt)
        return false;
    for (const char16_t* p = fmt; *p;) {
        if (*p++ != u'%')
            continue;
        Spec s;
        p = ParseSpec(p, s);
        if (!p || !Valid(s))
            return false;
        if (s.conv == u'%')
            continue;
        // A star takes an int of its own ahead of the value: "%*.*f" gives Int32, Int32, Double,
        // the order in which FormatInto fetches them.
        if (s.widthStar)
            kinds.push_back(ArgKind::Int32);
        if (s.precStar)
            kinds.push_back(ArgKind::Int32);
        kinds.push_back(*KindOf(s));
    }
    return true;
}

class Writer {
public:
    explicit Writer(std::u16string& out) : out_(out) {}

    // Places `body` in the field: `prefix` (sign, "0x") first, then zeros or blanks up to the width.
    void Field(const Spec& s, std::u16string_view prefix, std::u16string_view body, bool zeroPad) {
        const size_t len = prefix.size() + body.size();
        // For "%+06d" and 42 the prefix is "+", len is 3 and pad is 3, which gives "+00042". The
        // width is tested against 0 before the cast, as -1 would become a huge size.
        const size_t pad = s.width > 0 && static_cast<size_t>(s.width) > len ? s.width - len : 0;
        if (!s.left && !zeroPad)
            out_.append(pad, u' ');
        out_ += prefix;
        if (!s.left && zeroPad)
            out_.append(pad, u'0');
        out_ += body;
        if (s.left)
            out_.append(pad, u' ');
    }

    void Char(char16_t c) { out_ += c; }

private:
    std::u16string& out_;
};

void FormatInteger(Writer& w, const Spec& s, ULONGLONG magnitude, bool negative, bool isSigned) {
    const unsigned base = (s.conv == u'x' || s.conv == u'X') ? 16 : s.conv == u'o' ? 8 : 10;
    const char16_t* digitSet = s.conv == u'X' ? u"0123456789ABCDEF" : u"0123456789abcdef";
    // The largest 64-bit value needs 22 octal digits, so 24 places are enough for each base used
    // here.
    char16_t tmp[24];
    int n = 0;
    for (ULONGLONG v = magnitude; v; v /= base)
        tmp[n++] = digitSet[v % base];
    std::u16string digits;
    // Zero leaves tmp empty, and the default minimum of 1 supplies its "0". With an explicit
    // precision of 0, zero prints no digits, as in C. For "%.3d" the value 5 becomes "005".
    const int minDigits = s.precision >= 0 ? s.precision : 1;
    if (n < minDigits)
        digits.append(minDigits - n, u'0');
    while (n)
        digits += tmp[--n];
    // Adds a 0 only when the digits do not already begin with one: 8 gives "010" for "%#o" and
    // stays "0010" for "%#.4o".
    if (s.alt && base == 8 && (digits.empty() || digits[0] != u'0'))
        digits.insert(digits.begin(), u'0');
    std::u16string prefix;
    if (isSigned) {
        if (negative)
            prefix = u"-";
        else if (s.plus)
            prefix = u"+";
        else if (s.space)
            prefix = u" ";
    }
    if (s.alt && base == 16 && magnitude != 0)
        prefix += s.conv == u'X' ? u"0X" : u"0x";
    // An explicit precision turns the 0 flag off, as in C: "%05.3d" pads 7 to "007" and fills the
    // rest with blanks.
    w.Field(s, prefix, digits, s.zero && !s.left && s.precision < 0);
}

void FormatText(Writer& w, const Spec& s, std::u16string_view text) {
    if (s.precision >= 0 && text.size() > static_cast<size_t>(s.precision))
        text = text.substr(0, s.precision);
    w.Field(s, {}, text, s.zero && !s.left);
}

// With a precision the text need not be terminated, as no more than that many bytes are read. The
// limit counts bytes before the conversion; FormatText applies it again to the converted
// characters.
std::u16string Narrow(const char* text, int precision) {
    const size_t n = precision >= 0 ? strnlen(text, precision) : strlen(text);
    return vireola::MultiByteToU16(CP_ACP, std::string_view(text, n));
}

std::u16string_view Wide(const char16_t* text, int precision) {
    return std::u16string_view(text, precision >= 0 ? wcsnlen(text, precision) : wcslen(text));
}

// Leaves the number to the C library: flags and conversion letter are rebuilt into a narrow format
// that takes width and precision as arguments. "%-8.2f" becomes "%-*.*f", called with 8 and 2.
void FormatDouble(Writer& w, const Spec& s, double value) {
    char spec[32];
    int k = 0;
    spec[k++] = '%';
    if (s.left)
        spec[k++] = '-';
    if (s.plus)
        spec[k++] = '+';
    if (s.space)
        spec[k++] = ' ';
    if (s.zero)
        spec[k++] = '0';
    if (s.alt)
        spec[k++] = '#';
    k += snprintf(spec + k, sizeof spec - k, "*.*%c", static_cast<char>(s.conv));
    const int precision = s.precision >= 0 ? s.precision : -1;  // negative: the conversion's default
    const int width = s.width > 0 ? s.width : 0;
    // Numbers use '.' whatever locale the process runs in.
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    // uselocale switches only the calling thread. Both snprintf calls run under the same locale,
    // so the measured length matches the written one.
    const locale_t previous = uselocale(c);
    const int n = snprintf(nullptr, 0, spec, width, precision, value);
    // One byte more than the length, for the terminator snprintf writes; the resize below drops
    // it.
    std::string text(n > 0 ? n + 1 : 1, '\0');
    if (n > 0)
        snprintf(text.data(), text.size(), spec, width, precision, value);
    uselocale(previous);
    if (n <= 0)
        return;
    text.resize(n);
    Spec plain;  // width, sign and padding are already in the text
    w.Field(plain, {}, std::u16string(text.begin(), text.end()), false);
}

// Writes to out as it goes, so after a false return out may hold the text formatted before the bad
// conversion.
bool FormatInto(std::u16string& out, const char16_t* fmt, va_list args) {
    out.clear();
    if (!fmt)
        return false;
    Writer w(out);
    for (const char16_t* p = fmt; *p;) {
        if (*p != u'%') {
            w.Char(*p++);
            continue;
        }
        Spec s;
        p = ParseSpec(p + 1, s);
        if (!p || !Valid(s))
            return false;
        if (s.conv == u'%') {
            w.Char(u'%');
            continue;
        }
        if (s.widthStar) {
            const int v = va_arg(args, int);
            // A negative star width means left alignment with its absolute value, as in C: -6 acts
            // like "%-6d". INT32_MIN is tested first below because negating it would overflow.
            s.left = s.left || v < 0;
            if (v == INT32_MIN || v > vireola::kMaxFormatField || -v > vireola::kMaxFormatField)
                return false;
            s.width = v < 0 ? -v : v;
        }
        if (s.precStar) {
            const int v = va_arg(args, int);
            if (v > vireola::kMaxFormatField)
                return false;
            // A negative star precision counts as none given, as in C.
            s.precision = v < 0 ? -1 : v;
        }
        switch (*KindOf(s)) {
            case ArgKind::Int32:
            case ArgKind::Int64: {
                if (s.conv == u'c' || s.conv == u'C') {
                    const int v = va_arg(args, int);
                    const bool narrow = s.conv == u'C' ? s.length != Length::L && s.length != Length::W
                                                       : s.length == Length::H;
                    Spec field = s;
                    // Precision does not apply to a single character; without this reset "%.0c"
                    // would print nothing.
                    field.precision = -1;
                    if (narrow) {
                        const char byte = static_cast<char>(v);
                        FormatText(w, field, vireola::MultiByteToU16(CP_ACP, std::string_view(&byte, 1)));
                    } else {
                        const char16_t c = static_cast<char16_t>(v);
                        FormatText(w, field, std::u16string_view(&c, 1));
                    }
                    break;
                }
                const bool isSigned = s.conv == u'd' || s.conv == u'i';
                LONGLONG sv = 0;
                ULONGLONG uv = 0;
                if (*KindOf(s) == ArgKind::Int64) {
                    uv = va_arg(args, ULONGLONG);
                    sv = static_cast<LONGLONG>(uv);
                } else {
                    // Arguments for hh and h arrive promoted to int and are cut back below: 300
                    // prints as 44 for "%hhu", and 200 as -56 for "%hhd".
                    const unsigned raw = va_arg(args, unsigned);
                    switch (s.length) {
                        case Length::HH:
                            sv = static_cast<signed char>(raw);
                            uv = static_cast<unsigned char>(raw);
                            break;
                        case Length::H:
                            sv = static_cast<short>(raw);
                            uv = static_cast<unsigned short>(raw);
                            break;
                        default:
                            sv = static_cast<int>(raw);
                            uv = raw;
                            break;
                    }
                }
                if (isSigned) {
                    const bool negative = sv < 0;
                    // Negating in unsigned arithmetic also works for the smallest 64-bit value,
                    // whose magnitude 9223372036854775808 does not fit a LONGLONG.
                    FormatInteger(w, s, negative ? 0 - static_cast<ULONGLONG>(sv) : sv, negative, true);
                } else {
                    FormatInteger(w, s, uv, false, false);
                }
                break;
            }
            case ArgKind::Double:
                FormatDouble(w, s, va_arg(args, double));
                break;
            case ArgKind::WideText: {
                const char16_t* text = va_arg(args, const char16_t*);
                FormatText(w, s, text ? Wide(text, s.precision) : u"(null)");
                break;
            }
            case ArgKind::NarrowText: {
                const char* text = va_arg(args, const char*);
                // The converted string is a temporary that lives until FormatText returns, so
                // nothing may keep the view of it.
                FormatText(w, s, text ? Narrow(text, s.precision) : u"(null)");
                break;
            }
            case ArgKind::Pointer: {
                // A pointer prints as upper-case hex without "0x", filled to 16 digits where
                // pointers have 8 bytes. Only width and left alignment carry over from the format.
                Spec hex;
                hex.conv = u'X';
                hex.precision = 2 * sizeof(void*);
                hex.width = s.width;
                hex.left = s.left;
                FormatInteger(w, hex, reinterpret_cast<uintptr_t>(va_arg(args, void*)), false, false);
                break;
            }
        }
    }
    return true;
}

// Formats with a copy of `args`, so callers may still use theirs.
bool Format(std::u16string& out, const WCHAR* fmt, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const bool ok = FormatInto(out, fmt, copy);
    va_end(copy);
    return ok;
}

// With terminate set, buf needs room for text.size() + 1 characters; callers check or cut the text
// first.
void Put(WCHAR* buf, std::u16string_view text, bool terminate) {
    std::memcpy(buf, text.data(), text.size() * sizeof(WCHAR));
    if (terminate)
        buf[text.size()] = 0;
}

}  // namespace

int wvsprintfW(LPWSTR buf, LPCWSTR fmt, va_list args) {
    if (!buf)
        return -1;
    std::u16string text;
    if (!Format(text, fmt, args)) {
        buf[0] = 0;
        return -1;
    }
    // No buffer size is passed in, so the text is cut at 1023 characters and the terminator makes
    // 1024. A cut is not reported: the result is the cut length.
    const size_t n = text.size() < 1023 ? text.size() : 1023;
    Put(buf, std::u16string_view(text).substr(0, n), true);
    return static_cast<int>(n);
}

int vswprintf_s(WCHAR* buf, size_t size, const WCHAR* fmt, va_list args) {
    if (!buf || size == 0)
        return -1;
    std::u16string text;
    // Text that does not fit is not cut: the buffer becomes empty. "abcd" needs a size of 5, for
    // the terminator.
    if (!Format(text, fmt, args) || text.size() >= size) {
        buf[0] = 0;
        return -1;
    }
    Put(buf, text, true);
    return static_cast<int>(text.size());
}

int vswprintf(WCHAR* buf, size_t count, const WCHAR* fmt, va_list args) {
    if (!buf || count == 0)
        return -1;
    std::u16string text;
    if (!Format(text, fmt, args)) {
        buf[0] = 0;
        return -1;
    }
    // Here the text is cut and terminated, yet the result is still -1: "abcd" with count 4 leaves
    // "abc".
    if (text.size() >= count) {
        Put(buf, std::u16string_view(text).substr(0, count - 1), true);
        return -1;
    }
    Put(buf, text, true);
    return static_cast<int>(text.size());
}

int _vsnwprintf(WCHAR* buf, size_t count, const WCHAR* fmt, va_list args) {
    std::u16string text;
    if (!Format(text, fmt, args)) {
        if (buf && count)
            buf[0] = 0;
        return -1;
    }
    // A null buffer with count 0 asks for the length alone.
    if (!buf)
        return count == 0 ? static_cast<int>(text.size()) : -1;
    // Cut text gets no terminator: "abcde" with count 4 fills the buffer with "abcd" and returns
    // -1. Text of exactly count characters is left unterminated too, but returns its length.
    if (text.size() > count) {
        Put(buf, std::u16string_view(text).substr(0, count), false);
        return -1;
    }
    Put(buf, text, text.size() < count);
    return static_cast<int>(text.size());
}

int _vsnwprintf_s(WCHAR* buf, size_t size, size_t count, const WCHAR* fmt, va_list args) {
    if (!buf || size == 0)
        return -1;
    std::u16string text;
    if (!Format(text, fmt, args)) {
        buf[0] = 0;
        return -1;
    }
    const std::u16string_view view(text);
    // size is the buffer's, count the most characters wanted. _TRUNCATE or a count below size
    // allows a cut: "hello" with size 10 and count 3 leaves "hel" and returns -1. With a larger
    // count, text that does not fit empties the buffer instead.
    if (count == _TRUNCATE || count < size) {
        const size_t room = count == _TRUNCATE ? size - 1 : count;
        if (text.size() <= room) {
            Put(buf, view, true);
            return static_cast<int>(text.size());
        }
        Put(buf, view.substr(0, room), true);
        return -1;
    }
    if (text.size() >= size) {
        buf[0] = 0;
        return -1;
    }
    Put(buf, view, true);
    return static_cast<int>(text.size());
}

int _vscwprintf(const WCHAR* fmt, va_list args) {
    std::u16string text;
    return Format(text, fmt, args) ? static_cast<int>(text.size()) : -1;
}

HRESULT StringCchVPrintfW(LPWSTR buf, size_t cch, LPCWSTR fmt, va_list args) {
    if (!buf || cch == 0 || cch > STRSAFE_MAX_CCH)
        return STRSAFE_E_INVALID_PARAMETER;
    std::u16string text;
    if (!Format(text, fmt, args)) {
        buf[0] = 0;
        return STRSAFE_E_INVALID_PARAMETER;
    }
    // The buffer keeps the cut, terminated text along with the error, whereas a malformed format
    // leaves it empty.
    if (text.size() >= cch) {
        Put(buf, std::u16string_view(text).substr(0, cch - 1), true);
        return STRSAFE_E_INSUFFICIENT_BUFFER;
    }
    Put(buf, text, true);
    return S_OK;
}

HRESULT StringCbVPrintfW(LPWSTR buf, size_t cb, LPCWSTR fmt, va_list args) {
    // An odd byte count rounds down: 9 bytes hold 4 characters, terminator included. Fewer than 2
    // bytes give 0 and so the invalid-parameter error.
    return StringCchVPrintfW(buf, cb / sizeof(WCHAR), fmt, args);
}

// Works only where the last named parameter is called fmt. The result is stored first so that
// va_end runs before the return.
#define VIREOLA_FORWARD_VARARGS(call) \
    va_list args;                     \
    va_start(args, fmt);              \
    auto result = call;               \
    va_end(args);                     \
    return result

int wsprintfW(LPWSTR buf, LPCWSTR fmt, ...) {
    VIREOLA_FORWARD_VARARGS(wvsprintfW(buf, fmt, args));
}
int swprintf_s(WCHAR* buf, size_t size, const WCHAR* fmt, ...) {
    VIREOLA_FORWARD_VARARGS(vswprintf_s(buf, size, fmt, args));
}
int swprintf(WCHAR* buf, size_t count, const WCHAR* fmt, ...) {
    VIREOLA_FORWARD_VARARGS(vswprintf(buf, count, fmt, args));
}
int _snwprintf(WCHAR* buf, size_t count, const WCHAR* fmt, ...) {
    VIREOLA_FORWARD_VARARGS(_vsnwprintf(buf, count, fmt, args));
}
int _snwprintf_s(WCHAR* buf, size_t size, size_t count, const WCHAR* fmt, ...) {
    VIREOLA_FORWARD_VARARGS(_vsnwprintf_s(buf, size, count, fmt, args));
}
int _scwprintf(const WCHAR* fmt, ...) {
    VIREOLA_FORWARD_VARARGS(_vscwprintf(fmt, args));
}
HRESULT StringCchPrintfW(LPWSTR buf, size_t cch, LPCWSTR fmt, ...) {
    VIREOLA_FORWARD_VARARGS(StringCchVPrintfW(buf, cch, fmt, args));
}
HRESULT StringCbPrintfW(LPWSTR buf, size_t cb, LPCWSTR fmt, ...) {
    VIREOLA_FORWARD_VARARGS(StringCbVPrintfW(buf, cb, fmt, args));
}

namespace vireola {

// On failure out may hold partial text, so callers must look at the result before using it.
bool TryVFormatW(std::u16string& out, LPCWSTR fmt, va_list args) {
    return Format(out, fmt, args);
}

// Failure and a format that yields no characters both give an empty string; TryVFormatW tells them
// apart.
std::u16string VFormatW(LPCWSTR fmt, va_list args) {
    std::u16string text;
    if (!Format(text, fmt, args))
        text.clear();
    return text;
}

std::u16string FormatW(LPCWSTR fmt, ...) {
    VIREOLA_FORWARD_VARARGS(VFormatW(fmt, args));
}

// Compares the arguments taken, in order, not the spelling: "%5d" matches "%x", since both take
// one Int32, but not "%s". A null or malformed format on either side gives false.
bool FormatMatches(LPCWSTR fmt, LPCWSTR expected) {
    std::vector<ArgKind> got, want;
    return ArgumentKinds(fmt, got) && ArgumentKinds(expected, want) && got == want;
}

}  // namespace vireola
