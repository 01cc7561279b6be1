// Editing the metadata of a file whose container writes its blocks through
// TMetadataContainer::WriteBlocks (every container but JPEG): the file's
// Exif block (with its XMP packet) and IPTC block are loaded into the data
// objects, edited there, and saved as new blocks only where they changed.
// A block nobody edited stays as the file holds it, byte for byte: it is
// not written again from what was read.
#pragma once

#include "platform/Export.h"
TAVO_API_BEGIN

#include <functional>
#include <memory>

#include "exif/Tavo.Exif.ByteView.h"
#include "exif/Tavo.Exif.Containers.h"
#include "exif/Tavo.Exif.Data.h"
#include "exif/Tavo.Exif.IPTC.h"
#include "platform/Streams.h"

namespace Tavo::Exif {

class TContainerMetadata {
public:
    // Opens File's container and loads its metadata as an edit wants it:
    // padding tags, pixel dimensions and a large thumbnail are saved as they
    // are, and an IPTC block that does not read to its end is kept whole
    // (and cannot be edited). File must outlive the object. EInvalidOperation
    // when SniffContainer does not know File.
    explicit TContainerMetadata(TByteView File);
    TContainerMetadata(const TContainerMetadata&) = delete;
    TContainerMetadata& operator=(const TContainerMetadata&) = delete;

    const TMetadataContainer& Container() const { return *FContainer; }
    // Whether Save can write this file (its container has a writer).
    bool CanSave() const { return FContainer->CanWriteBlocks(); }

    TExifData& ExifData() { return FExif; }
    TIPTCData& IPTCData() { return FIPTC; }
    // Whether Save removes the ICC profile.
    bool RemoveICCProfile() const { return FRemoveICCProfile; }
    void SetRemoveICCProfile(bool Value) { FRemoveICCProfile = Value; }

    // What a save puts in place of the file's blocks: the Exif block when a
    // tag or the thumbnail changed (written by TExifData without the JPEG
    // segment's limit; a file without one gets one, and a new Exif
    // directory the picture's size from the container and its colour space
    // as the file's ICC profile says), the XMP packet when it
    // changed (its own writer's text), the IPTC datasets when they changed,
    // the ICC profile's removal when asked; a block emptied by the edits is
    // removed. The rest stays unchanged.
    TNewBlocks NewBlocks();
    // Whether New replaces anything.
    static bool ReplacesAny(const TNewBlocks& New);
    // Writes the file to Out with New (as NewBlocks made it) in place of its
    // blocks, everything else carried by the container's writer.
    void Save(const TNewBlocks& New, Platform::TStream& Out) const;

private:
    bool Holds(TMetadataBlockKind Kind) const;
    // The file's ICC profile does not name sRGB (a new Exif directory then
    // calls the colour space uncalibrated).
    bool HasOtherICCProfile() const;
    // The new block, or its removal when the object holds nothing.
    TBlockChange Written(TMetadataBlockKind Kind, bool Empty, const std::function<void(Platform::TStream&)>& Write) const;

    TByteView FFile;
    std::unique_ptr<TMetadataContainer> FContainer;
    TExifData FExif;
    TIPTCData FIPTC;
    bool FIPTCModified = false;
    bool FRemoveICCProfile = false;
};

} // namespace Tavo::Exif

TAVO_API_END
