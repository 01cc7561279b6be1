// Edits of a JPEG file's metadata by name, as `tavo-exif set` takes them:
// Exif tags by their standard names (or Exif.SECTION.0xIIII), XMP properties
// by prefix:Name, IPTC datasets by their IIM names (or IPTC.R:D), GPS for
// the whole GPS directory, XMP for the whole packet, IPTC for every dataset,
// Thumbnail for the thumbnail with IFD1, Exif for the whole Exif block, ICC
// for the ICC profile (its APP2 segments), all for Exif, XMP and IPTC, and
// AllDates for the three Exif dates with their XMP and IPTC counterparts
// (DateMirrors). Values are text: each kind of tag parses its own.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "exif/Tavo.Exif.Containers.h"
#include "exif/Tavo.Exif.Edit.h"
#include "exif/Tavo.Exif.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"

namespace Tavo::App {

// An edit that cannot be made: an unknown name, a value of the wrong kind, a
// tag that holds the file's structure. The message starts with the name.
class EEditError : public Platform::Exception {
public:
    using Platform::Exception::Exception;
};

inline constexpr std::string_view SEditNoEquals = "--tag %s: give NAME=VALUE";
inline constexpr std::string_view SEditUnknownName =
    "%s: unknown name (neither an Exif tag, an IPTC dataset nor a prefix:Name XMP property of a known "
    "namespace)";
inline constexpr std::string_view SEditSetAndDeleted = "%s: both set and deleted";
inline constexpr std::string_view SEditOneValue = "%s takes one value, %d were given";
inline constexpr std::string_view SEditEmptyValue = "%s: an empty value; --delete %s removes the tag";
inline constexpr std::string_view SEditBadValue = "%s: \"%s\" is not %s";
inline constexpr std::string_view SEditStructural = "%s: the tag holds the file's structure and cannot be %s";
inline constexpr std::string_view SEditOnlyDeleted = "%s can only be deleted";
inline constexpr std::string_view SEditXMPStructure = "%s: a structure cannot be set from text";
inline constexpr std::string_view SEditNotStored = "%s: reads back as \"%s\" instead of \"%s\"%s";
inline constexpr std::string_view SEditIPTCCharset =
    " (the file's IPTC datasets are Windows-1252 text, which cannot hold it)";
// Also the refusal of info and the other commands that read only JPEG files.
inline constexpr std::string_view SNotAJPEGFile = "not a JPEG file";
// A container this library reads but does not write yet, by its name.
inline constexpr std::string_view SEditNotWritten = "writing %s files is not supported yet";
inline constexpr std::string_view SEditExtendedXMPUnreadable =
    "%s: the extended XMP does not read; it is kept as it is, and so is the packet that names it";
inline constexpr std::string_view SEditThumbnailCutShort =
    "the Exif thumbnail (%d bytes) ends before its end-of-image marker (the Exif block is cut short); "
    "an edit would store it so, and is refused";
inline constexpr std::string_view SEditExtensionGUID =
    "%s names the file's extended XMP by its MD5 and is kept in step with it";
// Ends the refusal of a file whose Exif directories were read only in part.
inline constexpr std::string_view SEditAllowDamagedHint = " (--allow-damaged edits it anyway)";
inline constexpr std::string_view SEditIPTCUnreadable =
    "%s: the IPTC block does not read to its end; it is kept as it is and cannot be edited";
inline constexpr std::string_view SEditIPTCInTrailer =
    "%s: the file's IPTC datasets are in a FotoStation trailer after the picture, which set does not rewrite; "
    "they are not added a second time in an APP13 segment";

// The three dates of Exif with their XMP and IPTC counterparts.
using Exif::DateMirrors;
using Exif::TDateMirror;

// An XMP property held as values, for an edit that gives a property a
// whole structure or list of them (a sidecar's): its name (an alternative's
// item by its language, a list's items unnamed), its namespace, its kind,
// a simple value or its items.
struct TXMPTree {
    std::string Name;
    std::string URI;
    std::string Prefix;
    Exif::TXMPPropertyKind Kind = Exif::xpSimple;
    std::string Value;
    std::vector<TXMPTree> Items;
};
TXMPTree XMPTreeOf(Exif::TXMPProperty& Property);

// One name with the values given for it in order (several for lists), or to
// be deleted.
struct TMetadataEdit {
    std::string Name;
    std::vector<std::string> Values;
    bool Delete = false;
    // For a prefix:Name XMP property, the namespace URI when the prefix is
    // neither a known one nor one of the file's (a sidecar's own namespaces).
    std::string NamespaceURI{};
    // For a prefix:Name XMP property: the whole property, in place of Values.
    std::optional<TXMPTree> Tree{};
};

// Groups "NAME=VALUE" arguments (a name given again adds a value) and names
// to delete into edits, in the order names first appear. EEditError for an
// argument without "=" and for a name both set and deleted.
std::vector<TMetadataEdit> CollectEdits(const std::vector<std::string>& Tags,
                                        const std::vector<std::string>& Deletes);

// The edits that set each Exif tag the editor keeps mirrored in XMP to the
// value Data holds ("Exif.Main.0x010f" = "Canon"): applied to an image
// without metadata, they leave in its packet the XMP mirrors of Data's tags,
// as `set` writes them. Tags whose value has no text form the editor takes
// (a user comment in a character code other than ASCII) are left out.
std::vector<TMetadataEdit> ExifMirrorEdits(Exif::TExifData& Data);

// What a set of edits changed on purpose: the tags, properties and datasets
// it set or removed, and those the setters keep in step with them (the XMP
// mirrors of Exif tags, a coordinate's reference letter).
struct TEditedItems {
    std::set<std::pair<Exif::TExifSectionKind, std::uint16_t>> ExifTags;
    // Sections edited as a whole (every tag counts as edited).
    std::set<Exif::TExifSectionKind> ExifSections;
    // Top-level properties: namespace URI and name.
    std::set<std::pair<std::string, std::string>> XMPProperties;
    // Record and dataset numbers.
    std::set<std::pair<std::uint8_t, std::uint8_t>> IPTCDatasets;
    // The ICC profile's segments go, every chunk.
    bool ICCProfileDeleted = false;

    bool HasExifTag(Exif::TExifSectionKind Kind, std::uint16_t ID) const {
        return ExifSections.contains(Kind) || ExifTags.contains({Kind, ID});
    }
    bool HasXMPProperty(const std::string& URI, const std::string& Name) const {
        return XMPProperties.contains({URI, Name});
    }
    bool HasIPTCDataset(std::uint8_t Record, std::uint8_t Dataset) const {
        return IPTCDatasets.contains({Record, Dataset});
    }
};

// The metadata objects an edit works on, whatever file holds them: the Exif
// data object (with its XMP packet and extension) and the IPTC data object.
// The ICC profile is not an object: its deletion is recorded in
// TEditedItems for the save to carry out.
struct TEditableMetadata {
    Exif::TExifData& Exif;
    Exif::TIPTCData& IPTC;
    // The file's IPTC datasets lie where the writer does not rewrite them (a
    // JPEG file's FotoStation trailer): IPTC edits are refused.
    bool IPTCInTrailerOnly = false;
};

// The metadata objects of a JPEG image.
TEditableMetadata EditableMetadata(Exif::TJPEGImageEx& Image);

// Applies Edits to the metadata in memory, each checked to read back as
// given, and answers what they changed. Raises EEditError naming the edit
// (the objects may then hold some of the edits: they must not be saved).
TEditedItems ApplyEdits(const TEditableMetadata& Metadata, const std::vector<TMetadataEdit>& Edits);
TEditedItems ApplyEdits(Exif::TJPEGImageEx& Image, const std::vector<TMetadataEdit>& Edits);

// Raises EEditError (SEditThumbnailCutShort) when Data's thumbnail lacks
// its end-of-image marker: a rewritten Exif block would describe it as whole.
void RefuseCutThumbnail(Exif::TExifData& Data);

// Edits worked out from a file's own metadata (the dates of shift-dates),
// with what the planner left alone and why ("NAME: ..."), to be reported as
// warnings.
struct TPlannedEdits {
    std::vector<TMetadataEdit> Edits;
    std::vector<std::string> Warnings;
};
// Called with the loaded file's metadata before any edit is applied.
using TEditPlanner = std::function<TPlannedEdits(const TEditableMetadata& Metadata)>;

// Called with the new file's bytes before they are checked and written, so
// that tests can damage a result on purpose.
using TEditOutputHook = std::function<void(Platform::TMemoryStream& Bytes)>;

// Reads the JPEG file Input, applies Edits and writes the result to Output
// (which may be Input) once it has been read back and checked against Input
// (VerifyEdit); only the metadata segments are written anew. When the edits
// change nothing, Input is left alone and a different Output gets Input's
// bytes. Answers whether anything changed. Nothing is written when an edit
// or the check fails.
bool EditFile(const std::string& Input, const std::string& Output, const std::vector<TMetadataEdit>& Edits,
              const TEditOutputHook& Hook = {});

struct TEditFileOptions {
    TEditOutputHook Hook;
    // Runs once the new file is complete beside Output and before it
    // replaces it (Platform::TSaveOptions::BeforeReplace).
    std::function<void()> BeforeReplace;
    // Save a file whose Exif directories were read only in part, without
    // the entries that did not read; otherwise such a file fails with
    // SUnreadNotSaved before anything is written.
    bool AllowDamaged = false;
    // Edits of each file's own, applied after the given ones.
    TEditPlanner Planner;
    // Stages of an edit that is more than names (the copy of another file's
    // metadata, app/core/MetadataCopy). Prepare makes the bytes the edit
    // starts from out of the file's (Warnings for the outcome); CodeEdits
    // then edits the image loaded from them after the named edits (File:
    // the file's own bytes), adding what it changed to Edited; Check proves
    // the result (after VerifyEdit, which compares it with the prepared
    // bytes) against the file's own bytes. A prepared file that differs from
    // the file is a change even when no edit follows.
    std::function<void(Platform::TMemoryStream& Source, Platform::TMemoryStream& Prepared,
                       std::vector<std::string>& Warnings)>
        Prepare;
    std::function<void(std::span<const std::uint8_t> File, Exif::TJPEGImageEx& Image, TEditedItems& Edited)>
        CodeEdits;
    // CodeEdits for a file of another container (app/core/ContainerEdit):
    // Metadata is loaded from the prepared bytes, Size is their picture's.
    std::function<void(std::span<const std::uint8_t> File, TEditableMetadata Metadata, Exif::TPictureSize Size,
                       TEditedItems& Edited)>
        CodeContainerEdits;
    std::function<void(std::span<const std::uint8_t> File, std::span<const std::uint8_t> Result)> Check;
};

struct TEditOutcome {
    bool Changed = false;
    // Exif directories read only in part and saved without what did not
    // read (with AllowDamaged).
    std::vector<std::string> Unread;
    // Other names of Output that still lead to its old content.
    std::uint64_t OtherLinks = 0;
    // The planner's warnings (TPlannedEdits::Warnings).
    std::vector<std::string> Warnings;
};

// The edit of EditFile on a file held in memory: applies Edits to the JPEG
// file in Source and, when they change anything, puts the new file in
// Result once it has been read back and checked against Source (Result is
// untouched when not). OtherLinks stays 0 and BeforeReplace unused: nothing
// is written.
TEditOutcome EditBytes(Platform::TMemoryStream& Source, const std::vector<TMetadataEdit>& Edits,
                       Platform::TMemoryStream& Result, const TEditFileOptions& Options);

// EditFile with options. Writing over Input, the save checks that Input is
// still the file that was read (Platform::EFileChanged otherwise).
TEditOutcome EditFile(const std::string& Input, const std::string& Output, const std::vector<TMetadataEdit>& Edits,
                      const TEditFileOptions& Options);

} // namespace Tavo::App
