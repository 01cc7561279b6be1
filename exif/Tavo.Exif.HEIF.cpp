/*
 * Parses the box structure of HEIF and AVIF files and finds the Exif, XMP, ICC and picture bytes
 * in them. THEIFReader walks the top-level boxes, then the children of the first `meta` box, and
 * fills one THEIFStructure whose Layout part holds the results. ReadBox and TFields do the bounds
 * checking for it: a box or field that would leave its enclosing range ends the parse with
 * EInvalidHEIFData. THEIFContainer turns the layout into sorted byte ranges and hands writing to
 * WriteHEIFBlocks. The results are mostly offsets into the file view, not copies, so they mean
 * something only together with that same file.
 */
#include "exif/Tavo.Exif.HEIF.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "exif/Tavo.Exif.Consts.h"
#include "exif/Tavo.Exif.HEIF.Internal.h"
#include "platform/SysUtils.h"

namespace Tavo::Exif {

namespace HEIFDetail {

// The first Limit bytes of Pieces joined.
std::vector<std::uint8_t> JoinedBytes(TByteView File, const std::vector<TByteRange>& Pieces,
                                      std::size_t Limit) {
    // An item's data may be split over several extents, so even a 4-byte field can straddle two of
    // them; joining them first lets callers read it as one run. The result is shorter than Limit
    // when the pieces run out, so callers must check its size.
    std::vector<std::uint8_t> Bytes;
    for (const TByteRange& Piece : Pieces) {
        if (Bytes.size() >= Limit)
            break;
        const TByteView Part = File.Sub(Piece.Offset, Piece.Size);
        // Take comes from the view Sub returned, not from Piece.Size, so the insert stays within
        // that view. With a Limit of 4 and pieces of 3 and 10 bytes, it takes 3 bytes and then 1.
        const std::size_t Take = std::min(Limit - Bytes.size(), static_cast<std::size_t>(Part.Size()));
        Bytes.insert(Bytes.end(), Part.Data(), Part.Data() + Take);
    }
    return Bytes;
}

} // namespace HEIFDetail

namespace {

using Platform::Format;
using namespace HEIFDetail;

constexpr std::int64_t BoxHeaderSize = 8;
constexpr std::int64_t LargeSizeFieldSize = 8;
constexpr std::int64_t UUIDSize = 16;
// The ftyp box is read whole when sniffing, up to this many bytes (a few
// dozen brands).
constexpr std::int64_t MaxSniffedFileTypeBox = 4096;

// Brands of still images in HEIF (ISO/IEC 23008-12, Annex B) and AVIF.
constexpr std::array<std::string_view, 12> ImageBrands = {"heic", "heix", "heim", "heis", "hevc", "hevx",
                                                          "hevm", "hevs", "mif1", "msf1", "avif", "avis"};

bool IsImageBrand(std::string_view Brand) {
    return std::find(ImageBrands.begin(), ImageBrands.end(), Brand) != ImageBrands.end();
}

[[noreturn]] void Refuse(std::string Message) {
    throw EInvalidHEIFData(std::move(Message));
}

// The code is copied into a string of exactly 4 characters, so a code with zero or unprintable
// bytes keeps its full length and still compares correctly.
std::string FourCC(TByteView File, std::int64_t Offset) {
    const TByteView Code = File.Sub(Offset, 4);
    return std::string(reinterpret_cast<const char*>(Code.Data()), 4);
}

// Reads the box header at Start; Limit is the end of the enclosing box or of the file. On return
// Start < Payload <= End <= Limit holds, and the walks and TFields rely on it.
TBox ReadBox(TByteView File, std::int64_t Start, std::int64_t Limit) {
    TBox Box;
    Box.Start = Start;
    const std::int64_t Left = Limit - Start;
    // The type is not known yet at this point, so the message carries "?" in its place. This also
    // refuses 1 to 7 stray bytes after the last box of a range.
    if (Left < BoxHeaderSize)
        Refuse(Format(SHEIFBoxOverrun, {std::string("?"), Start, BoxHeaderSize, Left}));
    Box.Type = FourCC(File, Start + 4);
    std::uint64_t Size = File.LongWord(Start);
    Box.Payload = Start + BoxHeaderSize;
    // A 32-bit size of 1 means that the real size follows the type as 64 bits, which makes the
    // header 16 bytes long. A size of 0 means that the box takes up the rest of the enclosing
    // range.
    if (Size == 1) {
        Box.LargeSize = true;
        if (Left < BoxHeaderSize + LargeSizeFieldSize)
            Refuse(Format(SHEIFBoxCutShort, {Box.Type, Start}));
        Size = (std::uint64_t{File.LongWord(Start + 8)} << 32) | File.LongWord(Start + 12);
        Box.Payload += LargeSizeFieldSize;
    } else if (Size == 0) {
        Box.ToEnd = true;
        Size = static_cast<std::uint64_t>(Left);
    }
    // A `uuid` box carries a 16-byte extended type after its size fields, so its payload starts at
    // byte 24, or at 32 with a large size.
    if (Box.Type == "uuid")
        Box.Payload += UUIDSize;
    // The comparison is made unsigned and before the cast: a 64-bit size too big for int64 is
    // refused here, and so the addition below cannot overflow.
    if (Size > static_cast<std::uint64_t>(Left))
        Refuse(Format(SHEIFBoxOverrun, {Box.Type, Start, Size, Left}));
    Box.End = Start + static_cast<std::int64_t>(Size);
    // Catches a declared size smaller than the header itself. A size of 4, for example, puts End
    // at Start + 4 but Payload at Start + 8. Without this check a walk could advance by less than
    // a header.
    if (Box.Payload > Box.End)
        Refuse(Format(SHEIFBoxCutShort, {Box.Type, Start}));
    return Box;
}

// Calls Visit for each box from Begin to End. Every box is at least its
// header long, so the walk always ends.
void ForEachBox(TByteView File, std::int64_t Begin, std::int64_t End,
                const std::function<void(const TBox&)>& Visit) {
    // Visit runs before the next header is read, so a visitor has already stored earlier boxes
    // when a later one is refused. That does no harm as long as the exception abandons the whole
    // parse.
    for (std::int64_t Position = Begin; Position < End;) {
        const TBox Box = ReadBox(File, Position, End);
        Visit(Box);
        Position = Box.End;
    }
}

// Reads the fields of one box, never past its end.
class TFields {
public:
    TFields(TByteView File, const TBox& Box) : FFile(File), FBox(Box), FPosition(Box.Payload) {}

    std::int64_t Left() const { return FBox.End - FPosition; }
    std::int64_t Position() const { return FPosition; }

    // Big-endian, with Size from 0 to 8. A Size of 0 reads nothing and returns 0, which is how
    // ReadLocations handles fields that the `iloc` header declares absent.
    std::uint64_t Unsigned(std::int64_t Size) {
        Need(Size);
        std::uint64_t Value = 0;
        for (std::int64_t I = 0; I < Size; ++I)
            Value = (Value << 8) | FFile.Byte(FPosition + I);
        FPosition += Size;
        return Value;
    }
    std::uint8_t Byte() { return static_cast<std::uint8_t>(Unsigned(1)); }
    std::uint16_t Word() { return static_cast<std::uint16_t>(Unsigned(2)); }
    std::uint32_t LongWord() { return static_cast<std::uint32_t>(Unsigned(4)); }
    // IDs are 16 or 32 bits wide depending on the version of the box, and each box type has its
    // own rule for it, so the caller decides.
    std::uint32_t ItemID(bool Long) { return Long ? LongWord() : Word(); }
    std::string Code() {
        Need(4);
        std::string Value = FourCC(FFile, FPosition);
        FPosition += 4;
        return Value;
    }
    // A null-terminated string; one that runs to the box's end without its
    // terminator ends there.
    std::string String() {
        // The search may find a zero beyond this box, in a later one; the min cuts the string at
        // the box's end.
        const std::int64_t Zero = std::min(FFile.Find(0, FPosition), FBox.End);
        std::string Value(reinterpret_cast<const char*>(FFile.Data() + FPosition),
                          static_cast<std::size_t>(Zero - FPosition));
        // Steps over the terminator, but not past the end when there was none. At the end of the
        // box a further call gives an empty string, so missing trailing strings read as empty.
        FPosition = std::min(Zero + 1, FBox.End);
        return Value;
    }
    // A full box's version; its flags go to Flags.
    std::uint8_t Version(std::uint32_t* Flags = nullptr) {
        // The top byte is the version and the lower 24 bits are the flags: 0x01000002 gives
        // version 1 and flags 2.
        const std::uint32_t Field = LongWord();
        if (Flags != nullptr)
            *Flags = Field & 0xFFFFFF;
        return static_cast<std::uint8_t>(Field >> 24);
    }
    void CheckVersion(std::uint8_t Version, std::uint8_t Highest) const {
        if (Version > Highest)
            Refuse(Format(SHEIFBoxVersion, {FBox.Type, FBox.Start, std::int64_t{Version}}));
    }
    // Refuses a count of entries of at least EntrySize bytes each that the
    // box cannot hold, before anything is allocated for them.
    void CheckCount(std::uint64_t Count, std::int64_t EntrySize) const {
        // Dividing what is left avoids the overflow that multiplying Count by EntrySize could
        // cause. With 10 bytes left and entries of 4, a count of 3 is refused, as 10 / 4 is 2. An
        // EntrySize of 0 switches the check off.
        if (EntrySize > 0 && Count > static_cast<std::uint64_t>(Left() / EntrySize))
            Refuse(Format(SHEIFCountTooLarge, {FBox.Type, FBox.Start, Count, Left()}));
    }

private:
    void Need(std::int64_t Size) const {
        if (Left() < Size)
            Refuse(Format(SHEIFBoxCutShort, {FBox.Type, FBox.Start}));
    }

    TByteView FFile;
    TBox FBox;
    std::int64_t FPosition;
};

// Parses one file in one pass of Read. The ReadX methods fill FStructure, and through FLayout its
// Layout; FDescribes and FItemIndex are lookup tables needed during the parse alone. A reader
// serves for a single Read, since Read moves the structure out.
class THEIFReader {
public:
    explicit THEIFReader(TByteView File) : FFile(File) {}

    THEIFStructure Read() {
        ForEachBox(FFile, 0, FFile.Size(), [&](const TBox& Box) {
            FStructure.TopLevel.push_back(Box);
            // The first `ftyp` with room for a brand and the first `meta` count. Later ones are
            // kept in TopLevel but are not interpreted.
            if (Box.Type == "ftyp" && FLayout.MajorBrand.empty() && Box.End - Box.Payload >= 4)
                FLayout.MajorBrand = FourCC(FFile, Box.Payload);
            else if (Box.Type == "meta" && !FStructure.Meta)
                FStructure.Meta = Box;
        });
        if (FStructure.Meta)
            ReadMeta(*FStructure.Meta);
        // Both steps need the complete item list, so they come after ReadMeta. The overlap check
        // goes first, so that no metadata item is chosen from a file whose extents contradict each
        // other.
        CheckOverlaps();
        ChooseMetadataItems();
        // FStructure is a member, so a plain return would copy it; the move also takes Layout
        // along, which is part of it.
        return std::move(FStructure);
    }

private:
    void ReadMeta(const TBox& Meta) {
        // `meta` is a full box: its children start after the 4 bytes of version and flags, which
        // is why the walk below begins at Fields.Position() and not at Payload.
        TFields Fields(FFile, Meta);
        Fields.CheckVersion(Fields.Version(), 0);
        std::optional<TBox> Primary;
        std::optional<TBox> Information;
        std::optional<TBox> References;
        std::optional<TBox> Location;
        std::optional<TBox> Properties;
        // Pairs each child type with the slot its box goes into. `idat` and `grpl` are stored
        // straight in FStructure and the rest are needed only here. Child types not in the table
        // are passed over, and a second box of a listed type is refused by Once.
        const std::pair<std::string_view, std::optional<TBox>*> Children[] = {
            {"pitm", &Primary},   {"iinf", &Information}, {"iref", &References},
            {"idat", &FStructure.ItemData}, {"iloc", &Location},    {"iprp", &Properties},
            {"grpl", &FStructure.Groups}};
        ForEachBox(FFile, Fields.Position(), Meta.End, [&](const TBox& Box) {
            for (const auto& [Type, Slot] : Children)
                if (Box.Type == Type)
                    Once(*Slot, Box);
        });
        // The boxes may come in any order; each is read once those it
        // depends on are known (the primary item, the item data).
        if (Primary)
            ReadPrimaryItem(*Primary);
        // Item information comes before locations, so FLayout.Items follows the order of `iinf`,
        // with items known only from `iloc` after them. ChooseItem takes the first match in that
        // order.
        if (Information)
            ReadItemInfo(*Information);
        if (References)
            ReadReferences(*References);
        if (Location)
            ReadLocations(*Location);
        // Needs the primary item's ID, because ReadAssociations picks out that item's properties
        // while it reads.
        if (Properties)
            ReadProperties(*Properties);
        if (FStructure.Groups)
            ReadGroups(*FStructure.Groups);
    }

    // Each child of `grpl` names its group and the entities in it.
    void ReadGroups(const TBox& Groups) {
        ForEachBox(FFile, Groups.Payload, Groups.End, [&](const TBox& Box) {
            TFields Fields(FFile, Box);
            TEntityGroup& Group = FStructure.GroupChildren.emplace_back();
            Group.Header.Box = Box;
            Group.Header.Version = Fields.Version(&Group.Header.Flags);
            Group.GroupID = Fields.LongWord();
            const std::uint32_t Count = Fields.LongWord();
            Fields.CheckCount(Count, 4);
            for (std::uint32_t I = 0; I < Count; ++I)
                Group.Entities.push_back(Fields.LongWord());
            // Bytes may follow the entity list inside the box, so its end is recorded separately
            // from the box's own end.
            Group.EntitiesEnd = Fields.Position();
        });
    }

    static void Once(std::optional<TBox>& Slot, const TBox& Box) {
        if (Slot)
            Refuse(Format(SHEIFBoxTwice, {Box.Type, Box.Start}));
        Slot = Box;
    }
    static void Once(bool& Seen, const TBox& Box) {
        if (Seen)
            Refuse(Format(SHEIFBoxTwice, {Box.Type, Box.Start}));
        Seen = true;
    }

    void ReadPrimaryItem(const TBox& Box) {
        TFields Fields(FFile, Box);
        const std::uint8_t Version = Fields.Version();
        Fields.CheckVersion(Version, 1);
        FLayout.PrimaryItem = Fields.ItemID(Version == 1);
    }

    // Finds the item with this ID or adds it, so `iinf` and `iloc` fill in the same entry
    // whichever mentions it first. The reference points into a vector: the next call that adds an
    // item may invalidate it, so don't hold it across calls.
    THEIFItem& Item(std::uint32_t ID) {
        // try_emplace leaves an existing index alone. For a new ID the current size is the
        // position that the push_back below will give it.
        const auto [Found, Added] = FItemIndex.try_emplace(ID, FLayout.Items.size());
        if (Added) {
            THEIFItem New;
            New.ID = ID;
            FLayout.Items.push_back(std::move(New));
        }
        return FLayout.Items[Found->second];
    }

    void ReadItemInfo(const TBox& Box) {
        TFields Fields(FFile, Box);
        std::uint32_t Flags = 0;
        const std::uint8_t Version = Fields.Version(&Flags);
        Fields.CheckVersion(Version, 1);
        const std::uint32_t Count = Version == 0 ? Fields.Word() : Fields.LongWord();
        // An entry is itself a box and takes at least a box header. The count serves for this
        // check alone; the walk below goes by the box's end.
        Fields.CheckCount(Count, BoxHeaderSize);
        TItemInfos& Infos = FStructure.ItemInfo.emplace();
        Infos.Box = Box;
        Infos.Version = Version;
        Infos.Flags = Flags;
        ForEachBox(FFile, Fields.Position(), Box.End, [&](const TBox& Entry) {
            // Children that are not `infe` are kept too, with 0 as their item ID, so the list
            // mirrors the box.
            Infos.Children.push_back({Entry, Entry.Type == "infe" ? ReadItemInfoEntry(Entry) : 0});
        });
    }

    // Returns the item's ID.
    std::uint32_t ReadItemInfoEntry(const TBox& Box) {
        TFields Fields(FFile, Box);
        const std::uint8_t Version = Fields.Version();
        Fields.CheckVersion(Version, 3);
        THEIFItem& Entry = Item(Fields.ItemID(Version == 3));
        Fields.Word(); // protection index
        // Entries before version 2 have no item type field but do have a content type, so they are
        // treated as `mime` items. From version 2 on the type comes before the name, and a content
        // type follows only for `mime`.
        if (Version < 2) {
            Fields.String(); // name
            Entry.Type = "mime";
            Entry.ContentType = Fields.String();
        } else {
            Entry.Type = Fields.Code();
            Fields.String(); // name
            if (Entry.Type == "mime")
                Entry.ContentType = Fields.String();
        }
        // The content encoding is optional; where the box ends before it, the item's field is left
        // as it is.
        if (Entry.Type == "mime" && Fields.Left() > 0)
            Entry.ContentEncoding = Fields.String();
        return Entry.ID;
    }

    // Every child of `iref` has the same form: the item referring, a count
    // and the items referred to.
    void ReadReferences(const TBox& Box) {
        TFields Fields(FFile, Box);
        std::uint32_t Flags = 0;
        const std::uint8_t Version = Fields.Version(&Flags);
        Fields.CheckVersion(Version, 1);
        TReferences& References = FStructure.References.emplace();
        References.Box = Box;
        References.Version = Version;
        References.Flags = Flags;
        ForEachBox(FFile, Fields.Position(), Box.End, [&](const TBox& Child) {
            TFields Links(FFile, Child);
            TReference& Reference = References.Children.emplace_back();
            Reference.Box = Child;
            Reference.From = Links.ItemID(Version == 1);
            const std::uint16_t Count = Links.Word();
            Links.CheckCount(Count, Version == 1 ? 4 : 2);
            for (std::uint16_t I = 0; I < Count; ++I)
                Reference.To.push_back(Links.ItemID(Version == 1));
            // Several `cdsc` references from one item are merged, and the set drops repeated
            // targets. Other reference types are recorded in the structure but don't affect which
            // metadata is chosen.
            if (Child.Type == "cdsc")
                FDescribes[Reference.From].insert(Reference.To.begin(), Reference.To.end());
        });
    }

    // `iloc` allows its variable fields to be 0, 4 or 8 bytes wide. Refusing other widths also
    // keeps Unsigned within the 8 bytes it can hold.
    static std::int64_t CheckedFieldSize(const TBox& Box, std::uint8_t Nibble) {
        if (Nibble != 0 && Nibble != 4 && Nibble != 8)
            Refuse(Format(SHEIFFieldSize, {Box.Start, std::int64_t{Nibble}}));
        return Nibble;
    }

    // Reads where each item's bytes lie. The raw fields go to Locations as they stand in the file,
    // and the resolved absolute ranges go to the item's Extents.
    void ReadLocations(const TBox& Box) {
        TFields Fields(FFile, Box);
        std::uint32_t Flags = 0;
        const std::uint8_t Version = Fields.Version(&Flags);
        Fields.CheckVersion(Version, 2);
        const std::uint8_t Sizes = Fields.Byte();
        const std::uint8_t MoreSizes = Fields.Byte();
        // Each nibble is a field width in bytes: a Sizes byte of 0x48 means 4-byte offsets and
        // 8-byte lengths.
        const std::int64_t OffsetSize = CheckedFieldSize(Box, Sizes >> 4);
        const std::int64_t LengthSize = CheckedFieldSize(Box, Sizes & 0xF);
        const std::int64_t BaseOffsetSize = CheckedFieldSize(Box, MoreSizes >> 4);
        // Version 0 has no extent index, so the low nibble is not interpreted there and the index
        // reads as 0.
        const std::int64_t IndexSize = Version == 0 ? 0 : CheckedFieldSize(Box, MoreSizes & 0xF);
        const bool LongIDs = Version == 2;
        const std::uint32_t Count = LongIDs ? Fields.LongWord() : Fields.Word();
        const std::int64_t ExtentSize = IndexSize + OffsetSize + LengthSize;
        // The smallest possible entry: ID, construction method (from version 1), data reference,
        // base offset and extent count. In version 1 with no base offset that is 2 + 2 + 2 + 0 + 2
        // = 8 bytes. Extents are left out because an entry may have none.
        Fields.CheckCount(Count, (LongIDs ? 4 : 2) + (Version == 0 ? 0 : 2) + 2 + BaseOffsetSize + 2);
        TLocations& Locations = FStructure.Locations.emplace();
        Locations.Box = Box;
        Locations.Version = Version;
        Locations.Flags = Flags;
        Locations.OffsetSize = static_cast<int>(OffsetSize);
        Locations.LengthSize = static_cast<int>(LengthSize);
        Locations.BaseOffsetSize = static_cast<int>(BaseOffsetSize);
        Locations.IndexSize = static_cast<int>(IndexSize);
        std::set<std::uint32_t> Located;
        const std::optional<TBox>& ItemData = FStructure.ItemData;
        for (std::uint32_t I = 0; I < Count; ++I) {
            TLocation& Location = Locations.Entries.emplace_back();
            Location.ID = Fields.ItemID(LongIDs);
            // A second entry for the same ID would add its extents to those of the first, as both
            // resolve to the same item.
            if (!Located.insert(Location.ID).second)
                Refuse(Format(SHEIFItemTwice, {std::int64_t{Location.ID}}));
            Location.MethodField = Version == 0 ? 0 : Fields.Word();
            Location.DataReference = Fields.Word();
            Location.BaseOffset = Fields.Unsigned(BaseOffsetSize);
            const std::uint16_t ExtentCount = Fields.Word();
            // Extents of no bytes in the box would all be the same: more than
            // one of them is refused rather than multiplied.
            Fields.CheckCount(ExtentCount, std::max<std::int64_t>(ExtentSize, ExtentCount > 1 ? 1 : 0));
            THEIFItem& Entry = Item(Location.ID);
            // Method 0 with data reference 0 counts offsets from the start of this file, and
            // method 1 from the payload of `idat`. An item stored in some other way, or by method
            // 1 without an `idat`, is marked Unlocated; it gets no extents and ChooseItem passes
            // over it.
            const bool InFile = Location.Method() == 0 && Location.DataReference == 0;
            const bool InItemData = Location.Method() == 1 && ItemData;
            Entry.Unlocated = !InFile && !InItemData;
            for (std::uint16_t E = 0; E < ExtentCount; ++E) {
                // The fields are read for unlocated items as well: the next entry starts right
                // after them.
                TLocationExtent& Extent = Location.Extents.emplace_back();
                Extent.Index = Fields.Unsigned(IndexSize);
                Extent.Offset = Fields.Unsigned(OffsetSize);
                Extent.Length = Fields.Unsigned(LengthSize);
                if (InFile)
                    AddExtent(Entry, 0, FFile.Size(), Location.BaseOffset, Extent.Offset, Extent.Length);
                else if (InItemData)
                    AddExtent(Entry, ItemData->Payload, ItemData->End, Location.BaseOffset, Extent.Offset,
                              Extent.Length);
            }
        }
    }

    // An extent at Base + Offset of the data from Begin to End; a length of
    // 0 runs to the data's end.
    static void AddExtent(THEIFItem& Entry, std::int64_t Begin, std::int64_t End, std::uint64_t Base,
                          std::uint64_t Offset, std::uint64_t Length) {
        // Offsets are checked against the size of the data they count from, before Begin is added.
        // With `idat` data from 500 to 600, a base of 10 and an offset of 20, an extent of length
        // 0 becomes 70 bytes at file offset 530.
        const auto Available = static_cast<std::uint64_t>(End - Begin);
        const std::uint64_t Start = Base + Offset;
        // Start < Base catches the wraparound of the unsigned sum. With Start <= Available
        // established, the subtractions below cannot wrap either.
        if (Start < Base || Start > Available)
            Refuse(Format(SHEIFExtentOutside, {std::int64_t{Entry.ID}, Start, Length, End - Begin}));
        if (Length == 0)
            Length = Available - Start;
        if (Length > Available - Start)
            Refuse(Format(SHEIFExtentOutside, {std::int64_t{Entry.ID}, Start, Length, End - Begin}));
        // Empty extents are not stored, so CheckOverlaps and the lists of ranges see only extents
        // that hold bytes.
        if (Length > 0)
            Entry.Extents.push_back(
                {Begin + static_cast<std::int64_t>(Start), static_cast<std::int64_t>(Length)});
    }

    void ReadProperties(const TBox& Properties) {
        FStructure.Properties = Properties;
        std::set<std::uint32_t> Primary;
        bool AssociationsSeen = false;
        // `ipma` may stand before or after `ipco`. This first walk therefore just notes the
        // container and collects the primary item's indexes; the properties are read in a second
        // walk, when both are known.
        ForEachBox(FFile, Properties.Payload, Properties.End, [&](const TBox& Box) {
            FStructure.PropertiesChildren.push_back(Box);
            if (Box.Type == "ipco")
                Once(FStructure.PropertyContainer, Box);
            else if (Box.Type == "ipma")
                Once(AssociationsSeen, Box), ReadAssociations(Box, Primary);
        });
        if (!FStructure.PropertyContainer)
            return;
        const TBox& Container = *FStructure.PropertyContainer;
        ForEachBox(FFile, Container.Payload, Container.End, [&](const TBox& Box) {
            FStructure.PropertyBoxes.push_back(Box);
            // The size after the push_back is the box's 1-based position, which is the numbering
            // `ipma` uses. Every child of the container has to be counted, known type or not, or
            // the later indexes would shift.
            const auto Index = static_cast<std::uint32_t>(FStructure.PropertyBoxes.size());
            if (Primary.count(Index) > 0)
                ReadPrimaryProperty(Box, Index);
        });
    }

    // Every item's associations; Primary gets the property indexes (1-based)
    // associated with the primary item.
    void ReadAssociations(const TBox& Box, std::set<std::uint32_t>& Primary) {
        TFields Fields(FFile, Box);
        TAssociations& Associations = FStructure.Associations.emplace();
        Associations.Box = Box;
        Associations.Version = Fields.Version(&Associations.Flags);
        Fields.CheckVersion(Associations.Version, 1);
        // Bit 0 of the flags makes associations 2 bytes wide instead of 1.
        const bool LongIndexes = (Associations.Flags & 1) != 0;
        const std::uint32_t Count = Fields.LongWord();
        // An entry takes at least its ID and the byte with the number of associations, which may
        // be 0.
        Fields.CheckCount(Count, (Associations.Version == 0 ? 2 : 4) + 1);
        for (std::uint32_t I = 0; I < Count; ++I) {
            TItemAssociations& Entry = Associations.Entries.emplace_back();
            Entry.ID = Fields.ItemID(Associations.Version == 1);
            const std::uint8_t Number = Fields.Byte();
            for (std::uint8_t A = 0; A < Number; ++A) {
                const std::uint16_t Field = LongIndexes ? Fields.Word() : Fields.Byte();
                const int IndexBits = LongIndexes ? 15 : 7;
                // The top bit is a flag and the rest is the index. In the 1-byte form 0x83 gives a
                // set flag and index 3; in the 2-byte form 0x8003 gives the same.
                const auto Index = static_cast<std::uint16_t>(Field & ((1u << IndexBits) - 1));
                Entry.Properties.push_back({(Field >> IndexBits) != 0, Index});
                // Index 0 stands for no property, so it is recorded with the entry but not looked
                // up.
                if (Entry.ID == FLayout.PrimaryItem && Index != 0)
                    Primary.insert(Index);
            }
        }
    }

    void ReadPrimaryProperty(const TBox& Box, std::uint32_t Index) {
        TFields Fields(FFile, Box);
        // The first `ispe` wins: a negative Width means that none has been read yet.
        if (Box.Type == "ispe" && FLayout.Width < 0) {
            Fields.Version();
            FLayout.Width = Fields.LongWord();
            FLayout.Height = Fields.LongWord();
        } else if (Box.Type == "irot") {
            // The low two bits count quarter turns, so the result is from 0 to 3.
            FLayout.QuarterTurns = Fields.Byte() & 3;
        } else if (Box.Type == "imir") {
            FLayout.MirrorAxis = Fields.Byte() & 1;
        } else if (Box.Type == "colr" && FLayout.ICCProfile.Size == 0) {
            // `prof` and `rICC` are the types that carry an ICC profile, which fills the rest of
            // the box. A `colr` of another type leaves the profile size at 0, so a later `colr`
            // can still supply the profile.
            const std::string Type = Fields.Code();
            if ((Type == "prof" || Type == "rICC") && Fields.Left() > 0) {
                FLayout.ICCProfile = {Fields.Position(), Fields.Left()};
                FStructure.ICCProperty = Index;
            }
        }
    }

    // Two items may not claim the same bytes: a reader would take one
    // item's data for another's, and a writer moving one would move both.
    void CheckOverlaps() const {
        std::vector<std::pair<TByteRange, std::uint32_t>> Extents;
        for (const THEIFItem& Entry : FLayout.Items)
            for (const TByteRange& Extent : Entry.Extents)
                Extents.emplace_back(Extent, Entry.ID);
        // Once sorted by offset, comparing neighbours is enough: if no extent reaches into the
        // next one, none can reach any further. The check covers two extents of the same item too.
        // Extents that just touch, such as 100 to 150 and 150 to 180, pass.
        std::sort(Extents.begin(), Extents.end(),
                  [](const auto& A, const auto& B) { return A.first.Offset < B.first.Offset; });
        for (std::size_t I = 1; I < Extents.size(); ++I) {
            const auto& [Before, BeforeID] = Extents[I - 1];
            const auto& [After, AfterID] = Extents[I];
            if (Before.Offset + Before.Size > After.Offset)
                Refuse(Format(SHEIFExtentsOverlap,
                              {std::int64_t{BeforeID}, std::int64_t{AfterID}, After.Offset}));
        }
    }

    // The items a `cdsc` reference says ID describes (none when it describes
    // nothing in particular).
    const std::set<std::uint32_t>& Described(std::uint32_t ID) const {
        // Returned by reference for items without a `cdsc`, so it has to outlive the call; hence
        // static.
        static const std::set<std::uint32_t> None;
        const auto Found = FDescribes.find(ID);
        return Found == FDescribes.end() ? None : Found->second;
    }

    // The metadata item of the kind Is picks: the first that describes the
    // primary item, else the first that describes no item. One that
    // describes other items only is another picture's metadata (a gain
    // map's, a depth map's): it goes to Described, never read as the photo's.
    template <class TPredicate>
    const THEIFItem* ChooseItem(TPredicate Is, const std::string& Kind) {
        // Example: with primary item 1, an Exif item 10 without references and an Exif item 11
        // that describes 1, the result is 11 even though 10 comes first. Without 11 it would be
        // 10. The pointers stay valid because nothing is added to Items during the loop.
        const THEIFItem* Unlinked = nullptr;
        const THEIFItem* Chosen = nullptr;
        for (const THEIFItem& Entry : FLayout.Items) {
            if (!Is(Entry) || Entry.Unlocated)
                continue;
            const std::set<std::uint32_t>& Targets = Described(Entry.ID);
            if (Targets.empty()) {
                if (Unlinked == nullptr)
                    Unlinked = &Entry;
            } else if (Targets.count(FLayout.PrimaryItem) > 0) {
                if (Chosen == nullptr)
                    Chosen = &Entry;
            } else {
                // Runs for every matching item that describes others only, also after a choice has
                // been made, which is why the loop doesn't stop early.
                NoteDescribed(Entry.ID, Kind, Targets);
            }
        }
        return Chosen != nullptr ? Chosen : Unlinked;
    }

    void NoteDescribed(std::uint32_t ID, const std::string& Kind, const std::set<std::uint32_t>& Targets) {
        THEIFLayout::TDescribedItem& Note = FLayout.Described.emplace_back();
        Note.ID = ID;
        Note.Kind = Kind;
        // Targets must not be empty, as front() is used below; ChooseItem calls this just in that
        // case. The set is sorted, so the front is the lowest ID described, and the two type
        // fields refer to that item alone.
        Note.Describes.assign(Targets.begin(), Targets.end());
        const auto Found = FItemIndex.find(Note.Describes.front());
        if (Found != FItemIndex.end())
            Note.DescribedType = FLayout.Items[Found->second].Type;
        Note.DescribedAuxiliaryType = AuxiliaryType(Note.Describes.front());
    }

    // The type an item's `auxC` property names, empty for none.
    std::string AuxiliaryType(std::uint32_t ID) const {
        if (!FStructure.Associations)
            return {};
        for (const TItemAssociations& Entry : FStructure.Associations->Entries) {
            if (Entry.ID != ID)
                continue;
            for (const TAssociation& Association : Entry.Properties) {
                // Indexes come from the file unchecked: 0 means no property, and a larger one than
                // there are boxes points at nothing.
                if (Association.Index == 0 || Association.Index > FStructure.PropertyBoxes.size())
                    continue;
                const TBox& Box = FStructure.PropertyBoxes[Association.Index - 1];
                if (Box.Type != "auxC")
                    continue;
                TFields Fields(FFile, Box);
                Fields.Version();
                return Fields.String();
            }
        }
        return {};
    }

    void ChooseMetadataItems() {
        if (const THEIFItem* Exif =
                ChooseItem([](const THEIFItem& Entry) { return Entry.Type == "Exif"; }, "Exif")) {
            FLayout.Exif = ExifBlockPieces(*Exif);
            FLayout.ExifItem = Exif->ID;
        }
        if (const THEIFItem* XMP = ChooseItem(
                [](const THEIFItem& Entry) {
                    // An item with a content encoding holds encoded bytes, not plain XMP, so it is
                    // not taken. Parameters after a semicolon are ignored: "application/rdf+xml;
                    // charset=utf-8" matches, and without a semicolon the whole string is
                    // compared.
                    return Entry.Type == "mime" && Entry.ContentEncoding.empty() &&
                           Entry.ContentType.substr(0, Entry.ContentType.find(';')) == "application/rdf+xml";
                },
                "XMP")) {
            FLayout.XMP = XMP->Extents;
            FLayout.XMPItem = XMP->ID;
        }
    }

    // The Exif item starts with the offset from the end of that field to
    // the TIFF header; "Exif\0\0" may stand before the header.
    std::vector<TByteRange> ExifBlockPieces(const THEIFItem& Exif) {
        const std::vector<std::uint8_t> Head = JoinedBytes(FFile, Exif.Extents, 4);
        std::int64_t Total = 0;
        for (const TByteRange& Extent : Exif.Extents)
            Total += Extent.Size;
        // Also guarantees that Total is at least 4, so Total - 4 below cannot go negative before
        // its cast to unsigned.
        if (Head.size() < 4)
            Refuse(Format(SHEIFExifOffset, {std::int64_t{Exif.ID}, std::int64_t{4}, Total}));
        const std::uint64_t Offset = TByteView(Head.data(), 4, boBigEndian).LongWord(0);
        if (Offset > static_cast<std::uint64_t>(Total - 4))
            Refuse(Format(SHEIFExifOffset, {std::int64_t{Exif.ID}, Offset + 4, Total}));
        // Counts the bytes in front of the TIFF header. A field of 6 that skips over the signature
        // gives 4 + 6 = 10; a field of 0 with the signature still ahead gives 4 here and 10 after
        // the step below.
        FStructure.ExifHeaderLength = 4 + static_cast<std::int64_t>(Offset);
        std::vector<TByteRange> Pieces = WithoutFront(Exif.Extents, FStructure.ExifHeaderLength);
        const std::vector<std::uint8_t> Signature = JoinedBytes(FFile, Pieces, ExifHeader.size());
        // This form of std::equal also compares the lengths, so fewer bytes than the signature has
        // simply don't match.
        if (std::equal(Signature.begin(), Signature.end(), ExifHeader.begin(), ExifHeader.end(),
                       [](std::uint8_t A, char B) { return A == static_cast<std::uint8_t>(B); })) {
            Pieces = WithoutFront(Pieces, static_cast<std::int64_t>(ExifHeader.size()));
            FStructure.ExifHeaderLength += static_cast<std::int64_t>(ExifHeader.size());
        }
        return Pieces;
    }

    // Drops the first Count bytes of the joined pieces. For pieces of 10 bytes at 100 and 20 bytes
    // at 200, a Count of 12 leaves 18 bytes at 202. A piece used up exactly is dropped rather than
    // kept empty, and the result is empty when Count covers everything.
    static std::vector<TByteRange> WithoutFront(std::vector<TByteRange> Pieces, std::int64_t Count) {
        auto Piece = Pieces.begin();
        while (Piece != Pieces.end() && Count >= Piece->Size)
            Count -= Piece->Size, ++Piece;
        Pieces.erase(Pieces.begin(), Piece);
        if (!Pieces.empty())
            Pieces.front() = {Pieces.front().Offset + Count, Pieces.front().Size - Count};
        return Pieces;
    }

    TByteView FFile;
    THEIFStructure FStructure;
    // Refers into FStructure, so whatever is written here leaves with the structure. A copied
    // reader would still refer to the original's layout.
    THEIFLayout& FLayout = FStructure.Layout;
    // For each item a `cdsc` reference starts from, the items it describes.
    std::map<std::uint32_t, std::set<std::uint32_t>> FDescribes;
    // From item ID to position in FLayout.Items. Positions stay right while the vector grows;
    // pointers would not.
    std::map<std::uint32_t, std::size_t> FItemIndex;
};

// Presents a parsed layout as metadata blocks and picture ranges. Everything is computed in the
// constructor, and the getters return copies of it.
class THEIFContainer final : public TMetadataContainer {
public:
    explicit THEIFContainer(TByteView File) : TMetadataContainer(File) {
        // A file that cannot be parsed still gives a container, but one without blocks or picture
        // ranges. The layout is complete before Read stores anything, so a failed parse leaves no
        // partial results. Exceptions of other types pass through.
        try {
            Read(ReadHEIFLayout(File));
        } catch (const ETavoExifException&) {
            FBlocks.clear();
            FPicture.clear();
        } catch (const Platform::EReadError&) {
            FBlocks.clear();
            FPicture.clear();
        }
    }

    TContainerKind Kind() const override { return ckHEIF; }
    std::vector<TContainerBlock> Blocks() const override { return FBlocks; }
    std::vector<TByteRange> PictureData() const override { return FPicture; }
    // The primary item's `ispe`.
    TPictureSize PictureSize() const override { return FSize; }
    // A file that cannot be written says why when WriteBlocks is asked.
    bool CanWriteBlocks() const override { return true; }
    void WriteBlocks(const TNewBlocks& New, Platform::TStream& Out) const override {
        WriteHEIFBlocks(File(), New, Out);
    }

private:
    void Read(const THEIFLayout& Layout) {
        FSize = {Layout.Width, Layout.Height};
        // Metadata split over several extents gives one block entry per piece, so several entries
        // of the same kind may belong to one item.
        for (const TByteRange& Piece : Layout.Exif)
            FBlocks.push_back({mbExif, Piece});
        for (const TByteRange& Piece : Layout.XMP)
            FBlocks.push_back({mbXMP, Piece});
        if (Layout.ICCProfile.Size > 0)
            FBlocks.push_back({mbICC, Layout.ICCProfile});
        // The pieces were added by kind; the sort puts them in file order.
        std::sort(FBlocks.begin(), FBlocks.end(), [](const TContainerBlock& A, const TContainerBlock& B) {
            return A.Bytes.Offset < B.Bytes.Offset;
        });
        // Every item but the two a save may write anew: pictures, tiles,
        // thumbnails, auxiliary images and other metadata items alike.
        for (const THEIFItem& Entry : Layout.Items)
            if (Entry.ID != Layout.ExifItem && Entry.ID != Layout.XMPItem)
                FPicture.insert(FPicture.end(), Entry.Extents.begin(), Entry.Extents.end());
        std::sort(FPicture.begin(), FPicture.end(),
                  [](const TByteRange& A, const TByteRange& B) { return A.Offset < B.Offset; });
    }

    std::vector<TContainerBlock> FBlocks;
    std::vector<TByteRange> FPicture;
    TPictureSize FSize;
};

// Both answers are a fixed yes, whatever the data. A block built from the layout's Exif pieces has
// already lost its signature in ExifBlockPieces, so there is none left to test for.
class THEIFItemBlock final : public TMetadataBlock {
protected:
    bool HasExifBlockID() override { return true; }
    bool HasXMPBlockID() override { return true; }
};

} // namespace

// Tells from the `ftyp` box alone whether the stream holds a supported image. After each read the
// position goes back to where it was on entry, so other formats can be tried next.
bool HasHEIFHeader(Platform::TStream& Stream) {
    const std::int64_t Start = Stream.Position();
    std::array<std::uint8_t, BoxHeaderSize> Header{};
    const bool HasHeader = Stream.Read(Header.data(), BoxHeaderSize) == BoxHeaderSize;
    Stream.SetPosition(Start);
    if (!HasHeader)
        return false;
    const TByteView HeaderView(Header.data(), BoxHeaderSize);
    const std::int64_t Size = HeaderView.LongWord(0);
    // 16 bytes are the header, the major brand and the minor version. The lower limit also turns
    // away the special sizes 0 and 1, and the upper one bounds the allocation below.
    if (!HeaderView.HasAt(4, "ftyp") || Size < 16 || Size > MaxSniffedFileTypeBox)
        return false;
    std::vector<std::uint8_t> Box(static_cast<std::size_t>(Size));
    const bool Whole = Stream.Read(Box.data(), Size) == Size;
    Stream.SetPosition(Start);
    if (!Whole)
        return false;
    const TByteView View(Box.data(), Size);
    // The major brand is at byte 8. The minor version at 12 is a number and not a brand, so the
    // list of compatible brands starts at 16; a box of 24 bytes has two of them, at 16 and 20.
    if (IsImageBrand(FourCC(View, 8)))
        return true;
    for (std::int64_t Brand = 16; Brand + 4 <= Size; Brand += 4)
        if (IsImageBrand(FourCC(View, Brand)))
            return true;
    return false;
}

std::string THEIFLayout::FormatName() const {
    // Goes by the major brand alone: a file with another major brand, or with none, is reported as
    // HEIF even if it lists `avif` as compatible.
    return MajorBrand == "avif" || MajorBrand == "avis" ? "AVIF" : "HEIF";
}

std::unique_ptr<TMetadataContainer> OpenHEIFContainer(TByteView File) {
    return std::make_unique<THEIFContainer>(File);
}

// Keeps just the layout and drops the box positions and versions that ReadHEIFStructure returns as
// well. Unlike OpenHEIFContainer, both let the exception for a malformed file through to the
// caller.
THEIFLayout ReadHEIFLayout(TByteView File) {
    return THEIFReader(File).Read().Layout;
}

namespace HEIFDetail {

THEIFStructure ReadHEIFStructure(TByteView File) {
    return THEIFReader(File).Read();
}

} // namespace HEIFDetail

// Joins the pieces into one block with a copy of the bytes, so offsets inside the metadata work
// even when the item is split across the file.
std::shared_ptr<IMetadataBlock> HEIFBlock(TByteView File, const std::vector<TByteRange>& Pieces) {
    auto Block = std::make_shared<THEIFItemBlock>();
    for (const TByteRange& Piece : Pieces) {
        const TByteView Part = File.Sub(Piece.Offset, Piece.Size);
        Block->Data().WriteBuffer(Part.Data(), Part.Size());
    }
    // Writing has left the position at the end, so it goes back to 0 for the first reader.
    // Read-only is set last, once the data has been written.
    Block->Data().SetPosition(0);
    Block->Data().SetReadOnly(true);
    return Block;
}

} // namespace Tavo::Exif
