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

inline constexpr std::string_view SCopyFromJPEGOnly = "the metadata is copied from and into JPEG files only";
inline constexpr std::string_view SCopySourceNotAJPEG = "%s is not a JPEG file; the metadata is copied from and into "
                                                        "JPEG files only";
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
inline constexpr std::string_view SCopyThumbnailOfSource = "the thumbnail is the source's";

// The file metadata is copied from, read only (one for every target).
struct TCopySource {
    // A whole JPEG file.
    std::vector<std::uint8_t> Bytes;
    // Keep the source's orientation instead of the target's.
    bool CopyOrientation = false;
};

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

// Makes Options an edit that copies Source's metadata into each file (with
// whatever named edits are given too): the stages Prepare, CodeEdits and
// Check.
void AddCopyStages(std::shared_ptr<const TCopySource> Source, TEditFileOptions& Options);

} // namespace Tavo::App
