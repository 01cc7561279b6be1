/*
 * Checks the filter that shrinks a bitmap, and the scaling call that resizes by a factor, against
 * worked pixel values and a second, plainer implementation. Small helpers paint bitmaps and copy
 * their pixels out; the reference filter turns a random source into the expected bytes, and both
 * paths of the real filter must give the same ones. Equality is bit for bit, so the reference
 * depends on where each value is rounded to float or double. Further tests hold the single
 * weighted addition to extended precision and cover sizes, formats, enlarging and refused factors.
 */
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "TestSupport.h"
#include "app/core/ScaleBitmap.Internal.h"
#include "app/core/ScaleBitmap.h"
#include "platform/Graphics.h"
#include "platform/SysUtils.h"

using namespace Tavo::Platform;
using namespace Tavo::App;
using namespace Tavo::Test;

namespace {

using Extended = long double;

// Needs a 24-bit bitmap, whose pixels are three bytes in the order blue, green, red.
void Fill(TBitmap& Bitmap, std::uint8_t Blue, std::uint8_t Green, std::uint8_t Red) {
    for (int Y = 0; Y < Bitmap.Height(); ++Y)
        for (int X = 0; X < Bitmap.Width(); ++X) {
            std::uint8_t* P = Bitmap.ScanLine(Y) + 3 * X;
            P[0] = Blue;
            P[1] = Green;
            P[2] = Red;
        }
}

// The C++ standard fixes this generator's sequence, so a seed gives the same picture on each
// platform.
void FillRandom(TBitmap& Bitmap, unsigned Seed) {
    std::mt19937 Random(Seed);
    for (int Y = 0; Y < Bitmap.Height(); ++Y)
        for (std::size_t I = 0; I < Bitmap.RowSize(); ++I)
            Bitmap.ScanLine(Y)[I] = static_cast<std::uint8_t>(Random());
}

Bytes PixelAt(const TBitmap& Bitmap, int X, int Y) {
    const std::uint8_t* P = Bitmap.ScanLine(Y) + 3 * X;
    return Bytes(P, P + 3);
}

// A bitmap without rows gives an empty result, so two of them compare equal.
Bytes AllPixels(const TBitmap& Bitmap) {
    Bytes Result;
    for (int Y = 0; Y < Bitmap.Height(); ++Y)
        Result.insert(Result.end(), Bitmap.ScanLine(Y), Bitmap.ScanLine(Y) + Bitmap.RowSize());
    return Result;
}

// The filter written out step by step with whole tables, as plainly as
// possible, to check the streamlined implementation against.
void ReferenceShrink(TBitmap& Dest, const TBitmap& Source) {
    const int Dw = Dest.Width(), Dh = Dest.Height(), Sw = Source.Width(), Sh = Source.Height();
    // Divided in long double, then rounded to double: keeping more digits could move a share by
    // one bit and break the exact comparison.
    const double RatioX = static_cast<double>(Extended(Dw) / Extended(Sw));
    const double RatioY = static_cast<double>(Extended(Dh) / Extended(Sh));
    // Finds for each source item the target item it starts in and the share of it that falls
    // there. For 3 into 2 the map is 0, 0, 1 and the shares are 1, 0.5, 1: the middle item is
    // 0.667 wide and ends at 1.333, so half of it lies beyond the edge.
    auto Tables = [](int Count, double Ratio, std::vector<std::int32_t>& Map, std::vector<float>& Share) {
        std::int32_t C = 0;
        for (int I = 0; I < Count; ++I) {
            Map.push_back(C);
            // The end of source item I, measured from the start of target item C. An end exactly
            // on the edge gives a share of 1 and still advances C.
            const double E = static_cast<double>(Extended(I + 1) * Extended(Ratio) - Extended(C));
            if (E >= 1) {
                Share.push_back(static_cast<float>(Extended(1) - (Extended(E) - 1) / Extended(Ratio)));
                ++C;
            } else {
                Share.push_back(1.0f);
            }
        }
    };
    std::vector<std::int32_t> ColumnMap, RowMap;
    std::vector<float> ColumnShare, RowShare;
    Tables(Sw, RatioX, ColumnMap, ColumnShare);
    Tables(Sh, RatioY, RowMap, RowShare);
    // A full-weight 255 sums to 65025; the entries above leave room for sums that rounding has
    // pushed higher.
    std::vector<std::uint8_t> Root(65281);
    for (int K = 0; K <= 65280; ++K)
        Root[K] = static_cast<std::uint8_t>(std::llrint(std::sqrt(Extended(K))));
    // The extra slot takes what the last column adds at D + 1 when rounding lets it pass the edge;
    // it is not copied to Dest.
    std::vector<std::array<float, 3>> CurrentRow(Dw + 1), NextRow(Dw + 1);
    // The area of a source pixel in target pixels, 0.25 when both sides are halved, so the weights
    // reaching one target pixel add up to about 1.
    const float A = static_cast<float>(Extended(RatioX) * Extended(RatioY));
    auto Add = [](std::array<float, 3>& Acc, const int(&Sq)[3], float W) {
        for (int C = 0; C < 3; ++C)
            Acc[C] = static_cast<float>(Extended(Sq[C]) * Extended(W) + Extended(Acc[C]));
    };
    for (int J = 0; J < Sh; ++J) {
        const float S = RowShare[J];
        // Wa weighs the part of the source row in the current target row, Wb the rest, which
        // belongs to the row below.
        const float Wa = static_cast<float>(Extended(S) * Extended(A));
        const float Wb = static_cast<float>((Extended(1) - Extended(S)) * Extended(A));
        const bool Straddles = S < 1;
        for (int I = 0; I < Sw; ++I) {
            const std::uint8_t* P = Source.ScanLine(J) + 3 * I;
            const int Sq[3] = {P[2] * P[2], P[1] * P[1], P[0] * P[0]};
            const int D = ColumnMap[I];
            const float T = ColumnShare[I];
            Add(CurrentRow[D], Sq, static_cast<float>(Extended(T) * Extended(Wa)));
            // A pixel over a corner feeds four target pixels; with T and S both 0.5, each gets a
            // quarter of A.
            if (T < 1) {
                Add(CurrentRow[D + 1], Sq, static_cast<float>((Extended(1) - Extended(T)) * Extended(Wa)));
                if (Straddles)
                    Add(NextRow[D + 1], Sq, static_cast<float>((Extended(1) - Extended(T)) * Extended(Wb)));
            }
            if (Straddles)
                Add(NextRow[D], Sq, static_cast<float>(Extended(T) * Extended(Wb)));
        }
        // A target row is finished when the next source row starts in a later one, or at the last
        // source row. For 4 rows into 2 the map is 0, 0, 1, 1, so row 0 is written after source
        // row 1. The test on Dh also covers a target without rows.
        const int R = RowMap[J];
        if (R >= Dh || (J != Sh - 1 && RowMap[J + 1] <= R))
            continue;
        for (int K = 0; K < Dw; ++K) {
            std::uint8_t* Out = Dest.ScanLine(R) + 3 * K;
            Out[2] = Root[std::llrint(CurrentRow[K][0])];
            Out[1] = Root[std::llrint(CurrentRow[K][1])];
            Out[0] = Root[std::llrint(CurrentRow[K][2])];
        }
        // The sums already gathered for the row below must move up before NextRow is cleared, or
        // the second part of a straddling row is lost.
        CurrentRow = NextRow;
        std::fill(NextRow.begin(), NextRow.end(), std::array<float, 3>{0, 0, 0});
    }
}

} // namespace

TEST(ScaleBitmap, FactorOneOrNotANumberLeavesTheBitmapUntouched) {
    for (float Factor : {1.0f, std::nanf("")}) {
        TBitmap Bitmap(5, 3, pf8bit);
        // This marker and the 8-bit format show that neither a resize nor a conversion took place.
        Bitmap.ScanLine(1)[2] = 99;
        ScaleBitmap(Bitmap, Factor);
        EXPECT_EQ(Bitmap.Width(), 5);
        EXPECT_EQ(Bitmap.Height(), 3);
        EXPECT_EQ(Bitmap.PixelFormat(), pf8bit);
        EXPECT_EQ(Bitmap.ScanLine(1)[2], 99);
    }
}

TEST(ScaleBitmap, HalvingAveragesSquaresSoBlackAndWhiteGive180) {
    TBitmap Bitmap(320, 240);
    Fill(Bitmap, 10, 20, 30);
    // Top-left 2x2 block: two black and two white pixels in the red channel.
    Bitmap.ScanLine(0)[2] = 255;
    Bitmap.ScanLine(0)[5] = 0;
    Bitmap.ScanLine(1)[2] = 0;
    Bitmap.ScanLine(1)[5] = 255;
    // The red squares average 2 * 65025 / 4 = 32512.5, with a root of 180.3; averaging plain
    // values would give 127.5.
    ScaleBitmap(Bitmap, 2);
    ASSERT_EQ(Bitmap.Width(), 160);
    ASSERT_EQ(Bitmap.Height(), 120);
    EXPECT_EQ(PixelAt(Bitmap, 0, 0), B({10, 20, 180}));
    EXPECT_EQ(PixelAt(Bitmap, 1, 0), B({10, 20, 30}));
}

TEST(ScaleBitmap, UniformColourIsKeptExactlyWhenHalving) {
    for (int Value : {0, 1, 2, 37, 128, 180, 254, 255}) {
        TBitmap Bitmap(64, 48);
        const auto V = static_cast<std::uint8_t>(Value);
        Fill(Bitmap, V, static_cast<std::uint8_t>(255 - Value), V);
        ScaleBitmap(Bitmap, 2);
        TBitmap Expected(32, 24);
        Fill(Expected, V, static_cast<std::uint8_t>(255 - Value), V);
        EXPECT_EQ(AllPixels(Bitmap), AllPixels(Expected)) << "value " << Value;
    }
}

TEST(ShrinkBitmap, ThreeColumnsIntoTwoSplitTheMiddleColumn) {
    TBitmap Source(3, 1);
    std::uint8_t* Row = Source.ScanLine(0);
    const std::uint8_t Pixels[9] = {255, 0, 0, /**/ 0, 255, 0, /**/ 0, 0, 255};
    std::copy(Pixels, Pixels + 9, Row);
    TBitmap Dest(2, 1);
    // The middle column's share of 0.5 times the pixel area of 2/3 gives the thirds below.
    ShrinkBitmap(Dest, Source);
    // Column 0 = 2/3 of source 0 + 1/3 of source 1; column 1 = 1/3 of source 1 + 2/3 of source 2.
    // Roots of 65025 * 2/3 and 65025 / 3: 208 and 147.
    EXPECT_EQ(PixelAt(Dest, 0, 0), B({208, 147, 0}));
    EXPECT_EQ(PixelAt(Dest, 1, 0), B({0, 147, 208}));
}

TEST(ScaleBitmap, PhotoSizesGiveTheThumbnailSize) {
    const struct {
        int Width, Height;
        float Factor;
        int NewWidth, NewHeight;
    } Cases[] = {
        {4000, 3000, 25, 160, 120},
        {4000, 2999, 25, 160, 120}, // 119.96 rounds up
        {3000, 4000, 25, 120, 160},
        {1000, 1000, 6.25f, 160, 160},
        {1000, 3, 6.25f, 160, 0},     // no destination rows: nothing written, no error
        {330, 100, 2.0625f, 160, 48}, // 48.48..., and 160 exactly
        {5, 2, 4, 1, 0},              // 1.25 and 0.5 round down (half to even)
        {7, 6, 4, 2, 2},              // 1.75 and 1.5 round up (half to even)
    };
    for (const auto& Case : Cases) {
        TBitmap Bitmap(Case.Width, Case.Height);
        Fill(Bitmap, 3, 4, 5);
        ScaleBitmap(Bitmap, Case.Factor);
        EXPECT_EQ(Bitmap.Width(), Case.NewWidth) << Case.Width << "x" << Case.Height;
        EXPECT_EQ(Bitmap.Height(), Case.NewHeight) << Case.Width << "x" << Case.Height;
        // A result without rows has no last pixel to read. Where there is one, it is the pixel in
        // which rounding errors of the column and row maps would show.
        if (!Bitmap.Empty()) {
            EXPECT_EQ(PixelAt(Bitmap, Bitmap.Width() - 1, Bitmap.Height() - 1), B({3, 4, 5}));
        }
    }
}

TEST(ShrinkBitmap, MatchesTheStepByStepFilterBitForBit) {
    const struct {
        // Equal sizes give shares of 1 throughout, and the target without rows compares two empty
        // results.
        int Sw, Sh, Dw, Dh;
    } Cases[] = {
        {320, 240, 160, 120}, {3, 3, 2, 2},     {7, 5, 3, 2},      {100, 37, 40, 15}, {1000, 3, 160, 0},
        {401, 299, 160, 120}, {97, 89, 13, 11}, {250, 10, 160, 7}, {5, 5, 5, 5},      {1, 9, 1, 2},
    };
    unsigned Seed = 1;
    for (const auto& Case : Cases) {
        TBitmap Source(Case.Sw, Case.Sh);
        FillRandom(Source, Seed++);
        TBitmap Reference(Case.Dw, Case.Dh);
        ReferenceShrink(Reference, Source);
        // One reference serves both paths, so they must also agree with each other.
        for (const auto Path : {Detail::TShrinkPath::Fastest, Detail::TShrinkPath::Portable}) {
            TBitmap Shrunk(Case.Dw, Case.Dh);
            Detail::ShrinkBitmap(Shrunk, Source, Path);
            EXPECT_EQ(AllPixels(Shrunk), AllPixels(Reference))
                << Case.Sw << "x" << Case.Sh << " -> " << Case.Dw << "x" << Case.Dh << " along path "
                << static_cast<int>(Path);
        }
    }
}

namespace {

// Sum := Square * Weight + Sum as the x87 unit forms it, written plainly.
float ExtendedAddWeighted(float Sum, int Square, float Weight) {
    // A square has at most 16 bits and a float weight 24, so the product is exact and only the sum
    // is rounded, first to long double and then to float.
    return static_cast<float>(Extended(Square) * Extended(Weight) + Extended(Sum));
}

// Both ways the filter adds a weighted square: one channel at a time, and
// three channels at once on the AVX2 path where the processor has it.
std::vector<float> AddedBothWays(float Sum, int Square, float Weight) {
    std::vector<float> Results{static_cast<float>(Detail::AddWeightedSquare(Sum, Square, Weight))};
    // Without AVX2 the list holds one result instead of four. The fourth lane is filler and is not
    // compared.
    if (Detail::HasAVX2()) {
        double Sums[4] = {Sum, Sum, Sum, 0}, Squares[4] = {double(Square), double(Square), double(Square), 0};
        Detail::AddWeightedPixelAVX2(Sums, Squares, Weight);
        Results.insert(Results.end(), {static_cast<float>(Sums[0]), static_cast<float>(Sums[1]),
                                       static_cast<float>(Sums[2])});
    }
    return Results;
}

} // namespace

TEST(ShrinkBitmap, SumsRoundAsInExtendedPrecisionWhereDoublesLandHalfwayBetweenFloats) {
    // 1 + 22201 * 12381330 * 2^-62 lies 2^-61 above 1 + 2^-24, the midpoint
    // between 1 and the next float: rounded to a double it is the midpoint
    // itself (then 1 by halves to even), rounded to 64 bits it stays above it.
    const float Weight = std::ldexp(12381330.0f, -62);
    const float Expected = ExtendedAddWeighted(1.0f, 149 * 149, Weight);
    // These two assertions prove that the numbers tell the precisions apart before the filter's
    // own additions are judged.
    ASSERT_EQ(Expected, std::nextafter(1.0f, 2.0f));
    ASSERT_EQ(static_cast<float>(149.0 * 149.0 * Weight + 1.0), 1.0f) << "the case must defeat plain doubles";
    for (float Result : AddedBothWays(1.0f, 149 * 149, Weight))
        EXPECT_EQ(Result, Expected);
}

TEST(ShrinkBitmap, SumsMatchExtendedPrecisionOnRandomValues) {
    std::mt19937 Random(7);
    std::uniform_int_distribution<int> Channel(0, 255);
    std::uniform_real_distribution<float> Fraction(0.0f, 1.0f);
    for (int Trial = 0; Trial < 200000; ++Trial) {
        const int Value = Channel(Random);
        // The distributions' algorithms are left to the library, so another library may draw other
        // values from the same seed.
        const float Weight = std::ldexp(Fraction(Random), -std::uniform_int_distribution<int>(0, 30)(Random));
        const float Sum = std::ldexp(Fraction(Random), std::uniform_int_distribution<int>(-20, 20)(Random));
        const float Expected = ExtendedAddWeighted(Sum, Value * Value, Weight);
        for (float Result : AddedBothWays(Sum, Value * Value, Weight))
            ASSERT_EQ(Result, Expected) << Sum << " + " << Value << "^2 * " << Weight;
    }
}

TEST(ScaleBitmap, GreyscaleSourceGivesAGreyTwentyFourBitThumbnail) {
    TBitmap Bitmap(40, 20, pf8bit);
    for (int Y = 0; Y < 20; ++Y)
        for (int X = 0; X < 40; ++X)
            Bitmap.ScanLine(Y)[X] = X < 20 ? 0 : 255;
    // Each half of 20 by 20 equal pixels becomes one pixel, so no blend of black and white may
    // appear at the border.
    ScaleBitmap(Bitmap, 20);
    ASSERT_EQ(Bitmap.PixelFormat(), pf24bit);
    ASSERT_EQ(Bitmap.Width(), 2);
    ASSERT_EQ(Bitmap.Height(), 1);
    EXPECT_EQ(AllPixels(Bitmap), B({0, 0, 0, 255, 255, 255}));
}

TEST(ScaleBitmap, FactorBelowOneEnlargesThePicture) {
    TBitmap Bitmap(100, 80);
    Fill(Bitmap, 60, 90, 120);
    ScaleBitmap(Bitmap, 0.625f);
    ASSERT_EQ(Bitmap.Width(), 160);
    ASSERT_EQ(Bitmap.Height(), 128);
    EXPECT_EQ(PixelAt(Bitmap, 0, 0), B({60, 90, 120}));
    EXPECT_EQ(PixelAt(Bitmap, 159, 127), B({60, 90, 120}));

    TBitmap Ramp(2, 1);
    Fill(Ramp, 0, 0, 0);
    Ramp.ScanLine(0)[3] = 200;
    ScaleBitmap(Ramp, 0.5f);
    ASSERT_EQ(Ramp.Width(), 4);
    // Pixel 1 of 4 has its centre at 0.75 in the source, a quarter of the way between the centres
    // 0.5 and 1.5, hence 200 / 4 = 50. Enlarging blends plain values; blending squares would give
    // 100 here.
    EXPECT_EQ(Ramp.ScanLine(0)[3], 50);
    EXPECT_EQ(Ramp.ScanLine(0)[6], 150);
}

TEST(ScaleBitmap, FactorWithoutAFiniteSizeRaisesBeforeResizing) {
    TBitmap EmptyBitmap;
    EXPECT_THROW(ScaleBitmap(EmptyBitmap, 0), EInvalidOp);

    TBitmap Bitmap(10, 10, pf8bit);
    EXPECT_THROW(ScaleBitmap(Bitmap, 0), EInvalidOp);
    EXPECT_EQ(Bitmap.Width(), 10);
    EXPECT_EQ(Bitmap.PixelFormat(), pf8bit);

    // 10 / 1e-6 is ten million: finite, yet refused, and with another exception type than the
    // division by zero above.
    EXPECT_THROW(ScaleBitmap(Bitmap, 1e-6f), EInvalidOperation);
    EXPECT_EQ(Bitmap.Width(), 10);
}

TEST(ShrinkBitmap, SourceWithoutPixelsRaisesInvalidOp) {
    // Both widths are 0, so the column ratio would be 0 / 0.
    TBitmap Source(0, 5), Dest(0, 2);
    EXPECT_THROW(ShrinkBitmap(Dest, Source), EInvalidOp);
}
