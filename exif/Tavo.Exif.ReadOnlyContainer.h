// Containers made of chunks (PNG, WebP): what their reader found, the
// blocks' payloads as the Exif, XMP and IPTC readers take them
// (decompressed, hex decoded, "Exif\0\0" left in place for the Exif reader
// to skip), and the damage it met; and what their writers share: the
// container over a reading, a file planned from carried and new bytes, and
// the refusal of a file they cannot write.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "exif/Tavo.Exif.BaseUtils.Blocks.h"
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

// A container over a reading: lists its blocks and picture data. The PNG,
// WebP and JPEG XL containers derive from it and add their writers.
class TReadContainer : public TMetadataContainer {
public:
    TReadContainer(TByteView File, TContainerReading Reading)
        : TMetadataContainer(File), FReading(std::move(Reading)) {}

    TContainerKind Kind() const override { return FReading.Kind; }
    std::vector<TContainerBlock> Blocks() const override;
    std::vector<TByteRange> PictureData() const override { return FReading.Picture; }
    TPictureSize PictureSize() const override { return {FReading.Width, FReading.Height}; }

protected:
    const TContainerReading& Reading() const { return FReading; }

private:
    TContainerReading FReading;
};

// A file that cannot be written as asked (damage the writer cannot carry
// past, a block its format has no place for, a size its format cannot hold).
// Nothing has been written when it is raised.
class EContainerNotWritten : public ETavoExifException {
public:
    using ETavoExifException::ETavoExifException;
};

// The output of a save, planned whole before a byte is written: stretches
// of the source, carried as they are, and new bytes, in order.
class TFilePlan {
public:
    void Carry(TByteView Bytes) { FPieces.emplace_back(Bytes); FSize += Bytes.Size(); }
    void Add(std::vector<std::uint8_t> Bytes) {
        FSize += static_cast<std::int64_t>(Bytes.size());
        FPieces.emplace_back(std::move(Bytes));
    }
    std::int64_t Size() const { return FSize; }
    void WriteTo(Platform::TStream& Out) const;

private:
    std::vector<std::variant<TByteView, std::vector<std::uint8_t>>> FPieces;
    std::int64_t FSize = 0;
};

// Bounded zlib inflation of compressed chunk data (PNG's zTXt, iTXt, iCCP):
// false when the data does not inflate or would exceed Limit bytes.
bool InflateBounded(TByteView Compressed, std::int64_t Limit, std::vector<std::uint8_t>& Out);

// Data as one zlib stream (PNG's iCCP).
std::vector<std::uint8_t> Deflate(TByteView Data);

// The largest payload inflated from one chunk: far above any real profile or
// packet, far below what would strain memory.
inline constexpr std::int64_t MaxInflatedPayload = 64 * 1024 * 1024;

} // namespace Tavo::Exif
