// Proof that an edit changed only what it was asked to: the bytes of an
// edited file are read back and compared with the opened file before they
// replace anything. Outside the Exif, XMP and IPTC segments every byte must
// be the opened file's (the coded picture, the other segments, whatever
// follows the picture); inside them every tag, property and dataset that was
// not edited (nor kept in step with an edit) must be as it was, and the
// edited ones as the edit left them in memory. Extended XMP is carried byte
// for byte unless an edit rebuilt it; then its chunks must join under the
// GUID the saved packet names, have that MD5, and hold the opened file's
// properties but for the edited ones. An edit that deletes the ICC profile
// must leave none of its segments, and every other byte as it was.
#pragma once

#include <string_view>

#include "app/core/MetadataEdit.h"
#include "app/core/ResaveVerification.h"
#include "exif/Tavo.Exif.Containers.h"

namespace Tavo::App {

// The checks, as named in the messages (besides those of the resave check
// that this one reuses).
inline constexpr std::string_view SCheckKeptBytes = "Picture and other segments";
inline constexpr std::string_view SCheckEditedTags = "Edited Exif tags";
inline constexpr std::string_view SCheckEditedXMP = "Edited XMP";
inline constexpr std::string_view SCheckICCProfile = "ICC profile";

inline constexpr std::string_view SKeptBytesDiffer =
    "%d bytes outside the Exif, XMP and IPTC segments, the opened file's %d; the first difference at saved "
    "byte %d";
inline constexpr std::string_view SResourceBlockDiffers =
    "Photoshop resource block %d (not counting IPTC blocks) differs from the opened file's: %s";
inline constexpr std::string_view SResourceBlockCount =
    "%d Photoshop resource blocks besides IPTC, the opened file's %d";
inline constexpr std::string_view SStructureBroken = "the saved file's structure is damaged: %s";
inline constexpr std::string_view SEditedTagDiffers = "%s tag %d (0x%.4x) is %s in the saved file, %s expected";
inline constexpr std::string_view SExifSegmentUnexpected =
    "the saved file has an Exif segment; the opened file had none and no Exif tag was set";
inline constexpr std::string_view SThumbnailChanged = "the thumbnail (%d bytes) differs from the opened file's (%d bytes)";
inline constexpr std::string_view SThumbnailLeft = "the saved file still has a thumbnail, which the edit removed";
inline constexpr std::string_view SThumbnailNotAsEdited =
    "the thumbnail (%d bytes) is not the one the edit stored (%d bytes)";
inline constexpr std::string_view SExtensionLeft =
    "the saved file still has extended XMP, which the edit removed";
inline constexpr std::string_view SICCProfileLeft =
    "the saved file still has %d ICC profile segments, which the edit removed";
inline constexpr std::string_view SIPTCDatasetsDiffer = "record %d: %s in the saved file, %s expected";

// The check of an edit of another container than JPEG (VerifyContainerEdit).
inline constexpr std::string_view SCheckContainer = "Container";
inline constexpr std::string_view SCheckPictureData = "Picture data";
inline constexpr std::string_view SCheckCarriedBlocks = "Carried blocks";
inline constexpr std::string_view SSavedNotContainer = "the saved file does not read as a %s file";
inline constexpr std::string_view SPictureNotLocated = "the opened file's structure does not say where its picture lies";
inline constexpr std::string_view SPictureRangeCount =
    "the saved file has %d stretches of picture data (%d bytes), the opened file %d (%d bytes)";
inline constexpr std::string_view SPictureRangeDiffers =
    "picture data stretch %d (%d bytes at saved byte %d) differs from the opened file's at its byte %d";
inline constexpr std::string_view SBlockCount = "the saved file has %d %s blocks, the opened file %d";
inline constexpr std::string_view SBlockDiffers = "%s block %d (%d bytes) differs from the opened file's (%d bytes)";
inline constexpr std::string_view SBlockNotWritten = "the saved file has no %s block, which the edit wrote";
inline constexpr std::string_view SPhotoshopHeadDiffers =
    "the Photoshop header and colour mode data (%d bytes) differ from the opened file's (%d bytes)";
inline constexpr std::string_view SPhotoshopResourceCount =
    "the saved file has %d Photoshop resources besides the metadata, the opened file %d";
inline constexpr std::string_view SPhotoshopResourceDiffers =
    "Photoshop resource %d (not counting the metadata) differs from the opened file's";
inline constexpr std::string_view SPhotoshopDigestWrong =
    "the saved file's %d IPTC digests are not the %d the IPTC block calls for";
inline constexpr std::string_view SBlockLeft = "the saved file still has %d %s blocks, which the edit removed";
// A TIFF file, whose first page's directory is written anew after its bytes.
inline constexpr std::string_view STiffBytesMoved =
    "the saved file does not hold the opened file's bytes where they stood (byte %d differs)";
inline constexpr std::string_view STiffFirstDirectoryUnread = "the first directory of the %s file does not read (%s)";
inline constexpr std::string_view STiffEntryNotCarried =
    "entry 0x%.4x of the first directory is not the opened file's, byte for byte";
inline constexpr std::string_view STiffEntryAdded = "the saved first directory has an entry 0x%.4x the opened file lacks";
inline constexpr std::string_view STiffNextPage = "the saved first directory leads to offset %d, the opened file's to %d";

// What the edit meant to change, and the metadata as it was written.
struct TEditExpectation {
    const TEditedItems& Edited;
    Exif::TExifData& Exif;
    Exif::TIPTCData& IPTC;
};

// Raises EResaveCheckFailed when Output, Source edited as Expected says,
// differs from Source anywhere the edit should not have reached, or holds
// edited values other than those written.
void VerifyEdit(TByteSpan Source, TByteSpan Output, const TEditExpectation& Expected);

// The same for a container written through TMetadataContainer::WriteBlocks
// with Written: Output reads as the same container; its picture data
// (PictureData) is Source's, stretch by stretch, byte for byte; the blocks of
// each kind Written leaves unchanged are Source's, byte for byte, in order;
// a replaced kind has a block (a removed kind has none left); and
// every Exif tag, XMP property and IPTC dataset is Source's but for the
// edited ones, which are as the edit left them in memory. A Photoshop file's
// other resources and head are its own, and its IPTC digest follows.
void VerifyContainerEdit(TByteSpan Source, TByteSpan Output, const TEditExpectation& Expected,
                         const Exif::TNewBlocks& Written);

// The part of VerifyEdit that concerns the picture: every byte of Output
// outside its metadata segments (the first Exif and XMP APP1 segments, every
// extended XMP chunk, the Adobe APP13 segments) is Source's outside its own,
// the MP entries follow the images, and the Photoshop resource blocks other
// than IPTC are Source's.
void VerifyPictureKept(TByteSpan Source, TByteSpan Output);
// The same for a file of another container: Output is one of Source's kind
// and its picture data is Source's, stretch for stretch.
void VerifyContainerPictureKept(TByteSpan Source, TByteSpan Output);
// Output holds Source's IPTC datasets, record by record in stored order.
void CheckSameIPTC(TByteSpan Source, TByteSpan Output);

} // namespace Tavo::App
