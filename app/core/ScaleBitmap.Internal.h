// The downscaler's arithmetic and its two accumulation paths, open to tests.
#pragma once

#include "platform/Graphics.h"

namespace Tavo::App::Detail {

// Sum := Square * Weight + Sum, rounded as the x87 unit rounds it (the sum to
// 64 bits, then to a float). Sum and Weight hold float values, Square an
// integer up to 65025; the result is a float value.
double AddWeightedSquare(double Sum, double Square, double Weight);

// Whether the processor runs AVX2 code.
bool HasAVX2();
// The same for three channels at once (Sums[0..2] from Squares[0..2]), as
// the AVX2 path forms them; Sums[3] and Squares[3] are scratch. Only where
// HasAVX2() holds.
void AddWeightedPixelAVX2(double* Sums, const double* Squares, double Weight);

enum class TShrinkPath {
    Fastest,  // AVX2 where the processor has it
    Portable, // plain double arithmetic everywhere
};
// ShrinkBitmap along the given path; both give the same bytes.
void ShrinkBitmap(Platform::TBitmap& Dest, const Platform::TBitmap& Source, TShrinkPath Path);

} // namespace Tavo::App::Detail
