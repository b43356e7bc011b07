/*
 * Exercises a table that opens a shared library by name and fills typed function pointers from it,
 * leaving Complete to report in one error text what could not be found.
 */
#include "platform/base/library_functions.h"

#include <gtest/gtest.h>

namespace vireola {
namespace {

TEST(LibraryFunctions, TakesEveryFunctionOrSaysWhatFailed) {
    using Cos = double(double);
    Cos* cos = nullptr;
    Cos* missing = nullptr;
    std::string error;
    {
        LibraryFunctions lib("libm.so.6");
        lib.Take(cos, "cos");
        ASSERT_TRUE(lib.Complete(&error)) << error;
    }
    ASSERT_NE(cos, nullptr);
    EXPECT_EQ(cos(0.0), 1.0);  // kept loaded after the table is gone

    LibraryFunctions partial("libm.so.6");
    partial.Take(cos, "cos");
    partial.Take(missing, "vireola_no_such_function");
    partial.Take(missing, "vireola_nor_this");
    EXPECT_FALSE(partial.Complete(&error));
    EXPECT_EQ(error, "libm.so.6 lacks vireola_no_such_function, vireola_nor_this");

    LibraryFunctions absent("libvireola-no-such-library.so.1");
    // cos still holds the address found by the earlier tables, so the null check below proves that
    // a failed Take clears the pointer.
    absent.Take(cos, "cos");
    EXPECT_EQ(cos, nullptr);
    EXPECT_FALSE(absent.Complete(&error));
    EXPECT_NE(error.find("libvireola-no-such-library.so.1"), std::string::npos) << error;
}

}  // namespace
}  // namespace vireola
