// Byte builders for TIFF fixtures in either byte order.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "TestSupport.h"
#include "exif/Tavo.Exif.TiffUtils.h"

namespace Tavo::Test {

// Appends to Out, so calls must come in file order.
inline void Put16(Bytes& Out, Exif::TTiffByteOrder Order, std::uint16_t Value) {
    if (Order == Exif::boBigEndian)
        Out.insert(Out.end(), {static_cast<std::uint8_t>(Value >> 8), static_cast<std::uint8_t>(Value)});
    else
        Out.insert(Out.end(), {static_cast<std::uint8_t>(Value), static_cast<std::uint8_t>(Value >> 8)});
}

// The halves go out in the same order as the bytes within them: 0x12345678 becomes 12 34 56 78 in
// big-endian order and 78 56 34 12 in little-endian order.
inline void Put32(Bytes& Out, Exif::TTiffByteOrder Order, std::uint32_t Value) {
    const bool Big = Order == Exif::boBigEndian;
    Put16(Out, Order, static_cast<std::uint16_t>(Big ? Value >> 16 : Value));
    Put16(Out, Order, static_cast<std::uint16_t>(Big ? Value : Value >> 16));
}

// Joins the values without padding: three SHORTs take 6 bytes, and filling up a 4-byte field is
// left to the caller.
inline Bytes Shorts(Exif::TTiffByteOrder Order, std::initializer_list<std::uint16_t> Values) {
    Bytes Out;
    for (std::uint16_t V : Values)
        Put16(Out, Order, V);
    return Out;
}

inline Bytes Longs(Exif::TTiffByteOrder Order, std::initializer_list<std::uint32_t> Values) {
    Bytes Out;
    for (std::uint32_t V : Values)
        Put32(Out, Order, V);
    return Out;
}

// The 8-byte TIFF header pointing at the first directory.
inline Bytes Header(Exif::TTiffByteOrder Order, std::uint32_t FirstOffset = 8) {
    Bytes Out = B(Order == Exif::boBigEndian ? "MM" : "II");
    // Written in the file's order too: 2A 00 after II, 00 2A after MM.
    Put16(Out, Order, 42);
    Put32(Out, Order, FirstOffset);
    return Out;
}

// Narrows to 32 bits, the width of TIFF offsets.
inline std::uint32_t SizeOf(const Bytes& Data) {
    return static_cast<std::uint32_t>(Data.size());
}

} // namespace Tavo::Test
