// The metadata a photo that is not a JPEG file carries, as payloads a JPEG
// file stores alike (the Exif block from its TIFF header on, the XMP packet's
// text, the ICC profile, IPTC), read through the containers' own readers: what a
// conversion to JPEG carries over.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "exif/Tavo.Exif.ByteView.h"
#include "exif/Tavo.Exif.Containers.h"

namespace Tavo::Exif {

struct TMetadataPayloads {
    TContainerKind Kind = ckUnknown;
    // Each empty when the file holds none; the first block of a kind, as the
    // Exif data object reads it.
    std::vector<std::uint8_t> Exif;
    std::vector<std::uint8_t> XMP;
    std::vector<std::uint8_t> ICC;
    // A PNG raw IPTC profile: Photoshop resource blocks ("8BIM"...) or IIM
    // datasets, as the file holds them.
    std::vector<std::uint8_t> IPTC;
    // Damage the container's reader met (a chunk whose CRC fails, whose
    // block is then not among the payloads).
    std::vector<std::string> Problems;
};

// The payloads of a HEIF (HEIC, AVIF), PNG, WebP or JPEG XL file; Kind stays
// ckUnknown for any other. A HEIF structure that does not read raises
// EInvalidHEIFData, as loading its Exif does.
TMetadataPayloads ReadMetadataPayloads(TByteView File);

} // namespace Tavo::Exif
