// The thumbnail downscaler: a box filter that averages in a quadratic
// intensity domain (squares of the channel values, then the root), so that a
// block of black and white pixels keeps the brightness the eye sees.
#pragma once

#include "platform/Graphics.h"

namespace Tavo::App {

// Resizes Bitmap in place to Round(size / Factor). A factor above 1 shrinks
// with ShrinkBitmap, a factor below 1 enlarges with EnlargeBitmap; a factor
// of exactly 1 (or not a number) leaves the bitmap untouched. The result is
// 24-bit; an 8-bit bitmap is converted through its palette first. A factor
// that gives no finite size (0, for example) raises EInvalidOp and leaves the
// bitmap as it was.
void ScaleBitmap(Platform::TBitmap& Bitmap, float Factor);

// Reduces Source into Dest, which already has its target size (normally
// smaller than Source) and is overwritten. Both are used as 24-bit bitmaps
// (other formats are converted). A source without pixels raises EInvalidOp.
void ShrinkBitmap(Platform::TBitmap& Dest, const Platform::TBitmap& Source);

// Enlarges Source into Dest, which already has its target size, by linear
// interpolation between pixel centres.
void EnlargeBitmap(Platform::TBitmap& Dest, const Platform::TBitmap& Source);

// The bitmap ScaleBitmap would make of Source with Factor, built without
// copying a full-size Source: a shrink reads Source directly.
void ScaledBitmap(Platform::TBitmap& Dest, const Platform::TBitmap& Source, float Factor);

// The longer side of the Exif thumbnail a resave writes.
inline constexpr int ThumbnailLongSide = 160;

// The factor that brings the longer side of a Width x Height picture to
// LongSide pixels, worked out in extended precision and kept as a float.
float ScaleFactorFor(int Width, int Height, int LongSide);
// The same for a thumbnail of ThumbnailLongSide (160) pixels.
float ThumbnailScaleFactor(int Width, int Height);

} // namespace Tavo::App
