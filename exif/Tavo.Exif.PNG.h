// PNG files (PNG third edition): the signature, chunks with their CRCs, and
// the metadata chunks eXIf, iTXt "XML:com.adobe.xmp", iCCP and ImageMagick's
// "Raw profile type ..." tEXt/zTXt/iTXt chunks; and their writer, which
// replaces, adds or removes eXIf, the XMP iTXt and iCCP with their CRCs and
// carries every other chunk byte for byte.
#pragma once

#include "exif/Tavo.Exif.ReadOnlyContainer.h"

namespace Tavo::Exif {

bool HasPNGSignature(TByteView File);
TContainerReading ReadPNG(TByteView File);

// The container of a PNG file: its reading, and WriteBlocks, which raises
// EContainerNotWritten for a file whose chunks do not all read (a length
// past the end, no IEND), a chunk it must rewrite or remove whose CRC fails,
// an IPTC block (written nowhere in PNG) or a chunk longer than PNG allows.
std::unique_ptr<TMetadataContainer> OpenPNGContainer(TByteView File);

} // namespace Tavo::Exif
