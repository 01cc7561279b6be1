// The metadata of one JPEG file copied onto another (`tavo-exif copy`): the
// source's Exif block (its maker note at the same place, byte for byte), XMP
// packet with its extension and IPTC datasets go into the target, except
// what describes the target's own picture: its pixel dimensions, its
// orientation (unless asked for the source's) and its thumbnail (the
// target's kept, or one made from its picture when it had none). A block
// the source lacks leaves the target's as it is.
//
// The source's Exif and XMP segments are spliced into the target byte for
// byte (its MP index and the note's outside pointers made to follow), then
// the rest is an edit of those bytes, checked as every edit is; the result
// is then proved against both files (CheckCopy).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/MetadataEdit.h"
#include "platform/Streams.h"

namespace Tavo::App {

inline constexpr std::string_view SCopyFormatNotRead =
    "%s is not a file whose metadata is copied (JPEG, TIFF, Photoshop, HEIF, PNG, WebP or JPEG XL)";
inline constexpr std::string_view SCopyTargetNotWritten = "the target's %s container is not written";
inline constexpr std::string_view SCopyNoPlaceForIPTC =
    "a %s file has no place for IPTC datasets; the source's are not copied";
inline constexpr std::string_view SCopyExtendedXMPNoPlace =
    "the source's extended XMP has no place in a %s file (it lives in JPEG segments only)";
inline constexpr std::string_view SCopyPointerNotKept =
    "the maker note's %s points at data the source holds outside its Exif block, which is not copied; the "
    "pointer is kept as it was";
// The check's name and findings.
inline constexpr std::string_view SCheckCopy = "Copied metadata";
inline constexpr std::string_view SCopyOrientationDiffers = "orientation %s in the saved file, the target's %s";
inline constexpr std::string_view SCopyPixelDimensionDiffers =
    "pixel dimension tag 0x%.4x is %s in the saved file, the target's picture %d";
inline constexpr std::string_view SCopyThumbnailNotTargets =
    "the thumbnail (%d bytes) is not the target's (%d bytes)";
inline constexpr std::string_view SCopyCompressedPictureTag =
    "Exif tag 0x%.4x, of a compressed picture, is in the saved TIFF file";
inline constexpr std::string_view SCopyThumbnailOfSource = "the thumbnail is the source's";

// The file metadata is copied from, read only (one for every target).
struct TCopySource {
    // A whole JPEG file: the source itself, or for a source of another
    // format a JPEG file of its own that holds the source's Exif block and
    // XMP packet byte for byte and its IPTC datasets as stored
    // (MakeCopySource).
    std::vector<std::uint8_t> Bytes;
    // Keep the source's orientation instead of the target's.
    bool CopyOrientation = false;
};

// The copy source for File, a JPEG, TIFF, Photoshop, HEIF, PNG, WebP or JPEG
// XL file (its ICC profile stays behind: it describes the source's
// picture). A TIFF file's Exif block is its metadata written as a block of
// its own (the file is its block). Raises EEditError for another format,
// Platform::EInvalidOperation for a block that does not fit a JPEG segment.
std::shared_ptr<TCopySource> MakeCopySource(std::vector<std::uint8_t> File, bool CopyOrientation);

// Target with the source's first Exif segment in place of its own, and the
// source's XMP segment and extended XMP chunks in place of the target's,
// each byte for byte, after the target's leading APP0 segments; every other
// byte is the target's. The MP index follows the target's images, and the
// pointers of the source's maker note to data outside it follow that data
// where it came along; Warnings names those that could not.
void SpliceMetadata(std::span<const std::uint8_t> Source, std::span<const std::uint8_t> Target,
                    Platform::TMemoryStream& Out, std::vector<std::string>& Warnings);

// Raises EResaveCheckFailed unless Result holds Target's picture and every
// byte outside its metadata segments (VerifyPictureKept), the Exif tags,
// maker note, XMP properties and IPTC datasets of Source (for each block
// Source has; Target's for the others), but Target's orientation (unless
// Source.CopyOrientation), pixel dimensions matching Target's picture, and
// Target's thumbnail (or none of Source's).
void CheckCopy(const TCopySource& Source, std::span<const std::uint8_t> Target, std::span<const std::uint8_t> Result);

// Target, a file of a writable container other than JPEG, written by its
// container with the source's Exif block and XMP packet byte for byte, and
// its IPTC datasets where the container has a place for them (else
// Warnings says so); every other byte is the target's.
void WriteCopiedBlocks(const TCopySource& Source, std::span<const std::uint8_t> Target, Platform::TMemoryStream& Out,
                       std::vector<std::string>& Warnings);

// Makes Options an edit that copies Source's metadata into each file (with
// whatever named edits are given too): the stages Prepare, CodeEdits (or
// CodeContainerEdits) and Check, for JPEG files and the other containers
// the library writes.
void AddCopyStages(std::shared_ptr<const TCopySource> Source, TEditFileOptions& Options);

} // namespace Tavo::App
