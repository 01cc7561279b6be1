// Photoshop documents (PSD, and PSB, the large document format) as a
// container: the layout of the file head and of its image resources, read
// through the byte view, and the writer that puts new Exif (0x0422), XMP
// (0x0424), IPTC (0x0404) and ICC profile (0x040F) resources in place of
// the old ones. Everything else is carried byte for byte: the header, the
// colour mode data, the other resources in their order, the layer and mask
// section and the image data, which nothing in the file locates by offset.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exif/Tavo.Exif.BaseUtils.Blocks.h"
#include "exif/Tavo.Exif.ByteView.h"
#include "exif/Tavo.Exif.Containers.h"

namespace Tavo::Exif {

// Raised by the writer for a file whose structure it cannot carry whole.
class EInvalidPSDStructure : public ETavoExifException {
public:
    using ETavoExifException::ETavoExifException;
};

// One image resource: "8BIM" (or another signature), its ID, its name (a
// Pascal string padded to even length), its data size and data (padded to
// even length).
struct TPSDResource {
    // With its pad byte, unless it ends the section without one.
    TByteRange Whole;
    std::string Signature;
    std::uint16_t ID = 0;
    TByteRange Data;
};

struct TPSDLayout {
    // 1 for PSD, 2 for PSB.
    std::uint16_t Version = 1;
    // The picture's size from the header (-1 when the header is cut short).
    std::int64_t Width = -1;
    std::int64_t Height = -1;
    // The 4-byte length of the image resources and what it measures.
    std::int64_t ResourcesLengthOffset = 0;
    TByteRange Resources;
    std::vector<TPSDResource> Blocks;
    // The layer and mask information after its length field (4 bytes, 8 in
    // PSB), and the image data to the end of the file.
    TByteRange Layers;
    TByteRange ImageData;
    // What the structure does not hold (empty when it reads whole): the
    // blocks and sections found before it are listed.
    std::string Problem;
};

// Whether a resource is one of those WriteBlocks writes anew: an "8BIM"
// Exif, XMP, IPTC or ICC profile resource, or Photoshop's IPTC digest,
// which follows the IPTC block.
bool IsPSDMetadataResource(const TPSDResource& Resource);
bool IsPSDIPTCDigest(const TPSDResource& Resource);
// The resource without its pad byte: what a writer carries (it may add a
// pad byte the last resource of a section went without).
TByteRange PSDResourceUnpadded(const TPSDResource& Resource);
// The data of the first IPTC resource that holds any (what readers take,
// and what the digest is the MD5 of), or nullopt.
std::optional<std::vector<std::uint8_t>> FirstPSDIPTCData(TByteView File, const TPSDLayout& Layout);

// The layout of the Photoshop file File (which HasPSDHeader tells); never
// raises: damage is Problem.
TPSDLayout ReadPSDLayout(TByteView File);

// The Photoshop file as a container: its Exif, XMP, IPTC and ICC resources
// (the data of "8BIM" resources with their IDs) and, as picture data, the
// layer and mask information and the image data. WriteBlocks writes it.
std::unique_ptr<TMetadataContainer> OpenPSDContainer(TByteView File);

} // namespace Tavo::Exif
