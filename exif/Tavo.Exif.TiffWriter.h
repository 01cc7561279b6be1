// Writing the metadata of a TIFF (or DNG) file's first page anew. Internal
// to the library (not installed): the TIFF container's writers call it.
//
// Nothing of the file moves. Its bytes are carried where they stand, and the
// first page's directory is written again after them, with the Exif and GPS
// directories that come from the Exif data object; the header then points
// at the new directory. Entries carried from the old directory are copied as
// their 12 bytes, so strips, tiles, sub-IFDs, other pages, maker notes and
// any private data they point at stay true; a new value whose bytes already
// lie where it was read (an unchanged maker note) is pointed at, not copied;
// the interoperability directory is written anew with the Exif directory.
// The old directory's own bytes stay in the file, unreferenced.
#pragma once

#include <cstdint>

#include "exif/Tavo.Exif.BaseUtils.Blocks.h"
#include "exif/Tavo.Exif.ByteView.h"
#include "exif/Tavo.Exif.Consts.h"
#include "exif/Tavo.Exif.Containers.h"
#include "platform/Streams.h"

namespace Tavo::Exif {

class TExifData;

// A TIFF file this library does not write, or an edit it cannot write into
// one, named in the message.
class ETiffNotWritten : public ETavoExifException {
public:
    using ETavoExifException::ETavoExifException;
};

// A BigTIFF header (version 43), which this library neither reads nor writes.
bool HasBigTiffHeader(TByteView File);

// Whether every strip and tile of every page and sub-IFD of the TIFF file
// lies within it, after its 8-byte header (Tavo.Exif.Containers.cpp, which
// finds them).
bool TiffImageDataWithinFile(TByteView File);

// What replaces the first page's metadata. Exif, when given, is the data
// object whose main-section metadata tags, Exif and GPS sections replace the
// page's (null: they stay as they are); each block tag (XMP 700, IPTC 33723,
// ICC profile 34675) stays, is replaced by the bytes or goes as its change
// says.
struct TTiffPageMetadata {
    TExifData* Exif = nullptr;
    TBlockChange XMP;
    TBlockChange IPTC;
    TBlockChange ICC;
};

// Writes File with the first page's metadata replaced to Out. Raises
// ETiffNotWritten, before anything is written, for a file or an edit it
// cannot keep true.
void WriteTiffPageMetadata(TByteView File, TTiffPageMetadata& New, Platform::TStream& Out);

} // namespace Tavo::Exif
