/*
 * Pins MulDiv, a * b / c rounded to the nearest integer, with tables of inputs and results.
 */
#include "platform/base/muldiv.h"

#include <gtest/gtest.h>

#include <climits>

// 3 * 1 / 2 is 1.5 and gives 2, and -1.5 gives -2. INT_MAX * 2 leaves the 32-bit range before the
// division by 2 brings it back.
TEST(MulDiv, RoundsHalfAwayFromZeroWithA64BitIntermediate) {
    struct Case {
        int a, b, c, expected;
    } cases[] = {
        {1, 1, 2, 1},
        {-1, 1, 2, -1},
        {1, -1, 2, -1},
        {1, 1, -2, -1},
        {-1, -1, 2, 1},
        {-1, 1, -2, 1},
        {3, 1, 2, 2},
        {-3, 1, 2, -2},
        {5, 1, 4, 1},
        {3, 1, 4, 1},
        {-3, 1, 4, -1},
        {-5, 1, 4, -1},
        {1, 1, 3, 0},
        {2, 1, 3, 1},
        {-2, 1, 3, -1},
        {10, 0, 5, 0},
        {0, 7, -3, 0},
        {176400, 250, 1000, 44100},
        {7, 1000, 3, 2333},
        {1000000, 1000000, 1000000, 1000000},
        {INT_MAX, 2, 2, INT_MAX},
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
        {-INT_MAX, 1, 1, -INT_MAX},
        {INT_MAX, -1, -1, INT_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << " " << c.b << " " << c.c;
}

// INT_MIN * 1 / 1 would fit an int yet also gives -1. Since -1 is a valid quotient too, the value
// alone does not tell a caller that the call failed.
TEST(MulDiv, DivisionByZeroAndOverflowGiveMinusOne) {
    struct Case {
        int a, b, c;
    } cases[] = {
        {5, 5, 0},        {0, 0, 0},        {INT_MAX, 2, 1},  {INT_MIN, 1, 1},
        {INT_MIN, -1, 1}, {INT_MIN, 1, -1}, {-INT_MAX, 2, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), -1) << c.a << " " << c.b << " " << c.c;
}
