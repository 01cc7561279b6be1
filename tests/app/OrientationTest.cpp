// Turning bitmaps upright by their TIFF orientation.
#include <string>
#include <vector>

#include "OrientationTestSupport.h"
#include "TestSupport.h"
#include "app/core/Orientation.h"
#include "platform/Graphics.h"

namespace Tavo::Test {
namespace {

using App::ApplyOrientation;
using Platform::TBitmap;

// An 8-bit bitmap whose rows are the given strings (one index per letter);
// in 24-bit form each pixel gets the letter, the letter + 1, the letter + 2.
void Fill(TBitmap& Bitmap, const std::vector<std::string>& Rows, Platform::TPixelFormat Format) {
    Bitmap.SetPixelFormat(Format);
    Bitmap.SetSize(static_cast<int>(Rows[0].size()), static_cast<int>(Rows.size()));
    const int Size = Bitmap.BytesPerPixel();
    for (int Y = 0; Y < Bitmap.Height(); ++Y)
        for (int X = 0; X < Bitmap.Width(); ++X)
            for (int K = 0; K < Size; ++K)
                Bitmap.ScanLine(Y)[X * Size + K] = static_cast<std::uint8_t>(Rows[Y][X] + K);
}

// The rows of a bitmap made by Fill, read back as letters; a pixel whose
// bytes do not belong together shows as '?'.
std::vector<std::string> Letters(const TBitmap& Bitmap) {
    std::vector<std::string> Rows;
    const int Size = Bitmap.BytesPerPixel();
    for (int Y = 0; Y < Bitmap.Height(); ++Y) {
        std::string Row;
        for (int X = 0; X < Bitmap.Width(); ++X) {
            const std::uint8_t* Pixel = Bitmap.ScanLine(Y) + X * Size;
            bool Whole = true;
            for (int K = 1; K < Size; ++K)
                Whole = Whole && Pixel[K] == Pixel[0] + K;
            Row += Whole ? static_cast<char>(Pixel[0]) : '?';
        }
        Rows.push_back(Row);
    }
    return Rows;
}

Bytes PixelsOf(const TBitmap& Bitmap) {
    Bytes Result;
    for (int Y = 0; Y < Bitmap.Height(); ++Y)
        Result.insert(Result.end(), Bitmap.ScanLine(Y), Bitmap.ScanLine(Y) + Bitmap.RowSize());
    return Result;
}

struct TLetterCase {
    unsigned Orientation;
    std::vector<std::string> Upright;
};

// The stored picture is
//   abc
//   def
// and each value says how it is to be shown.
TEST(ApplyOrientation, EachValueMovesTheStoredPixelsAsTiffDescribes) {
    const TLetterCase Cases[] = {
        {0, {"abc", "def"}},     {1, {"abc", "def"}},     {2, {"cba", "fed"}},     {3, {"fed", "cba"}},
        {4, {"def", "abc"}},     {5, {"ad", "be", "cf"}}, {6, {"da", "eb", "fc"}}, {7, {"fc", "eb", "da"}},
        {8, {"cf", "be", "ad"}}, {9, {"abc", "def"}},     {65535, {"abc", "def"}},
    };
    for (const auto Format : {Platform::pf8bit, Platform::pf24bit})
        for (const auto& Case : Cases) {
            SCOPED_TRACE("orientation " + std::to_string(Case.Orientation) + ", " +
                         (Format == Platform::pf8bit ? "8" : "24") + "-bit");
            TBitmap Bitmap;
            Fill(Bitmap, {"abc", "def"}, Format);
            ApplyOrientation(Bitmap, Case.Orientation);
            EXPECT_EQ(Bitmap.PixelFormat(), Format);
            EXPECT_EQ(Letters(Bitmap), Case.Upright);
        }
}

TEST(ApplyOrientation, SquaresTurnInPlaceLikeOtherShapes) {
    const TLetterCase Cases[] = {
        {2, {"cba", "fed", "ihg"}}, {3, {"ihg", "fed", "cba"}}, {4, {"ghi", "def", "abc"}},
        {5, {"adg", "beh", "cfi"}}, {6, {"gda", "heb", "ifc"}}, {7, {"ifc", "heb", "gda"}},
        {8, {"cfi", "beh", "adg"}},
    };
    for (const auto Format : {Platform::pf8bit, Platform::pf24bit})
        for (const auto& Case : Cases) {
            SCOPED_TRACE("orientation " + std::to_string(Case.Orientation));
            TBitmap Bitmap;
            Fill(Bitmap, {"abc", "def", "ghi"}, Format);
            ApplyOrientation(Bitmap, Case.Orientation);
            EXPECT_EQ(Letters(Bitmap), Case.Upright);
        }
}

// An upright picture in which every pixel differs from its neighbours.
void DrawNumbered(TBitmap& Bitmap, int Width, int Height, Platform::TPixelFormat Format) {
    Bitmap.SetPixelFormat(Format);
    Bitmap.SetSize(Width, Height);
    for (int Y = 0; Y < Height; ++Y)
        for (std::size_t I = 0; I < Bitmap.RowSize(); ++I)
            Bitmap.ScanLine(Y)[I] =
                static_cast<std::uint8_t>(Y * 31 + static_cast<int>(I) * 7 + (Y * I) % 13);
}

// Sizes around the tile edge, single rows and columns, squares and both
// long sides: every stored form turns back into the upright picture.
TEST(ApplyOrientation, StoredFormsOfAnySizeTurnUpright) {
    const std::pair<int, int> Sizes[] = {{1, 1},     {1, 7},    {7, 1},    {5, 5},   {64, 64}, {65, 65},
                                         {130, 130}, {131, 67}, {67, 131}, {200, 3}, {3, 200}};
    for (const auto Format : {Platform::pf8bit, Platform::pf24bit})
        for (const auto& [Width, Height] : Sizes)
            for (unsigned Orientation = 0; Orientation <= 9; ++Orientation) {
                SCOPED_TRACE(std::to_string(Width) + "x" + std::to_string(Height) + " orientation " +
                             std::to_string(Orientation) +
                             (Format == Platform::pf8bit ? " 8-bit" : " 24-bit"));
                TBitmap Upright;
                DrawNumbered(Upright, Width, Height, Format);
                TBitmap Stored;
                DrawStored(Stored, Upright, Orientation);
                ApplyOrientation(Stored, Orientation);
                ASSERT_EQ(Stored.Width(), Width);
                ASSERT_EQ(Stored.Height(), Height);
                ASSERT_EQ(Stored.PixelFormat(), Format);
                ASSERT_EQ(PixelsOf(Stored), PixelsOf(Upright));
            }
}

// Pictures of a few million pixels are turned by several threads, each
// writing a band of result rows: the bands must meet without a seam.
TEST(ApplyOrientation, LargePicturesTurnWholeAcrossThreadBands) {
    for (const auto& [Width, Height] : {std::pair{2600, 1001}, std::pair{1001, 2600}})
        for (unsigned Orientation = 5; Orientation <= 8; ++Orientation) {
            SCOPED_TRACE(std::to_string(Width) + "x" + std::to_string(Height) + " orientation " +
                         std::to_string(Orientation));
            TBitmap Upright;
            DrawNumbered(Upright, Width, Height, Platform::pf24bit);
            TBitmap Stored;
            DrawStored(Stored, Upright, Orientation);
            ApplyOrientation(Stored, Orientation);
            ASSERT_EQ(Stored.Width(), Width);
            ASSERT_EQ(Stored.Height(), Height);
            ASSERT_EQ(PixelsOf(Stored), PixelsOf(Upright));
        }
}

TEST(ApplyOrientation, PaletteStaysWithTheIndexes) {
    Platform::TPalette Palette{};
    for (int I = 0; I < 256; ++I)
        Palette[static_cast<std::size_t>(I)] = {static_cast<std::uint8_t>(I), 0,
                                                static_cast<std::uint8_t>(255 - I)};
    for (unsigned Orientation : {3U, 6U}) {
        TBitmap Bitmap;
        Fill(Bitmap, {"abc", "def"}, Platform::pf8bit);
        Bitmap.SetPalette(Palette);
        ApplyOrientation(Bitmap, Orientation);
        EXPECT_EQ(Bitmap.Palette(), Palette) << "orientation " << Orientation;
    }
}

TEST(ApplyOrientation, EmptyBitmapStaysEmpty) {
    for (unsigned Orientation = 0; Orientation <= 9; ++Orientation) {
        TBitmap Bitmap;
        Bitmap.SetSize(0, 4);
        ApplyOrientation(Bitmap, Orientation);
        EXPECT_TRUE(Bitmap.Empty());
    }
}

TEST(ApplyOrientation, ChangeIsAnnounced) {
    TBitmap Bitmap;
    Fill(Bitmap, {"ab"}, Platform::pf24bit);
    int Changes = 0;
    Bitmap.SetOnChange([&Changes](Platform::TObject*) { ++Changes; });
    ApplyOrientation(Bitmap, 1);
    EXPECT_EQ(Changes, 0);
    ApplyOrientation(Bitmap, 2);
    EXPECT_GE(Changes, 1);
}

} // namespace
} // namespace Tavo::Test
