// The boxes of a HEIF file as the reader found them, for the writer: where
// each box it may rewrite lies and every field of the item locations,
// associations and references, so a save can write them anew with every
// other byte carried. Internal to the library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "exif/Tavo.Exif.HEIF.h"

namespace Tavo::Exif::HEIFDetail {

// One box: its type, where it starts, where its payload starts (after the
// size, type, large size and a uuid's user type) and where it ends (all file
// offsets); whether its size field said 0 (to the end of its container) or
// 1 (a 64-bit size follows).
struct TBox {
    std::string Type;
    std::int64_t Start = 0;
    std::int64_t Payload = 0;
    std::int64_t End = 0;
    bool ToEnd = false;
    bool LargeSize = false;

    // The bytes of the size and type fields (and the large size).
    std::int64_t SizeFieldsLength() const { return LargeSize ? 16 : 8; }
    std::int64_t Size() const { return End - Start; }
};

// A full box: its version and flags (the 4 bytes after the header).
struct TFullBox {
    TBox Box;
    std::uint8_t Version = 0;
    std::uint32_t Flags = 0;
};

struct TLocationExtent {
    std::uint64_t Index = 0;
    std::uint64_t Offset = 0;
    std::uint64_t Length = 0;
};

// One `iloc` entry as stored: the construction method's whole 16-bit field
// (versions 1 and 2), the data reference, the base offset and the extents.
struct TLocation {
    std::uint32_t ID = 0;
    std::uint16_t MethodField = 0;
    std::uint16_t DataReference = 0;
    std::uint64_t BaseOffset = 0;
    std::vector<TLocationExtent> Extents;

    std::uint8_t Method() const { return MethodField & 0xF; }
};

struct TLocations : TFullBox {
    int OffsetSize = 0;
    int LengthSize = 0;
    int BaseOffsetSize = 0;
    int IndexSize = 0;
    std::vector<TLocation> Entries;
};

// One child of `iref`: a reference of its type from one item to others.
struct TReference {
    TBox Box;
    std::uint32_t From = 0;
    std::vector<std::uint32_t> To;
};

struct TReferences : TFullBox {
    std::vector<TReference> Children;
};

struct TAssociation {
    bool Essential = false;
    std::uint16_t Index = 0;
};

struct TItemAssociations {
    std::uint32_t ID = 0;
    std::vector<TAssociation> Properties;
};

struct TAssociations : TFullBox {
    std::vector<TItemAssociations> Entries;
};

// A child of `iinf`; ID is that of the item an `infe` describes, 0 for
// children of other types.
struct TItemInfoChild {
    TBox Box;
    std::uint32_t ID = 0;
};

struct TItemInfos : TFullBox {
    std::vector<TItemInfoChild> Children;
};

// One entity group of `grpl` (`altr`, `ster`...): its ID, the items (or
// tracks) it names and where the names end (bytes of the group's own may
// follow them).
struct TEntityGroup {
    TFullBox Header;
    std::uint32_t GroupID = 0;
    std::vector<std::uint32_t> Entities;
    std::int64_t EntitiesEnd = 0;
};

struct THEIFStructure {
    THEIFLayout Layout;
    std::vector<TBox> TopLevel;
    std::optional<TBox> Meta;
    std::optional<TBox> ItemData;
    std::optional<TItemInfos> ItemInfo;
    std::optional<TReferences> References;
    std::optional<TLocations> Locations;
    std::optional<TBox> Properties;
    std::vector<TBox> PropertiesChildren;
    std::optional<TBox> PropertyContainer;
    std::vector<TBox> PropertyBoxes;
    std::optional<TAssociations> Associations;
    std::optional<TBox> Groups;
    std::vector<TEntityGroup> GroupChildren;
    // The 1-based `ipco` index of the primary item's ICC profile property, 0
    // for none.
    std::uint32_t ICCProperty = 0;
    // The bytes of the Exif item before its TIFF header (the offset field and
    // what it skips).
    std::int64_t ExifHeaderLength = 0;
};

THEIFStructure ReadHEIFStructure(TByteView File);

// The first Limit bytes of Pieces joined.
std::vector<std::uint8_t> JoinedBytes(TByteView File, const std::vector<TByteRange>& Pieces, std::size_t Limit);

} // namespace Tavo::Exif::HEIFDetail
