// Writing the metadata items of a HEIF file anew. The save is planned as
// splices of the source: stretches of its bytes replaced by new ones (the
// item boxes written anew, the old metadata bytes, the sizes of the boxes
// around them) and a new `mdat` at the end for items that had no data. Every
// source byte outside the splices is carried; every item location is then
// the source's mapped across the splices before it, which is why a splice
// may never cut into the data of an item that stays.
#include <algorithm>
#include <limits>
#include <set>

#include "exif/Tavo.Exif.Consts.h"
#include "exif/Tavo.Exif.HEIF.Internal.h"
#include "exif/Tavo.Exif.HEIF.h"
#include "exif/Tavo.Exif.ReadOnlyContainer.h"
#include "platform/SysUtils.h"

namespace Tavo::Exif {

namespace {

using namespace HEIFDetail;
using Platform::Format;
using TBytes = std::vector<std::uint8_t>;

constexpr std::string_view XMPContentType = "application/rdf+xml";
constexpr std::uint32_t LargestShortID = 0xFFFF;
constexpr std::uint64_t LargestBoxSize32 = 0xFFFFFFFF;

[[noreturn]] void Refuse(std::string Message) {
    throw EContainerNotWritten(std::move(Message));
}

// ---------------------------------------------------------------- bytes

// Value in a field of Size bytes (0, 2, 4 or 8).
void PutSized(TByteWriter& Out, std::uint64_t Value, int Size) {
    if (Size == 2)
        Out.Word(static_cast<std::uint16_t>(Value));
    else if (Size == 4)
        Out.LongWord(static_cast<std::uint32_t>(Value));
    else if (Size == 8)
        Out.LongWord(static_cast<std::uint32_t>(Value >> 32)).LongWord(static_cast<std::uint32_t>(Value));
}

bool FitsIn(std::uint64_t Value, int Size) {
    return Size >= 8 || Value < (std::uint64_t{1} << (8 * Size));
}

// The size and type fields of a box of TotalSize bytes; Large asks for the
// 64-bit form.
TBytes BoxHeader(std::string_view Type, std::uint64_t TotalSize, bool Large) {
    TByteWriter Out;
    if (Large)
        Out.LongWord(1).Append(Type).LongWord(static_cast<std::uint32_t>(TotalSize >> 32))
            .LongWord(static_cast<std::uint32_t>(TotalSize));
    else
        Out.LongWord(static_cast<std::uint32_t>(TotalSize)).Append(Type);
    return Out.Take();
}

TBytes Box(std::string_view Type, const TBytes& Payload) {
    const std::uint64_t Size = Payload.size() + 8;
    const bool Large = Size > LargestBoxSize32;
    TByteWriter Out;
    Out.Append(BoxHeader(Type, Large ? Size + 8 : Size, Large)).Append(Payload);
    return Out.Take();
}

TBytes FullBox(std::string_view Type, std::uint8_t Version, std::uint32_t Flags, const TBytes& Payload) {
    TByteWriter Out;
    Out.LongWord((std::uint32_t{Version} << 24) | (Flags & 0xFFFFFF)).Append(Payload);
    return Box(Type, Out.Bytes());
}

// A box carried into a container written anew: its bytes, but for a size
// of 0 (to the end of the container), which becomes the box's size, since
// the box may no longer be the container's last.
TBytes BytesOf(TByteView File, const TBox& Box) {
    const TByteView Part = File.Sub(Box.Start, Box.Size());
    TBytes Bytes(Part.Data(), Part.Data() + Part.Size());
    if (Box.ToEnd) {
        const bool Large = static_cast<std::uint64_t>(Box.Size()) > LargestBoxSize32;
        const TBytes Header = BoxHeader(Box.Type, static_cast<std::uint64_t>(Box.Size()) + (Large ? 8 : 0), Large);
        Bytes.erase(Bytes.begin(), Bytes.begin() + 8);
        Bytes.insert(Bytes.begin(), Header.begin(), Header.end());
    }
    return Bytes;
}

// ---------------------------------------------------------------- splices

// Source bytes from Start to End replaced by Bytes (Start == End: inserted).
struct TSplice {
    std::int64_t Start = 0;
    std::int64_t End = 0;
    TBytes Bytes;

    std::int64_t Growth() const { return static_cast<std::int64_t>(Bytes.size()) - (End - Start); }
};

class TSplices {
public:
    void Add(std::int64_t Start, std::int64_t End, TBytes Bytes) {
        FSplices.push_back({Start, End, std::move(Bytes)});
        std::stable_sort(FSplices.begin(), FSplices.end(), [](const TSplice& A, const TSplice& B) {
            return A.Start != B.Start ? A.Start < B.Start : A.End < B.End;
        });
    }
    const std::vector<TSplice>& All() const { return FSplices; }

    // Where the source byte at Position lands (a position no splice
    // replaces; the end of a replaced stretch is such a position).
    std::int64_t Map(std::int64_t Position) const {
        std::int64_t Moved = Position;
        for (const TSplice& Splice : FSplices)
            if (Splice.End <= Position)
                Moved += Splice.Growth();
        return Moved;
    }
    // How much the box from Start to End grows: the splices within its
    // payload (From on), not an insertion at its very end.
    std::int64_t GrowthWithin(std::int64_t From, std::int64_t End) const {
        std::int64_t Growth = 0;
        for (const TSplice& Splice : FSplices)
            if (Splice.Start >= From && Splice.End <= End && !(Splice.Start == End && Splice.End == End))
                Growth += Splice.Growth();
        return Growth;
    }
    // The first splice that replaces bytes of Range or inserts within it.
    const TSplice* Cutting(TByteRange Range) const {
        const std::int64_t End = Range.Offset + Range.Size;
        for (const TSplice& Splice : FSplices) {
            const bool Replaces = Splice.Start < End && Range.Offset < Splice.End;
            const bool InsertsWithin = Splice.Start == Splice.End && Range.Offset < Splice.Start && Splice.Start < End;
            if (Replaces || InsertsWithin)
                return &Splice;
        }
        return nullptr;
    }
    // Whether two splices claim the same bytes.
    bool Overlap() const {
        for (std::size_t I = 1; I < FSplices.size(); ++I)
            if (FSplices[I - 1].End > FSplices[I].Start)
                return true;
        return false;
    }

    TFilePlan Apply(TByteView File) const {
        TFilePlan Plan;
        std::int64_t Position = 0;
        for (const TSplice& Splice : FSplices) {
            Plan.Carry(File.Sub(Position, Splice.Start - Position));
            Plan.Add(Splice.Bytes);
            Position = Splice.End;
        }
        Plan.Carry(File.From(Position));
        return Plan;
    }

private:
    std::vector<TSplice> FSplices;
};

// ---------------------------------------------------------------- the plan

enum TItemFate : std::uint8_t { ifReplaced, ifRemoved, ifAdded };

// What the save does to one metadata item; Data is its new content.
struct TItemChange {
    std::uint32_t ID = 0;
    TItemFate Fate = ifReplaced;
    std::string Type;
    TBytes Data;
    // Where Data goes: over the item's first old extent (an offset into the
    // splice there) or into the new mdat at the end.
    bool InPlace = false;
    std::int64_t OldStart = 0;
    std::int64_t AppendedAt = 0;
};

class THEIFWriter {
public:
    THEIFWriter(TByteView File, const TNewBlocks& New)
        : FFile(File), FNew(New), FStructure(ReadHEIFStructure(File)), FLayout(FStructure.Layout) {}

    TFilePlan Write() {
        if (FNew.IPTC.Replace && !FNew.IPTC.Removes())
            Refuse(Format(SContainerNoPlaceForBlock, {std::string("HEIF"), std::string("IPTC")}));
        if (!FNew.Exif.Replace && !FNew.XMP.Replace && !FNew.ICC.Replace)
            return TSplices().Apply(FFile);
        RefuseWhatIsNotRewritten();
        PlanItem(FLayout.ExifItem, "Exif", FNew.Exif, [&](const TBytes& Block) { return ExifItemData(Block); });
        PlanItem(FLayout.XMPItem, "mime", FNew.XMP, [](const TBytes& Packet) { return Packet; });
        if (FChanges.empty() && !ICCChanges())
            return TSplices().Apply(FFile);
        return Assemble();
    }

private:
    // ------------------------------------------------ refusals

    void RefuseWhatIsNotRewritten() const {
        for (const TBox& Box : FStructure.TopLevel)
            if (Box.Type == "moov" || Box.Type == "moof")
                Refuse(Format(SHEIFWriteSequence, {Box.Type}));
        if (!FStructure.Meta)
            Refuse(Format(SHEIFWriteNoBox, {std::string("meta")}));
        if (FStructure.Locations)
            for (const TLocation& Location : FStructure.Locations->Entries) {
                if (Location.DataReference != 0)
                    Refuse(Format(SHEIFWriteElsewhere,
                                  {std::int64_t{Location.ID}, std::int64_t{Location.DataReference}}));
                if (Location.Method() > 1 || (Location.Method() == 1 && !FStructure.ItemData))
                    Refuse(Format(SHEIFWriteConstructed,
                                  {std::int64_t{Location.ID}, std::int64_t{Location.Method()}}));
            }
    }

    // ------------------------------------------------ items

    template <class TMake>
    void PlanItem(std::optional<std::uint32_t> ID, std::string_view Type, const TBlockChange& Change, TMake Make) {
        if (!Change.Replace || (!ID && Change.Removes()))
            return;
        if (ID && *ID == FLayout.PrimaryItem)
            Refuse(Format(SHEIFWritePrimary, {std::int64_t{*ID}}));
        TItemChange Item;
        Item.ID = ID.value_or(0);
        Item.Type = Type;
        Item.Fate = !ID ? ifAdded : Change.Removes() ? ifRemoved : ifReplaced;
        if (!Change.Removes())
            Item.Data = Make(Change.Bytes);
        if (Item.Fate == ifAdded)
            Item.ID = NewItemID();
        FChanges.push_back(std::move(Item));
    }

    // The Exif item keeps the bytes its source had before the TIFF header
    // (the offset field and what it skips); a new one gets the common form,
    // an offset of 6 over "Exif\0\0".
    TBytes ExifItemData(const TBytes& Block) const {
        TByteWriter Out;
        if (FLayout.ExifItem)
            Out.Append(JoinedBytes(FFile, ItemByID(*FLayout.ExifItem).Extents,
                                   static_cast<std::size_t>(FStructure.ExifHeaderLength)));
        else
            Out.LongWord(static_cast<std::uint32_t>(ExifHeader.size())).Append(ExifHeader);
        Out.Append(Block);
        return Out.Take();
    }

    const THEIFItem& ItemByID(std::uint32_t ID) const {
        const auto Found = std::find_if(FLayout.Items.begin(), FLayout.Items.end(),
                                        [&](const THEIFItem& Item) { return Item.ID == ID; });
        Platform::Assert(Found != FLayout.Items.end(), "a HEIF metadata item is known");
        return *Found;
    }

    // Whether IDs wider than 16 bits can be written where new items are
    // listed (locations before version 2, references of version 0).
    bool LongIDsWritable() const {
        return (!FStructure.Locations || FStructure.Locations->Version >= 2) &&
               (!FStructure.References || FStructure.References->Version >= 1);
    }

    // The next ID after every one in use, else the smallest free one that
    // can be written.
    std::uint32_t NewItemID() const {
        std::set<std::uint32_t> Used = {0, FLayout.PrimaryItem};
        for (const THEIFItem& Item : FLayout.Items)
            Used.insert(Item.ID);
        if (FStructure.References)
            for (const TReference& Reference : FStructure.References->Children) {
                Used.insert(Reference.From);
                Used.insert(Reference.To.begin(), Reference.To.end());
            }
        if (FStructure.Associations)
            for (const TItemAssociations& Entry : FStructure.Associations->Entries)
                Used.insert(Entry.ID);
        // Entity groups share the items' IDs.
        for (const TEntityGroup& Group : FStructure.GroupChildren) {
            Used.insert(Group.GroupID);
            Used.insert(Group.Entities.begin(), Group.Entities.end());
        }
        for (const TItemChange& Change : FChanges)
            Used.insert(Change.ID);
        const std::uint32_t Largest = LongIDsWritable() ? std::numeric_limits<std::uint32_t>::max() : LargestShortID;
        if (*Used.rbegin() < Largest)
            return *Used.rbegin() + 1;
        for (std::uint32_t ID = 1; ID <= Largest; ++ID)
            if (Used.count(ID) == 0)
                return ID;
        Refuse(std::string(SHEIFWriteNoItemID));
    }

    const TItemChange* ChangeOf(std::uint32_t ID) const {
        for (const TItemChange& Change : FChanges)
            if (Change.ID == ID && Change.Fate != ifAdded)
                return &Change;
        return nullptr;
    }
    bool Removed(std::uint32_t ID) const {
        const TItemChange* Change = ChangeOf(ID);
        return Change != nullptr && Change->Fate == ifRemoved;
    }
    bool AnyAdded() const {
        return std::any_of(FChanges.begin(), FChanges.end(), [](const TItemChange& C) { return C.Fate == ifAdded; });
    }
    bool AnyRemoved() const {
        return std::any_of(FChanges.begin(), FChanges.end(),
                           [](const TItemChange& C) { return C.Fate == ifRemoved; });
    }

    // ------------------------------------------------ the ICC profile

    bool ICCChanges() const {
        return FNew.ICC.Replace && !(FNew.ICC.Removes() && FStructure.ICCProperty == 0);
    }

    // ------------------------------------------------ assembling

    TFilePlan Assemble() {
        const bool Placing = std::any_of(FChanges.begin(), FChanges.end(),
                                         [](const TItemChange& C) { return C.Fate != ifRemoved; });
        if (Placing && !FStructure.Locations)
            Refuse(Format(SHEIFWriteNoBox, {std::string("iloc")}));
        TSplices Fixed;
        SpliceItemData(Fixed);
        SpliceItemInfo(Fixed);
        SpliceReferences(Fixed);
        SpliceProperties(Fixed);
        SpliceGroups(Fixed);
        const TBytes Appended = AppendedData();
        if (!Appended.empty())
            Fixed.Add(FFile.Size(), FFile.Size(), Appended);
        TLocationSizes Sizes = SourceSizes();
        for (;;) {
            TSplices Splices = Fixed;
            const TLocations* Location = FStructure.Locations ? &*FStructure.Locations : nullptr;
            if (Location)
                Splices.Add(Location->Box.Start, Location->Box.End, LocationsBox(Sizes, nullptr, nullptr));
            SpliceBoxSizes(Splices, !Appended.empty());
            // Metadata bytes lie in data boxes, apart from the boxes written anew.
            Platform::Assert(!Splices.Overlap(), "the splices of a HEIF save are apart");
            CheckKeptItems(Splices);
            if (!Location)
                return Splices.Apply(FFile);
            const std::int64_t AppendStart = Splices.Map(FFile.Size()) - static_cast<std::int64_t>(Appended.size());
            bool Fits = true;
            TBytes Final = LocationsBox(Sizes, &Splices, &Fits, AppendStart);
            if (Fits)
                return Replaced(Splices, Location->Box.Start, std::move(Final)).Apply(FFile);
            Widen(Sizes, Splices, AppendStart);
        }
    }

    // The old bytes of replaced and removed items go; a replaced item's new
    // data takes the place of its first extent.
    void SpliceItemData(TSplices& Splices) {
        for (TItemChange& Change : FChanges) {
            if (Change.Fate == ifAdded)
                continue;
            const THEIFItem& Item = ItemByID(Change.ID);
            for (std::size_t I = 0; I < Item.Extents.size(); ++I) {
                const TByteRange& Extent = Item.Extents[I];
                CheckInCodedData(Change.ID, Extent);
                const bool Holds = I == 0 && Change.Fate == ifReplaced;
                Splices.Add(Extent.Offset, Extent.Offset + Extent.Size, Holds ? Change.Data : TBytes());
            }
            if (Change.Fate == ifReplaced && !Item.Extents.empty()) {
                Change.InPlace = true;
                Change.OldStart = Item.Extents.front().Offset;
            }
        }
    }

    // Metadata bytes are cut only out of boxes that are plain data.
    void CheckInCodedData(std::uint32_t ID, const TByteRange& Extent) const {
        const auto Within = [&](const TBox& Box) {
            return Extent.Offset >= Box.Payload && Extent.Offset + Extent.Size <= Box.End;
        };
        if (FStructure.ItemData && Within(*FStructure.ItemData))
            return;
        for (const TBox& Box : FStructure.TopLevel)
            if (Box.Type == "mdat" && Within(Box))
                return;
        Refuse(Format(SHEIFWriteOutsideData, {std::int64_t{ID}}));
    }

    // Data of items that had none before goes into a new mdat at the end.
    TBytes AppendedData() {
        TByteWriter Data;
        for (TItemChange& Change : FChanges)
            if (!Change.InPlace && Change.Fate != ifRemoved) {
                Change.AppendedAt = Data.Size();
                Data.Append(Change.Data);
            }
        if (Data.Size() == 0)
            return {};
        const TBytes Result = Box("mdat", Data.Bytes());
        FAppendedHeader = static_cast<std::int64_t>(Result.size()) - Data.Size();
        return Result;
    }

    void SpliceItemInfo(TSplices& Splices) const {
        if (!AnyAdded() && !AnyRemoved())
            return;
        if (!FStructure.ItemInfo)
            Refuse(Format(SHEIFWriteNoBox, {std::string("iinf")}));
        if (!FStructure.Locations)
            Refuse(Format(SHEIFWriteNoBox, {std::string("iloc")}));
        const TItemInfos& Infos = *FStructure.ItemInfo;
        TByteWriter Children;
        std::uint32_t Count = 0;
        for (const TItemInfoChild& Child : Infos.Children) {
            if (Child.ID != 0 && Removed(Child.ID))
                continue;
            Children.Append(BytesOf(FFile, Child.Box));
            Count += Child.Box.Type == "infe" ? 1 : 0;
        }
        for (const TItemChange& Change : FChanges)
            if (Change.Fate == ifAdded) {
                Children.Append(ItemInfoEntry(Change));
                ++Count;
            }
        if (Infos.Version == 0 && Count > LargestShortID)
            Refuse(std::string(SHEIFWriteNoItemID));
        TByteWriter Payload;
        PutSized(Payload, Count, Infos.Version == 0 ? 2 : 4);
        Payload.Append(Children.Bytes());
        TBytes Bytes = FullBox("iinf", Infos.Version, Infos.Flags, Payload.Bytes());
        // A file without references gets its `iref` beside the item list.
        if (!FStructure.References && AnyAdded()) {
            const TBytes References = ReferencesBox(LargestNewID() > LargestShortID ? 1 : 0, 0, {});
            Bytes.insert(Bytes.end(), References.begin(), References.end());
        }
        Splices.Add(Infos.Box.Start, Infos.Box.End, std::move(Bytes));
    }

    std::uint32_t LargestNewID() const {
        std::uint32_t Largest = 0;
        for (const TItemChange& Change : FChanges)
            if (Change.Fate == ifAdded)
                Largest = std::max(Largest, Change.ID);
        return Largest;
    }

    // A version 2 entry (version 3 for a 32-bit ID), hidden as metadata
    // items are, naming the XMP item's content type.
    static TBytes ItemInfoEntry(const TItemChange& Change) {
        const bool LongID = Change.ID > LargestShortID;
        TByteWriter Payload;
        PutSized(Payload, Change.ID, LongID ? 4 : 2);
        Payload.Word(0).Append(Change.Type).Byte(0);
        if (Change.Type == "mime")
            Payload.Append(XMPContentType).Byte(0);
        return FullBox("infe", LongID ? 3 : 2, 1, Payload.Bytes());
    }

    void SpliceReferences(TSplices& Splices) const {
        if (!FStructure.References || (!AnyAdded() && !AnyRemoved()))
            return;
        const TReferences& References = *FStructure.References;
        TBytes Bytes = ReferencesBox(References.Version, References.Flags, References.Children);
        constexpr std::size_t EmptyFullBox = 12;
        if (Bytes.size() == EmptyFullBox)
            Bytes.clear(); // no reference is left
        Splices.Add(References.Box.Start, References.Box.End, std::move(Bytes));
    }

    // A removed item leaves the entity groups that named it; a group left
    // naming nothing goes, and `grpl` when no group is left. Bytes a group
    // holds after its entities are carried.
    void SpliceGroups(TSplices& Splices) const {
        if (!FStructure.Groups || !AnyRemoved())
            return;
        const auto NamesRemoved = [&](const TEntityGroup& Group) {
            return std::any_of(Group.Entities.begin(), Group.Entities.end(),
                               [&](std::uint32_t ID) { return Removed(ID); });
        };
        if (std::none_of(FStructure.GroupChildren.begin(), FStructure.GroupChildren.end(), NamesRemoved))
            return;
        TByteWriter Payload;
        for (const TEntityGroup& Group : FStructure.GroupChildren) {
            if (!NamesRemoved(Group)) {
                Payload.Append(BytesOf(FFile, Group.Header.Box));
                continue;
            }
            std::vector<std::uint32_t> Kept;
            std::copy_if(Group.Entities.begin(), Group.Entities.end(), std::back_inserter(Kept),
                         [&](std::uint32_t ID) { return !Removed(ID); });
            if (Kept.empty())
                continue;
            TByteWriter Fields;
            Fields.LongWord(Group.GroupID).LongWord(static_cast<std::uint32_t>(Kept.size()));
            for (const std::uint32_t ID : Kept)
                Fields.LongWord(ID);
            Fields.Append(FFile.Sub(Group.EntitiesEnd, Group.Header.Box.End - Group.EntitiesEnd).Bytes());
            Payload.Append(FullBox(Group.Header.Box.Type, Group.Header.Version, Group.Header.Flags, Fields.Bytes()));
        }
        const TBox& Groups = *FStructure.Groups;
        Splices.Add(Groups.Start, Groups.End, Payload.Size() == 0 ? TBytes() : Box("grpl", Payload.Bytes()));
    }

    // The `iref` box of Version with the source's Children (but for removed
    // items) and a `cdsc` reference from each new item to the primary item.
    TBytes ReferencesBox(std::uint8_t Version, std::uint32_t Flags, const std::vector<TReference>& Children) const {
        const int IDSize = Version == 0 ? 2 : 4;
        const auto Reference = [&](std::string_view Type, std::uint32_t From, const std::vector<std::uint32_t>& To) {
            TByteWriter Payload;
            PutSized(Payload, From, IDSize);
            Payload.Word(static_cast<std::uint16_t>(To.size()));
            for (const std::uint32_t ID : To)
                PutSized(Payload, ID, IDSize);
            return Box(Type, Payload.Bytes());
        };
        TByteWriter Payload;
        for (const TReference& Child : Children) {
            if (Removed(Child.From))
                continue;
            std::vector<std::uint32_t> To;
            std::copy_if(Child.To.begin(), Child.To.end(), std::back_inserter(To),
                         [&](std::uint32_t ID) { return !Removed(ID); });
            if (To.size() == Child.To.size())
                Payload.Append(BytesOf(FFile, Child.Box));
            else if (!To.empty())
                Payload.Append(Reference(Child.Box.Type, Child.From, To));
        }
        for (const TItemChange& Change : FChanges)
            if (Change.Fate == ifAdded) {
                if (FLayout.PrimaryItem == 0)
                    Refuse(Format(SHEIFWriteNoBox, {std::string("pitm")}));
                Payload.Append(Reference("cdsc", Change.ID, {FLayout.PrimaryItem}));
            }
        return FullBox("iref", Version, Flags, Payload.Bytes());
    }

    // The item properties written anew when the ICC profile changes or a
    // removed item had properties.
    void SpliceProperties(TSplices& Splices) const {
        const bool RemovedHaveProperties =
            FStructure.Associations &&
            std::any_of(FStructure.Associations->Entries.begin(), FStructure.Associations->Entries.end(),
                        [&](const TItemAssociations& Entry) { return Removed(Entry.ID); });
        if (!ICCChanges() && !RemovedHaveProperties)
            return;
        if (ICCChanges() && FLayout.PrimaryItem == 0)
            Refuse(Format(SHEIFWriteNoBox, {std::string("pitm")}));
        for (const auto& [Present, Type] : {std::pair{FStructure.Properties.has_value(), "iprp"},
                                            std::pair{FStructure.PropertyContainer.has_value(), "ipco"},
                                            std::pair{FStructure.Associations.has_value(), "ipma"}})
            if (!Present)
                Refuse(Format(SHEIFWriteNoBox, {std::string(Type)}));
        TByteWriter Payload;
        for (const TBox& Child : FStructure.PropertiesChildren) {
            if (Child.Start == FStructure.PropertyContainer->Start)
                Payload.Append(PropertyContainerBox());
            else if (Child.Start == FStructure.Associations->Box.Start)
                Payload.Append(AssociationsBox());
            else
                Payload.Append(BytesOf(FFile, Child));
        }
        Splices.Add(FStructure.Properties->Start, FStructure.Properties->End, Box("iprp", Payload.Bytes()));
    }

    // A `colr` property of Type holding the new profile.
    TBytes ColourBox(std::string_view Type) const {
        TByteWriter Payload;
        Payload.Append(Type).Append(FNew.ICC.Bytes);
        return Box("colr", Payload.Bytes());
    }

    TBytes PropertyContainerBox() const {
        const std::uint32_t Profile = FStructure.ICCProperty;
        TByteWriter Payload;
        for (std::size_t I = 0; I < FStructure.PropertyBoxes.size(); ++I) {
            const TBox& Property = FStructure.PropertyBoxes[I];
            if (I + 1 != Profile || !ICCChanges())
                Payload.Append(BytesOf(FFile, Property));
            else if (!FNew.ICC.Removes())
                Payload.Append(ColourBox(std::string(reinterpret_cast<const char*>(FFile.Sub(Property.Payload, 4).Data()), 4)));
        }
        if (Profile == 0 && ICCChanges())
            Payload.Append(ColourBox("prof"));
        return Box("ipco", Payload.Bytes());
    }

    // The associations without the removed items; a removed profile's
    // property leaves every item and those after it move down by one; a new
    // profile is associated with the primary item.
    TBytes AssociationsBox() const {
        const TAssociations& Source = *FStructure.Associations;
        const std::uint32_t Profile = FStructure.ICCProperty;
        const bool ProfileGoes = ICCChanges() && FNew.ICC.Removes();
        const bool ProfileComes = ICCChanges() && Profile == 0;
        const auto NewIndex = static_cast<std::uint16_t>(FStructure.PropertyBoxes.size() + 1);
        std::vector<TItemAssociations> Entries;
        bool PrimaryListed = false;
        for (const TItemAssociations& Entry : Source.Entries) {
            if (Removed(Entry.ID))
                continue;
            TItemAssociations Kept{Entry.ID, {}};
            for (const TAssociation& Association : Entry.Properties) {
                if (ProfileGoes && Association.Index == Profile)
                    continue;
                const bool After = ProfileGoes && Association.Index > Profile;
                Kept.Properties.push_back(
                    {Association.Essential, static_cast<std::uint16_t>(Association.Index - (After ? 1 : 0))});
            }
            if (ProfileComes && Entry.ID == FLayout.PrimaryItem && !PrimaryListed) {
                if (Kept.Properties.size() >= 255)
                    Refuse(Format(SHEIFWriteTooManyProperties, {std::int64_t{Entry.ID}}));
                Kept.Properties.push_back({false, NewIndex});
                PrimaryListed = true;
            }
            Entries.push_back(std::move(Kept));
        }
        if (ProfileComes && !PrimaryListed) {
            const auto At = std::find_if(Entries.begin(), Entries.end(),
                                         [&](const TItemAssociations& E) { return E.ID > FLayout.PrimaryItem; });
            Entries.insert(At, TItemAssociations{FLayout.PrimaryItem, {{false, NewIndex}}});
        }
        std::uint32_t Flags = Source.Flags;
        for (const TItemAssociations& Entry : Entries)
            for (const TAssociation& Association : Entry.Properties)
                if (Association.Index > 0x7F)
                    Flags |= 1;
        const bool LongIndexes = (Flags & 1) != 0;
        TByteWriter Payload;
        Payload.LongWord(static_cast<std::uint32_t>(Entries.size()));
        for (const TItemAssociations& Entry : Entries) {
            PutSized(Payload, Entry.ID, Source.Version == 0 ? 2 : 4);
            Payload.Byte(static_cast<std::uint8_t>(Entry.Properties.size()));
            for (const TAssociation& Association : Entry.Properties) {
                if (LongIndexes)
                    Payload.Word(static_cast<std::uint16_t>((Association.Essential ? 0x8000 : 0) | Association.Index));
                else
                    Payload.Byte(static_cast<std::uint8_t>((Association.Essential ? 0x80 : 0) | Association.Index));
            }
        }
        return FullBox("ipma", Source.Version, Flags, Payload.Bytes());
    }

    // ------------------------------------------------ box sizes

    // New size fields for the boxes that hold splices without being written
    // anew: `idat` first (it lies within `meta`), then the top-level boxes.
    // A box of size 0 (to the end of the file) keeps it unless a box now
    // follows it.
    void SpliceBoxSizes(TSplices& Splices, bool Appending) const {
        if (FStructure.ItemData)
            SpliceBoxSize(Splices, *FStructure.ItemData, false);
        for (std::size_t I = 0; I < FStructure.TopLevel.size(); ++I)
            SpliceBoxSize(Splices, FStructure.TopLevel[I], Appending && I + 1 == FStructure.TopLevel.size());
    }

    void SpliceBoxSize(TSplices& Splices, const TBox& Box, bool Followed) const {
        const std::int64_t Fields = Box.SizeFieldsLength();
        const std::int64_t Growth = Splices.GrowthWithin(Box.Start + Fields, Box.End);
        if (Growth == 0 && !(Box.ToEnd && Followed))
            return;
        if (Box.ToEnd && !Followed)
            return;
        auto Size = static_cast<std::uint64_t>(Box.Size() + Growth);
        bool Large = Box.LargeSize;
        if (!Large && Size > LargestBoxSize32) {
            Large = true;
            Size += 8;
        }
        TBytes Header = BoxHeader(Box.Type, Size, Large);
        const TByteView Old = FFile.Sub(Box.Start, Fields);
        if (!std::equal(Header.begin(), Header.end(), Old.Bytes().begin(), Old.Bytes().end()))
            Splices.Add(Box.Start, Box.Start + Fields, std::move(Header));
    }

    // Every item that stays keeps its bytes: no splice may cut into them.
    void CheckKeptItems(const TSplices& Splices) const {
        for (const THEIFItem& Item : FLayout.Items) {
            if (ChangeOf(Item.ID) != nullptr)
                continue;
            for (const TByteRange& Extent : Item.Extents)
                if (Splices.Cutting(Extent) != nullptr)
                    Refuse(Format(SHEIFWriteInRewritten, {std::int64_t{Item.ID}, Extent.Offset}));
        }
    }

    // ------------------------------------------------ item locations

    struct TLocationSizes {
        int Offset = 0;
        int Length = 0;
        int BaseOffset = 0;
    };

    TLocationSizes SourceSizes() const {
        if (!FStructure.Locations)
            return {};
        const TLocations& Source = *FStructure.Locations;
        return {Source.OffsetSize, Source.LengthSize, Source.BaseOffsetSize};
    }

    struct TPlacedExtent {
        std::uint64_t Index = 0;
        std::int64_t Start = 0; // in the output, from the item's data origin
        std::int64_t Length = 0;
    };

    // Where one item's data lies in the output: its base offset and extents,
    // counted from the start of the file (method 0) or of `idat` (method 1).
    struct TPlacedItem {
        std::uint32_t ID = 0;
        std::uint16_t MethodField = 0;
        std::uint16_t DataReference = 0;
        std::uint64_t OldBase = 0;
        std::vector<TPlacedExtent> Extents;
        // How far its first extent moved from its data origin.
        std::int64_t Moved = 0;
    };

    // The source's extents of Location as file ranges (a length of 0 runs to
    // the end of the data).
    std::vector<TByteRange> SourceExtents(const TLocation& Location) const {
        const bool InItemData = Location.Method() == 1;
        const std::int64_t Begin = InItemData ? FStructure.ItemData->Payload : 0;
        const std::int64_t End = InItemData ? FStructure.ItemData->End : FFile.Size();
        std::vector<TByteRange> Ranges;
        for (const TLocationExtent& Extent : Location.Extents) {
            const auto Start = static_cast<std::int64_t>(Location.BaseOffset + Extent.Offset);
            const std::int64_t Length = Extent.Length == 0 ? End - Begin - Start : static_cast<std::int64_t>(Extent.Length);
            Ranges.push_back({Begin + Start, Length});
        }
        return Ranges;
    }

    std::vector<TPlacedItem> PlacedItems(const TSplices* Splices, std::int64_t AppendStart) const {
        const auto Map = [&](std::int64_t Position) { return Splices != nullptr ? Splices->Map(Position) : Position; };
        const std::int64_t DataOrigin = FStructure.ItemData ? Map(FStructure.ItemData->Payload) : 0;
        std::vector<TPlacedItem> Items;
        for (const TLocation& Location : FStructure.Locations->Entries) {
            const TItemChange* Change = ChangeOf(Location.ID);
            if (Change != nullptr && Change->Fate == ifRemoved)
                continue;
            TPlacedItem Item{Location.ID, Location.MethodField, Location.DataReference, Location.BaseOffset, {}, 0};
            const bool InItemData = Location.Method() == 1;
            const std::int64_t Origin = InItemData ? DataOrigin : 0;
            const std::int64_t OldOrigin = InItemData ? FStructure.ItemData->Payload : 0;
            const std::uint64_t FirstIndex = Location.Extents.empty() ? 0 : Location.Extents.front().Index;
            const auto DataSize = [](const TItemChange& C) { return static_cast<std::int64_t>(C.Data.size()); };
            if (Change != nullptr && Change->InPlace) {
                Item.Extents.push_back({FirstIndex, Map(Change->OldStart) - Origin, DataSize(*Change)});
                Item.Moved = Item.Extents.front().Start - (Change->OldStart - OldOrigin);
            } else if (Change != nullptr) {
                // Its data went to the new mdat, located in the file.
                Item.MethodField = static_cast<std::uint16_t>(Item.MethodField & ~0xF);
                Item.OldBase = 0;
                Item.Extents.push_back({FirstIndex, AppendStart + FAppendedHeader + Change->AppendedAt, DataSize(*Change)});
            } else {
                const std::vector<TByteRange> Ranges = SourceExtents(Location);
                for (std::size_t I = 0; I < Ranges.size(); ++I)
                    // An extent of no bytes adds nothing to the item's data.
                    if (Ranges[I].Size > 0)
                        Item.Extents.push_back({Location.Extents[I].Index, Map(Ranges[I].Offset) - Origin, Ranges[I].Size});
                if (!Ranges.empty())
                    Item.Moved = (Map(Ranges.front().Offset) - Origin) - (Ranges.front().Offset - OldOrigin);
            }
            Items.push_back(std::move(Item));
        }
        // New items, and replaced ones the source did not locate, are
        // located in the new mdat.
        const auto Located = [&](std::uint32_t ID) {
            return std::any_of(Items.begin(), Items.end(), [&](const TPlacedItem& Item) { return Item.ID == ID; });
        };
        for (const TItemChange& Change : FChanges)
            if (Change.Fate == ifAdded || (Change.Fate == ifReplaced && !Located(Change.ID)))
                Items.push_back({Change.ID, 0, 0, 0,
                                 {{0, AppendStart + FAppendedHeader + Change.AppendedAt,
                                   static_cast<std::int64_t>(Change.Data.size())}},
                                 0});
        return Items;
    }

    // The base offset an item keeps: as close to its old one as its extents
    // allow (moved as its first extent moved), 0 without a base field.
    static std::int64_t BaseOf(const TPlacedItem& Item, const TLocationSizes& Sizes) {
        if (Sizes.BaseOffset == 0 || Item.Extents.empty())
            return 0;
        std::int64_t Lowest = Item.Extents.front().Start;
        for (const TPlacedExtent& Extent : Item.Extents)
            Lowest = std::min(Lowest, Extent.Start);
        if (Sizes.Offset == 0)
            return Lowest;
        return std::clamp<std::int64_t>(static_cast<std::int64_t>(Item.OldBase) + Item.Moved, 0, Lowest);
    }

    // The `iloc` box at Sizes; without Splices only its size is right. Fits
    // says whether every value fitted its field.
    TBytes LocationsBox(const TLocationSizes& Sizes, const TSplices* Splices, bool* Fits,
                        std::int64_t AppendStart = 0) const {
        const TLocations& Source = *FStructure.Locations;
        const std::vector<TPlacedItem> Items = PlacedItems(Splices, AppendStart);
        if (Source.Version < 2 && Items.size() > LargestShortID)
            Refuse(std::string(SHEIFWriteNoItemID));
        bool AllFit = true;
        const auto Put = [&](TByteWriter& Out, std::uint64_t Value, int Size) {
            AllFit = AllFit && FitsIn(Value, Size);
            PutSized(Out, Value, Size);
        };
        TByteWriter Payload;
        Payload.Byte(static_cast<std::uint8_t>((Sizes.Offset << 4) | Sizes.Length))
            .Byte(static_cast<std::uint8_t>((Sizes.BaseOffset << 4) | (Source.Version == 0 ? 0 : Source.IndexSize)));
        PutSized(Payload, Items.size(), Source.Version == 2 ? 4 : 2);
        for (const TPlacedItem& Item : Items) {
            Put(Payload, Item.ID, Source.Version == 2 ? 4 : 2);
            if (Source.Version > 0)
                Payload.Word(Item.MethodField);
            Payload.Word(Item.DataReference);
            const std::int64_t Base = BaseOf(Item, Sizes);
            Put(Payload, static_cast<std::uint64_t>(Base), Sizes.BaseOffset);
            Payload.Word(static_cast<std::uint16_t>(Item.Extents.size()));
            for (const TPlacedExtent& Extent : Item.Extents) {
                if (Source.Version > 0)
                    PutSized(Payload, Extent.Index, Source.IndexSize);
                Put(Payload, static_cast<std::uint64_t>(Extent.Start - Base), Sizes.Offset);
                // A length is always written: one of 0 would run to the end of
                // the data, which may now hold more.
                Put(Payload, static_cast<std::uint64_t>(Extent.Length), Sizes.Length);
            }
        }
        if (Fits != nullptr)
            *Fits = AllFit;
        return FullBox("iloc", Source.Version, Source.Flags, Payload.Bytes());
    }

    // Fields too narrow for what they must now hold grow to 4, then 8 bytes.
    void Widen(TLocationSizes& Sizes, const TSplices& Splices, std::int64_t AppendStart) const {
        const auto Wider = [](int Size) { return Size < 4 ? 4 : 8; };
        TLocationSizes Wide = Sizes;
        for (const TPlacedItem& Item : PlacedItems(&Splices, AppendStart)) {
            const std::int64_t Base = BaseOf(Item, Sizes);
            if (!FitsIn(static_cast<std::uint64_t>(Base), Sizes.BaseOffset))
                Wide.BaseOffset = Wider(Sizes.BaseOffset);
            for (const TPlacedExtent& Extent : Item.Extents) {
                if (!FitsIn(static_cast<std::uint64_t>(Extent.Start - Base), Sizes.Offset))
                    Wide.Offset = Wider(Sizes.Offset);
                if (!FitsIn(static_cast<std::uint64_t>(Extent.Length), Sizes.Length))
                    Wide.Length = Wider(Sizes.Length);
            }
        }
        Platform::Assert(Wide.Offset != Sizes.Offset || Wide.Length != Sizes.Length ||
                             Wide.BaseOffset != Sizes.BaseOffset,
                         "HEIF item locations widen when they do not fit");
        Sizes = Wide;
    }

    static TSplices Replaced(TSplices Splices, std::int64_t Start, TBytes Bytes) {
        TSplices Result;
        for (const TSplice& Splice : Splices.All())
            Result.Add(Splice.Start, Splice.End, Splice.Start == Start ? Bytes : Splice.Bytes);
        return Result;
    }

    TByteView FFile;
    const TNewBlocks& FNew;
    THEIFStructure FStructure;
    const THEIFLayout& FLayout;
    std::vector<TItemChange> FChanges;
    std::int64_t FAppendedHeader = 0;
};

} // namespace

void WriteHEIFBlocks(TByteView File, const TNewBlocks& New, Platform::TStream& Out) {
    THEIFWriter(File, New).Write().WriteTo(Out);
}

} // namespace Tavo::Exif
