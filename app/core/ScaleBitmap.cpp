#include "app/core/ScaleBitmap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/SysUtils.h"

namespace Tavo::App {

using Platform::TBitmap;

namespace {

// The filter's results are defined by x87 80-bit arithmetic: every product
// and sum is formed in extended precision and rounded to the width of the
// variable it is stored in (float or double), halves to even.
using Extended = long double;

// Squares of channel values (0..65025) never need a root above 255; the
// margin of 255 covers float overshoot of the weighted sums.
constexpr int RootTableSize = 65281;

std::vector<std::uint8_t> BuildRootTable() {
    std::vector<std::uint8_t> Table(RootTableSize);
    for (int K = 0; K < RootTableSize; ++K)
        Table[static_cast<std::size_t>(K)] = static_cast<std::uint8_t>(std::llrint(std::sqrt(Extended(K))));
    return Table;
}

// How the source cells of one axis fall into destination cells. A cell i
// starts in destination cell Map; Share of it lies there and the rest in
// Map + 1. The walk is incremental so that rows need no table.
class TShareWalk {
public:
    explicit TShareWalk(double Ratio) : FRatio(Ratio) {}

    // Map and share of the next source cell.
    void Next(std::int32_t& Map, float& Share) {
        Map = FCounter;
        ++FIndex;
        // How far the far edge of this cell reaches into destination cell FCounter.
        const double Overshoot =
            static_cast<double>(Extended(FIndex) * Extended(FRatio) - Extended(FCounter));
        if (Overshoot >= 1) {
            Share = static_cast<float>(1 - (Extended(Overshoot) - 1) / Extended(FRatio));
            ++FCounter;
        } else {
            Share = 1.0f;
        }
    }

private:
    double FRatio;
    std::int64_t FIndex = 0;
    std::int32_t FCounter = 0;
};

struct TSums {
    float Red;
    float Green;
    float Blue;
};

// One pixel's squared channels.
struct TSquares {
    Extended Red;
    Extended Green;
    Extended Blue;
};

// Sum := Square * Weight + Sum, formed in extended precision, stored as float.
inline void AddWeighted(TSums& Sum, const TSquares& Squares, float Weight) {
    const Extended W = Weight;
    Sum.Red = static_cast<float>(Squares.Red * W + Sum.Red);
    Sum.Green = static_cast<float>(Squares.Green * W + Sum.Green);
    Sum.Blue = static_cast<float>(Squares.Blue * W + Sum.Blue);
}

float Weigh(Extended Share, float RowWeight) {
    return static_cast<float>(Share * RowWeight);
}

// Column weights for one row weight: the part of each source column that
// stays in its destination column, and the part that spills into the next.
void BuildColumnWeights(const std::vector<float>& Share, float RowWeight, std::vector<float>& Stay,
                        std::vector<float>& Spill) {
    for (std::size_t I = 0; I < Share.size(); ++I) {
        Stay[I] = Weigh(Share[I], RowWeight);
        Spill[I] = Weigh(1 - Extended(Share[I]), RowWeight);
    }
}

struct TColumns {
    std::vector<std::int32_t> Map;
    std::vector<float> Share;
};

TColumns BuildColumns(int SourceWidth, double Ratio) {
    TColumns Columns;
    Columns.Map.resize(static_cast<std::size_t>(SourceWidth));
    Columns.Share.resize(static_cast<std::size_t>(SourceWidth));
    TShareWalk Walk(Ratio);
    for (std::size_t I = 0; I < Columns.Map.size(); ++I)
        Walk.Next(Columns.Map[I], Columns.Share[I]);
    return Columns;
}

class TSquareTable {
public:
    TSquareTable() {
        for (int V = 0; V < 256; ++V)
            FSquare[V] = static_cast<float>(V * V); // exact: below 2^24
    }
    TSquares Of(const std::uint8_t* Pixel) const {
        return TSquares{FSquare[Pixel[2]], FSquare[Pixel[1]], FSquare[Pixel[0]]};
    }

private:
    float FSquare[256];
};

// Adds column I of a row that lies wholly in one destination row.
inline void AccumulateColumn(const std::uint8_t* Row, std::size_t I, const TColumns& Columns,
                             const TSquareTable& Squares, const float* Stay, const float* Spill,
                             TSums* Current) {
    const TSquares Pixel = Squares.Of(Row + 3 * I);
    TSums* Target = Current + Columns.Map[I];
    AddWeighted(Target[0], Pixel, Stay[I]);
    if (Columns.Share[I] < 1)
        AddWeighted(Target[1], Pixel, Spill[I]);
}

// Each accumulator is a chain of dependent extended-precision additions that
// must happen in column order. To keep the processor busy, a row is cut into
// a few segments at destination column boundaries and the segments are
// walked side by side: they touch different accumulators, so the order
// within every accumulator stays the same. The one column before each cut
// may spill into the first accumulator of the next segment; that spill is
// added before the segments start and its own share after they end.
class TRowPlan {
public:
    static constexpr int MaxSegments = 4;

    explicit TRowPlan(const TColumns& Columns) {
        const std::size_t Width = Columns.Map.size();
        std::size_t Begin = 0;
        for (int K = 1; K < MaxSegments; ++K) {
            std::size_t Cut = std::max<std::size_t>(Width * static_cast<std::size_t>(K) / MaxSegments, 1);
            while (Cut < Width && Columns.Map[Cut] == Columns.Map[Cut - 1])
                ++Cut;
            // A segment needs its own columns besides the one before the cut.
            if (Cut >= Width || Cut < Begin + 2)
                continue;
            FSegments[FCount++] = TSegment{Begin, Cut - 1};
            FCutColumns[FCuts++] = Cut - 1;
            Begin = Cut;
        }
        FSegments[FCount++] = TSegment{Begin, Width};
    }

    void Accumulate(const std::uint8_t* Row, const TColumns& Columns, const TSquareTable& Squares,
                    const float* Stay, const float* Spill, TSums* Current) const {
        for (int C = 0; C < FCuts; ++C) {
            const std::size_t I = FCutColumns[C];
            if (Columns.Share[I] < 1)
                AddWeighted(Current[Columns.Map[I] + 1], Squares.Of(Row + 3 * I), Spill[I]);
        }
        std::size_t Done = 0;
        if (FCount == MaxSegments) {
            std::size_t Common = FSegments[0].Length();
            for (int K = 1; K < MaxSegments; ++K)
                Common = std::min(Common, FSegments[K].Length());
            const std::size_t B0 = FSegments[0].Begin, B1 = FSegments[1].Begin, B2 = FSegments[2].Begin,
                              B3 = FSegments[3].Begin;
            for (std::size_t Step = 0; Step < Common; ++Step) {
                AccumulateColumn(Row, B0 + Step, Columns, Squares, Stay, Spill, Current);
                AccumulateColumn(Row, B1 + Step, Columns, Squares, Stay, Spill, Current);
                AccumulateColumn(Row, B2 + Step, Columns, Squares, Stay, Spill, Current);
                AccumulateColumn(Row, B3 + Step, Columns, Squares, Stay, Spill, Current);
            }
            Done = Common;
        }
        for (int K = 0; K < FCount; ++K)
            for (std::size_t I = FSegments[K].Begin + Done; I < FSegments[K].End; ++I)
                AccumulateColumn(Row, I, Columns, Squares, Stay, Spill, Current);
        for (int C = 0; C < FCuts; ++C) {
            const std::size_t I = FCutColumns[C];
            AddWeighted(Current[Columns.Map[I]], Squares.Of(Row + 3 * I), Stay[I]);
        }
    }

private:
    struct TSegment {
        std::size_t Begin = 0;
        std::size_t End = 0;
        std::size_t Length() const { return End - Begin; }
    };
    TSegment FSegments[MaxSegments];
    std::size_t FCutColumns[MaxSegments] = {};
    int FCount = 0;
    int FCuts = 0;
};

// Adds one source row that straddles two destination rows: its upper part
// goes to Current, its lower part to Next.
void AccumulateStraddlingRow(const std::uint8_t* Row, const TColumns& Columns, const TSquareTable& Squares,
                             const float* Stay, const float* Spill, const float* StayBelow,
                             const float* SpillBelow, TSums* Current, TSums* Next) {
    const std::size_t Width = Columns.Map.size();
    for (std::size_t I = 0; I < Width; ++I) {
        const TSquares Pixel = Squares.Of(Row + 3 * I);
        const std::int32_t D = Columns.Map[I];
        AddWeighted(Current[D], Pixel, Stay[I]);
        if (Columns.Share[I] < 1) {
            AddWeighted(Current[D + 1], Pixel, Spill[I]);
            AddWeighted(Next[D + 1], Pixel, SpillBelow[I]);
        }
        AddWeighted(Next[D], Pixel, StayBelow[I]);
    }
}

std::uint8_t RootOf(const std::vector<std::uint8_t>& RootTable, float Sum) {
    const long Index = std::min<long>(std::lrint(Sum), RootTableSize - 1);
    return RootTable[static_cast<std::size_t>(std::max<long>(Index, 0))];
}

void WriteRow(std::uint8_t* Row, const TSums* Sums, int Width, const std::vector<std::uint8_t>& RootTable) {
    for (int K = 0; K < Width; ++K) {
        Row[3 * K + 2] = RootOf(RootTable, Sums[K].Red);
        Row[3 * K + 1] = RootOf(RootTable, Sums[K].Green);
        Row[3 * K] = RootOf(RootTable, Sums[K].Blue);
    }
}

double Ratio(int DestLength, int SourceLength) {
    return static_cast<double>(Extended(DestLength) / SourceLength);
}

void ShrinkBitmap24(TBitmap& Dest, const TBitmap& Source) {
    const int DestWidth = Dest.Width();
    const int DestHeight = Dest.Height();
    const int SourceHeight = Source.Height();
    const double RatioX = Ratio(DestWidth, Source.Width());
    const double RatioY = Ratio(DestHeight, SourceHeight);

    const TColumns Columns = BuildColumns(Source.Width(), RatioX);
    const std::vector<std::uint8_t> RootTable = BuildRootTable();
    const TSquareTable Squares;
    const float Area = static_cast<float>(Extended(RatioX) * RatioY);

    // Two accumulator rows, each with a spare entry for carries past the
    // right edge (and one more so that no carry can ever leave the array).
    const std::size_t SumsWidth = static_cast<std::size_t>(DestWidth) + 2;
    std::vector<TSums> Current(SumsWidth, TSums{0, 0, 0});
    std::vector<TSums> Next(SumsWidth, TSums{0, 0, 0});

    // Column weights of rows that lie wholly in one destination row, built
    // once; straddling rows build their own.
    const std::size_t Width = Columns.Map.size();
    std::vector<float> WholeStay(Width), WholeSpill(Width);
    BuildColumnWeights(Columns.Share, static_cast<float>(Extended(1.0f) * Area), WholeStay, WholeSpill);
    std::vector<float> Stay(Width), Spill(Width), StayBelow(Width), SpillBelow(Width);
    const TRowPlan Plan(Columns);

    TShareWalk Rows(RatioY);
    std::int32_t RowMap = 0, NextRowMap = 0;
    float RowShare = 1, NextRowShare = 1;
    Rows.Next(NextRowMap, NextRowShare);
    for (int J = 0; J < SourceHeight; ++J) {
        RowMap = NextRowMap;
        RowShare = NextRowShare;
        const bool LastRow = J == SourceHeight - 1;
        if (!LastRow)
            Rows.Next(NextRowMap, NextRowShare);

        const std::uint8_t* Line = Source.ScanLine(J);
        if (RowShare < 1) {
            const float Upper = Weigh(RowShare, Area);
            const float Lower = Weigh(1 - Extended(RowShare), Area);
            BuildColumnWeights(Columns.Share, Upper, Stay, Spill);
            BuildColumnWeights(Columns.Share, Lower, StayBelow, SpillBelow);
            AccumulateStraddlingRow(Line, Columns, Squares, Stay.data(), Spill.data(), StayBelow.data(),
                                    SpillBelow.data(), Current.data(), Next.data());
        } else {
            Plan.Accumulate(Line, Columns, Squares, WholeStay.data(), WholeSpill.data(), Current.data());
        }

        // Flush when the next source row starts in a later destination row.
        if (RowMap >= DestHeight || (!LastRow && NextRowMap <= RowMap))
            continue;
        WriteRow(Dest.ScanLine(RowMap), Current.data(), DestWidth, RootTable);
        Current.swap(Next);
        std::fill(Next.begin(), Next.end(), TSums{0, 0, 0});
    }
}

} // namespace

void ShrinkBitmap(TBitmap& Dest, const TBitmap& Source) {
    if (Source.Width() == 0 || Source.Height() == 0)
        throw Platform::EInvalidOp();
    if (Dest.PixelFormat() != Platform::pf24bit)
        Dest.SetPixelFormat(Platform::pf24bit);
    if (Source.PixelFormat() == Platform::pf24bit) {
        ShrinkBitmap24(Dest, Source);
        return;
    }
    TBitmap Colour;
    Colour.Assign(Source);
    Colour.SetPixelFormat(Platform::pf24bit);
    ShrinkBitmap24(Dest, Colour);
}

void EnlargeBitmap(TBitmap& Dest, const TBitmap& Source) {
    if (Dest.PixelFormat() != Platform::pf24bit)
        Dest.SetPixelFormat(Platform::pf24bit);
    Platform::StretchBitmap(Dest, Platform::Rect(0, 0, Dest.Width(), Dest.Height()), Source);
}

void ScaleBitmap(TBitmap& Bitmap, float Factor) {
    if (Factor == 1.0f || std::isnan(Factor))
        return;
    const Extended ExactHeight = Extended(Bitmap.Height()) / Factor;
    const Extended ExactWidth = Extended(Bitmap.Width()) / Factor;
    if (!std::isfinite(ExactHeight) || !std::isfinite(ExactWidth))
        throw Platform::EInvalidOp();
    const std::int64_t NewHeight = Platform::Round(ExactHeight);
    const std::int64_t NewWidth = Platform::Round(ExactWidth);
    TBitmap::CheckSize(NewWidth, NewHeight);

    // The original picture moves into a temporary bitmap instead of being
    // copied: every pixel of Bitmap is written again below.
    TBitmap Temporary;
    Temporary.ExchangePixels(Bitmap);
    if (Temporary.PixelFormat() != Platform::pf24bit)
        Temporary.SetPixelFormat(Platform::pf24bit);
    Bitmap.SetSize(static_cast<int>(NewWidth), static_cast<int>(NewHeight));
    if (Factor > 1)
        ShrinkBitmap(Bitmap, Temporary);
    else
        EnlargeBitmap(Bitmap, Temporary);
}

float ScaleFactorFor(int Width, int Height, int LongSide) {
    const int Longer = Width >= Height ? Width : Height;
    return static_cast<float>(static_cast<long double>(Longer) / LongSide);
}

float ThumbnailScaleFactor(int Width, int Height) {
    return ScaleFactorFor(Width, Height, ThumbnailLongSide);
}

void ScaledBitmap(TBitmap& Dest, const TBitmap& Source, float Factor) {
    if (Factor > 1 && std::isfinite(Factor)) {
        // Same size arithmetic as ScaleBitmap; the shrink reads Source in place.
        const std::int64_t NewWidth = Platform::Round(static_cast<long double>(Source.Width()) / Factor);
        const std::int64_t NewHeight = Platform::Round(static_cast<long double>(Source.Height()) / Factor);
        TBitmap::CheckSize(NewWidth, NewHeight);
        Dest.SetPixelFormat(Platform::pf24bit);
        Dest.SetSize(static_cast<int>(NewWidth), static_cast<int>(NewHeight));
        ShrinkBitmap(Dest, Source);
        return;
    }
    // No shrinking: Source is no larger than the result, so a copy is cheap.
    Dest.Assign(Source);
    ScaleBitmap(Dest, Factor);
}

} // namespace Tavo::App
