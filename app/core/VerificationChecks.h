// The comparisons of the resave check that other checks of a saved file
// reuse (app/core/EditVerification). Each raises EResaveCheckFailed naming
// the check and what it found.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/core/ResaveVerification.h"
#include "exif/Tavo.Exif.BaseUtils.Adobe.h"
#include "exif/Tavo.Exif.BaseUtils.JPEG.h"
#include "exif/Tavo.Exif.BaseUtils.MPF.h"
#include "exif/Tavo.Exif.Data.h"
#include "exif/Tavo.Exif.FilePointers.h"
#include "exif/Tavo.Exif.JPEGLayout.h"

namespace Tavo::App {

// Tags of a section that a check leaves out of the comparison (section, ID).
using TTagFilter = std::function<bool(Exif::TExifSectionKind Kind, std::uint16_t ID)>;
// Top-level XMP properties left out of a comparison (namespace URI, name).
using TXMPFilter = std::function<bool(const std::string& SchemaURI, const std::string& Name)>;
// Values of the opened file's simple XMP properties that a save changes on
// purpose, compared in place of the values read.
using TXMPOverrides = std::map<const Exif::TXMPProperty*, std::string>;

// The Photoshop resource blocks of an Adobe APP13 segment in order, without
// the IPTC block (which the IPTC writer lays out anew; an empty one it
// replaces when it writes datasets) and the IPTC digest (which follows it,
// CheckIPTCDigest).
std::vector<Exif::IAdobeResBlockPtr> NonIPTCResourceBlocks(const Exif::IFoundJPEGSegmentPtr& Segment);
// Photoshop's IPTC digests (resource 0x0425) of Saved are what they must be
// after Source: each one that matched Source's IPTC block is the MD5 of
// Saved's (gone with the block), each one that did not, or beside IPTC
// data written unchanged, is Source's; none is added. Adds a proof line
// when Source has one.
void CheckIPTCDigest(TByteSpan Source, TByteSpan Saved, TResaveProof& Proof);
// How Saved differs from Source (signature, type, name or data), or an
// empty text when they are the same.
std::string DescribeResourceBlockDifference(Exif::IAdobeResBlock& Source, Exif::IAdobeResBlock& Saved);
// The IPTC block of a JPEG file as stored: the block the IPTC reader takes
// (the first resource block with ID 0x0404 whose data starts with a
// dataset, in the first Adobe APP13 segment that holds one), and its
// datasets as stored (Exif::StoredIPTCDatasets). Both checks compare IPTC
// so, not as our writer would write what our reader read: a fault of
// either would hide itself.
// For a TIFF or Photoshop file, the first IPTC block the container lists.
// Datasets views Bytes, so the object moves but is not copied.
struct TFileIPTC {
    bool HasBlock = false;
    std::vector<std::uint8_t> Bytes;
    Exif::TStoredIPTCDatasets Datasets;

    TFileIPTC() = default;
    TFileIPTC(TFileIPTC&&) = default;
    TFileIPTC(const TFileIPTC&) = delete;
    TFileIPTC& operator=(const TFileIPTC&) = delete;
};
TFileIPTC StoredIPTCOf(TByteSpan File);
// The datasets of Record in stored order: the writer may put the records in
// ascending order, but keeps every dataset and the order within its record.
std::vector<Exif::TStoredIPTCDataset> RecordDatasets(const Exif::TStoredIPTCDatasets& All, int Record);
// A block that does not read to its end is carried byte for byte; adds a
// proof line when Source has one. False when Source's block reads whole
// (the datasets are then to be compared).
bool CheckUnreadableIPTCKept(const TFileIPTC& Source, const TFileIPTC& Saved, TResaveProof& Proof);

// Loads the Exif block of the JPEG file File into Data; fails when there is
// none, when it does not parse or when a directory reads with errors.
void LoadSavedExifBlock(Exif::TExifData& Data, TByteSpan File);
// Every tag of Source is in Saved with the same type, count and bytes, and
// Saved has no other tags, leaving out those Exempt names (and the first
// padding tag of Source, which a save may drop).
void CheckExifSection(Exif::TExifSection& Source, Exif::TExifSection& Saved, const TTagFilter& Exempt);
// A tag the writer gives a directory that Source did not have (the tags
// its standard requires); the comparison with Source leaves it out.
bool IsAddedToNewDirectory(const Exif::TExifData& Source, Exif::TExifSectionKind Kind, std::uint16_t ID);
// Each directory of Saved that Source did not have holds the tags its
// standard requires.
void CheckNewDirectoriesComplete(const Exif::TExifData& Source, Exif::TExifData& Saved);
// Every directory of the TIFF block and every value stored outside its
// entry starts at an even offset, as TIFF and Exif require; the maker note,
// which keeps the offset it was loaded at, aside.
void CheckEvenOffsets(TByteSpan TiffBlock);
// IFD1's image data (a JPEG, readable or not, or strips) is the opened
// file's, byte for byte; entries that pointed outside the block are kept.
void CheckThumbnailDataKept(const Exif::TExifData& Source, const Exif::TExifData& Saved);
// The TIFF structure of the first Exif APP1 segment of File (empty if none).
std::vector<std::uint8_t> ExifTiffBlock(TByteSpan File);
// Text cut to 48 bytes and "..." when longer, for values in messages.
std::string ShortenedValue(const std::string& Text);
// Same type, count and bytes.
bool SameExifTag(const Exif::TExifTag& A, const Exif::TExifTag& B);
// The maker note of the Exif sections has the same bytes and lies where the
// writer keeps it (its old offset less a recorded offset schema). The 4-byte
// values at PointerFields (offsets in the note) are pointers to data outside
// the note, which CheckOutsidePointers proves instead.
void CheckMakerNoteKept(Exif::TExifSection& SourceExif, Exif::TExifSection& SavedExif,
                        std::span<const std::int64_t> PointerFields = {});
// The values Source's maker note keeps right after it
// (TExifData::ValuesAfterMakerNote) stand right after Saved's note, byte for
// byte; adds a line to Proof when there are any.
void CheckValuesAfterNote(Exif::TExifData& Source, Exif::TExifData& Saved, TResaveProof& Proof);
// Where the note of File holds Pointers, its pointers to data outside it
// (Exif::FindOutsidePointers of File), as offsets in the note.
std::vector<std::int64_t> OutsidePointerFields(Exif::TByteView File,
                                               std::span<const Exif::TOutsidePointer> Pointers);
// Every pointer of Source's maker note to data outside the note
// (SourcePointers: Exif::FindOutsidePointers of Source) points, in Output,
// at the same bytes where they went (Exif::FollowedTarget through Moves);
// one whose data could not be followed holds its old value. Adds a line to
// Proof for each.
void CheckOutsidePointers(const Exif::TJPEGLayout& Source,
                          std::span<const Exif::TOutsidePointer> SourcePointers, Exif::TByteView Output,
                          std::span<const Exif::TTrailerMove> Moves, TResaveProof& Proof);
// Every XMP property and sub-property of Source, with its kind and value, is
// in Saved and Saved has no others, leaving out the top-level properties
// Skipped names and expecting Overrides' values in place of Source's. Saved's
// packet must parse.
void CheckXMPProperties(Exif::TExifData& Source, Exif::TExifData& Saved, const TXMPFilter& Skipped,
                        const TXMPOverrides& Overrides = {});
// The same comparison of two packets read already (extended XMP among
// them), failing the check named Check.
void CheckXMPPacketProperties(std::string_view Check, Exif::TXMPPacket& Source, Exif::TXMPPacket& Saved,
                              const TXMPFilter& Skipped, const TXMPOverrides& Overrides = {});

// Top-level XMP properties by namespace URI and name.
using TXMPPropertyNames = std::set<std::pair<std::string, std::string>>;
// What SavedExtension (Saved's extended XMP, read from its chunks) holds
// that Source's extension did not and Saved's main packet does not: what the
// save moved there because the main packet outgrew its segment. The
// comparisons must prove each came from Source's main packet (or the edit).
TXMPPropertyNames MovedToExtension(Exif::TExifData& Source, Exif::TExifData& Saved,
                                   Exif::TXMPPacket& SavedExtension);
// Properties move only as the main packet needs it: in their order
// (Exif::XMPMoveOrder: none left in Saved's main packet goes before one
// moved), and the last one moved, put back, would not let the saved main
// packet (without its padding) fit its segment.
void CheckMoveNeeded(const TXMPPropertyNames& Moved, Exif::TExifData& Saved,
                     Exif::TXMPPacket& SavedExtension);

// What CheckMPIndex found: entries that point at their images (the first
// image's included), and entries that pointed at no image in the opened
// file and were left as they were.
struct TMPIndexProof {
    std::int64_t PointingAtImages = 0;
    std::int64_t LeftAsTheyWere = 0;
};
// Every MPF entry that pointed at an image of Source (the opened file's
// index) points at that image where Moves say it went in Output, with its
// length, and ends at its end-of-image marker; the first image's entry spans
// Output's first image; the others are unchanged.
TMPIndexProof CheckMPIndex(const Exif::TMPIndex& Source, const Exif::TJPEGLayout& Output,
                           std::span<const Exif::TTrailerMove> Moves);

} // namespace Tavo::App
