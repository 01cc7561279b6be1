// HEIF, HEIC and AVIF files (ISO base media file format boxes holding
// items): where the Exif item, the XMP item and the primary item's ICC
// profile lie, and the primary item's size and transforms. Read only: every
// size, offset and count is checked against the file, and a structure that
// cannot be followed (boxes that overrun their parent, a huge count,
// overlapping item extents) raises EInvalidHEIFData naming what is wrong.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "exif/Tavo.Exif.BaseUtils.Blocks.h"
#include "exif/Tavo.Exif.ByteView.h"
#include "exif/Tavo.Exif.Containers.h"
#include "platform/Streams.h"

namespace Tavo::Exif {

class EInvalidHEIFData : public ETavoExifException {
public:
    using ETavoExifException::ETavoExifException;
};

// Whether the bytes at the stream's position start with an `ftyp` box that
// names a HEIF or AVIF brand; the position is unchanged.
bool HasHEIFHeader(Platform::TStream& Stream);

// One item of the file: its ID, type ("hvc1", "av01", "grid", "Exif",
// "mime"...), the content type of a "mime" item and its bytes as stretches
// of the file, in order (offsets into `idat` already made file offsets).
struct THEIFItem {
    std::uint32_t ID = 0;
    std::string Type;
    std::string ContentType;
    // A "mime" item's content encoding ("deflate"...), empty for none.
    std::string ContentEncoding;
    std::vector<TByteRange> Extents;
    // An item whose data lies elsewhere (another file, another item).
    bool Unlocated = false;
};

struct THEIFLayout {
    std::string MajorBrand;
    std::uint32_t PrimaryItem = 0;
    std::vector<THEIFItem> Items;
    // The items the Exif block and the XMP packet are read from, if any: the
    // one a `cdsc` reference links to the primary item, else one linked to
    // no item. An Exif or XMP item that describes other items only (the XMP
    // of a gain map) is not the photo's: it is listed in Described and
    // carried as it is.
    std::optional<std::uint32_t> ExifItem;
    std::optional<std::uint32_t> XMPItem;
    // The Exif block (from its TIFF header, "Exif\0\0" skipped) and the XMP
    // packet, in pieces as the items' extents lie; empty when there is none.
    std::vector<TByteRange> Exif;
    std::vector<TByteRange> XMP;
    struct TDescribedItem {
        std::uint32_t ID = 0;
        // "Exif" or "XMP".
        std::string Kind;
        std::vector<std::uint32_t> Describes;
        // The type of the first item described ("hvc1"...) and its `auxC`
        // type when it is an auxiliary image, empty when unknown.
        std::string DescribedType;
        std::string DescribedAuxiliaryType;
    };
    std::vector<TDescribedItem> Described;
    // The primary item's ICC profile (`colr` of type "prof" or "rICC").
    TByteRange ICCProfile;
    // The primary item's `ispe`, -1 when it has none.
    std::int64_t Width = -1;
    std::int64_t Height = -1;
    // `irot`: quarter turns anticlockwise; `imir`: -1 none, else its axis:
    // 0 exchanges the top and bottom (as Exif orientation 4 does), 1 the left
    // and right (orientation 2), as ISO/IEC 23008-12:2022 settles the older
    // wording "vertical or horizontal axis".
    int QuarterTurns = 0;
    int MirrorAxis = -1;

    // "AVIF" for the AVIF brands, "HEIF" otherwise.
    std::string FormatName() const;
};

THEIFLayout ReadHEIFLayout(TByteView File);

// The bytes of Pieces joined, as a block the Exif and XMP readers load from.
std::shared_ptr<IMetadataBlock> HEIFBlock(TByteView File, const std::vector<TByteRange>& Pieces);

// Writes File to Out with the Exif item, the XMP item and the primary
// item's ICC profile New replaces, added or removed, every other byte
// carried: the coded data byte for byte, every item location that moved
// rewritten, box sizes rewritten up the tree. Raises EInvalidHEIFData for a
// structure that does not read and EContainerNotWritten for one that is not
// rewritten (an image sequence, data in other files); then nothing is
// written.
void WriteHEIFBlocks(TByteView File, const TNewBlocks& New, Platform::TStream& Out);

// The HEIF file as a container: its Exif, XMP and ICC blocks and, as its
// picture data, the extents of every other item. A structure that does not
// read lists nothing. WriteBlocks is WriteHEIFBlocks.
std::unique_ptr<TMetadataContainer> OpenHEIFContainer(TByteView File);

} // namespace Tavo::Exif
