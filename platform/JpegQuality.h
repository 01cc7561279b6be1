// The quality setting a JPEG file was most likely encoded with, read from its
// quantization tables: encoders of the IJG family (libjpeg, libjpeg-turbo,
// and most cameras' and editors' "quality" scales) scale the example tables
// of ITU T.81 Annex K by one factor per quality.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/Jpeg.h"

namespace Tavo::Platform {

inline constexpr std::string_view SNoQuantizationTable = "the JPEG file has no quantization table";

struct TJPEGQualityEstimate {
    // 1..100: the quality whose scaled tables are nearest the file's.
    TJPEGQualityRange Quality = DefaultJPEGQuality;
    // The file's tables are exactly those of Quality (as libjpeg makes them
    // for baseline files); otherwise Quality is only the nearest.
    bool Exact = false;
};

// Compares the luminance table (that of the first component) and, when the
// picture has colour, the chrominance table (that of the second) of the JPEG file Jpeg with the Annex K
// tables at every quality from 1 to 100 (coefficient by coefficient; the
// sum of the differences decides, the higher quality on a tie). A file that
// does not read as far as its tables raises EJPEGError.
TJPEGQualityEstimate EstimateJPEGQuality(std::span<const std::uint8_t> Jpeg);

} // namespace Tavo::Platform
