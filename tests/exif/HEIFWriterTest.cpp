// The HEIF writer on files built box by box: the Exif item, the XMP item and
// the primary item's ICC profile replaced, added and removed in every layout
// the reader takes, read back with every other item's bytes equal; item
// locations widened when they no longer fit; files that are not rewritten
// refused with nothing written.
#include <string>
#include <vector>

#include "HEIFFixtures.h"
#include "TestSupport.h"
#include "exif/Tavo.Exif.Consts.h"
#include "exif/Tavo.Exif.Containers.h"
#include "exif/Tavo.Exif.HEIF.Internal.h"
#include "exif/Tavo.Exif.HEIF.h"
#include "exif/Tavo.Exif.ReadOnlyContainer.h"
#include "exif/Tavo.Exif.h"

namespace Tavo::Test {
namespace {

using namespace HEIFFixtures;
using namespace Exif;

// A TIFF block whose Artist has Length letters.
Bytes TiffOfLength(std::size_t Length) {
    return TiffWithArtist(std::string(Length, 'b'));
}

std::string XMPWithTool(const std::string& Tool) {
    // The angle brackets are part of the search, so only the element's whole content matches. If
    // the fixture's packet no longer held ">Tavo<", replace would throw out_of_range. With "T" the
    // packet becomes 3 characters shorter.
    std::string Text = XMPText;
    Text.replace(Text.find(">Tavo<"), 6, ">" + Tool + "<");
    return Text;
}

Bytes Written(const Bytes& File, const TNewBlocks& New) {
    const auto Container = OpenContainer(TByteView(File));
    // ASSERT cannot be used in a function that returns a value, so the null case is recorded here
    // and then left by hand before the container is used.
    EXPECT_NE(Container, nullptr);
    if (Container == nullptr)
        return {};
    EXPECT_TRUE(Container->CanWriteBlocks());
    Platform::TMemoryStream Out;
    Container->WriteBlocks(New, Out);
    // The bytes are copied out because the stream's memory goes with Out when the function
    // returns.
    const auto* Data = static_cast<const std::uint8_t*>(Out.Memory());
    return Bytes(Data, Data + Out.Size());
}

// The bytes of every extent of the picture data, in order.
std::vector<Bytes> PictureBytes(const Bytes& File) {
    // Bytes are collected, not offsets, since a rewrite may move the data. Each extent stays a
    // piece of its own, so joining or splitting extents would also show as a difference.
    std::vector<Bytes> Pieces;
    for (const TByteRange& Range : OpenContainer(TByteView(File))->PictureData())
        Pieces.emplace_back(File.begin() + Range.Offset, File.begin() + Range.Offset + Range.Size);
    return Pieces;
}

const TBlockChange& ChangeOf(const TNewBlocks& New, TMetadataBlockKind Kind) {
    // Any kind other than Exif and XMP gives the ICC change, so pass only the three kinds that
    // ExpectWritten loops over. The result refers into New, which must outlive it.
    return Kind == mbExif ? New.Exif : Kind == mbXMP ? New.XMP : New.ICC;
}

// Output reads back with the blocks New made and Source's others, and every
// byte of the picture data as Source had it.
void ExpectWritten(const Bytes& Source, const Bytes& Output, const TNewBlocks& New) {
    // The structure is read first because OpenContainer does not throw on a broken file but
    // returns a container without blocks, which would hide the reason. A failed ASSERT leaves only
    // this helper; the calling test goes on.
    ASSERT_NO_THROW(ReadHEIFLayout(TByteView(Output)));
    const auto Container = OpenContainer(TByteView(Output));
    ASSERT_NE(Container, nullptr);
    const auto Before = OpenContainer(TByteView(Source));
    for (const TMetadataBlockKind Kind : {mbExif, mbXMP, mbICC}) {
        SCOPED_TRACE(MetadataBlockName(Kind));
        const TBlockChange& Change = ChangeOf(New, Kind);
        // A block to be replaced must equal the new bytes, and a removal counts as a replacement
        // by none. A block left alone must equal what the source had, so an edit of one block that
        // damages another is found.
        EXPECT_EQ(Joined(Output, Container->Blocks(), Kind),
                  Change.Replace ? Change.Bytes : Joined(Source, Before->Blocks(), Kind));
    }
    EXPECT_EQ(PictureBytes(Output), PictureBytes(Source));
    // Without this, two files that both lost their picture data would compare as equal.
    EXPECT_FALSE(PictureBytes(Output).empty());
}

// These layouts serve both the edits and the unchanged rewrite. Where meta comes before mdat, a
// change in its size moves the picture, so the offsets in iloc must follow. Where a grid's data
// follows the Exif item in idat, a longer or shorter Exif item must not disturb it. The named
// fields have to stay in the order THEIFShape declares them, or the initialisers do not compile.
const THEIFShape Shapes[] = {
    {},
    {.Name = "iloc 0, 8-byte fields", .IlocVersion = 0, .OffsetSize = 8, .LengthSize = 8},
    {.Name = "iloc 2, base offsets, index", .IlocVersion = 2, .BaseOffsetSize = 8, .IndexSize = 4, .InfeVersion = 3},
    {.Name = "4-byte base offsets", .BaseOffsetSize = 4},
    {.Name = "Exif item in idat", .ExifInItemData = true},
    {.Name = "Exif item in idat before a grid's data", .ExifInItemData = true, .GridAfterExif = true},
    {.Name = "no Exif header", .WithExifHeader = false},
    {.Name = "Exif item in two extents", .SplitExif = true},
    {.Name = "64-bit mdat size", .LargeSizeMdat = true},
    {.Name = "mdat to the end", .MdatToEnd = true},
    {.Name = "boxes in another order", .MetaFirst = false},
    {.Name = "mdat before meta", .MdatFirst = true},
};

// Every edit is applied to every shape, 6 edits on 12 shapes, so 72 files are written and read
// back. Each edit starts from the untouched source, never from the output of the one before.
TEST(HEIFWriterTest, ReplacedAndRemovedBlocksReadBackInEveryLayout) {
    const std::vector<std::uint8_t> LongProfile(300, 0x3C);
    const std::string LongXMP = XMPWithTool(std::string(500, 'x'));
    // The four places of New are Exif, XMP, ICC and IPTC, in that order; an empty one leaves its
    // block alone. The Artist of 70000 letters makes a block longer than a 16-bit number can
    // count.
    struct TEdit {
        const char* Name;
        TNewBlocks New;
    } Edits[] = {
        {"a longer Exif block", {TBlockChange::By(TiffOfLength(900)), {}, {}, {}}},
        {"a shorter Exif block", {TBlockChange::By(TiffOfLength(4)), {}, {}, {}}},
        {"a longer XMP packet", {{}, TBlockChange::By(B(LongXMP)), {}, {}}},
        {"a longer ICC profile", {{}, {}, TBlockChange::By(LongProfile), {}}},
        {"all three anew",
         {TBlockChange::By(TiffOfLength(70000)), TBlockChange::By(B(XMPWithTool("T"))),
          TBlockChange::By(Bytes(8, 1)), {}}},
        {"all three removed", {TBlockChange::Removed(), TBlockChange::Removed(), TBlockChange::Removed(), {}}},
    };
    for (const THEIFShape& Shape : Shapes) {
        SCOPED_TRACE(Shape.Name);
        const Bytes Source = HEIFFile(Shape);
        for (const TEdit& Edit : Edits) {
            SCOPED_TRACE(Edit.Name);
            const Bytes Output = Written(Source, Edit.New);
            ExpectWritten(Source, Output, Edit.New);
            // Only an edit that writes a new Exif block says which Artist to expect. A removed one
            // leaves nothing to read, and an untouched one is already compared in ExpectWritten.
            if (Edit.New.Exif.Replace && !Edit.New.Exif.Removes()) {
                TExifData Data;
                auto Stream = StreamOf(Output);
                ASSERT_TRUE(Data.LoadFromGraphic(*Stream));
                // A block from TiffOfLength is 27 bytes longer than its Artist for these lengths:
                // one of 927 bytes holds 900 letters. A change to the fixture's TIFF layout
                // changes this number.
                EXPECT_EQ(Data[skMain].GetStringValue(TagIDs::ttArtist).size(), Edit.New.Exif.Bytes.size() - 27);
            }
        }
    }
}

TEST(HEIFWriterTest, AnExifItemKeepsItsFormBeforeTheTIFFHeader) {
    for (const bool WithHeader : {true, false}) {
        SCOPED_TRACE(WithHeader);
        const Bytes Source = HEIFFile({.WithExifHeader = WithHeader});
        const Bytes Block = TiffOfLength(40);
        const Bytes Output = Written(Source, {TBlockChange::By(Block), {}, {}, {}});
        // The item starts with a 4-byte offset that counts from its own end to the TIFF header: 6
        // when the six bytes of the Exif header stand between, 0 when the block follows at once.
        // The writer must keep whichever form the item had.
        const Bytes Expected = WithHeader ? Concat({N(6, 4), B(ExifHeader), Block}) : Concat({N(0, 4), Block});
        // OffsetOf gives the file's size for bytes that are not there, so a smaller result means
        // they were found, and later tests that expect the size itself mean they are gone.
        EXPECT_LT(OffsetOf(Output, Expected), static_cast<std::int64_t>(Output.size()));
    }
}

TEST(HEIFWriterTest, ARemovedItemLeavesNoEntryBehind) {
    const Bytes Source = HEIFFile();
    const Bytes Output = Written(Source, {TBlockChange::Removed(), {}, {}, {}});
    // The internal structure is read because the test needs the reference box's children, which go
    // beyond the items the layout lists.
    const HEIFDetail::THEIFStructure Read = HEIFDetail::ReadHEIFStructure(TByteView(Output));
    for (const THEIFItem& Item : Read.Layout.Items)
        EXPECT_NE(Item.ID, 2u);
    ASSERT_TRUE(Read.References);
    // Of the two references only the one from item 3, the XMP item, may stay. One still coming
    // from item 2 would name an item that no longer exists.
    ASSERT_EQ(Read.References->Children.size(), 1u);
    EXPECT_EQ(Read.References->Children[0].From, 3u);
    // The old block's bytes must be gone from the file, not merely unlisted.
    EXPECT_EQ(OffsetOf(Output, TiffBlock), static_cast<std::int64_t>(Output.size()));
    // The XMP item, still there, is the last reference: it goes with iref.
    const Bytes Neither = Written(Output, {{}, TBlockChange::Removed(), {}, {}});
    EXPECT_EQ(OffsetOf(Neither, B("iref")), static_cast<std::int64_t>(Neither.size()));
    EXPECT_EQ(PictureBytes(Neither), PictureBytes(Source));
}

// File (mdat before meta, so that nothing moves) with Groups as the last
// child of its meta box.
Bytes WithGroups(const Bytes& File, const Bytes& Groups) {
    // The box's type and version ("xmpmeta" in the packet before it is no box).
    const std::int64_t Meta = OffsetOf(File, Concat({B("meta"), N(0, 4)})) - 4;
    // This works only if meta is the last box, so that it reaches the end of the file. In a file
    // of 500 bytes with meta at 300, 40 bytes of Groups give it a size of 240. The source must
    // therefore be built with MdatFirst.
    const Bytes Size = N(File.size() - Meta + Groups.size(), 4);
    Bytes Result = Concat({File, Groups});
    std::copy(Size.begin(), Size.end(), Result.begin() + Meta);
    return Result;
}

Bytes Group(std::string_view Type, std::uint32_t ID, const std::vector<std::uint32_t>& Entities,
            const Bytes& Tail = {}) {
    // The group's ID comes first, then the number of entities, then one 4-byte ID for each. Tail
    // follows the counted entities, so a reader finds its start only through the count.
    Bytes Payload = Concat({N(ID, 4), N(Entities.size(), 4)});
    for (const std::uint32_t Entity : Entities)
        Payload = Concat({Payload, N(Entity, 4)});
    return FullBox(Type, 0, 0, Concat({Payload, Tail}));
}

// A removed item leaves the entity groups that named it, a group left empty
// goes, and `grpl` with its last group; what a group holds after its
// entities is carried.
TEST(HEIFWriterTest, ARemovedItemLeavesItsEntityGroups) {
    // Item 2 is the Exif item to be removed. Group 10 goes from {1, 2} to {1} and keeps its two
    // tail bytes, group 11 held only item 2 and disappears, and group 12 with {1, 3} is untouched.
    const Bytes Base = HEIFFile({.MdatFirst = true});
    const Bytes Source = WithGroups(
        Base, Box("grpl", Concat({Group("altr", 10, {1, 2}, B({0xAB, 0xCD})), Group("altr", 11, {2}),
                                  Group("ster", 12, {1, 3})})));
    // The hand-made source is checked first, so that a mistake in building it is not taken for one
    // of the writer's.
    ASSERT_NO_THROW(ReadHEIFLayout(TByteView(Source)));
    const TNewBlocks New = {TBlockChange::Removed(), {}, {}, {}};
    const Bytes Output = Written(Source, New);
    ExpectWritten(Source, Output, New);
    const HEIFDetail::THEIFStructure Read = HEIFDetail::ReadHEIFStructure(TByteView(Output));
    ASSERT_EQ(Read.GroupChildren.size(), 2u);
    EXPECT_EQ(Read.GroupChildren[0].GroupID, 10u);
    EXPECT_EQ(Read.GroupChildren[0].Entities, std::vector<std::uint32_t>{1});
    // The remaining entity takes 4 bytes and the tail 2, so the match plus 6 must be exactly the
    // box's end. A gap left by the removed entity, or a box size not reduced, would break this.
    EXPECT_EQ(OffsetOf(Output, Concat({N(1, 4), B({0xAB, 0xCD})})) + 6,
              Read.GroupChildren[0].Header.Box.End);
    EXPECT_EQ(Read.GroupChildren[1].GroupID, 12u);
    EXPECT_EQ(Read.GroupChildren[1].Entities, (std::vector<std::uint32_t>{1, 3}));
    for (const THEIFItem& Item : Read.Layout.Items)
        EXPECT_NE(Item.ID, 2u);

    // A group of the removed item alone: `grpl` goes with it.
    const Bytes Alone = WithGroups(Base, Box("grpl", Group("altr", 11, {2})));
    const Bytes Without = Written(Alone, New);
    EXPECT_EQ(OffsetOf(Without, B("grpl")), static_cast<std::int64_t>(Without.size()));
    // Once its only group is gone, the file must equal byte for byte the one made from Base, which
    // had no grpl box; no empty box and no wrong meta size may be left.
    EXPECT_EQ(Without, Written(Base, New));
    // Nothing removed: the groups are carried as they are.
    const TNewBlocks Replaced = {TBlockChange::By(TiffOfLength(9)), {}, {}, {}};
    EXPECT_EQ(HEIFDetail::ReadHEIFStructure(TByteView(Written(Source, Replaced))).GroupChildren.size(), 3u);
}

// Entity groups and items share their IDs: a new item takes none of a
// group's.
TEST(HEIFWriterTest, ANewItemTakesNoEntityGroupsID) {
    // The file has picture item 1 and no metadata, so 2 would be the next free item ID, the one a
    // new Exif item gets when there are no groups. Here a group already uses it.
    const Bytes Source =
        WithGroups(HEIFFile({.MdatFirst = true, .WithMetadata = false}), Box("grpl", Group("altr", 2, {1})));
    const TNewBlocks New = {TBlockChange::By(TiffBlock), {}, {}, {}};
    const Bytes Output = Written(Source, New);
    ExpectWritten(Source, Output, New);
    const THEIFLayout Layout = ReadHEIFLayout(TByteView(Output));
    ASSERT_TRUE(Layout.ExifItem.has_value());
    // The new ID may be neither the group's 2 nor the picture's 1; which other number is chosen is
    // left open.
    EXPECT_NE(*Layout.ExifItem, 2u);
    EXPECT_NE(*Layout.ExifItem, 1u);
}

// XMP that describes another item is carried; the photo gets its own.
TEST(HEIFWriterTest, ThePhotoGetsItsOwnXMPBesideAnotherItemsXMP) {
    // The two boxes have the same length, so only the target of item 3's reference changes and all
    // offsets stay valid.
    const Bytes Source = Patched(HEIFFile(), Box("cdsc", Concat({N(3, 2), N(1, 2), N(1, 2)})),
                                 Box("cdsc", Concat({N(3, 2), N(1, 2), N(9, 2)})));
    const TNewBlocks New = {{}, TBlockChange::By(B(XMPWithTool("Phone"))), {}, {}};
    const Bytes Output = Written(Source, New);
    ExpectWritten(Source, Output, New);
    const HEIFDetail::THEIFStructure Read = HEIFDetail::ReadHEIFStructure(TByteView(Output));
    ASSERT_TRUE(Read.Layout.XMPItem.has_value());
    // Item 3 describes item 9, so the writer must not reuse it for the photo. A new item has to be
    // added, or the other item's XMP would be overwritten.
    EXPECT_NE(*Read.Layout.XMPItem, 3u);
    ASSERT_EQ(Read.Layout.Described.size(), 1u);
    EXPECT_EQ(Read.Layout.Described[0].ID, 3u);
    EXPECT_LT(OffsetOf(Output, B(XMPText)), static_cast<std::int64_t>(Output.size()));
    // Removing the photo's XMP leaves the other item's.
    const Bytes Removed = Written(Output, {{}, TBlockChange::Removed(), {}, {}});
    EXPECT_EQ(ReadHEIFLayout(TByteView(Removed)).Described.size(), 1u);
    // The bytes of item 3 count as picture data, so this comparison also shows that its XMP came
    // through both rewrites.
    EXPECT_EQ(PictureBytes(Removed), PictureBytes(Source));
}

TEST(HEIFWriterTest, NewItemsAndProfileAreAddedToAFileWithoutMetadata) {
    // None of these files has an Exif item, an XMP item or a profile, so the writer must create
    // the items with their data, locations and references, and the profile with its association.
    const THEIFShape Bare[] = {
        {.Name = "iloc 1", .WithMetadata = false, .WithICC = false},
        {.Name = "iloc 2, 64-bit mdat", .IlocVersion = 2, .LargeSizeMdat = true, .WithMetadata = false,
         .WithICC = false},
        {.Name = "mdat to the end", .MdatToEnd = true, .WithMetadata = false, .WithICC = false},
        {.Name = "mdat before meta", .MdatFirst = true, .WithMetadata = false, .WithICC = false},
    };
    const TNewBlocks New = {TBlockChange::By(TiffBlock), TBlockChange::By(B(XMPText)),
                            TBlockChange::By(ICCProfile), {}};
    for (const THEIFShape& Shape : Bare) {
        SCOPED_TRACE(Shape.Name);
        const Bytes Source = HEIFFile(Shape);
        // This confirms the starting point: a source that already had an Exif block would test
        // replacing, not adding.
        ASSERT_TRUE(Joined(Source, OpenContainer(TByteView(Source))->Blocks(), mbExif).empty());
        const Bytes Output = Written(Source, New);
        ExpectWritten(Source, Output, New);
        const HEIFDetail::THEIFStructure Read = HEIFDetail::ReadHEIFStructure(TByteView(Output));
        // With the picture as item 1 and no entity groups, the new items take the next IDs in
        // order, Exif 2 and XMP 3.
        EXPECT_EQ(Read.Layout.ExifItem, std::optional<std::uint32_t>(2));
        EXPECT_EQ(Read.Layout.XMPItem, std::optional<std::uint32_t>(3));
        // The common form of the Exif item, linked to the primary item.
        EXPECT_LT(OffsetOf(Output, Concat({N(6, 4), B(ExifHeader), TiffBlock})),
                  static_cast<std::int64_t>(Output.size()));
        ASSERT_TRUE(Read.References);
        ASSERT_EQ(Read.References->Children.size(), 2u);
        for (const HEIFDetail::TReference& Reference : Read.References->Children) {
            EXPECT_EQ(Reference.Box.Type, "cdsc");
            // Both references must point to item 1 and nothing else. Without them the items would
            // count as linked to no item.
            EXPECT_EQ(Reference.To, std::vector<std::uint32_t>{1});
        }
        TExifData Data;
        auto Stream = StreamOf(Output);
        ASSERT_TRUE(Data.LoadFromGraphic(*Stream));
        EXPECT_EQ(Data[skMain].GetStringValue(TagIDs::ttArtist), "Ann");
        // Written again, the added items are replaced where they are.
        const TNewBlocks Again = {TBlockChange::By(TiffOfLength(5)), {}, TBlockChange::Removed(), {}};
        // The second rewrite takes the writer's own output as its source. Exif is replaced, the
        // XMP is left alone and the profile goes, so all three kinds of change are tried on the
        // items just added.
        const Bytes Twice = Written(Output, Again);
        ExpectWritten(Output, Twice, Again);
    }
}

TEST(HEIFWriterTest, ANewProfileIsAssociatedWithThePrimaryItemBesideItsOtherProperties) {
    const Bytes Source = HEIFFile({.WithICC = false});
    const Bytes Output = Written(Source, {{}, {}, TBlockChange::By(ICCProfile), {}});
    const HEIFDetail::THEIFStructure Read = HEIFDetail::ReadHEIFStructure(TByteView(Output));
    ASSERT_TRUE(Read.Associations);
    ASSERT_EQ(Read.Associations->Entries.size(), 1u);
    const std::vector<HEIFDetail::TAssociation>& Properties = Read.Associations->Entries[0].Properties;
    // The new association is put at the end of the four the item already had, and so is the new
    // property box, which is why its index is 5. Indexes count from 1.
    ASSERT_EQ(Properties.size(), 5u);
    // The essential flag of the second property must survive the rewrite, while the profile's own
    // association is not marked essential.
    EXPECT_TRUE(Properties[1].Essential);
    EXPECT_EQ(Properties[4].Index, 5u);
    EXPECT_FALSE(Properties[4].Essential);
    EXPECT_EQ(Read.Layout.Width, 640);
    EXPECT_EQ(Read.Layout.QuarterTurns, 1);
    // Removed again, the properties after it (none here) and the item's
    // others stay as they were.
    const Bytes Removed = Written(Output, {{}, {}, TBlockChange::Removed(), {}});
    // Adding and then removing the profile must give the source back byte for byte, so nothing may
    // be left widened, padded or reordered.
    EXPECT_EQ(Removed, Source);
}

TEST(HEIFWriterTest, ARemovedProfileTakesItsAssociationsAndTheIndexesAfterItMoveDown) {
    // The profile second of four properties, the rotation after it essential.
    const Bytes Rotation = Box("irot", B({1}));
    const Bytes Mirror = Box("imir", B({1}));
    const Bytes Colour = Box("colr", Concat({B("prof"), ICCProfile}));
    // The inner call moves the profile ahead of the rotation and the mirror, making it property 2
    // instead of 4. The outer call mends the association bytes to match: the high bit is the
    // essential flag and the rest the index, so the rotation's 0x82 becomes 0x83. Both swaps keep
    // the length.
    const Bytes Source = Patched(Patched(HEIFFile(), Concat({Rotation, Mirror, Colour}), Concat({Colour, Rotation, Mirror})),
                                 B({0x01, 0x82, 0x03, 0x04}), B({0x01, 0x02, 0x83, 0x04}));
    const THEIFLayout Before = ReadHEIFLayout(TByteView(Source));
    // This shows that the reordered source still reads with its profile found, before it is
    // removed.
    ASSERT_EQ(Before.ICCProfile.Size, static_cast<std::int64_t>(ICCProfile.size()));
    const Bytes Output = Written(Source, {{}, {}, TBlockChange::Removed(), {}});
    const HEIFDetail::THEIFStructure Read = HEIFDetail::ReadHEIFStructure(TByteView(Output));
    EXPECT_EQ(Read.Layout.ICCProfile.Size, 0);
    EXPECT_EQ(Read.PropertyBoxes.size(), 3u);
    EXPECT_EQ(Read.Layout.MirrorAxis, 1);
    EXPECT_EQ(Read.Layout.QuarterTurns, 1);
    EXPECT_EQ(Read.Layout.Width, 640);
    const std::vector<HEIFDetail::TAssociation>& Properties = Read.Associations->Entries[0].Properties;
    // The bytes 0x01, 0x02, 0x83, 0x04 lose their second entry, and the indexes after it go down
    // by one: the rotation from 3 to 2, still essential, and the mirror from 4 to 3. An index not
    // moved would give the picture the wrong property or one that does not exist.
    ASSERT_EQ(Properties.size(), 3u);
    EXPECT_EQ(Properties[0].Index, 1u);
    EXPECT_EQ(Properties[1].Index, 2u);
    EXPECT_TRUE(Properties[1].Essential);
    EXPECT_EQ(Properties[2].Index, 3u);
    EXPECT_FALSE(Properties[2].Essential);
    EXPECT_EQ(PictureBytes(Output), PictureBytes(Source));
}

// A picture item whose extent has no length runs to the end of the file;
// once an mdat follows it, its length is written, in a field made wide
// enough for it.
TEST(HEIFWriterTest, LocationsWithoutLengthsGetThemWhenDataFollows) {
    // A length size of 0 leaves no room for lengths in iloc at all, so the writer cannot just fill
    // in a number; it has to rebuild the box with a wider field.
    const Bytes Source = HEIFFile({.LengthSize = 0, .WithMetadata = false});
    // The open-ended extent must cover exactly the picture here, or the comparison after writing
    // would prove nothing.
    ASSERT_EQ(PictureBytes(Source), std::vector<Bytes>{Picture});
    const TNewBlocks New = {TBlockChange::By(TiffBlock), {}, {}, {}};
    const Bytes Output = Written(Source, New);
    ExpectWritten(Source, Output, New);
    const HEIFDetail::THEIFStructure Read = HEIFDetail::ReadHEIFStructure(TByteView(Output));
    // The length field grows from 0 to 4 bytes, while the offset field, already wide enough, keeps
    // its 4.
    EXPECT_EQ(Read.Locations->LengthSize, 4);
    EXPECT_EQ(Read.Locations->OffsetSize, 4);
}

// ftyp, meta and mdat of picture item 1, with MoreInfo after its infe and
// LastProperty after its ispe.
Bytes PictureFile(const Bytes& MoreInfo, int InfoCount, const Bytes& LastProperty) {
    const Bytes FileType = Box("ftyp", Concat({B("heic"), N(0, 4), B("mif1")}));
    const THEIFShape Shape;
    // The picture's offset depends on the size of meta, which itself holds that offset. So the box
    // is built twice, first with 0 only to measure it; this works because the offset field takes 4
    // bytes whatever its value.
    const auto Meta = [&](std::uint64_t PictureAt) {
        const Bytes Locations =
            FullBox("iloc", 1, 0, Concat({B({0x44, 0x00}), N(1, 2), LocationEntry(Shape, 1, 0, 0, {{PictureAt, 8}})}));
        // InfoCount must be 1 for the picture's own entry plus the number of entries in MoreInfo;
        // nothing here checks it.
        const Bytes Infos = FullBox("iinf", 0, 0, Concat({N(InfoCount, 2), ItemInfo(Shape, 1, "hvc1"), MoreInfo}));
        // The item has two associations: 0x81 is property 1, marked essential, and 0x02 is
        // property 2, the one passed as LastProperty.
        const Bytes Properties =
            Box("iprp", Concat({Box("ipco", Concat({FullBox("ispe", 0, 0, Concat({N(64, 4), N(48, 4)})), LastProperty})),
                                FullBox("ipma", 0, 0, Concat({N(1, 4), N(1, 2), N(2, 1), B({0x81, 0x02})}))}));
        return FullBox("meta", 0, 0,
                       Concat({FullBox("hdlr", 0, 0, Concat({N(0, 4), B("pict"), Bytes(13, 0)})),
                               FullBox("pitm", 0, 0, N(1, 2)), Locations, Infos, Properties}));
    };
    // The 8 added bytes are the header of the mdat box, its size and type, which stands between
    // meta and the picture.
    const std::uint64_t PictureAt = FileType.size() + Meta(0).size() + 8;
    return Concat({FileType, Meta(PictureAt), Box("mdat", Picture)});
}

TEST(HEIFWriterTest, ItemsWithoutLocationAndPropertiesToTheEndAreWrittenRight) {
    const Bytes Free = Box("free", Bytes(4, 0));
    // A size of 0 means that the box runs to the end of what contains it. That holds only while it
    // is the last one: with a profile put after it, it would swallow the profile.
    const Bytes FreeToEnd = Concat({N(0, 4), B("free"), Bytes(4, 0)});
    struct TCase {
        const char* Name;
        Bytes Source;
        TNewBlocks New;
    } Cases[] = {
        // The XMP item the file names but does not locate gets its data in
        // the new mdat.
        {"an XMP item without location", PictureFile(ItemInfo({}, 3, "mime", "application/rdf+xml"), 2, Free),
         {{}, TBlockChange::By(B(XMPText)), {}, {}}},
        // The last property, of size 0, gets its size once a profile follows.
        {"a property to the end of its container", PictureFile({}, 1, FreeToEnd),
         {{}, {}, TBlockChange::By(ICCProfile), {}}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        ASSERT_NO_THROW(ReadHEIFLayout(TByteView(Case.Source)));
        const Bytes Output = Written(Case.Source, Case.New);
        ExpectWritten(Case.Source, Output, Case.New);
        // Free has its real size of 12, an 8-byte header and 4 bytes. In the second case it can be
        // found only if the writer has put 12 in place of the 0.
        EXPECT_LT(OffsetOf(Output, Free), static_cast<std::int64_t>(Output.size()));
    }
}

TEST(HEIFWriterTest, UnchangedBlocksLeaveTheFileAsItIs) {
    for (const THEIFShape& Shape : Shapes) {
        SCOPED_TRACE(Shape.Name);
        const Bytes Source = HEIFFile(Shape);
        // The whole files are compared, so even a harmless reordering or a widened field counts as
        // a change when no block is given.
        EXPECT_EQ(Written(Source, {}), Source);
    }
    // Nothing to remove is no change either.
    const Bytes Bare = HEIFFile({.WithMetadata = false, .WithICC = false});
    // Here every change asks for a removal but the file has none of the blocks, so the writer must
    // notice that there is nothing to do.
    EXPECT_EQ(Written(Bare, {TBlockChange::Removed(), TBlockChange::Removed(), TBlockChange::Removed(), {}}), Bare);
}

TEST(HEIFWriterTest, FilesThatAreNotRewrittenAreRefusedWithNothingWritten) {
    const Bytes File = HEIFFile();
    const Bytes Bare = HEIFFile({.WithMetadata = false, .WithICC = false});
    const std::int64_t Hdlr = OffsetOf(File, B("hdlr")) - 4;
    const std::int64_t XMPAt = OffsetOf(File, B(XMPText));
    // The XMP item moved into the hdlr box, the picture into the iinf box.
    const Bytes XMPInHandler = [&] {
        // The entry in iloc is found by its own bytes, the 4-byte offset followed by the 4-byte
        // length, and is overwritten in place with the same 8 bytes' worth, so no box changes
        // size.
        const Bytes Location = Concat({N(XMPAt, 4), N(XMPText.size(), 4)});
        Bytes Result = File;
        const Bytes Moved = Concat({N(Hdlr, 4), N(XMPText.size(), 4)});
        std::copy(Moved.begin(), Moved.end(), Result.begin() + OffsetOf(File, Location));
        return Result;
    }();
    const Bytes PictureInItemInfo = [&] {
        const Bytes Location = Concat({N(OffsetOf(Bare, Picture), 4), N(Picture.size(), 4)});
        Bytes Result = Bare;
        // Only the offset is changed and the length stays. The picture then seems to lie in the
        // iinf box, which must be written anew to name the Exif item, so its bytes could not be
        // carried over unchanged.
        const Bytes Moved = N(OffsetOf(Bare, B("iinf")), 4);
        std::copy(Moved.begin(), Moved.end(), Result.begin() + OffsetOf(Bare, Location));
        return Result;
    }();
    const TNewBlocks NewExif = {TBlockChange::By(TiffBlock), {}, {}, {}};
    // New differs between the cases because a refusal can depend on the edit: the misplaced XMP
    // item is met by replacing the XMP, the misplaced picture by adding Exif.
    struct TCase {
        const char* Name;
        Bytes Data;
        TNewBlocks New;
        std::string Message;
    } Cases[] = {
        {"an image sequence", Concat({File, Box("moov", Bytes(8, 0))}), NewExif, "'moov' box (an image sequence)"},
        {"data in another file", HEIFFile({.PictureDataReference = 1}), NewExif, "data reference 1"},
        {"an item built from another", HEIFFile({.PictureMethod = 2}), NewExif, "construction method 2"},
        {"metadata outside the data boxes", XMPInHandler, {{}, TBlockChange::By(B("<x/>")), {}, {}},
         "HEIF metadata item 3 lies outside an 'mdat' or 'idat' box"},
        {"a picture inside a box written anew", PictureInItemInfo, NewExif, "HEIF item 1 has data at offset"},
        {"an IPTC block", File, {{}, {}, {}, TBlockChange::By(B("IPTC"))}, "no place for an IPTC block"},
        {"no meta box", Concat({Box("ftyp", Concat({B("heic"), N(0, 4), B("mif1")})), Box("mdat", Picture)}),
         NewExif, "no 'meta' box"},
        {"no item locations", Patched(Patched(File, B("iloc"), B("xloc")), B("Exif"), B("Exig")),
         {{}, TBlockChange::By(B("<x/>")), {}, {}}, "no 'iloc' box"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // Every one of these files must read without error, so the refusal that follows is the
        // writer's own and not the reader's.
        ASSERT_NO_THROW(ReadHEIFLayout(TByteView(Case.Data)));
        Platform::TMemoryStream Out;
        try {
            // The writer is called directly, not through a container, so that the exception and
            // the stream can both be examined.
            WriteHEIFBlocks(TByteView(Case.Data), Case.New, Out);
            ADD_FAILURE() << "no error";
        } catch (const EContainerNotWritten& Error) {
            EXPECT_NE(std::string(Error.what()).find(Case.Message), std::string::npos) << Error.what();
        }
        // The file must be refused before the first byte goes out; otherwise a caller would be
        // left with half a file.
        EXPECT_EQ(Out.Size(), 0);
    }
    // A structure that does not read says so, and writes nothing either.
    Bytes Broken = File;
    // This sets the highest byte of the meta box's size, which then claims more than two thousand
    // million bytes, far past the end of the file.
    Broken[OffsetOf(File, B("meta")) - 4] = 0x7F;
    Platform::TMemoryStream Out;
    // The exception type tells the two refusals apart: EInvalidHEIFData for a structure that
    // cannot be read, EContainerNotWritten for one that reads but is not rewritten.
    EXPECT_THROW(WriteHEIFBlocks(TByteView(Broken), NewExif, Out), EInvalidHEIFData);
    EXPECT_EQ(Out.Size(), 0);
}

} // namespace
} // namespace Tavo::Test
