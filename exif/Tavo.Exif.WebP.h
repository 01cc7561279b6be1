// WebP files (RIFF "WEBP", RFC 9649): the RIFF and chunk sizes, VP8X's flags
// and canvas, the EXIF, "XMP " and ICCP chunks, the picture's size from
// VP8X, VP8 or VP8L; and their writer, which replaces, adds or removes those
// chunks and carries every other one byte for byte.
#pragma once

#include "exif/Tavo.Exif.ReadOnlyContainer.h"

namespace Tavo::Exif {

bool HasWebPSignature(TByteView File);
TContainerReading ReadWebP(TByteView File);

// The container of a WebP file: its reading, and WriteBlocks, which raises
// EContainerNotWritten for a file whose chunks do not all read, an IPTC
// block (WebP has no place for one), a simple file whose frame header gives
// no size for the VP8X chunk a new block needs, or sizes RIFF cannot count.
std::unique_ptr<TMetadataContainer> OpenWebPContainer(TByteView File);

} // namespace Tavo::Exif
