#include "app/core/Orientation.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

template <std::size_t N>
inline void SwapPixels(std::uint8_t* A, std::uint8_t* B) {
    std::uint8_t Held[N];
    std::memcpy(Held, A, N);
    std::memcpy(A, B, N);
    std::memcpy(B, Held, N);
}

// Reverses the order of Count pixels starting at First.
template <std::size_t N>
void ReverseRun(std::uint8_t* First, std::ptrdiff_t Count) {
    std::uint8_t* Last = First + (Count - 1) * static_cast<std::ptrdiff_t>(N);
    for (; First < Last; First += N, Last -= N)
        SwapPixels<N>(First, Last);
}

template <std::size_t N>
void MirrorLeftRight(const TPixels& P) {
    for (std::ptrdiff_t Row = 0; Row < P.Height; ++Row)
        ReverseRun<N>(P.Data + Row * P.Width * static_cast<std::ptrdiff_t>(N), P.Width);
}

// A half turn reverses the order of all pixels: the rows are contiguous.
template <std::size_t N>
void RotateHalf(const TPixels& P) {
    ReverseRun<N>(P.Data, P.Width * P.Height);
}

void MirrorTopBottom(const TPixels& P, std::size_t RowSize) {
    for (std::ptrdiff_t Top = 0, Bottom = P.Height - 1; Top < Bottom; ++Top, --Bottom)
        std::swap_ranges(P.Data + Top * static_cast<std::ptrdiff_t>(RowSize),
                         P.Data + Top * static_cast<std::ptrdiff_t>(RowSize) + RowSize,
                         P.Data + Bottom * static_cast<std::ptrdiff_t>(RowSize));
}

// Mirrors a square picture at its main diagonal, tile pair by tile pair.
template <std::size_t N>
void TransposeSquare(const TPixels& P) {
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

// Where the stored pixels of a quarter-turn orientation go: destination pixel
// (X, Y) comes from stored row X, or from row Height - 1 - X when ReverseRows,
// and from stored column Y, or Width - 1 - Y when ReverseColumns.
struct TQuarterTurn {
    bool ReverseRows;
    bool ReverseColumns;
};

// Writes the Source.Height x Source.Width picture Dest from Source. Each tile
// reads a block of stored columns and writes a block of destination rows.
template <std::size_t N>
void QuarterTurnInto(std::uint8_t* Dest, const TPixels& Source, TQuarterTurn Turn) {
    constexpr auto Size = static_cast<std::ptrdiff_t>(N);
    const std::ptrdiff_t DestWidth = Source.Height;
    const std::ptrdiff_t DestHeight = Source.Width;
    const std::ptrdiff_t SourceStride = Source.Width * Size;
    // The step through the stored picture for one destination pixel to the right.
    const std::ptrdiff_t Step = Turn.ReverseRows ? -SourceStride : SourceStride;
    for (std::ptrdiff_t TileY = 0; TileY < DestHeight; TileY += TileSide) {
        const std::ptrdiff_t EndY = std::min(TileY + TileSide, DestHeight);
        for (std::ptrdiff_t TileX = 0; TileX < DestWidth; TileX += TileSide) {
            const std::ptrdiff_t Count = std::min(TileSide, DestWidth - TileX);
            const std::ptrdiff_t FirstRow = Turn.ReverseRows ? Source.Height - 1 - TileX : TileX;
            for (std::ptrdiff_t Y = TileY; Y < EndY; ++Y) {
                const std::ptrdiff_t Column = Turn.ReverseColumns ? Source.Width - 1 - Y : Y;
                const std::uint8_t* From = Source.Data + FirstRow * SourceStride + Column * Size;
                std::uint8_t* To = Dest + (Y * DestWidth + TileX) * Size;
                for (std::ptrdiff_t K = 0; K < Count; ++K, From += Step, To += Size)
                    std::memcpy(To, From, N);
            }
        }
    }
}

TQuarterTurn QuarterTurnOf(unsigned Orientation) {
    switch (Orientation) {
    case 5:
        return TQuarterTurn{false, false};
    case 6:
        return TQuarterTurn{true, false};
    case 7:
        return TQuarterTurn{true, true};
    default: // 8
        return TQuarterTurn{false, true};
    }
}

// A square picture turns in place: a transpose combined with a mirror.
template <std::size_t N>
void QuarterTurnSquare(const TPixels& P, unsigned Orientation, std::size_t RowSize) {
    if (Orientation == 7)
        RotateHalf<N>(P);
    TransposeSquare<N>(P);
    if (Orientation == 6)
        MirrorLeftRight<N>(P);
    else if (Orientation == 8)
        MirrorTopBottom(P, RowSize);
}

// Other shapes need a second buffer; it takes the place of the old pixels.
template <std::size_t N>
void QuarterTurnIntoNewBuffer(TBitmap& Bitmap, unsigned Orientation) {
    TBitmap Turned(Bitmap.Height(), Bitmap.Width(), Bitmap.PixelFormat());
    if (Bitmap.PixelFormat() == Platform::pf8bit)
        Turned.SetPalette(Bitmap.Palette());
    QuarterTurnInto<N>(Turned.ScanLine(0), PixelsOf(Bitmap), QuarterTurnOf(Orientation));
    Bitmap.ExchangePixels(Turned);
}

template <std::size_t N>
void Orient(TBitmap& Bitmap, unsigned Orientation) {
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
        if (P.Width == P.Height)
            QuarterTurnSquare<N>(P, Orientation, Bitmap.RowSize());
        else
            QuarterTurnIntoNewBuffer<N>(Bitmap, Orientation);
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
