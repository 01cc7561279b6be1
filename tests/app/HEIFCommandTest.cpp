// dump, dump --json, info and set on HEIF files built box by box, and set on
// HEIC and AVIF files libheif made, judged by libheif and exiftool.
#include <string>

#include "app/ToolTestSupport.h"
#include "app/core/MetadataEdit.h"
#include "exif/HEIFFixtures.h"
#include "exif/HEIFPhoneFixture.h"
#include "exif/Tavo.Exif.HEIF.h"
#include "exif/LibheifFixtures.h"

namespace Tavo::Test {
namespace {

using namespace HEIFFixtures;
using namespace LibheifFixtures;

class HEIFCommandTest : public TempDirTest {};

TEST_F(HEIFCommandTest, DumpAndInfoListTheItemsAndSetWritesThem) {
    const Bytes File = HEIFFile();
    const std::string Path = Write("photo.heic", File);
    const TToolResult Dump = RunTavoExif({"dump", Path});
    EXPECT_EQ(Dump.Status, 0) << Dump.Err;
    EXPECT_NE(Dump.Out.find("Ann"), std::string::npos) << Dump.Out;
    EXPECT_NE(Dump.Out.find("CreatorTool"), std::string::npos) << Dump.Out;
    const TToolResult Json = RunTavoExif({"dump", "--json", Path});
    EXPECT_EQ(Json.Status, 0) << Json.Err;
    EXPECT_NE(Json.Out.find("\"Ann\""), std::string::npos) << Json.Out;

    const TToolResult Info = RunTavoExif({"info", Path});
    EXPECT_EQ(Info.Status, 0) << Info.Err;
    EXPECT_EQ(Info.Out,
              "format HEIF\npicture 640x480\nthumbnail none\norientation 0\nthumbnail orientation 0\n"
              "pixel dimensions -x-\nexif tags 1\nxmp properties 1\niptc datasets 0\nrotation 90\n"
              "mirror left-right\n");

    // set goes through the container's writer, checked as any edit.
    const TToolResult Set = RunTavoExif({"set", "--in-place", "--tag", "Artist=Bo", Path});
    EXPECT_EQ(Set.Status, 0) << Set.Err;
    const TToolResult After = RunTavoExif({"dump", Path});
    EXPECT_NE(After.Out.find("Exif.Main 0x013b Artist Ascii 3 Bo\n"), std::string::npos) << After.Out;
    EXPECT_NE(After.Out.find("CreatorTool"), std::string::npos) << After.Out;
}

// set writes the Exif and XMP of HEIC and AVIF files, with or without
// metadata before; libheif decodes the same pixels and exiftool reads the
// new values with no new warning.
TEST_F(HEIFCommandTest, SetWritesHEICAndAVIFThatDecodeAsBeforeAndValidate) {
    struct TCase {
        const char* Name;
        heif_compression_format Compression;
        bool WithMetadata;
    } Cases[] = {{"photo.heic", heif_compression_HEVC, true},
                 {"photo.avif", heif_compression_AV1, true},
                 {"bare.heic", heif_compression_HEVC, false},
                 {"bare.avif", heif_compression_AV1, false}};
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const Bytes Source = LibheifFile(Case.Compression, 64, 48, Case.WithMetadata);
        ASSERT_FALSE(Source.empty());
        const std::string SourcePath = Write(std::string("source-") + Case.Name, Source);
        const std::string Path = Write(Case.Name, Source);
        const TToolResult Set = RunTavoExif({"set", "--in-place", "--tag", "Artist=Cara Mendes", "--tag",
                                             "Copyright=(c) 2027 Cara", "--tag", "xmp:Rating=4", Path});
        ASSERT_EQ(Set.Status, 0) << Set.Err;
        const Bytes Edited = ReadFile(Path);
        const TDecoded Before = LibheifDecoded(Source);
        const TDecoded After = LibheifDecoded(Edited);
        EXPECT_EQ(After.Width, 64);
        EXPECT_TRUE(After.Pixels == Before.Pixels);
        EXPECT_EQ(After.Thumbnails, 1);
        const TToolResult Dump = RunTavoExif({"dump", Path});
        EXPECT_NE(Dump.Out.find("Artist Ascii 12 Cara Mendes\n"), std::string::npos) << Dump.Out;

        const std::optional<std::string> Values =
            Peer("exiftool -s -s -s -IFD0:Artist -IFD0:Copyright -XMP-xmp:Rating -XMP-xmp:CreatorTool " + Path);
        const std::optional<std::string> OldWarnings = Peer("exiftool -validate -warning -a -s -s -s " + SourcePath);
        const std::optional<std::string> NewWarnings = Peer("exiftool -validate -warning -a -s -s -s " + Path);
        if (!Values || !OldWarnings || !NewWarnings)
            GTEST_SKIP() << "exiftool is not installed";
        EXPECT_EQ(*Values, Case.WithMetadata ? "Cara Mendes\n(c) 2027 Cara\n4\nTavo\n" : "Cara Mendes\n(c) 2027 Cara\n4\n");
        EXPECT_EQ(*NewWarnings, *OldWarnings);
    }
}

// A phone's HEIC: a grid of tiles turned by irot, a thumbnail, a gain map
// with its own XMP, a depth map, Exif after "Exif\0\0". The gain map's XMP
// is not the photo's: it is not read as it, set leaves it byte for byte and
// gives the photo an XMP packet of its own.
TEST_F(HEIFCommandTest, SetOnAPhoneShapedHEICKeepsTheGainMapsXMP) {
    using namespace HEIFPhoneFixture;
    const Bytes Source = PhoneHEIC(TiffBlock);
    ASSERT_FALSE(Source.empty());
    const Exif::THEIFLayout Layout = Exif::ReadHEIFLayout(Exif::TByteView(Source));
    EXPECT_EQ(Layout.ExifItem, std::optional<std::uint32_t>(ExifItem));
    EXPECT_FALSE(Layout.XMPItem.has_value());
    ASSERT_EQ(Layout.Described.size(), 1u);
    EXPECT_EQ(Layout.Described[0].ID, static_cast<std::uint32_t>(GainMapXMPItem));
    EXPECT_EQ(Layout.Described[0].DescribedAuxiliaryType, GainMapType);
    const TDecoded Before = LibheifDecoded(Source);
    ASSERT_EQ(Before.Width, 64); // 128x64 turned a quarter
    ASSERT_EQ(Before.Height, 128);

    const std::string SourcePath = Write("source.heic", Source);
    const std::string Path = Write("phone.heic", Source);
    const TToolResult Dump = RunTavoExif({"dump", Path});
    EXPECT_EQ(Dump.Status, 0) << Dump.Err;
    EXPECT_EQ(Dump.Out.find("HDRGainMapVersion"), std::string::npos) << Dump.Out;
    EXPECT_NE(Dump.Out.find("Ann"), std::string::npos) << Dump.Out;
    const TToolResult Info = RunTavoExif({"info", Path});
    EXPECT_NE(Info.Out.find("rotation 90\nmirror none\nother metadata XMP item 6 of item 5 hvc1 (auxiliary "
                            "urn:com:apple:photo:2020:aux:hdrgainmap), carried\n"),
              std::string::npos)
        << Info.Out;

    const TToolResult Set =
        RunTavoExif({"set", "--in-place", "--tag", "Artist=Cara Mendes", "--tag", "xmp:Rating=3", Path});
    ASSERT_EQ(Set.Status, 0) << Set.Err;
    const Bytes Edited = ReadFile(Path);
    const TDecoded After = LibheifDecoded(Edited);
    EXPECT_EQ(After.Width, Before.Width);
    EXPECT_EQ(After.Height, Before.Height);
    EXPECT_TRUE(After.Pixels == Before.Pixels);
    EXPECT_EQ(After.Thumbnails, 1);
    // The gain map's XMP, byte for byte, still its own.
    const Exif::THEIFLayout Written = Exif::ReadHEIFLayout(Exif::TByteView(Edited));
    ASSERT_EQ(Written.Described.size(), 1u);
    const auto ItemBytes = [](const Bytes& File, const Exif::THEIFLayout& Of, std::uint32_t ID) {
        Bytes Result;
        for (const Exif::THEIFItem& Item : Of.Items)
            if (Item.ID == ID)
                for (const Exif::TByteRange& Extent : Item.Extents)
                    Result.insert(Result.end(), File.begin() + Extent.Offset,
                                  File.begin() + Extent.Offset + Extent.Size);
        return Result;
    };
    EXPECT_EQ(ItemBytes(Edited, Written, Written.Described[0].ID), B(GainMapXMP));
    ASSERT_TRUE(Written.XMPItem.has_value());
    EXPECT_NE(*Written.XMPItem, static_cast<std::uint32_t>(GainMapXMPItem));
    const TToolResult Again = RunTavoExif({"dump", Path});
    EXPECT_NE(Again.Out.find("Artist Ascii 12 Cara Mendes\n"), std::string::npos) << Again.Out;
    EXPECT_EQ(Again.Out.find("HDRGainMapVersion"), std::string::npos) << Again.Out;

    const std::optional<std::string> Values =
        Peer("exiftool -s -s -s -IFD0:Artist -XMP-xmp:Rating " + Path);
    const std::optional<std::string> OldWarnings = Peer("exiftool -validate -warning -a -s -s -s " + SourcePath);
    const std::optional<std::string> NewWarnings = Peer("exiftool -validate -warning -a -s -s -s " + Path);
    if (!Values || !OldWarnings || !NewWarnings)
        GTEST_SKIP() << "exiftool is not installed";
    EXPECT_EQ(*Values, "Cara Mendes\n3\n");
    EXPECT_EQ(*NewWarnings, *OldWarnings);
}

// A file the writer does not rewrite is refused with its reason, untouched.
TEST_F(HEIFCommandTest, SetRefusesAnImageSequenceWithItsReason) {
    const Bytes File = Concat({HEIFFile(), Box("moov", Bytes(8, 0))});
    const std::string Path = Write("burst.heic", File);
    const TToolResult Set = RunTavoExif({"set", "--in-place", "--tag", "Artist=Bo", Path});
    EXPECT_EQ(Set.Status, 1);
    EXPECT_NE(Set.Err.find("'moov' box (an image sequence)"), std::string::npos) << Set.Err;
    EXPECT_EQ(ReadFile(Path), File);
}

TEST_F(HEIFCommandTest, AHostileFileIsRefusedWithItsReason) {
    Bytes File = HEIFFile();
    const std::int64_t Meta = OffsetOf(File, B("meta")) - 4;
    File[Meta] = 0x7F;
    const std::string Path = Write("bad.heic", File);
    for (const char* Command : {"dump", "info"}) {
        const TToolResult Result = RunTavoExif({Command, Path});
        EXPECT_EQ(Result.Status, 1) << Command;
        EXPECT_NE(Result.Err.find("HEIF box 'meta' at offset"), std::string::npos) << Result.Err;
    }
}

} // namespace
} // namespace Tavo::Test
