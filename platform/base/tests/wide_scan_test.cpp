/*
 * Checks a swscanf for 16-bit text: the count it returns, the values it stores and the formats it
 * refuses. A result of 0 means a mismatch, EOF means that the input ended before a first
 * conversion, and -1 also marks a refused format.
 */
#include "platform/base/wide_scan.h"

#include <gtest/gtest.h>

#include <string>

TEST(WideScan, ReadsNumbersAsTheRunTimeDoes) {
    int genre = -1;
    EXPECT_EQ(swscanf(u"(17)Rock", u"(%d)", &genre), 1);
    EXPECT_EQ(genre, 17);
    // The literal '(' does not match 'R', so nothing is converted, but input was there: 0 and not
    // EOF.
    EXPECT_EQ(swscanf(u"Rock", u"(%d)", &genre), 0);
    EXPECT_EQ(swscanf(u"  42 and more", u"%d", &genre), 1);
    EXPECT_EQ(genre, 42);
    EXPECT_EQ(swscanf(u"", u"%d", &genre), EOF);
    EXPECT_EQ(swscanf(u"   ", u"%d", &genre), EOF);
    EXPECT_EQ(swscanf(nullptr, u"%d", &genre), EOF);

    unsigned short ms = 0;
    DWORD seconds = 0;
    EXPECT_EQ(swscanf(u"5 1700000000", u"%hu%lu", &ms, &seconds), 2);
    EXPECT_EQ(ms, 5);
    EXPECT_EQ(seconds, 1700000000u);

    int a = 0, b = 0, c = 0;
    // %i takes the base from the prefix: 0x means hexadecimal and a leading 0 octal, so 017 is 15.
    EXPECT_EQ(swscanf(u"0x1f 017 -0x10", u"%i %i %i", &a, &b, &c), 3);
    EXPECT_EQ(a, 31);
    EXPECT_EQ(b, 15);
    EXPECT_EQ(c, -16);
    EXPECT_EQ(swscanf(u"ff,12345", u"%x,%3d%d", &a, &b, &c), 3);  // width splits the digits
    EXPECT_EQ(a, 255);
    EXPECT_EQ(b, 123);
    EXPECT_EQ(c, 45);
    LONGLONG big = 0;
    EXPECT_EQ(swscanf(u"-9000000000", u"%I64d", &big), 1);
    EXPECT_EQ(big, -9000000000LL);
    double d = 0;
    float f = 0;
    EXPECT_EQ(swscanf(u"2.5e3 0.25", u"%lf %f", &d, &f), 2);
    EXPECT_EQ(d, 2500.0);
    EXPECT_EQ(f, 0.25f);
    // The starred field reads 7 without storing or counting it, so one argument is enough and the
    // result is 1.
    EXPECT_EQ(swscanf(u"7 8", u"%*d %d", &a), 1);
    EXPECT_EQ(a, 8);
    EXPECT_EQ(swscanf(u"50%x", u"%d%%", &a), 1);
}

TEST(WideScan, TextFieldsAreBounded) {
    // Five characters and the terminator, which is why the widths below stop at 5.
    WCHAR word[6] = {};
    WCHAR ch[2] = {};
    EXPECT_EQ(swscanf(u"abcdefgh ij", u"%5s", word), 1);
    EXPECT_EQ(std::u16string(word), u"abcde");
    EXPECT_EQ(swscanf(u"key=val", u"%5[^=]=%2c", word, ch), 2);
    EXPECT_EQ(std::u16string(word), u"key");
    // %2c writes no terminator, so the text has to be built with an explicit length.
    EXPECT_EQ(std::u16string(ch, 2), u"va");
    EXPECT_EQ(swscanf(u"12ab", u"%5[0-9]", word), 1);
    EXPECT_EQ(std::u16string(word), u"12");
    // No width: the buffer size is unknown, so the format is refused.
    EXPECT_EQ(swscanf(u"abc", u"%s", word), -1);
    EXPECT_EQ(swscanf(u"abc", u"%[a-c]", word), -1);
    int n = 0;
    EXPECT_EQ(swscanf(u"abc", u"%n", &n), -1);
    EXPECT_EQ(swscanf(u"abc", u"%hs", word), -1);
}
