// Containers this library reads but does not write (PNG, WebP): what their
// reader found, the blocks' payloads as the Exif, XMP and IPTC readers take
// them (decompressed, hex decoded, "Exif\0\0" left in place for the Exif
// reader to skip), and the damage it met.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "exif/Tavo.Exif.Containers.h"

namespace Tavo::Exif {

// One metadata block: where it lies in the file (a chunk's data) and its
// payload.
struct TReadBlock {
    TMetadataBlockKind Kind = mbExif;
    TByteRange Bytes;
    std::vector<std::uint8_t> Payload;
};

// A block whose payload is its data as the file holds it.
inline TReadBlock CopiedBlock(TMetadataBlockKind Kind, TByteRange Bytes, TByteView Data) {
    return {Kind, Bytes, {Data.Bytes().begin(), Data.Bytes().end()}};
}

struct TContainerReading {
    TContainerKind Kind = ckUnknown;
    // The picture's size from its header; -1 when the header does not say.
    std::int64_t Width = -1;
    std::int64_t Height = -1;
    std::vector<TReadBlock> Blocks;
    std::vector<TByteRange> Picture;
    // Damage met, each naming the chunk and what is wrong; a block in a
    // damaged chunk is not in Blocks.
    std::vector<std::string> Problems;
};

// The reading of a PNG, WebP or JPEG XL file; Kind stays ckUnknown for any
// other.
TContainerReading ReadContainerBlocks(TByteView File);

// A container over a reading: lists its blocks and picture data and does not
// replace blocks.
std::unique_ptr<TMetadataContainer> MakeReadOnlyContainer(TByteView File, TContainerReading Reading);

// Bounded zlib inflation of compressed chunk data (PNG's zTXt, iTXt, iCCP):
// false when the data does not inflate or would exceed Limit bytes.
bool InflateBounded(TByteView Compressed, std::int64_t Limit, std::vector<std::uint8_t>& Out);

// The largest payload inflated from one chunk: far above any real profile or
// packet, far below what would strain memory.
inline constexpr std::int64_t MaxInflatedPayload = 64 * 1024 * 1024;

} // namespace Tavo::Exif
