// dump, dump --json and info on JPEG XL files.
#include <string>

#include "ToolTestSupport.h"
#include "exif/JXLFixtures.h"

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
    const Bytes File = JXLContainer({JXLBox("Exif", JXLExifData(Exif)), Concat({BigEndian32(4000), B("jxlc"), B({0xFF, 0x0A})})});
    const std::string Path = Write("bad.jxl", File);
    const TToolResult Run = RunTavoExif({"dump", Path});
    EXPECT_EQ(Run.Status, 3);
    EXPECT_NE(Run.Out.find("Artist"), std::string::npos) << Run.Out;
    EXPECT_EQ(Run.Err, "tavo-exif: " + Path +
                           ": warning: the JPEG XL box 'jxlc' at offset 78 (its size 4000 runs past the 10 bytes left "
                           "in the file) does not read; everything else is listed\n");
}

} // namespace
} // namespace Tavo::Test
