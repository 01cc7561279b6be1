#include <cmath>

#include <gtest/gtest.h>

#include "platform/SysUtils.h"

using namespace Tavo::Platform;

TEST(Format, SupportsTheConversionsTheLibraryUses) {
    struct Case {
        std::string Expected;
        std::string Actual;
    };
    const Case Cases[] = {
        {"Tag with ID of \"271\" already exists",
         Format("Tag with ID of \"%d\" already exists", {std::int64_t{271}})},
        {"03", Format("%.2d", {std::int64_t{3}})},
        {"-07", Format("%.2d", {std::int64_t{-7}})},
        {"12/5", Format("%d/%d", {std::int64_t{12}, std::int64_t{5}})},
        {"51,30.5N", Format("%s,%g%s", {std::string("51"), 30.5, std::string("N")})},
        {"b a", Format("%1:s %0:s", {std::string("a"), std::string("b")})},
        {"100%", Format("%d%%", {std::int64_t{100}})},
        {"  ab|", Format("%4s|", {std::string("ab")})},
        {"4294967295", Format("%u", {std::uint64_t{4294967295u}})},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(C.Actual, C.Expected);
    EXPECT_THROW(Format("%d", {}), EConvertError);
    EXPECT_THROW(Format("%d", {std::string("x")}), EConvertError);
}

TEST(FloatToStr, UsesFifteenDigitsAndAPoint) {
    EXPECT_EQ(FloatToStr(30.5), "30.5");
    EXPECT_EQ(FloatToStr(0.1), "0.1");
    EXPECT_EQ(FloatToStr(1.0 / 3.0), "0.333333333333333");
    EXPECT_EQ(FloatToStr(72), "72");
    EXPECT_EQ(FloatToStr(1e20), "1E+20");
}

TEST(StrToInt, AcceptsDecimalAndHexAndRejectsJunk) {
    EXPECT_EQ(StrToInt("  42"), 42);
    EXPECT_EQ(StrToInt("-2147483648"), INT32_MIN);
    EXPECT_EQ(StrToInt("$FF"), 255);
    EXPECT_EQ(StrToInt64("4294967295"), 4294967295LL);
    EXPECT_THROW(StrToInt("2147483648"), EConvertError);
    EXPECT_THROW(StrToInt("12a"), EConvertError);
    EXPECT_THROW(StrToInt(""), EConvertError);
    EXPECT_DOUBLE_EQ(StrToFloat("2.5"), 2.5);
    EXPECT_THROW(StrToFloat("x"), EConvertError);
}

TEST(Round, RoundsHalvesToEven) {
    EXPECT_EQ(Round(0.5L), 0);
    EXPECT_EQ(Round(1.5L), 2);
    EXPECT_EQ(Round(2.5L), 2);
    EXPECT_EQ(Round(-2.5L), -2);
    EXPECT_EQ(Round(119.96L), 120);
}

TEST(Assert, NamesMessageAndSourceFile) {
    try {
        Assert(false, "broken invariant");
        FAIL() << "no exception";
    } catch (const EAssertionFailed& E) {
        EXPECT_NE(E.Message().find("broken invariant (SysUtilsTest.cpp, line"), std::string::npos)
            << E.Message();
    }
}
