// The text listing of `tavo-exif dump` for one file: its metadata read from
// a JPEG, Photoshop or TIFF stream and listed by app/core/MetadataListing.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/MetadataListing.h"
#include "exif/Tavo.Exif.h"
#include "platform/Streams.h"

namespace Tavo::App {

// Loads Data (with its XMP packet) and IPTC from the JPEG, Photoshop or TIFF
// file held in Stream, from its current position. Raises ECommandError with
// SNotAGraphicFile when the stream is none of these. An XMP packet or IPTC
// block that does not read is kept aside (UnreadableBlocks names it), so
// that everything else can still be listed.
void LoadMetadata(Platform::TStream& Stream, Exif::TExifData& Data, Exif::TIPTCData& IPTC);

// Stream, when it holds a JPEG file (read by its segments, up to the
// picture); else the rest of it read once into Copy: the other containers are
// parsed by several passes (Exif, IPTC, their layout), each then from memory
// rather than from the file again.
Platform::TStream& ReadOnceUnlessJPEG(Platform::TStream& Stream, Platform::TMemoryStream& Copy);
// "XMP packet", "extended XMP (WHY)", "IPTC block": the blocks found
// unreadable so far (the XMP packet is read when first listed).
std::vector<std::string> UnreadableBlocks(Exif::TExifData& Data, Exif::TIPTCData& IPTC);

// Reads the Exif data (with its XMP packet) and the IPTC data of a JPEG,
// Photoshop or TIFF file held in Stream and lists all of it that reads;
// answers the blocks that do not. Raises EInvalidGraphic when the stream is
// none of these.
std::vector<std::string> DumpMetadata(Platform::TStream& Stream, std::ostream& Out);

} // namespace Tavo::App
