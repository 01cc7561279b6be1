// dump, dump --json, info and set on JPEG XL files.
#include <string>

#include "HeadFixtures.h"
#include "ToolTestSupport.h"
#include "exif/JXLFixtures.h"
#include "exif/MultiPictureSupport.h"

namespace Tavo::Test {
namespace {

class JXLCommandTest : public TempDirTest {};

const Bytes Exif = ExifBlockWithArtist("Ann Lee");

Bytes SampleJXL() {
    return EncodeJXL(64, 48, {{"Exif", JXLExifData(Exif)}, {"xml ", B(XMPPacketWithCreator("Bo")), true}});
}

TEST_F(JXLCommandTest, InfoNamesTheFormatAndSize) {
    const TToolResult Run = RunTavoExif({"info", Write("photo.jxl", SampleJXL())});
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_TRUE(Run.Out.starts_with("format JPEG XL\npicture 64x48\n")) << Run.Out;
    EXPECT_NE(Run.Out.find("xmp properties 1\n"), std::string::npos) << Run.Out;
    EXPECT_NE(Run.Out.find("iptc datasets 0\n"), std::string::npos) << Run.Out;
}

TEST_F(JXLCommandTest, DumpListsExifAndXMPInBothForms) {
    const std::string Path = Write("photo.jxl", SampleJXL());
    const TToolResult Text = RunTavoExif({"dump", Path});
    ASSERT_EQ(Text.Status, 0) << Text.Err;
    EXPECT_NE(Text.Out.find("Exif.Main 0x013b Artist Ascii 8 Ann Lee\n"), std::string::npos) << Text.Out;
    EXPECT_NE(Text.Out.find("XMP.dc:creator[1]"), std::string::npos) << Text.Out;
    const TToolResult Json = RunTavoExif({"dump", "--json", Path});
    ASSERT_EQ(Json.Status, 0) << Json.Err;
    EXPECT_NE(Json.Out.find("\"name\":\"Artist\""), std::string::npos) << Json.Out;
    EXPECT_NE(Json.Out.find("Bo"), std::string::npos) << Json.Out;
}

// A box that runs past the end is named on stderr, what came before it is
// listed, and the status says a block was left out.
TEST_F(JXLCommandTest, ADamagedBoxIsAWarning) {
    const Bytes File = JXLContainer(
        {JXLBox("Exif", JXLExifData(Exif)), Concat({BigEndian32(4000), B("jxlc"), B({0xFF, 0x0A})})});
    const std::string Path = Write("bad.jxl", File);
    const TToolResult Run = RunTavoExif({"dump", Path});
    EXPECT_EQ(Run.Status, 3);
    EXPECT_NE(Run.Out.find("Artist"), std::string::npos) << Run.Out;
    EXPECT_EQ(Run.Err,
              "tavo-exif: " + Path +
                  ": warning: the JPEG XL box 'jxlc' at offset 78 (its size 4000 runs past the 10 bytes left "
                  "in the file) does not read; everything else is listed\n");
}

// set goes through the container's writer and the edit check: the tags (and
// their XMP mirror where there is a packet) are written, the picture decodes as before, and exiftool
// finds nothing to warn about. A bare codestream comes out in a container.
TEST_F(JXLCommandTest, SetWritesTheBoxesAndKeepsThePicture) {
    const std::pair<const char*, Bytes> Cases[] = {
        {"photo.jxl", SampleJXL()},
        {"bare.jxl", JXLCodestream(64, 48)},
        {"plain.jxl", EncodeJXL(64, 48, {{"Exif", JXLExifData(Exif)}})}};
    for (const auto& [Name, Source] : Cases) {
        SCOPED_TRACE(Name);
        const std::string Path = Write(Name, Source);
        const TToolResult Run = RunTavoExif(
            {"set", "--in-place", "--tag", "Artist=Bob", "--tag", "Copyright=Harbour Press", Path});
        ASSERT_EQ(Run.Status, 0) << Run.Err;
        const TToolResult Dump = RunTavoExif({"dump", Path});
        EXPECT_NE(Dump.Out.find("Exif.Main 0x013b Artist Ascii 4 Bob\n"), std::string::npos) << Dump.Out;
        EXPECT_NE(Dump.Out.find("Exif.Main 0x8298 Copyright Ascii 14 Harbour Press\n"), std::string::npos)
            << Dump.Out;
        // The packet that was there mirrors the new Artist.
        if (std::string(Name) == "photo.jxl") {
            EXPECT_NE(Dump.Out.find("XMP.dc:creator[1] Bob"), std::string::npos) << Dump.Out;
        }
        const Bytes Edited = ReadFile(Path);
        const TJXLDecoded Before = DecodeJXL(Source);
        const TJXLDecoded After = DecodeJXL(Edited);
        ASSERT_TRUE(After.Decoded);
        EXPECT_TRUE(After.Pixels == Before.Pixels) << "the pixels changed";
        const std::optional<std::string> Validation = Peer("exiftool -validate -warning -a -s -s -s " + Path);
        if (Validation) {
            EXPECT_EQ(*Validation, "OK\n");
        }
    }
}

// A JPEG file recompressed into JPEG XL rebuilds from its boxes: set grows
// its Exif block and the file still rebuilds the JPEG file, with the new
// Exif segment (the Exif box's block) and every other byte as it was.
TEST_F(JXLCommandTest, SetKeepsARecompressedJPEGRebuildable) {
    const Bytes Plain = PlainJPEGFile(32, 24, 10, 20, 30);
    const Bytes JPEG = WithSegment(Plain, Segment(Exif::jmApp1, Concat({B("Exif"), B({0, 0}), Exif})));
    const Bytes Source = RecompressJPEG(JPEG);
    ASSERT_FALSE(Source.empty());
    const std::string Path = Write("recompressed.jxl", Source);
    const TToolResult Run = RunTavoExif({"set", "--in-place", "--tag", "Copyright=Harbour Press", Path});
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    const Bytes Output = ReadFile(Path);
    Bytes ExifBox;
    for (const auto& [Type, Contents] : DecodeJXL(Output).Boxes)
        if (Type == "Exif")
            ExifBox = Contents;
    ASSERT_GT(ExifBox.size(), 4 + Exif.size());
    const Bytes NewBlock(ExifBox.begin() + 4, ExifBox.end());
    EXPECT_EQ(RebuiltJPEG(Output),
              WithSegment(Plain, Segment(Exif::jmApp1, Concat({B("Exif"), B({0, 0}), NewBlock}))));
}

// Removing the Exif block would leave the rebuilt JPEG file a segment short:
// set refuses by name and leaves the file as it was.
TEST_F(JXLCommandTest, SetRefusesToRemoveTheExifOfARecompressedJPEG) {
    const Bytes JPEG = WithSegment(PlainJPEGFile(32, 24, 10, 20, 30),
                                   Segment(Exif::jmApp1, Concat({B("Exif"), B({0, 0}), Exif})));
    const Bytes Source = RecompressJPEG(JPEG);
    ASSERT_FALSE(Source.empty());
    const std::string Path = Write("recompressed.jxl", Source);
    const TToolResult Run = RunTavoExif({"set", "--in-place", "--delete", "Exif", Path});
    EXPECT_EQ(Run.Status, 1);
    EXPECT_NE(Run.Err.find("this JPEG XL file rebuilds its original JPEG file from a 'jbrd' box, which needs its "
                           "Exif block: it cannot be removed"),
              std::string::npos)
        << Run.Err;
    EXPECT_EQ(ReadFile(Path), Source);
    EXPECT_EQ(RebuiltJPEG(ReadFile(Path)), JPEG);
}

} // namespace
} // namespace Tavo::Test
