#include "app/core/ScaleBitmap.h"
#include "app/core/ScaleBitmap.Internal.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <immintrin.h>

#include "platform/SysUtils.h"

namespace Tavo::App {

using Platform::TBitmap;

namespace {

// The filter's results are defined by x87 80-bit arithmetic: every product
// and sum is formed in extended precision and rounded to the width of the
// variable it is stored in (float or double), halves to even.
using Extended = long double;

// Bit patterns of positive doubles: the bits below a float's 24 significant
// bits, the first of them, and the smallest normal float.
constexpr std::int64_t BelowFloatBits = (std::int64_t{1} << 29) - 1;
constexpr std::int64_t HalfFloatBit = std::int64_t{1} << 28;
constexpr std::int64_t SmallestNormalFloatBits = std::int64_t{1023 - 126} << 52;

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

// The blue, green and red sums of one destination pixel, in the order of a
// row's bytes, in the first three of four lanes. Each holds a float value;
// the arithmetic is done in doubles (see AddWeightedSquare). The fourth lane
// is scratch space of the vector path.
struct alignas(32) TSums {
    double Lane[4];
};

// One pixel's squared channels, blue first, exact in doubles.
struct TSquares {
    double Lane[3];
};

// True when Value lies exactly halfway between two neighbouring floats: the
// bit just below a float's 24 significant bits set and nothing further down.
// Also true for values below the normal float range, where floats are
// spaced differently; the extended path takes those too.
inline bool HalfwayBetweenFloats(double Value) {
    const auto Bits = std::bit_cast<std::int64_t>(Value);
    return (Bits & BelowFloatBits) == HalfFloatBit || (Bits > 0 && Bits < SmallestNormalFloatBits);
}

// Sum := Square * Weight + Sum (Sum holds a float value), as the x87 unit
// forms it: the product is exact, the sum is rounded to 64 bits and then
// stored as a float. In double arithmetic the product is exact too (16 + 24
// significant bits), and the sum rounded to 53 bits stays on the same side of
// every float midpoint as the 64-bit sum: both lie within half a 53-bit step
// of the exact sum, and a midpoint is itself a 53-bit value. The two
// roundings to float can differ only when the 53-bit sum is a midpoint; only
// then is the sum formed again in extended precision.
inline double AddWeightedSquare(double Sum, double Square, double Weight) {
    const double Rounded = Square * Weight + Sum;
    if (HalfwayBetweenFloats(Rounded)) [[unlikely]]
        return static_cast<float>(Extended(Square) * Extended(Weight) + Extended(Sum));
    return static_cast<float>(Rounded);
}

inline void AddWeighted(TSums& Sum, const TSquares& Squares, double Weight) {
    for (int Channel = 0; Channel < 3; ++Channel)
        Sum.Lane[Channel] = AddWeightedSquare(Sum.Lane[Channel], Squares.Lane[Channel], Weight);
}

float Weigh(Extended Share, float RowWeight) {
    return static_cast<float>(Share * RowWeight);
}

// Column weights for one row weight, widened to doubles (exactly): the part
// of each source column that stays in its destination column, and the part
// that spills into the next.
void BuildColumnWeights(const std::vector<float>& Share, float RowWeight, std::vector<double>& Stay,
                        std::vector<double>& Spill) {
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

inline TSquares SquaresOf(const std::uint8_t* Pixel) {
    return TSquares{{double(Pixel[0] * Pixel[0]), double(Pixel[1] * Pixel[1]), double(Pixel[2] * Pixel[2])}};
}

// Adds column I of a row that lies wholly in one destination row.
inline void AccumulateColumn(const std::uint8_t* Row, std::size_t I, const TColumns& Columns,
                             const double* Stay, const double* Spill, TSums* Current) {
    const TSquares Pixel = SquaresOf(Row + 3 * I);
    TSums* Target = Current + Columns.Map[I];
    AddWeighted(Target[0], Pixel, Stay[I]);
    if (Columns.Share[I] < 1)
        AddWeighted(Target[1], Pixel, Spill[I]);
}

// The columns of a row that lies wholly in one destination row, in segments
// cut at destination column boundaries. Each accumulator is a chain of
// dependent additions that must happen in column order; segments touch
// different accumulators, so walking them side by side keeps that order while
// the processor works on several chains at once. The one column before each
// cut may spill into the first accumulator of the next segment; that spill is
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

    void Accumulate(const std::uint8_t* Row, const TColumns& Columns, const double* Stay, const double* Spill,
                    TSums* Current, bool Vector) const {
        AddCutSpills(Row, Columns, Spill, Current);
        if (Vector)
            AccumulateSegmentsAVX2(Row, Columns, Stay, Spill, Current);
        else
            for (int K = 0; K < FCount; ++K)
                for (std::size_t I = FSegments[K].Begin; I < FSegments[K].End; ++I)
                    AccumulateColumn(Row, I, Columns, Stay, Spill, Current);
        AddCutStays(Row, Columns, Stay, Current);
    }

private:
    struct TSegment {
        std::size_t Begin = 0;
        std::size_t End = 0;
    };

    void AddCutSpills(const std::uint8_t* Row, const TColumns& Columns, const double* Spill,
                      TSums* Current) const {
        for (int C = 0; C < FCuts; ++C) {
            const std::size_t I = FCutColumns[C];
            if (Columns.Share[I] < 1)
                AddWeighted(Current[Columns.Map[I] + 1], SquaresOf(Row + 3 * I), Spill[I]);
        }
    }
    void AddCutStays(const std::uint8_t* Row, const TColumns& Columns, const double* Stay,
                     TSums* Current) const {
        for (int C = 0; C < FCuts; ++C) {
            const std::size_t I = FCutColumns[C];
            AddWeighted(Current[Columns.Map[I]], SquaresOf(Row + 3 * I), Stay[I]);
        }
    }
    void AccumulateSegmentsAVX2(const std::uint8_t* Row, const TColumns& Columns, const double* Stay,
                                const double* Spill, TSums* Current) const;

    TSegment FSegments[MaxSegments];
    std::size_t FCutColumns[MaxSegments] = {};
    int FCount = 0;
    int FCuts = 0;
};

// ---------------------------------------------------------------- AVX2 path
//
// The same additions with the three channels of a pixel in one vector, and
// each segment's current accumulator kept in a register while its columns
// run into the same destination column. Built for AVX2 and used only where
// the processor has it; everything else runs the plain path above.

struct TCursor {
    std::size_t Column;
    std::size_t End;
    std::int32_t Target;
    __m256d Sum;
};

[[gnu::target("avx2"), gnu::always_inline]] inline __m256d LoadSquares(const std::uint8_t* Row, std::size_t I,
                                                                       std::size_t Width) {
    // Four bytes hold the pixel and the next one's blue (a lane whose sums
    // are never used); the row's last pixel is read as three bytes, so that
    // nothing past the row is touched.
    std::uint32_t Bytes = 0;
    if (I + 1 < Width) [[likely]]
        std::memcpy(&Bytes, Row + 3 * I, 4);
    else
        std::memcpy(&Bytes, Row + 3 * I, 3);
    const __m256d Values = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(Bytes))));
    return _mm256_mul_pd(Values, Values);
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256d AddWeightedLanes(__m256d Sum, __m256d Squares,
                                                                            double Weight) {
    const __m256d Rounded = _mm256_add_pd(_mm256_mul_pd(Squares, _mm256_set1_pd(Weight)), Sum);
    const __m256i Bits = _mm256_castpd_si256(Rounded);
    const __m256i Halfway = _mm256_cmpeq_epi64(_mm256_and_si256(Bits, _mm256_set1_epi64x(BelowFloatBits)),
                                               _mm256_set1_epi64x(HalfFloatBit));
    const __m256i Small =
        _mm256_andnot_si256(_mm256_cmpgt_epi64(Bits, _mm256_set1_epi64x(SmallestNormalFloatBits - 1)),
                            _mm256_cmpgt_epi64(Bits, _mm256_setzero_si256()));
    if ((_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_or_si256(Halfway, Small))) & 7) != 0) [[unlikely]] {
        alignas(32) double SumLanes[4], SquareLanes[4];
        _mm256_store_pd(SumLanes, Sum);
        _mm256_store_pd(SquareLanes, Squares);
        for (int Channel = 0; Channel < 3; ++Channel)
            SumLanes[Channel] = AddWeightedSquare(SumLanes[Channel], SquareLanes[Channel], Weight);
        return _mm256_load_pd(SumLanes);
    }
    return _mm256_cvtps_pd(_mm256_cvtpd_ps(Rounded));
}

// One column of a segment: the same additions as AccumulateColumn.
[[gnu::target("avx2"), gnu::always_inline]] inline void Step(TCursor& Cursor, const std::uint8_t* Row,
                                                             std::size_t Width, const std::int32_t* Map,
                                                             const float* Share, const double* Stay,
                                                             const double* Spill, TSums* Current) {
    const std::size_t I = Cursor.Column++;
    const std::int32_t Target = Map[I];
    if (Target != Cursor.Target) {
        _mm256_store_pd(Current[Cursor.Target].Lane, Cursor.Sum);
        Cursor.Target = Target;
        Cursor.Sum = _mm256_load_pd(Current[Target].Lane);
    }
    const __m256d Squares = LoadSquares(Row, I, Width);
    Cursor.Sum = AddWeightedLanes(Cursor.Sum, Squares, Stay[I]);
    if (Share[I] < 1) {
        _mm256_store_pd(Current[Target].Lane, Cursor.Sum);
        Cursor.Target = Target + 1;
        Cursor.Sum = AddWeightedLanes(_mm256_load_pd(Current[Target + 1].Lane), Squares, Spill[I]);
    }
}

[[gnu::target("avx2"), gnu::always_inline]] inline void Start(TCursor& Cursor, const std::int32_t* Map,
                                                              TSums* Current) {
    Cursor.Target = Cursor.Column < Cursor.End ? Map[Cursor.Column] : 0;
    Cursor.Sum = _mm256_load_pd(Current[Cursor.Target].Lane);
}

[[gnu::target("avx2"), gnu::always_inline]] inline void Finish(TCursor& Cursor, const std::uint8_t* Row,
                                                               std::size_t Width, const std::int32_t* Map,
                                                               const float* Share, const double* Stay,
                                                               const double* Spill, TSums* Current) {
    while (Cursor.Column < Cursor.End)
        Step(Cursor, Row, Width, Map, Share, Stay, Spill, Current);
    _mm256_store_pd(Current[Cursor.Target].Lane, Cursor.Sum);
}

// Four segments side by side, their cursors in registers.
[[gnu::target("avx2")]] void AccumulateFourSegmentsAVX2(const std::uint8_t* Row, std::size_t Width,
                                                        const std::int32_t* Map, const float* Share,
                                                        const double* Stay, const double* Spill,
                                                        TSums* Current, TCursor* Cursors) {
    TCursor C0 = Cursors[0];
    TCursor C1 = Cursors[1];
    TCursor C2 = Cursors[2];
    TCursor C3 = Cursors[3];
    Start(C0, Map, Current);
    Start(C1, Map, Current);
    Start(C2, Map, Current);
    Start(C3, Map, Current);
    const std::size_t Common = std::min(std::min(C0.End - C0.Column, C1.End - C1.Column),
                                        std::min(C2.End - C2.Column, C3.End - C3.Column));
    for (std::size_t Done = 0; Done < Common; ++Done) {
        Step(C0, Row, Width, Map, Share, Stay, Spill, Current);
        Step(C1, Row, Width, Map, Share, Stay, Spill, Current);
        Step(C2, Row, Width, Map, Share, Stay, Spill, Current);
        Step(C3, Row, Width, Map, Share, Stay, Spill, Current);
    }
    Finish(C0, Row, Width, Map, Share, Stay, Spill, Current);
    Finish(C1, Row, Width, Map, Share, Stay, Spill, Current);
    Finish(C2, Row, Width, Map, Share, Stay, Spill, Current);
    Finish(C3, Row, Width, Map, Share, Stay, Spill, Current);
}

[[gnu::target("avx2")]] void AccumulateSegmentsAVX2Kernel(const std::uint8_t* Row, std::size_t Width,
                                                          const std::int32_t* Map, const float* Share,
                                                          const double* Stay, const double* Spill,
                                                          TSums* Current, TCursor* Cursors, int Count) {
    if (Count == TRowPlan::MaxSegments) {
        AccumulateFourSegmentsAVX2(Row, Width, Map, Share, Stay, Spill, Current, Cursors);
        return;
    }
    for (int K = 0; K < Count; ++K) {
        TCursor Cursor = Cursors[K];
        Start(Cursor, Map, Current);
        Finish(Cursor, Row, Width, Map, Share, Stay, Spill, Current);
    }
}

void TRowPlan::AccumulateSegmentsAVX2(const std::uint8_t* Row, const TColumns& Columns, const double* Stay,
                                      const double* Spill, TSums* Current) const {
    TCursor Cursors[MaxSegments];
    for (int K = 0; K < FCount; ++K)
        Cursors[K] = TCursor{FSegments[K].Begin, FSegments[K].End, 0, {}};
    AccumulateSegmentsAVX2Kernel(Row, Columns.Map.size(), Columns.Map.data(), Columns.Share.data(), Stay,
                                 Spill, Current, Cursors, FCount);
}

// Adds one source row that straddles two destination rows: its upper part
// goes to Current, its lower part to Next.
void AccumulateStraddlingRow(const std::uint8_t* Row, const TColumns& Columns, const double* Stay,
                             const double* Spill, const double* StayBelow, const double* SpillBelow,
                             TSums* Current, TSums* Next) {
    const std::size_t Width = Columns.Map.size();
    for (std::size_t I = 0; I < Width; ++I) {
        const TSquares Pixel = SquaresOf(Row + 3 * I);
        const std::int32_t D = Columns.Map[I];
        AddWeighted(Current[D], Pixel, Stay[I]);
        if (Columns.Share[I] < 1) {
            AddWeighted(Current[D + 1], Pixel, Spill[I]);
            AddWeighted(Next[D + 1], Pixel, SpillBelow[I]);
        }
        AddWeighted(Next[D], Pixel, StayBelow[I]);
    }
}

std::uint8_t RootOf(const std::vector<std::uint8_t>& RootTable, double Sum) {
    const long Index = std::min<long>(std::lrint(Sum), RootTableSize - 1);
    return RootTable[static_cast<std::size_t>(std::max<long>(Index, 0))];
}

void WriteRow(std::uint8_t* Row, const TSums* Sums, int Width, const std::vector<std::uint8_t>& RootTable) {
    for (int K = 0; K < Width; ++K) {
        for (int Channel = 0; Channel < 3; ++Channel)
            Row[3 * K + Channel] = RootOf(RootTable, Sums[K].Lane[Channel]);
    }
}

double Ratio(int DestLength, int SourceLength) {
    return static_cast<double>(Extended(DestLength) / SourceLength);
}

void ShrinkBitmap24(TBitmap& Dest, const TBitmap& Source, bool Vector) {
    const int DestWidth = Dest.Width();
    const int DestHeight = Dest.Height();
    const int SourceHeight = Source.Height();
    const double RatioX = Ratio(DestWidth, Source.Width());
    const double RatioY = Ratio(DestHeight, SourceHeight);

    const TColumns Columns = BuildColumns(Source.Width(), RatioX);
    const std::vector<std::uint8_t> RootTable = BuildRootTable();
    const float Area = static_cast<float>(Extended(RatioX) * RatioY);

    // Two accumulator rows, each with a spare entry for carries past the
    // right edge (and one more so that no carry can ever leave the array).
    const std::size_t SumsWidth = static_cast<std::size_t>(DestWidth) + 2;
    std::vector<TSums> Current(SumsWidth, TSums{});
    std::vector<TSums> Next(SumsWidth, TSums{});

    // Column weights of rows that lie wholly in one destination row, built
    // once; straddling rows build their own.
    const std::size_t Width = Columns.Map.size();
    std::vector<double> WholeStay(Width), WholeSpill(Width);
    BuildColumnWeights(Columns.Share, static_cast<float>(Extended(1.0f) * Area), WholeStay, WholeSpill);
    std::vector<double> Stay(Width), Spill(Width), StayBelow(Width), SpillBelow(Width);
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
            AccumulateStraddlingRow(Line, Columns, Stay.data(), Spill.data(), StayBelow.data(),
                                    SpillBelow.data(), Current.data(), Next.data());
        } else {
            Plan.Accumulate(Line, Columns, WholeStay.data(), WholeSpill.data(), Current.data(), Vector);
        }

        // Flush when the next source row starts in a later destination row.
        if (RowMap >= DestHeight || (!LastRow && NextRowMap <= RowMap))
            continue;
        WriteRow(Dest.ScanLine(RowMap), Current.data(), DestWidth, RootTable);
        Current.swap(Next);
        std::fill(Next.begin(), Next.end(), TSums{});
    }
}

} // namespace

namespace Detail {

double AddWeightedSquare(double Sum, double Square, double Weight) {
    return App::AddWeightedSquare(Sum, Square, Weight);
}

bool HasAVX2() {
    static const bool Supported = __builtin_cpu_supports("avx2");
    return Supported;
}

[[gnu::target("avx2")]] void AddWeightedPixelAVX2(double* Sums, const double* Squares, double Weight) {
    _mm256_storeu_pd(Sums, AddWeightedLanes(_mm256_loadu_pd(Sums), _mm256_loadu_pd(Squares), Weight));
}

void ShrinkBitmap(TBitmap& Dest, const TBitmap& Source, TShrinkPath Path) {
    if (Source.Width() == 0 || Source.Height() == 0)
        throw Platform::EInvalidOp();
    if (Dest.PixelFormat() != Platform::pf24bit)
        Dest.SetPixelFormat(Platform::pf24bit);
    const bool Vector = Path == TShrinkPath::Fastest && HasAVX2();
    if (Source.PixelFormat() == Platform::pf24bit) {
        ShrinkBitmap24(Dest, Source, Vector);
        return;
    }
    TBitmap Colour;
    Colour.Assign(Source);
    Colour.SetPixelFormat(Platform::pf24bit);
    ShrinkBitmap24(Dest, Colour, Vector);
}

} // namespace Detail

void ShrinkBitmap(TBitmap& Dest, const TBitmap& Source) {
    Detail::ShrinkBitmap(Dest, Source, Detail::TShrinkPath::Fastest);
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
