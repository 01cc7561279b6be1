// Stored pictures for each TIFF orientation, drawn pixel by pixel from the
// wording of TIFF 6.0 (where the stored row 0 and column 0 are shown), so
// that they do not depend on the transform under test.
#pragma once

#include <cstring>

#include "platform/Graphics.h"

namespace Tavo::Test {

// TIFF 6.0, tag 274: value 1 "row 0 at the visual top, column 0 at the
// visual left side" ... value 8 "row 0 at the visual left side, column 0 at
// the visual bottom".
struct TStoredLayout {
    bool RowsAreColumns; // stored rows run down the screen (values 5 to 8)
    bool RowZeroFar;     // row 0 at the visual bottom (1-4) or right side (5-8)
    bool ColumnZeroFar;  // column 0 at the visual right side (1-4) or bottom (5-8)
};

inline TStoredLayout StoredLayout(unsigned Orientation) {
    switch (Orientation) {
    case 2:
        return {false, false, true};
    case 3:
        return {false, true, true};
    case 4:
        return {false, true, false};
    case 5:
        return {true, false, false};
    case 6:
        return {true, true, false};
    case 7:
        return {true, true, true};
    case 8:
        return {true, false, true};
    default:
        return {false, false, false};
    }
}

// The picture a file with Orientation stores so that it shows Upright.
inline void DrawStored(Platform::TBitmap& Stored, const Platform::TBitmap& Upright, unsigned Orientation) {
    const TStoredLayout Layout = StoredLayout(Orientation);
    const int Width = Layout.RowsAreColumns ? Upright.Height() : Upright.Width();
    const int Height = Layout.RowsAreColumns ? Upright.Width() : Upright.Height();
    Stored.SetPixelFormat(Upright.PixelFormat());
    Stored.SetPalette(Upright.Palette());
    Stored.SetSize(Width, Height);
    const int Size = Upright.BytesPerPixel();
    for (int Row = 0; Row < Height; ++Row) {
        const int Along = Layout.RowZeroFar ? Height - 1 - Row : Row;
        for (int Column = 0; Column < Width; ++Column) {
            const int Across = Layout.ColumnZeroFar ? Width - 1 - Column : Column;
            const int X = Layout.RowsAreColumns ? Along : Across;
            const int Y = Layout.RowsAreColumns ? Across : Along;
            std::memcpy(Stored.ScanLine(Row) + Column * Size, Upright.ScanLine(Y) + X * Size,
                        static_cast<std::size_t>(Size));
        }
    }
}

} // namespace Tavo::Test
