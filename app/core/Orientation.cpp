#include "app/core/Orientation.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace Tavo::App {

using Platform::TBitmap;

namespace {

// The transpose of a square swaps rows with columns. Working in square tiles
// keeps both tiles of a swapped pair in the first-level cache: 64 x 64
// pixels of 3 bytes are 12 KB each.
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

// A quarter turn or a diagonal mirror of a picture that is not square
// cannot stay in its own buffer, so it is written into a new one, row by row
// of the result. Each row of the result is one stored column, read from its
// top pixel downwards or from its bottom pixel upwards.
struct TColumnWalk {
    std::ptrdiff_t Column;
    std::ptrdiff_t FirstRow;
    std::ptrdiff_t RowStep;
};

TColumnWalk WalkForRow(const TPixels& Stored, unsigned Orientation, std::ptrdiff_t Row) {
    const bool LeftColumnFirst = Orientation == 5 || Orientation == 6;
    const bool TopRowFirst = Orientation == 5 || Orientation == 8;
    return TColumnWalk{LeftColumnFirst ? Row : Stored.Width - 1 - Row, TopRowFirst ? 0 : Stored.Height - 1,
                       TopRowFirst ? 1 : -1};
}

// Copies Count pixels lying Step bytes apart in Source to consecutive pixels
// at Dest. With ReadsAhead, the byte after each source pixel belongs to the
// picture too, so a 3-byte pixel moves as one 4-byte word whose spare byte
// the next pixel overwrites; the last pixel moves alone so that nothing
// beyond the run is written.
template <std::size_t N>
void CopyColumn(std::uint8_t* Dest, const std::uint8_t* Source, std::ptrdiff_t Step, std::ptrdiff_t Count,
                bool ReadsAhead) {
    constexpr auto Size = static_cast<std::ptrdiff_t>(N);
    std::ptrdiff_t Left = Count;
    if constexpr (N == 3) {
        if (ReadsAhead)
            for (; Left > 1; --Left, Dest += Size, Source += Step) {
                std::uint32_t Word;
                std::memcpy(&Word, Source, sizeof Word);
                std::memcpy(Dest, &Word, sizeof Word);
            }
    }
    for (; Left > 0; --Left, Dest += Size, Source += Step)
        std::memcpy(Dest, Source, N);
}

// Rows of the result per tile, and pixels of each row: a tile reads a strip
// of stored rows that stays cached while the next result row reads it again.
constexpr std::ptrdiff_t TurnTileRows = 64;
constexpr std::ptrdiff_t TurnTileColumns = 512;

// Writes rows [FirstRow, EndRow) of the turned picture into Turned.
template <std::size_t N>
void TurnRows(const TPixels& Stored, std::uint8_t* Turned, unsigned Orientation, std::ptrdiff_t FirstRow,
              std::ptrdiff_t EndRow) {
    constexpr auto Size = static_cast<std::ptrdiff_t>(N);
    const std::ptrdiff_t TurnedWidth = Stored.Height;
    for (std::ptrdiff_t TileRow = FirstRow; TileRow < EndRow; TileRow += TurnTileRows) {
        const std::ptrdiff_t RowEnd = std::min(TileRow + TurnTileRows, EndRow);
        for (std::ptrdiff_t TileColumn = 0; TileColumn < TurnedWidth; TileColumn += TurnTileColumns) {
            const std::ptrdiff_t Count = std::min(TurnTileColumns, TurnedWidth - TileColumn);
            for (std::ptrdiff_t Row = TileRow; Row < RowEnd; ++Row) {
                const TColumnWalk Walk = WalkForRow(Stored, Orientation, Row);
                const std::ptrdiff_t Step = Walk.RowStep * Stored.Width * Size;
                const std::uint8_t* Source =
                    Stored.Data + (Walk.FirstRow * Stored.Width + Walk.Column) * Size + TileColumn * Step;
                CopyColumn<N>(Turned + (Row * TurnedWidth + TileColumn) * Size, Source, Step, Count,
                              Walk.Column + 1 < Stored.Width);
            }
        }
    }
}

// Large pictures are turned by several threads, each writing its own band
// of result rows; small ones are not worth starting a thread for.
constexpr std::ptrdiff_t PixelsPerTurnThread = std::ptrdiff_t{1} << 20;
constexpr unsigned MaxTurnThreads = 4;

unsigned TurnThreadCount(const TPixels& Stored) {
    const auto ByWork = static_cast<unsigned>(
        std::max<std::ptrdiff_t>(1, Stored.Width * Stored.Height / PixelsPerTurnThread));
    return std::clamp(std::min(ByWork, std::thread::hardware_concurrency()), 1U, MaxTurnThreads);
}

template <std::size_t N>
void TurnIntoNewBuffer(TBitmap& Bitmap, const TPixels& Stored, unsigned Orientation) {
    TBitmap Turned(Bitmap.Height(), Bitmap.Width(), Bitmap.PixelFormat(), Platform::TUnsetPixels{});
    Turned.SetPalette(Bitmap.Palette());
    std::uint8_t* Result = Turned.ScanLine(0);
    const unsigned Threads = TurnThreadCount(Stored);
    const std::ptrdiff_t TileRows = (Stored.Width + TurnTileRows - 1) / TurnTileRows;
    auto BandStart = [&](unsigned Band) {
        return std::min(Stored.Width, TileRows * Band / Threads * TurnTileRows);
    };
    {
        std::vector<std::jthread> Helpers;
        for (unsigned Band = 1; Band < Threads; ++Band)
            Helpers.emplace_back([&, Band] {
                TurnRows<N>(Stored, Result, Orientation, BandStart(Band), BandStart(Band + 1));
            });
        TurnRows<N>(Stored, Result, Orientation, 0, BandStart(1));
    }
    Bitmap.ExchangePixels(Turned);
}

// 5 to 8 of a square picture stay in its buffer: a transpose after one of
// the in-place flips (6 stores its rows bottom-up, 7 is turned a half, 8 is
// mirrored left-right).
template <std::size_t N> void TurnSquareInPlace(TBitmap& Bitmap, const TPixels& P, unsigned Orientation) {
    if (Orientation == 6)
        MirrorTopBottom(P, Bitmap.RowSize());
    else if (Orientation == 7)
        RotateHalf<N>(P);
    else if (Orientation == 8)
        MirrorLeftRight<N>(P);
    TransposeSquare<N>(P);
}

template <std::size_t N> void QuarterTurn(TBitmap& Bitmap, const TPixels& P, unsigned Orientation) {
    if (P.Width == P.Height)
        TurnSquareInPlace<N>(Bitmap, P, Orientation);
    else
        TurnIntoNewBuffer<N>(Bitmap, P, Orientation);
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
