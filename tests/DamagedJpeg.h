// JPEG files damaged on purpose, from any JPEG made in a test: cut in the
// middle of the picture data, junk before the scan, a frame header that
// declares another size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "TestSupport.h"

namespace Tavo::Test {

// Where the segment with Marker starts, walking the segments from SOI up to
// the first scan (SOS itself included); Jpeg.size() when it is not there.
inline std::size_t SegmentOffset(const Bytes& Jpeg, std::uint8_t Marker) {
    std::size_t Pos = 2;
    while (Pos + 4 <= Jpeg.size() && Jpeg[Pos] == 0xFF) {
        if (Jpeg[Pos + 1] == Marker)
            return Pos;
        if (Jpeg[Pos + 1] == 0xDA)
            break;
        Pos += 2 + (static_cast<std::size_t>(Jpeg[Pos + 2]) << 8 | Jpeg[Pos + 3]);
    }
    return Jpeg.size();
}

// The file cut halfway through its picture data, without an end marker, as
// an interrupted copy leaves it: libjpeg warns "Premature end of JPEG file".
inline Bytes CutInScan(const Bytes& Jpeg) {
    const std::size_t Scan = SegmentOffset(Jpeg, 0xDA);
    return Bytes(Jpeg.begin(), Jpeg.begin() + static_cast<std::ptrdiff_t>(Scan + (Jpeg.size() - Scan) / 2));
}

// Three stray bytes in front of the scan: libjpeg warns "Corrupt JPEG data:
// 3 extraneous bytes before marker 0xda".
inline Bytes WithJunkBeforeScan(const Bytes& Jpeg) {
    Bytes Result = Jpeg;
    const std::size_t Scan = SegmentOffset(Jpeg, 0xDA);
    Result.insert(Result.begin() + static_cast<std::ptrdiff_t>(Scan), {0x00, 0x00, 0x00});
    return Result;
}

// The frame header (baseline SOF0 or progressive SOF2) rewritten to declare
// Width x Height; the picture data stays as it was.
inline Bytes WithFrameSize(const Bytes& Jpeg, int Width, int Height) {
    Bytes Result = Jpeg;
    std::size_t Frame = SegmentOffset(Jpeg, 0xC0);
    if (Frame == Jpeg.size())
        Frame = SegmentOffset(Jpeg, 0xC2);
    if (Frame + 9 > Result.size())
        return Result;
    Result[Frame + 5] = static_cast<std::uint8_t>(Height >> 8);
    Result[Frame + 6] = static_cast<std::uint8_t>(Height);
    Result[Frame + 7] = static_cast<std::uint8_t>(Width >> 8);
    Result[Frame + 8] = static_cast<std::uint8_t>(Width);
    return Result;
}

} // namespace Tavo::Test
