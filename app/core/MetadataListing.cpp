#include "app/core/MetadataListing.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "platform/Streams.h"
#include "platform/Text.h"

namespace Tavo::App {

using Exif::TXMPProperty;

std::string TiffTypeName(std::uint16_t DataType) {
    static constexpr std::array<std::string_view, 13> Names{
        "Byte",   "Ascii", "Short",     "Long",  "Rational", "SByte", "Undefined",
        "SShort", "SLong", "SRational", "Float", "Double",   "Ifd"};
    if (DataType >= 1 && DataType <= Names.size())
        return std::string(Names[DataType - 1]);
    return std::to_string(DataType);
}

std::string OneLine(std::string_view Text) {
    std::string Result;
    Result.reserve(Text.size());
    for (const char Ch : Text) {
        const auto Byte = static_cast<unsigned char>(Ch);
        if (Ch == '\\')
            Result += "\\\\";
        else if (Ch == '\n')
            Result += "\\n";
        else if (Ch == '\r')
            Result += "\\r";
        else if (Ch == '\t')
            Result += "\\t";
        else if (Byte < 0x20 || Byte == 0x7F) {
            char Escape[5];
            std::snprintf(Escape, sizeof Escape, "\\x%02x", Byte);
            Result += Escape;
        } else
            Result += Ch;
    }
    return Result;
}

std::string_view NameOrDash(std::string_view Name) {
    return Name.empty() ? std::string_view("-") : Name;
}

std::string QualifiedName(TXMPProperty& Property) {
    const std::string Prefix = Property.NamespaceInfo().PreferredPrefix();
    return Prefix.empty() ? Property.Name() : Prefix + ':' + Property.Name();
}

namespace {

std::string TagKey(std::uint16_t ID) {
    char Key[7];
    std::snprintf(Key, sizeof Key, "0x%04x", static_cast<unsigned>(ID));
    return Key;
}

// The name of a tag of Section: the standard table's, or for the maker note
// the table of its group's.
std::string_view ListedTagName(const Exif::TExifSection& Section, std::string_view NoteGroup, std::uint16_t ID) {
    return Section.Kind() == Exif::skMakerNote ? Exif::MakerNoteTagName(NoteGroup, ID)
                                               : Exif::ExifTagName(Section.Kind(), ID);
}

// A group of the fields of each maker-note array, in the note's order.
void ListMakerNoteFields(Exif::TExifSection& Section, std::string_view NoteGroup, std::vector<TListedGroup>& Groups) {
    for (Exif::TExifTag* Tag : Section) {
        const std::vector<Exif::TMakerNoteField> Fields = Exif::MakerNoteFields(NoteGroup, *Tag);
        if (Fields.empty())
            continue;
        TListedGroup& Group = Groups.emplace_back();
        Group.Kind = lkExif;
        Group.Name = MakerNoteGroupName(Fields.front().Group);
        for (const Exif::TMakerNoteField& Field : Fields)
            Group.Items.push_back({.Key = TagKey(Field.ID),
                                   .Name = std::string(NameOrDash(Field.Name)),
                                   .Type = TiffTypeName(Field.DataType),
                                   .Count = std::to_string(Field.Count),
                                   .Value = OneLine(Field.Value)});
    }
}

// The tags listed for Section: IFD0 of a TIFF file also lists the tags that
// describe its picture, in ID order among the metadata tags.
std::vector<Exif::TExifTag*> ListedTags(Exif::TExifData& Data, Exif::TExifSection& Section) {
    std::vector<Exif::TExifTag*> Tags;
    for (Exif::TExifTag* Tag : Section)
        Tags.push_back(Tag);
    if (Section.Kind() != Exif::skMain)
        return Tags;
    for (Exif::TExifTag* Tag : Data.PageStructure())
        Tags.push_back(Tag);
    std::stable_sort(Tags.begin(), Tags.end(),
                     [](Exif::TExifTag* A, Exif::TExifTag* B) { return A->ID() < B->ID(); });
    return Tags;
}

} // namespace

std::string MakerNoteGroupName(std::string_view Group) {
    return Group.empty() ? std::string("Exif.MakerNote") : "Exif.MakerNote." + std::string(Group);
}

std::vector<TListedGroup> ListExifTags(Exif::TExifData& Data) {
    std::vector<TListedGroup> Groups;
    // Walking the data object in kind order reads the maker note first.
    for (Exif::TExifSection* Section : Data) {
        const bool MakerNote = Section->Kind() == Exif::skMakerNote;
        const std::string_view NoteGroup = MakerNote ? Exif::MakerNoteGroup(Data) : std::string_view();
        TListedGroup& Group = Groups.emplace_back();
        Group.Kind = lkExif;
        Group.Name = MakerNote ? MakerNoteGroupName(NoteGroup) : "Exif." + std::string(ExifSectionName(Section->Kind()));
        for (Exif::TExifTag* Tag : ListedTags(Data, *Section))
            Group.Items.push_back({.Key = TagKey(Tag->ID()),
                                   .Name = std::string(NameOrDash(ListedTagName(*Section, NoteGroup, Tag->ID()))),
                                   .Type = TiffTypeName(Tag->DataType()),
                                   .Count = std::to_string(Tag->ElementCount()),
                                   .Value = OneLine(Tag->AsString())});
        if (MakerNote)
            ListMakerNoteFields(*Section, NoteGroup, Groups);
    }
    return Groups;
}

TListedGroup ListThumbnail(Exif::TExifData& Data) {
    TListedGroup Group{lkThumbnail, "Thumbnail", {}};
    if (!Data.HasThumbnail())
        return Group;
    Platform::TJPEGImage& Thumbnail = Data.Thumbnail();
    Platform::TMemoryStream Bytes;
    Thumbnail.SaveToStream(Bytes);
    Group.Items.push_back({.Key = std::to_string(Thumbnail.Width()) + 'x' + std::to_string(Thumbnail.Height()),
                           .Value = std::to_string(Bytes.Size())});
    return Group;
}

namespace {

void ListXMPProperty(TXMPProperty& Property, const std::string& Path, TListedGroup& Group) {
    if (Property.SubPropertyCount() == 0) {
        // An empty array or structure is listed too, without a value; asking
        // it for one would add an item to a language alternative.
        const bool Simple = Property.Kind() == Exif::xpSimple;
        Group.Items.push_back(
            {.Key = Path, .Value = Simple ? OneLine(Property.ReadValue()) : std::string(), .HasValue = Simple});
        return;
    }
    for (int Index = 0; Index < Property.SubPropertyCount(); ++Index) {
        TXMPProperty& Item = *Property.SubProperties(Index);
        std::string ItemPath = Path;
        switch (Property.Kind()) {
        case Exif::xpStructure:
            ItemPath += '/' + QualifiedName(Item);
            break;
        case Exif::xpAltArray:
            ItemPath += '[' + Item.Name() + ']';
            break;
        default:
            ItemPath += '[' + std::to_string(Index + 1) + ']';
            break;
        }
        ListXMPProperty(Item, ItemPath, Group);
    }
}

} // namespace

TListedGroup ListXMP(Exif::TXMPPacket& Packet) {
    TListedGroup Group{lkXMP, "XMP", {}};
    for (Exif::TXMPSchema& Schema : Packet)
        for (TXMPProperty& Property : Schema)
            ListXMPProperty(Property, QualifiedName(Property), Group);
    return Group;
}

TListedGroup ListIPTC(Exif::TIPTCData& Data) {
    TListedGroup Group{lkIPTC, "IPTC", {}};
    for (int Record = 1; Record <= 9; ++Record)
        for (Exif::TIPTCTag* Tag : Data.Sections(Record))
            Group.Items.push_back(
                {.Key = std::to_string(Record) + ':' + std::to_string(static_cast<int>(Tag->ID())),
                 .Name = std::string(NameOrDash(Exif::IPTCDatasetName(static_cast<std::uint8_t>(Record), Tag->ID()))),
                 .Value = OneLine(Tag->AsString())});
    return Group;
}

std::vector<TListedGroup> ListMetadata(Exif::TExifData& Data, Exif::TIPTCData& IPTC) {
    std::vector<TListedGroup> Groups = ListExifTags(Data);
    Groups.push_back(ListThumbnail(Data));
    // The extended XMP's properties join the main packet's: readers see one
    // set of properties.
    TListedGroup XMP = ListXMP(Data.XMPPacket());
    TListedGroup Extension = ListXMP(Data.ExtendedXMP().Packet());
    XMP.Items.insert(XMP.Items.end(), Extension.Items.begin(), Extension.Items.end());
    Groups.push_back(std::move(XMP));
    Groups.push_back(ListIPTC(IPTC));
    return Groups;
}

std::string ListingLine(const TListedGroup& Group, const TListedItem& Item) {
    // Exif sections and the thumbnail stand apart from their key, XMP and
    // IPTC keys hang on to their group's name.
    const bool Spaced = Group.Kind == lkExif || Group.Kind == lkThumbnail;
    std::string Line = Group.Name + (Spaced ? ' ' : '.') + Item.Key;
    if (Group.Kind == lkExif || Group.Kind == lkIPTC)
        Line += ' ' + Item.Name;
    if (Group.Kind == lkExif)
        Line += ' ' + Item.Type + ' ' + Item.Count;
    if (Item.HasValue)
        Line += ' ' + Item.Value;
    return Line;
}

void WriteListing(const std::vector<TListedGroup>& Groups, std::ostream& Out) {
    for (const TListedGroup& Group : Groups)
        for (const TListedItem& Item : Group.Items)
            Out << ListingLine(Group, Item) << '\n';
}

std::vector<TListedGroup> FilterListing(const std::vector<TListedGroup>& Groups, std::string_view Text) {
    const std::string Wanted = Platform::LowerCase(Text);
    std::vector<TListedGroup> Kept;
    for (const TListedGroup& Group : Groups) {
        TListedGroup Matching{Group.Kind, Group.Name, {}};
        for (const TListedItem& Item : Group.Items)
            if (Platform::LowerCase(ListingLine(Group, Item)).find(Wanted) != std::string::npos)
                Matching.Items.push_back(Item);
        if (!Matching.Items.empty())
            Kept.push_back(std::move(Matching));
    }
    return Kept;
}

std::size_t CountListed(const std::vector<TListedGroup>& Groups, TListedKind Kind) {
    std::size_t Count = 0;
    for (const TListedGroup& Group : Groups)
        if (Group.Kind == Kind)
            Count += Group.Items.size();
    return Count;
}

void DumpExifTags(Exif::TExifData& Data, std::ostream& Out) {
    WriteListing(ListExifTags(Data), Out);
}

void DumpThumbnail(Exif::TExifData& Data, std::ostream& Out) {
    WriteListing({ListThumbnail(Data)}, Out);
}

void DumpXMP(Exif::TXMPPacket& Packet, std::ostream& Out) {
    WriteListing({ListXMP(Packet)}, Out);
}

void DumpIPTC(Exif::TIPTCData& Data, std::ostream& Out) {
    WriteListing({ListIPTC(Data)}, Out);
}

namespace {

std::string DimensionText(const Exif::TWordOrLongValue& Value) {
    return Value.Missing ? std::string("-") : std::to_string(Value.Value);
}

std::string SizeText(int Width, int Height) {
    return std::to_string(Width) + 'x' + std::to_string(Height);
}

} // namespace

std::vector<TFileFact> FileFacts(Exif::TJPEGImageEx& Image) {
    return FileFacts(Image.ExifData(), Image.IPTCData(), Image.Width(), Image.Height());
}

std::vector<TFileFact> FileFacts(Exif::TExifData& Data, Exif::TIPTCData& IPTC, int Width, int Height) {
    const std::vector<TListedGroup> Listing = ListMetadata(Data, IPTC);
    return {
        {"picture", Width < 0 || Height < 0 ? std::string("-") : SizeText(Width, Height)},
        {"thumbnail", Data.HasThumbnail() ? SizeText(Data.Thumbnail().Width(), Data.Thumbnail().Height()) : "none"},
        {"orientation", std::to_string(static_cast<int>(Data.Orientation()))},
        {"thumbnail orientation", std::to_string(static_cast<int>(Data.ThumbnailOrientation()))},
        {"pixel dimensions", DimensionText(Data.PixelXDimension()) + 'x' + DimensionText(Data.PixelYDimension())},
        {"exif tags", std::to_string(CountListed(Listing, lkExif))},
        {"xmp properties", std::to_string(CountListed(Listing, lkXMP))},
        {"iptc datasets", std::to_string(CountListed(Listing, lkIPTC))},
    };
}

} // namespace Tavo::App
