// HEIF, HEIC and AVIF files built box by box: the Exif and XMP items found
// through iinf, iloc (every version, field size and construction method)
// and iref, the primary item's properties, and hostile structures refused.
#include <algorithm>
#include <string>
#include <vector>

#include "HEIFFixtures.h"
#include "TestSupport.h"
#include "exif/Tavo.Exif.Consts.h"
#include "exif/Tavo.Exif.Containers.h"
#include "exif/Tavo.Exif.HEIF.h"
#include "exif/Tavo.Exif.h"

namespace Tavo::Test {
namespace {

using namespace HEIFFixtures;

using namespace Exif;

// Each case is sniffed from memory and from a stream, and both must agree. A HEIF brand counts
// whether it is the major one or only among the compatible ones. In the last case the box claims
// 24 bytes but only 12 are there, so the kind stays unknown.
TEST(HEIFTest, TheBrandsOfFileTypeTellHEIFApart) {
    const auto FileType = [](const Bytes& Brands) { return Concat({Box("ftyp", Brands), Bytes(8, 0)}); };
    struct TCase {
        const char* Name;
        Bytes Data;
        TContainerKind Kind;
    } Cases[] = {
        {"HEIC", HEIFFile(), ckHEIF},
        {"AVIF", FileType(Concat({B("avif"), N(0, 4), B("mif1")})), ckHEIF},
        {"a HEIF brand among the compatible ones",
         FileType(Concat({B("MiHE"), N(0, 4), B("miaf"), B("mif1")})), ckHEIF},
        {"an MP4 video", FileType(Concat({B("mp42"), N(0, 4), B("isom"), B("mp42")})), ckUnknown},
        {"ftyp cut short", Concat({N(24, 4), B("ftypheic")}), ckUnknown},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(SniffContainer(TByteView(Case.Data)), Case.Kind);
        // Two stray bytes come first, so the sniffer must start at the stream's current position,
        // not at 0, and must put that position back afterwards for the code that loads the file
        // next.
        auto Stream = StreamOf(Concat({B("xy"), Case.Data}));
        Stream->SetPosition(2);
        EXPECT_EQ(SniffContainer(*Stream), Case.Kind);
        EXPECT_EQ(Stream->Position(), 2);
    }
}

TEST(HEIFTest, TheExifAndXMPItemsReadInEveryLayout) {
    // Each shape names only the fields that differ from the fixture's defaults, and the empty one
    // is the default layout. The content is the same in all of them, so one set of expectations
    // serves the whole loop.
    THEIFShape Cases[] = {
        {},
        {.Name = "iloc 0, 8-byte fields", .IlocVersion = 0, .OffsetSize = 8, .LengthSize = 8},
        {.Name = "iloc 2, base offsets, index",
         .IlocVersion = 2,
         .BaseOffsetSize = 8,
         .IndexSize = 4,
         .InfeVersion = 3},
        {.Name = "Exif item in idat", .ExifInItemData = true},
        {.Name = "no Exif header", .WithExifHeader = false},
        {.Name = "Exif item in two extents", .SplitExif = true},
        {.Name = "64-bit mdat size", .LargeSizeMdat = true},
        {.Name = "mdat to the end", .MdatToEnd = true},
        {.Name = "boxes in another order", .MetaFirst = false},
        {.Name = "length 4, offset 4, base 4", .BaseOffsetSize = 4},
    };
    for (const THEIFShape& Shape : Cases) {
        SCOPED_TRACE(Shape.Name);
        const Bytes File = HEIFFile(Shape);
        TExifData Data;
        auto Stream = StreamOf(File);
        // A failed ASSERT leaves the whole test, so shapes after a failing one are not tried; the
        // trace names the shape.
        ASSERT_TRUE(Data.LoadFromGraphic(*Stream));
        EXPECT_EQ(Data[skMain].GetStringValue(TagIDs::ttArtist), "Ann");
        TXMPSchema* Basic = nullptr;
        TXMPProperty* Tool = nullptr;
        ASSERT_TRUE(Data.XMPPacket().FindSchema("http://ns.adobe.com/xap/1.0/", Basic));
        ASSERT_TRUE(Basic->FindProperty("CreatorTool", Tool));
        EXPECT_EQ(Tool->ReadValue(), "Tavo");

        const auto Container = OpenContainer(TByteView(File));
        ASSERT_NE(Container, nullptr);
        EXPECT_EQ(Container->Kind(), ckHEIF);
        // HEIFWriterTest expects CanWriteBlocks to be true for such files, so replacing blocks and
        // writing them are separate abilities that callers must ask about separately.
        EXPECT_FALSE(Container->CanReplaceBlocks());
        // The result is the bare TIFF block in every shape: the offset field and the Exif header
        // before it are left out, and an item split into two extents is joined in order.
        EXPECT_EQ(Joined(File, Container->Blocks(), mbExif), TiffBlock);
        EXPECT_EQ(Joined(File, Container->Blocks(), mbXMP), B(XMPText));
        EXPECT_EQ(Joined(File, Container->Blocks(), mbICC), ICCProfile);
        // The whole list is compared, so a metadata item or idat content wrongly counted as
        // picture data fails here too.
        const std::vector<TByteRange> Expected = {{OffsetOf(File, Picture), std::int64_t(Picture.size())}};
        EXPECT_EQ(Container->PictureData(), Expected);
    }
}

// The photo's Exif and XMP are the items linked to the primary item, else
// ones linked to no item; an item that describes another item only (a gain
// map's XMP) is not the photo's, is listed as described and stays picture
// data, carried byte for byte.
TEST(HEIFTest, MetadataOfAnotherItemIsNotReadAsThePhotos) {
    // A reference is the ID of the item it comes from, a count, and the IDs it points to, 2 bytes
    // each. Here item 2 (Exif) or item 3 (XMP) points to item 1, the primary one.
    const Bytes ExifLink = Box("cdsc", Concat({N(2, 2), N(1, 2), N(1, 2)}));
    const Bytes XMPLink = Box("cdsc", Concat({N(3, 2), N(1, 2), N(1, 2)}));
    const Bytes ExifOfItem9 = Box("cdsc", Concat({N(2, 2), N(1, 2), N(9, 2)}));
    const Bytes XMPOfItem9 = Box("cdsc", Concat({N(3, 2), N(1, 2), N(9, 2)}));
    // Changing the reference's type unlinks the item. Like the other replacements it is as long as
    // what it replaces, so no box size or item offset in the file has to change.
    const Bytes XMPUnlinked = Box("xxxx", Concat({N(3, 2), N(1, 2), N(1, 2)}));
    struct TCase {
        const char* Name;
        Bytes File;
        bool ExifRead;
        bool XMPRead;
    } Cases[] = {
        {"both linked to the primary item", HEIFFile(), true, true},
        {"XMP of another item", Patched(HEIFFile(), XMPLink, XMPOfItem9), true, false},
        {"Exif of another item", Patched(HEIFFile(), ExifLink, ExifOfItem9), false, true},
        {"XMP linked to no item", Patched(HEIFFile(), XMPLink, XMPUnlinked), true, true},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const THEIFLayout Layout = ReadHEIFLayout(TByteView(Case.File));
        EXPECT_EQ(Layout.ExifItem.has_value(), Case.ExifRead);
        EXPECT_EQ(Layout.XMPItem.has_value(), Case.XMPRead);
        // Each item that is not read must be listed as described. With the XMP of another item
        // that is 0 + 1 = 1 entry, and with both linked to the primary item it is 0.
        EXPECT_EQ(Layout.Described.size(), (Case.ExifRead ? 0u : 1u) + (Case.XMPRead ? 0u : 1u));
        for (const THEIFLayout::TDescribedItem& Item : Layout.Described)
            EXPECT_EQ(Item.Describes, std::vector<std::uint32_t>{9});
        const auto Container = OpenContainer(TByteView(Case.File));
        EXPECT_EQ(Joined(Case.File, Container->Blocks(), mbExif), Case.ExifRead ? TiffBlock : Bytes());
        EXPECT_EQ(Joined(Case.File, Container->Blocks(), mbXMP), Case.XMPRead ? B(XMPText) : Bytes());
        // Picture, and the items that are not the photo's metadata.
        EXPECT_EQ(Container->PictureData().size(), 1u + (Case.ExifRead ? 0u : 1u) + (Case.XMPRead ? 0u : 1u));
        TExifData Data;
        auto Stream = StreamOf(Case.File);
        // Loading is expected to succeed even when the Exif item is passed over; the Artist is
        // then empty while the XMP is still there.
        ASSERT_TRUE(Data.LoadFromGraphic(*Stream));
        EXPECT_EQ(Data[skMain].GetStringValue(TagIDs::ttArtist), Case.ExifRead ? "Ann" : "");
        TXMPSchema* Basic = nullptr;
        EXPECT_EQ(Data.XMPPacket().FindSchema("http://ns.adobe.com/xap/1.0/", Basic), Case.XMPRead);
    }
}

TEST(HEIFTest, ThePrimaryItemsPropertiesAreItsSizeAndTransforms) {
    const Bytes File = HEIFFile();
    const THEIFLayout Layout = ReadHEIFLayout(TByteView(File));
    EXPECT_EQ(Layout.FormatName(), "HEIF");
    EXPECT_EQ(Layout.PrimaryItem, 1u);
    // The size is the one before the transforms: with one quarter turn the width is still 640 and
    // not 480.
    EXPECT_EQ(Layout.Width, 640);
    EXPECT_EQ(Layout.Height, 480);
    EXPECT_EQ(Layout.QuarterTurns, 1);
    EXPECT_EQ(Layout.MirrorAxis, 1);
}

TEST(HEIFTest, HostileStructuresAreRefusedWithTheirReason) {
    const Bytes File = HEIFFile();
    // OffsetOf finds the box's type, and the 4-byte size field stands just before it, so the box
    // starts 4 bytes earlier.
    const std::int64_t Iloc = OffsetOf(File, B("iloc")) - 4;
    const std::int64_t IlocEnd = Iloc + static_cast<std::int64_t>(TByteView(File).LongWord(Iloc));
    // The file with the iloc box replaced by Boxes, the meta box's size
    // changed by as much.
    const auto WithIloc = [&](const Bytes& Boxes) {
        Bytes Result = Concat(
            {Bytes(File.begin(), File.begin() + Iloc), Boxes, Bytes(File.begin() + IlocEnd, File.end())});
        // The first "meta" in this file is the box's type, as the box comes before the XMP packet,
        // whose text holds the same letters.
        const std::int64_t Meta = OffsetOf(File, B("meta")) - 4;
        // The new size is the old one plus the length of Boxes less that of the old iloc box. If
        // the old box had 60 bytes and Boxes has 16, meta shrinks by 44; the unsigned sum may wrap
        // on the way but ends right.
        const Bytes Size = N(TByteView(File).LongWord(Meta) + Boxes.size() - (IlocEnd - Iloc), 4);
        std::copy(Size.begin(), Size.end(), Result.begin() + Meta);
        return Result;
    };
    // An iloc box of version 0: sizes (2 bytes), count, entries.
    const auto Iloc0 = [](const Bytes& Payload) { return FullBox("iloc", 0, 0, Payload); };
    // This is the position in the file before the splice. The cases that use it depend only on how
    // the ranges lie to each other, not on which bytes they cover.
    const std::int64_t PictureAt = OffsetOf(File, Picture);
    // The 4-byte offset and length match the 0x44 that opens the payloads using this entry. The
    // half-bytes are the field sizes: 0x44 means offset 4 and length 4, 0x34 an offset of 3, which
    // is refused.
    const auto Entry = [](int ID, std::uint64_t Offset, std::uint64_t Length) {
        return Concat({N(ID, 2), N(0, 2), N(1, 2), N(Offset, 4), N(Length, 4)});
    };
    const std::int64_t Handler = OffsetOf(File, B("hdlr")) - 4;
    const Bytes HandlerSize = N(TByteView(File).LongWord(Handler), 4);
    // The size is searched together with the type, so that the patch lands on the box's header and
    // not on the same letters elsewhere.
    const Bytes MdatSize = N(TByteView(File).LongWord(OffsetOf(File, B("mdat")) - 4), 4);
    // Some cases in numbers: a box of size 4 cannot hold its own 8-byte header; items of 8 bytes
    // starting 4 apart share 4 bytes; an Exif offset of 600 counts from after its 4-byte field,
    // hence 604 in the message. With field sizes of 0, 65535 extents take no room in the box, so
    // the count itself has to be refused.
    struct TCase {
        const char* Name;
        Bytes Data;
        std::string Message;
    } Cases[] = {
        {"a box larger than the file",
         Patched(File, Concat({MdatSize, B("mdat")}), Concat({N(0x7FFFFFFF, 4), B("mdat")})),
         "has size 2147483647, more than the"},
        {"a box smaller than its header",
         Patched(File, Concat({HandlerSize, B("hdlr")}), Concat({N(4, 4), B("hdlr")})), "box 'hdlr'"},
        {"a field size of 3", WithIloc(Iloc0(Concat({B({0x34, 0x00}), N(0, 2)}))), "field size of 3"},
        {"a huge item count", WithIloc(Iloc0(Concat({B({0x44, 0x00}), N(0xFFFF, 2)}))),
         "counts 65535 entries"},
        {"many extents of no bytes",
         WithIloc(Iloc0(Concat({B({0x00, 0x00}), N(1, 2), N(1, 2), N(0, 2), N(0xFFFF, 2)}))),
         "counts 65535 entries"},
        {"overlapping items",
         WithIloc(
             Iloc0(Concat({B({0x44, 0x00}), N(2, 2), Entry(1, PictureAt, 8), Entry(2, PictureAt + 4, 8)}))),
         "HEIF items 1 and 2 overlap"},
        {"an extent beyond the file",
         WithIloc(Iloc0(Concat({B({0x44, 0x00}), N(1, 2), Entry(2, File.size() - 2, 8)}))),
         "HEIF item 2 lies outside"},
        {"an item located twice",
         WithIloc(
             Iloc0(Concat({B({0x44, 0x00}), N(2, 2), Entry(2, PictureAt, 2), Entry(2, PictureAt + 4, 2)}))),
         "located twice"},
        {"two iloc boxes", WithIloc(Concat({Iloc0(B({0x44, 0, 0, 0})), Iloc0(B({0x44, 0, 0, 0}))})),
         "appears twice"},
        {"an Exif offset beyond the item",
         Patched(File, Concat({N(6, 4), B(ExifHeader)}), Concat({N(600, 4), B(ExifHeader)})),
         "puts its TIFF header at 604"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        try {
            ReadHEIFLayout(TByteView(Case.Data));
            ADD_FAILURE() << "no error";
        } catch (const EInvalidHEIFData& Error) {
            // Only part of the message is compared, enough to show that the file was refused for
            // the intended reason and not for some other damage. An exception of another type is
            // not caught here and fails the test.
            EXPECT_NE(std::string(Error.what()).find(Case.Message), std::string::npos) << Error.what();
        }
        TExifData Data;
        auto Stream = StreamOf(Case.Data);
        EXPECT_THROW(Data.LoadFromGraphic(*Stream), EInvalidHEIFData);
        // Opening neither throws nor returns null for a broken structure. It gives a container
        // without blocks, so callers who need the reason must use ReadHEIFLayout or load the file.
        const auto Container = OpenContainer(TByteView(Case.Data));
        ASSERT_NE(Container, nullptr);
        EXPECT_TRUE(Container->Blocks().empty());
    }
}

} // namespace
} // namespace Tavo::Test
