// swscanf for char16_t text: the subset of the C run time's scanf that the system uses to read
// numbers and short fields out of wide text ("(%d)", "%d", "%hu%lu", "%x").
//
// Supported: blanks (match any run of white space), literal characters, %% and the conversions
// %d %i %u %x %X %o (lengths hh, h, l, ll, I64, I32, z, I), %e %f %g %E %G (float*, or double* with l),
// %c (WCHAR*, one character or `width` ones, not terminated), %s and %[set] (WCHAR*, terminated),
// each with an optional width and '*' to skip the assignment.
//
// Differs from Windows: %s and %[ need a width (their buffer must hold width + 1 characters): without
// one the format is refused with -1, since the destination's size would be unknown. Narrow
// destinations (%S, %hs, %hc) and %n are refused the same way. Numbers that overflow wrap.
#pragma once

#include <cstdarg>

#include "platform/base/wintypes.h"

#ifndef EOF
#define EOF (-1)
#endif

// Returns the number of fields assigned, or EOF when the input ends (or is null) before the first
// conversion; -1 for a malformed or refused format.
int swscanf(const WCHAR* input, const WCHAR* fmt, ...);
int vswscanf(const WCHAR* input, const WCHAR* fmt, va_list args);
