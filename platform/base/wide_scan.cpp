/*
 * Reads fields out of UTF-16 text under a scanf format. swscanf packs its arguments for vswscanf,
 * which walks format and input side by side: for each conversion it parses the skip mark, width
 * and length, consumes input through ReadInteger, ReadFloat or its own character loops, and stores
 * through the next pointer argument. A number reader that finds no match leaves the input position
 * alone and returns false, which ends the scan with the count so far. The format's order and
 * lengths must agree with the caller's pointers, since nothing here can check them.
 */
#include "platform/base/wide_scan.h"

#include <locale.h>

#include <cstdlib>
#include <string>

#include "platform/base/wide_string.h"

namespace {

// Width of the integer destination; StoreInteger uses it to choose the pointer type it takes from
// the argument list.
enum class Size { Char, Short, Int, Long64, Pointer };

bool IsSpace(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

int DigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z')
        return c - u'A' + 10;
    // Larger than any base in use, so the `< base` tests end the number at this character.
    return 99;
}

// Reads an integer of at most `width` characters; base 0 detects "0x" and "0" prefixes.
bool ReadInteger(const char16_t*& p, size_t width, int base, ULONGLONG& value) {
    // Sign and prefix count against the width as well. `p` itself moves only on success.
    size_t used = 0;
    auto more = [&] { return used < width && p[used]; };
    bool negative = false;
    if (more() && (p[used] == u'-' || p[used] == u'+'))
        negative = p[used++] == u'-';
    // The prefix is taken only when a hex digit follows it within the width. Otherwise "0xg" reads
    // as 0 and leaves "xg" in the input.
    if ((base == 0 || base == 16) && more() && p[used] == u'0' && used + 1 < width &&
        (p[used + 1] == u'x' || p[used + 1] == u'X') && DigitValue(p[used + 2]) < 16 && used + 2 < width) {
        used += 2;
        base = 16;
    } else if (base == 0) {
        // The leading 0 is not skipped, so it counts as a digit and a plain "0" still converts.
        base = more() && p[used] == u'0' ? 8 : 10;
    }
    const size_t digitsStart = used;
    ULONGLONG v = 0;
    while (more() && DigitValue(p[used]) < base)
        v = v * base + DigitValue(p[used++]);
    // A sign with no digit after it is no number.
    if (used == digitsStart)
        return false;
    // Unsigned negation gives the two's complement pattern, so "-1" is still -1 after StoreInteger
    // narrows it.
    value = negative ? 0 - v : v;
    p += used;
    return true;
}

bool ReadFloat(const char16_t*& p, size_t width, double& value) {
    // One char is copied per UTF-16 unit, so the offset strtod_l reports is also the distance to
    // advance `p`. Copying stops at the first non-ASCII unit.
    std::string text;
    for (size_t i = 0; i < width && p[i] && p[i] < 0x80; ++i)
        text += static_cast<char>(p[i]);
    // Numbers use '.' whatever locale the process runs in.
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    char* end = nullptr;
    value = strtod_l(text.c_str(), &end, c);
    const size_t used = static_cast<size_t>(end - text.c_str());
    if (used == 0)
        return false;
    p += used;
    return true;
}

// The list is passed by reference so that the pointer taken here is also consumed for the caller.
// Narrower sizes keep the low bits: 300 stored as Char becomes 44.
void StoreInteger(va_list& args, Size size, ULONGLONG v) {
    switch (size) {
        case Size::Char:
            *va_arg(args, char*) = static_cast<char>(v);
            break;
        case Size::Short:
            *va_arg(args, short*) = static_cast<short>(v);
            break;
        case Size::Int:
            *va_arg(args, int*) = static_cast<int>(v);
            break;
        case Size::Long64:
            *va_arg(args, LONGLONG*) = static_cast<LONGLONG>(v);
            break;
        case Size::Pointer:
            *va_arg(args, size_t*) = static_cast<size_t>(v);
            break;
    }
}

// A %[...] set: returns the position after ']' or null; `member` tells whether a character belongs.
const char16_t* ParseSet(const char16_t* p, std::u16string& set, bool& negated) {
    negated = *p == u'^';
    if (negated)
        ++p;
    // A ']' directly after '[' or '[^' is a member and does not close the set.
    if (*p == u']')
        set += *p++;
    while (*p && *p != u']')
        set += *p++;
    return *p == u']' ? p + 1 : nullptr;
}

bool InSet(const std::u16string& set, bool negated, char16_t c) {
    bool found = false;
    for (size_t i = 0; i < set.size() && !found; ++i) {
        // A '-' between two members makes a range; as the last character it stands for itself.
        // "a-c-" matches a, b, c and '-'.
        if (i + 2 < set.size() && set[i + 1] == u'-') {
            found = c >= set[i] && c <= set[i + 2];
            i += 2;
        } else {
            found = c == set[i];
        }
    }
    return found != negated;
}

}  // namespace

int vswscanf(const WCHAR* input, const WCHAR* fmt, va_list argsIn) {
    if (!fmt)
        return -1;
    if (!input)
        return EOF;
    // Works on a copy, so the caller's list is not advanced; every exit after this point goes
    // through `done` to release it.
    va_list args;
    va_copy(args, argsIn);
    const char16_t* in = input;
    int assigned = 0;
    bool converted = false;  // any conversion attempted with input present
    int result = 0;
    for (const char16_t* f = fmt; *f;) {
        // A blank in the format matches any amount of white space, including none.
        if (IsSpace(*f)) {
            while (IsSpace(*f))
                ++f;
            while (IsSpace(*in))
                ++in;
            continue;
        }
        if (*f != u'%' || f[1] == u'%') {
            const char16_t literal = *f;
            f += literal == u'%' ? 2 : 1;
            // %% skips white space before matching, unlike an ordinary literal.
            if (literal == u'%')
                while (IsSpace(*in))
                    ++in;
            if (*in != literal) {
                // Matched literals do not set `converted`, so input that ends before the first
                // conversion gives EOF rather than 0.
                result = (!*in && !converted) ? EOF : assigned;
                goto done;
            }
            ++in;
            continue;
        }
        ++f;
        {
            const bool skip = *f == u'*';
            if (skip)
                ++f;
            // Zero means that no width was given.
            size_t width = 0;
            while (*f >= u'0' && *f <= u'9')
                width = width * 10 + (*f++ - u'0');
            Size size = Size::Int;
            bool wideLength = false, narrowLength = false;
            // Longer prefixes are tested before the shorter ones they begin with: hh before h, ll
            // before l, I64 and I32 before a bare I.
            if (f[0] == u'h' && f[1] == u'h') {
                size = Size::Char;
                f += 2;
            } else if (*f == u'h') {
                size = Size::Short;
                narrowLength = true;
                ++f;
            } else if (f[0] == u'l' && f[1] == u'l') {
                size = Size::Long64;
                f += 2;
            } else if (*f == u'l' || *f == u'w') {
                // The size stays Int, so %ld stores through an int*. The flag matters for floats,
                // where it selects double*.
                wideLength = true;
                ++f;
            } else if (f[0] == u'I' && f[1] == u'6' && f[2] == u'4') {
                size = Size::Long64;
                f += 3;
            } else if (f[0] == u'I' && f[1] == u'3' && f[2] == u'2') {
                f += 3;
            } else if (*f == u'I' || *f == u'z') {
                size = Size::Pointer;
                ++f;
            }
            const char16_t conv = *f++;
            // %c and %[ take white space as data, so it is not skipped for them.
            if (conv != u'c' && conv != u'[')
                while (IsSpace(*in))
                    ++in;
            // A format that ends right after '%' has conv 0 and falls through to the refusal in
            // the switch.
            if (!*in && conv != 0) {
                result = converted ? assigned : EOF;
                goto done;
            }
            // Set before the attempt and also for skipped fields: "%*d %d" on "5" returns 0, not
            // EOF.
            converted = true;
            const size_t limit = width ? width : SIZE_MAX;
            switch (conv) {
                case u'd':
                case u'i':
                case u'u':
                case u'x':
                case u'X':
                case u'o': {
                    const int base = conv == u'i'                     ? 0
                                     : conv == u'o'                   ? 8
                                     : (conv == u'x' || conv == u'X') ? 16
                                                                      : 10;
                    ULONGLONG v = 0;
                    if (!ReadInteger(in, limit, base, v)) {
                        result = assigned;
                        goto done;
                    }
                    if (!skip) {
                        StoreInteger(args, size, v);
                        ++assigned;
                    }
                    break;
                }
                case u'e':
                case u'f':
                case u'g':
                case u'E':
                case u'G': {
                    double v = 0;
                    if (!ReadFloat(in, limit, v)) {
                        result = assigned;
                        goto done;
                    }
                    if (!skip) {
                        if (wideLength)
                            *va_arg(args, double*) = v;
                        else
                            *va_arg(args, float*) = static_cast<float>(v);
                        ++assigned;
                    }
                    break;
                }
                case u'c': {
                    if (narrowLength) {
                        result = -1;
                        goto done;
                    }
                    // Without a width %c reads one character. The destination gets no terminator.
                    const size_t count = width ? width : 1;
                    WCHAR* out = skip ? nullptr : va_arg(args, WCHAR*);
                    size_t i = 0;
                    for (; i < count && in[i]; ++i)
                        if (out)
                            out[i] = in[i];
                    // Input ran out early: the characters already copied stay in the buffer, but
                    // the field is not counted.
                    if (i < count) {
                        result = assigned;
                        goto done;
                    }
                    in += count;
                    if (out)
                        ++assigned;
                    break;
                }
                case u's':
                case u'[': {
                    std::u16string set;
                    bool negated = false;
                    if (conv == u'[') {
                        // Moves the format position past the closing ']'; null means the set was
                        // not closed.
                        f = ParseSet(f, set, negated);
                        if (!f) {
                            result = -1;
                            goto done;
                        }
                    }
                    // A skipped field writes nothing, so it may go without a width.
                    if (narrowLength || (!width && !skip)) {
                        result = -1;
                        goto done;
                    }
                    WCHAR* out = skip ? nullptr : va_arg(args, WCHAR*);
                    size_t i = 0;
                    for (;
                         i < limit && in[i] && (conv == u's' ? !IsSpace(in[i]) : InSet(set, negated, in[i]));
                         ++i)
                        if (out)
                            out[i] = in[i];
                    // An empty match fails the field and leaves the destination untouched, without
                    // even a terminator.
                    if (i == 0) {
                        result = assigned;
                        goto done;
                    }
                    in += i;
                    if (out) {
                        // i is at most the width, which is why the buffer needs width + 1
                        // characters.
                        out[i] = 0;
                        ++assigned;
                    }
                    break;
                }
                default:  // %n, %S, %p, unknown or missing conversion
                    result = -1;
                    goto done;
            }
        }
    }
    result = assigned;
done:
    va_end(args);
    return result;
}

int swscanf(const WCHAR* input, const WCHAR* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const int result = vswscanf(input, fmt, args);
    va_end(args);
    return result;
}
