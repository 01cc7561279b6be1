#include "app/core/Orientation.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/LargeBlocks.h"

namespace Tavo::App {

using Platform::TBitmap;

namespace {

// Quarter turns read one picture along its columns. Working in square tiles
// keeps the source rows of a tile and the destination rows it fills in the
// first-level cache: 64 x 64 pixels of 3 bytes are 12 KB on each side.
constexpr std::ptrdiff_t TileSide = 64;

// The pixel buffer of a bitmap: rows follow one another without padding.
struct TPixels {
    std::uint8_t* Data;
    std::ptrdiff_t Width;
    std::ptrdiff_t Height;
};

TPixels PixelsOf(TBitmap& Bitmap) {
    return TPixels{Bitmap.ScanLine(0), Bitmap.Width(), Bitmap.Height()};
}

template <std::size_t N> inline void SwapPixels(std::uint8_t* A, std::uint8_t* B) {
    std::uint8_t Held[N];
    std::memcpy(Held, A, N);
    std::memcpy(A, B, N);
    std::memcpy(B, Held, N);
}

// Reverses the order of Count pixels starting at First.
template <std::size_t N> void ReverseRun(std::uint8_t* First, std::ptrdiff_t Count) {
    std::uint8_t* Last = First + (Count - 1) * static_cast<std::ptrdiff_t>(N);
    for (; First < Last; First += N, Last -= N)
        SwapPixels<N>(First, Last);
}

template <std::size_t N> void MirrorLeftRight(const TPixels& P) {
    for (std::ptrdiff_t Row = 0; Row < P.Height; ++Row)
        ReverseRun<N>(P.Data + Row * P.Width * static_cast<std::ptrdiff_t>(N), P.Width);
}

// A half turn reverses the order of all pixels: the rows are contiguous.
template <std::size_t N> void RotateHalf(const TPixels& P) {
    ReverseRun<N>(P.Data, P.Width * P.Height);
}

void MirrorTopBottom(const TPixels& P, std::size_t RowSize) {
    for (std::ptrdiff_t Top = 0, Bottom = P.Height - 1; Top < Bottom; ++Top, --Bottom)
        std::swap_ranges(P.Data + Top * static_cast<std::ptrdiff_t>(RowSize),
                         P.Data + Top * static_cast<std::ptrdiff_t>(RowSize) + RowSize,
                         P.Data + Bottom * static_cast<std::ptrdiff_t>(RowSize));
}

// Mirrors a square picture at its main diagonal, tile pair by tile pair.
template <std::size_t N> void TransposeSquare(const TPixels& P) {
    const std::ptrdiff_t Side = P.Width;
    const std::ptrdiff_t Stride = Side * static_cast<std::ptrdiff_t>(N);
    for (std::ptrdiff_t TileRow = 0; TileRow < Side; TileRow += TileSide) {
        const std::ptrdiff_t RowEnd = std::min(TileRow + TileSide, Side);
        for (std::ptrdiff_t TileColumn = TileRow; TileColumn < Side; TileColumn += TileSide) {
            const std::ptrdiff_t ColumnEnd = std::min(TileColumn + TileSide, Side);
            for (std::ptrdiff_t Row = TileRow; Row < RowEnd; ++Row) {
                std::uint8_t* Across = P.Data + Row * Stride;
                std::uint8_t* Down = P.Data + Row * static_cast<std::ptrdiff_t>(N);
                for (std::ptrdiff_t Column = std::max(TileColumn, Row + 1); Column < ColumnEnd; ++Column)
                    SwapPixels<N>(Across + Column * static_cast<std::ptrdiff_t>(N), Down + Column * Stride);
            }
        }
    }
}

// Copies the transpose of a Rows x Columns block of Source (rows
// SourceStride pixels apart) into Dest (rows DestStride pixels apart), tile
// by tile: each tile reads a few stored columns and writes a few rows.
template <std::size_t N>
void TransposeInto(std::uint8_t* Dest, std::ptrdiff_t DestStride, const std::uint8_t* Source,
                   std::ptrdiff_t SourceStride, std::ptrdiff_t Rows, std::ptrdiff_t Columns) {
    constexpr auto Size = static_cast<std::ptrdiff_t>(N);
    for (std::ptrdiff_t TileColumn = 0; TileColumn < Columns; TileColumn += TileSide) {
        const std::ptrdiff_t ColumnEnd = std::min(TileColumn + TileSide, Columns);
        for (std::ptrdiff_t TileRow = 0; TileRow < Rows; TileRow += TileSide) {
            const std::ptrdiff_t Count = std::min(TileSide, Rows - TileRow);
            for (std::ptrdiff_t Column = TileColumn; Column < ColumnEnd; ++Column) {
                const std::uint8_t* From = Source + (TileRow * SourceStride + Column) * Size;
                std::uint8_t* To = Dest + (Column * DestStride + TileRow) * Size;
                for (std::ptrdiff_t K = 0; K < Count; ++K, From += SourceStride * Size, To += Size)
                    std::memcpy(To, From, N);
            }
        }
    }
}

// A wide picture: the left square turns in place once its rows are packed
// together; only the columns right of it go through a spare buffer, which
// already holds their final rows.
template <std::size_t N> void TransposeWide(const TPixels& P) {
    constexpr auto Size = static_cast<std::ptrdiff_t>(N);
    const std::ptrdiff_t Side = P.Height;
    const auto RestSize = static_cast<std::size_t>((P.Width - Side) * Side * Size);
    Platform::TLargeByteVector Rest(RestSize);
    TransposeInto<N>(Rest.data(), Side, P.Data + Side * Size, P.Width, Side, P.Width - Side);
    for (std::ptrdiff_t Row = 1; Row < Side; ++Row)
        std::memmove(P.Data + Row * Side * Size, P.Data + Row * P.Width * Size,
                     static_cast<std::size_t>(Side * Size));
    TransposeSquare<N>(TPixels{P.Data, Side, Side});
    std::memcpy(P.Data + Side * Side * Size, Rest.data(), RestSize);
}

// A tall picture: the top square turns in place, then its rows spread out to
// the new row length, each followed by its part of the rows below the square.
template <std::size_t N> void TransposeTall(const TPixels& P) {
    constexpr auto Size = static_cast<std::ptrdiff_t>(N);
    const std::ptrdiff_t Side = P.Width;
    const std::ptrdiff_t RestWidth = P.Height - Side;
    Platform::TLargeByteVector Rest(static_cast<std::size_t>(RestWidth * Side * Size));
    TransposeInto<N>(Rest.data(), RestWidth, P.Data + Side * Side * Size, Side, RestWidth, Side);
    TransposeSquare<N>(TPixels{P.Data, Side, Side});
    // From the last row up, so that no row is overwritten before it moves.
    for (std::ptrdiff_t Row = Side - 1; Row >= 0; --Row) {
        std::uint8_t* Target = P.Data + Row * P.Height * Size;
        std::memmove(Target, P.Data + Row * Side * Size, static_cast<std::size_t>(Side * Size));
        std::memcpy(Target + Side * Size, Rest.data() + Row * RestWidth * Size,
                    static_cast<std::size_t>(RestWidth * Size));
    }
}

// 5 to 8 are a transpose after one of the in-place flips: 6 stores its rows
// bottom-up, 7 is turned a half, 8 is mirrored left-right.
template <std::size_t N> void QuarterTurn(TBitmap& Bitmap, const TPixels& P, unsigned Orientation) {
    if (Orientation == 6)
        MirrorTopBottom(P, Bitmap.RowSize());
    else if (Orientation == 7)
        RotateHalf<N>(P);
    else if (Orientation == 8)
        MirrorLeftRight<N>(P);
    if (P.Width == P.Height)
        TransposeSquare<N>(P);
    else if (P.Width > P.Height)
        TransposeWide<N>(P);
    else
        TransposeTall<N>(P);
    Bitmap.Reshape(Bitmap.Height(), Bitmap.Width());
}

template <std::size_t N> void Orient(TBitmap& Bitmap, unsigned Orientation) {
    const TPixels P = PixelsOf(Bitmap);
    switch (Orientation) {
    case 2:
        MirrorLeftRight<N>(P);
        break;
    case 3:
        RotateHalf<N>(P);
        break;
    case 4:
        MirrorTopBottom(P, Bitmap.RowSize());
        break;
    default:
        QuarterTurn<N>(Bitmap, P, Orientation);
        break;
    }
}

} // namespace

bool OrientationSwapsSides(unsigned Orientation) {
    return Orientation >= 5 && Orientation <= 8;
}

void ApplyOrientation(TBitmap& Bitmap, unsigned Orientation) {
    if (Orientation < 2 || Orientation > 8 || Bitmap.Empty())
        return;
    if (Bitmap.PixelFormat() == Platform::pf24bit)
        Orient<3>(Bitmap, Orientation);
    else
        Orient<1>(Bitmap, Orientation);
    Bitmap.Changed(&Bitmap);
}

} // namespace Tavo::App
