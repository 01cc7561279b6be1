// Saving a resaved picture whose Exif block, with the new thumbnail, must fit
// one APP1 segment. A camera that fills the block almost to its 64 KB limit
// (large maker notes, long user comments) leaves little room for the
// thumbnail; rather than fail, the thumbnail is made smaller step by step.
#pragma once

#include <cstdint>
#include <string_view>

#include "exif/Tavo.Exif.JPEGImage.h"
#include "platform/Graphics.h"
#include "platform/Streams.h"

namespace Tavo::App {

// Raised when the Exif block is too large for one APP1 segment even without
// a thumbnail.
inline constexpr std::string_view SExifBlockTooLargeWithoutThumbnail =
    "Exif block of %d bytes does not fit one APP1 segment (at most %d bytes) even without a thumbnail";

class EExifBlockDoesNotFit : public Exif::ETavoExifException {
public:
    EExifBlockDoesNotFit(std::int64_t BlockSize, std::int64_t MaxSize);
};

// The smallest thumbnail tried, and the lowest quality.
inline constexpr int MinFittedThumbnailLongSide = 80;
inline constexpr int MinFittedThumbnailQuality = 50;

// What ended up in the file.
struct TThumbnailFit {
    bool Stored = false;
    int Width = 0;
    int Height = 0;
    int Quality = 0;
    // The longer side the thumbnail was made for; 0 for the one given.
    int LongSide = 0;
    // Number of attempts beyond the first.
    int Refits = 0;
};

// Saves Image (a picture with metadata, its thumbnail already set from
// Thumbnail at Quality) into Bytes. While the Exif block is too large for one
// APP1 segment, the thumbnail is made again: from Thumbnail at qualities 80,
// 70, 60 and 50, then from Picture at quality 50 with a longer side of 140,
// 120, 100 and 80 pixels, and at last left out. EExifBlockDoesNotFit when
// even the block without a thumbnail is too large. The first padding tag of
// each section is dropped once, as in any save.
TThumbnailFit SaveWithFittingThumbnail(Exif::TJPEGImageEx& Image, const Platform::TBitmap& Picture,
                                       const Platform::TBitmap& Thumbnail, int Quality,
                                       Platform::TMemoryStream& Bytes);

} // namespace Tavo::App
