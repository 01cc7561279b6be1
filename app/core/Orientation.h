// Turning a decoded picture upright. A camera stores its pixels as the
// sensor reads them and records in TIFF tag 274 (Orientation) where row 0 and
// column 0 of the stored picture belong when it is shown (TIFF 6.0, Exif 2.32).
#pragma once

#include "platform/Graphics.h"

namespace Tavo::App {

// Rearranges the pixels of Bitmap so that it shows upright what a file with
// TIFF orientation Orientation stores:
//   2 mirror left-right, 3 rotate 180 degrees, 4 mirror top-bottom,
//   5 transpose (mirror at the top-left to bottom-right diagonal),
//   6 rotate 90 degrees clockwise, 7 transverse (mirror at the other
//   diagonal), 8 rotate 90 degrees counter-clockwise.
// 0 (unknown), 1 (already upright) and values above 8 leave the bitmap as it
// is. 5 to 8 swap width and height. Pixel format and palette are kept (8-bit
// bitmaps move their indexes). The pixels are rearranged in their own
// buffer, except for 5 to 8 of a picture that is not square: those are
// written into one new buffer (by several threads for large pictures), which
// then replaces the old one.
void ApplyOrientation(Platform::TBitmap& Bitmap, unsigned Orientation);

// True when ApplyOrientation swaps width and height for Orientation.
bool OrientationSwapsSides(unsigned Orientation);
// True when ApplyOrientation changes the picture at all (2 to 8).
inline bool OrientationTurns(unsigned Orientation) {
    return Orientation >= 2 && Orientation <= 8;
}

} // namespace Tavo::App
