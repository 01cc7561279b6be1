// JPEG XL files: a bare codestream (FF 0A), which holds no metadata, or a
// box container (the "JXL " signature box, "ftyp", then boxes of ISO base
// media file format form): "Exif" (a 4-byte offset to the TIFF header, then
// the block) and "xml " (the XMP packet) boxes, either of them possibly
// Brotli-compressed in a "brob" box, and the codestream in one "jxlc" box or
// in "jxlp" parts. A "jbrd" box (what rebuilds a recompressed JPEG file) is
// carried but for the length fields of the Exif and XMP segments it rebuilds
// from those boxes; every other box ("jxll", "jumb", "jxli", ...) is carried
// as it stands.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exif/Tavo.Exif.ReadOnlyContainer.h"

namespace Tavo::Exif {

// The file starts as a JPEG XL container or a bare codestream.
bool HasJXLSignature(TByteView File);

// One top-level box of a container.
struct TJXLBox {
    std::string Type;        // as stored: "brob" for a compressed box
    std::string InnerType;   // the type a "brob" box compresses; Type otherwise
    std::int64_t Offset = 0; // of the box's size field
    std::int64_t HeaderSize = 0;
    std::int64_t Size = 0; // header included

    bool Compressed() const { return Type == "brob"; }
    std::int64_t DataOffset() const { return Offset + HeaderSize; }
    std::int64_t DataSize() const { return Size - HeaderSize; }
    std::int64_t End() const { return Offset + Size; }
};

// One APP segment whose contents a jbrd box takes from a metadata box: the
// bit (from the start of the box's data) where its 16-bit length field
// starts, and the length recorded (the JPEG segment's length field).
struct TJPEGSegmentSize {
    std::int64_t Bit = 0;
    std::uint32_t Length = 0;
};

struct TJPEGRebuildSizes {
    std::int64_t Box = 0; // index of the jbrd box
    std::optional<TJPEGSegmentSize> Exif;
    std::optional<TJPEGSegmentSize> XMP;
};

struct TJXLLayout {
    // A bare codestream: no boxes, the whole file is the picture.
    bool Bare = false;
    std::vector<TJXLBox> Boxes; // as far as they read, in file order
    // The blocks' payloads (the Exif block from its TIFF header on, the XMP
    // packet, decompressed), the picture's size from the codestream's size
    // header and the damage met. Each block's Bytes are where it lies:
    // an Exif box's data from the TIFF header on, an "xml " box's data, a
    // "brob" box's data (compressed); the index of the box it came from is in
    // BlockBoxes, one entry a block.
    TContainerReading Reading;
    std::vector<std::size_t> BlockBoxes;
    // The first Exif block's box data before its TIFF header (decompressed):
    // the offset field and the bytes it skips.
    std::vector<std::uint8_t> ExifPrefix;
    // A "jbrd" box rebuilds the original JPEG file from the codestream and
    // the Exif and XMP boxes, whose sizes it records.
    bool RebuildsJPEG = false;
    // Where the jbrd box records the length fields of the rebuilt file's
    // Exif and XMP segments, when its header reads and records at most one
    // of each: the writer rewrites them for a block that changes size.
    std::optional<TJPEGRebuildSizes> RebuildSizes;
};

// Reads through the byte view only; damage is listed in Reading.Problems,
// never raised, and a box whose structure does not read ends the walk.
TJXLLayout ReadJXLLayout(TByteView File);
TContainerReading ReadJXL(TByteView File);

// The JPEG XL file as a container: its blocks, its codestream boxes' data as
// picture data, and WriteBlocks: the Exif and XMP boxes replaced in the form
// they came in (a block that came Brotli-compressed goes back compressed),
// added uncompressed before the first codestream box, or removed; every
// other box carried byte for byte. A bare codestream with a block added is
// wrapped in a container (signature, ftyp, the new boxes, then the
// codestream in one jxlc box). Raises EContainerNotWritten for a
// file whose boxes do not all read, that has no codestream box, or for an
// ICC profile (coded in the codestream) or IPTC block (no place) to write.
std::unique_ptr<TMetadataContainer> OpenJXLContainer(TByteView File);

// Bounded Brotli decompression: false when Compressed is not one whole
// Brotli stream or would exceed Limit bytes.
bool BrotliDecompressBounded(TByteView Compressed, std::int64_t Limit, std::vector<std::uint8_t>& Out);
std::vector<std::uint8_t> BrotliCompress(TByteView Data);

} // namespace Tavo::Exif
