// Part of unit Tavo.Exif: the names of maker-note tags, one table per maker,
// in the key scheme digiKam, darktable and exiv2 use: a group per maker-note
// layout ("Canon", "Nikon3", "Panasonic", "Pentax", "Sony1") and, for the
// arrays that those readers split into fields, a group per array ("CanonCs"
// for Canon's camera settings), whose tag numbers are the field's index.
//
// The tables are data: tag numbers and names of the makers' public format
// descriptions. Entries no table names stay listed by number.
#pragma once

#include "platform/Export.h"
TAVO_API_BEGIN

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "exif/Tavo.Exif.MakerNotes.h"
#include "exif/Tavo.Exif.TagIDs.h"
#include "exif/Tavo.Exif.Tags.h"
#include "exif/Tavo.Exif.TiffUtils.h"

namespace Tavo::Exif {

class TCustomExifData;

// One named tag of a maker's directory, or one field of an array. For a
// field, ID is its index in the array (in elements of the array's type,
// bytes for an UNDEFINED array), and DataType and Count say how it is read;
// both are 0 for a directory entry, which keeps the type it was stored with.
struct TMakerNoteTagName {
    TagIDs::TTagID ID;
    std::string_view Name;
    std::uint16_t DataType = 0;
    std::uint16_t Count = 0;
};

// A directory entry that readers split into fields: entry ID of Group's
// directory holds the fields of FieldGroup, when its version bytes (the
// first ones of an UNDEFINED array) equal Version, or always when Version
// is empty, and when its size in bytes is one of Sizes (any size when both
// are 0). The fields are elements of the entry's own type, or, for an entry
// of bytes that holds wider numbers (Minolta's and Sony's camera settings),
// of ElementType, in big-endian order when BigEndian says so (the note's
// order otherwise).
struct TMakerNoteArray {
    std::string_view Group;
    TagIDs::TTagID ID;
    std::string_view FieldGroup;
    std::string_view Version;
    std::uint16_t ElementType = 0;
    bool BigEndian = false;
    std::array<std::uint32_t, 2> Sizes{};
};

// The group of a maker-note class ("Canon" for TCanonMakerNote); empty for
// notes that are not interpreted or have no table.
std::string_view MakerNoteGroup(const TMakerNoteClass* NoteClass);
// The group of Data's maker note (interpreting the note if it was not yet).
std::string_view MakerNoteGroup(TCustomExifData& Data);

// A group's table, sorted by ID; empty for a group without one.
std::span<const TMakerNoteTagName> MakerNoteTagNames(std::string_view Group);
// The entry of tag ID in Group, or nullptr.
const TMakerNoteTagName* FindMakerNoteTagName(std::string_view Group, TagIDs::TTagID ID);
// The name of tag ID in Group, or an empty view.
std::string_view MakerNoteTagName(std::string_view Group, TagIDs::TTagID ID);
// The entry named Name in Group (ASCII letters compared without regard to
// case), or nullptr.
const TMakerNoteTagName* FindMakerNoteTagByName(std::string_view Group, std::string_view Name);

// Every array split into fields.
std::span<const TMakerNoteArray> MakerNoteArrays();

// One field read out of an array entry, or one entry of a directory a note's
// entry points at: its group, index or tag number, name, type, element count
// and value text (as TExifTag::AsString writes values).
struct TMakerNoteField {
    std::string_view Group;
    TagIDs::TTagID ID = 0;
    std::string_view Name;
    std::uint16_t DataType = 0;
    std::int32_t Count = 0;
    std::string Value;
};

// The named fields of Tag, an entry of a note of Group, that lie wholly in
// its bytes, in index order; for an entry that points at a directory of its
// own (Olympus equipment, camera settings), every entry of that directory,
// named or not (an empty Name). Empty when Tag is neither.
std::vector<TMakerNoteField> MakerNoteFields(std::string_view Group, const TExifTag& Tag);

// The entry of Data's maker note named Name in Group (Group must be the
// note's own), or nullptr.
const TExifTag* FindMakerNoteTag(TCustomExifData& Data, std::string_view Group, std::string_view Name);
// The field named Name of one of the arrays of Data's maker note whose field
// group is Group ("CanonCs", "NikonLd2"), or nothing.
std::optional<TMakerNoteField> FindMakerNoteField(TCustomExifData& Data, std::string_view Group,
                                                  std::string_view Name);

// The value of entry or field ID of Group ("CanonCs", "Nikon3"...) as
// readers show it, from Value, the raw value text of a single number: its
// meaning ("Off", "Superfine") or, for Canon's exposure units, an f-number,
// exposure time or ISO speed ("F5.6", "1/500 s", "100"); for a block the
// camera enciphered, SEncipheredMakerNoteBlock. Empty when the field has no
// interpretation or Value is not a number of its table.
std::string MakerNoteValueText(std::string_view Group, TagIDs::TTagID ID, std::string_view Value);
// The text of a block the camera enciphered (Nikon's shot info, colour
// balance and lens data of version 02xx), which is listed as stored.
inline constexpr std::string_view SEncipheredMakerNoteBlock =
    "enciphered by the camera with its serial number and shutter count; listed as stored, not deciphered";
// Every group and tag number MakerNoteValueText interprets.
std::vector<std::pair<std::string_view, TagIDs::TTagID>> MakerNoteInterpretedTags();

} // namespace Tavo::Exif

TAVO_API_END
