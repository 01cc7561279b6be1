// Helpers shared by the files of the tag and section model: Tavo.Exif.Tags.cpp
// (the tag), Tavo.Exif.Tags.Text.cpp (its text form) and
// Tavo.Exif.Sections.cpp (the section). Internal: not installed.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "exif/Tavo.Exif.ByteView.h"
#include "platform/SysUtils.h"

namespace Tavo::Exif {

// Element Index of an integer type of ElementSize bytes (1, 2 or 4) in
// machine order, zero-extended.
std::uint32_t ReadUnsignedCell(TByteView Data, std::int32_t ElementSize, std::int32_t Index);

// Stores Value's bytes at Offset of Data, which must already hold them.
template <class T> void WriteElement(std::vector<std::uint8_t>& Data, std::size_t Offset, T Value) {
    Platform::Assert(Offset <= Data.size() && sizeof Value <= Data.size() - Offset,
                     "Element lies outside the tag's data");
    std::memcpy(Data.data() + Offset, &Value, sizeof Value);
}

// UTF-16 little-endian code units followed by one 16-bit zero, as Windows
// stores the XP* text tags.
std::vector<std::uint8_t> WindowsStringBytes(std::string_view Text);
// The text of such bytes: ElementCount div 2 - 1 code units, the last unit
// being taken for the terminator.
std::string WindowsStringText(TByteView Data, std::int32_t ElementCount);

} // namespace Tavo::Exif
