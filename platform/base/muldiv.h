// MulDiv: (a * b) / c with a 64-bit intermediate, rounded to the nearest integer, halves away from
// zero, as Windows does.
//
// Same as Windows: -1 when c is 0 or when the result does not fit in 32 bits (so -1 is also a genuine
// result; callers that care check the divisor first).
#pragma once

#include "platform/base/wintypes.h"

int MulDiv(int nNumber, int nNumerator, int nDenominator);
