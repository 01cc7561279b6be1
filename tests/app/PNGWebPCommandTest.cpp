// dump, dump --json, info and set on PNG and WebP files.
#include <string>

#include "ToolTestSupport.h"
#include "exif/PNGWebPFixtures.h"

namespace Tavo::Test {
namespace {

class PNGWebPCommandTest : public TempDirTest {};

const Bytes Exif = ExifBlockWithArtist("Ann Lee");

Bytes SamplePNG() {
    return PNGFile({PNGChunk("eXIf", Exif), PNGXMPChunk(XMPPacketWithCreator("Bo"), true)});
}

Bytes SampleWebP() {
    return WebPFile({VP8XChunk(0x0C, 640, 480), VP8LChunk(640, 480), RIFFChunk("EXIF", Exif),
                     RIFFChunk("XMP ", B(XMPPacketWithCreator("Bo")))});
}

TEST_F(PNGWebPCommandTest, InfoNamesTheFormatFirst) {
    struct TCase {
        const char* Name;
        Bytes File;
        std::string Format;
        std::string Picture;
    } Cases[] = {
        {"photo.png", SamplePNG(), "format PNG", "picture 1x2"},
        {"photo.webp", SampleWebP(), "format WebP", "picture 640x480"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const TToolResult Run = RunTavoExif({"info", Write(Case.Name, Case.File)});
        ASSERT_EQ(Run.Status, 0) << Run.Err;
        EXPECT_TRUE(Run.Out.starts_with(Case.Format + "\n" + Case.Picture + "\n")) << Run.Out;
        EXPECT_NE(Run.Out.find("xmp properties 1\n"), std::string::npos) << Run.Out;
    }
}

TEST_F(PNGWebPCommandTest, DumpListsExifAndXMPInBothForms) {
    for (const auto& [Name, File] : {std::pair{"photo.png", SamplePNG()}, std::pair{"photo.webp", SampleWebP()}}) {
        SCOPED_TRACE(Name);
        const std::string Path = Write(Name, File);
        const TToolResult Text = RunTavoExif({"dump", Path});
        ASSERT_EQ(Text.Status, 0) << Text.Err;
        EXPECT_NE(Text.Out.find("Exif.Main 0x013b Artist Ascii 8 Ann Lee\n"), std::string::npos) << Text.Out;
        EXPECT_NE(Text.Out.find("XMP.dc:creator[1]"), std::string::npos) << Text.Out;
        const TToolResult Json = RunTavoExif({"dump", "--json", Path});
        ASSERT_EQ(Json.Status, 0) << Json.Err;
        EXPECT_NE(Json.Out.find("\"name\":\"Artist\""), std::string::npos) << Json.Out;
        EXPECT_NE(Json.Out.find("Bo"), std::string::npos) << Json.Out;
    }
}

// A chunk whose CRC fails is named on stderr, and the status says a block was left out.
TEST_F(PNGWebPCommandTest, ABadCRCIsAWarning) {
    Bytes Bad = PNGChunk("eXIf", Exif);
    Bad.back() ^= 0xFF;
    const std::string Path = Write("bad.png", PNGFile({Bad}));
    const TToolResult Run = RunTavoExif({"dump", Path});
    EXPECT_EQ(Run.Status, 3); // listed, with a block left out
    EXPECT_EQ(Run.Out.find("Artist"), std::string::npos);
    EXPECT_EQ(Run.Err, "tavo-exif: " + Path +
                           ": warning: the PNG chunk eXIf at offset 33 (its CRC does not match) does not read; "
                           "everything else is listed\n");
}

// set goes through the container's writer, checked as any edit: the tag
// and its XMP mirror are written, the rest read back as it was.
TEST_F(PNGWebPCommandTest, SetWritesThroughTheContainer) {
    for (const auto& [Name, File] : {std::pair{"photo.png", SamplePNG()}, std::pair{"photo.webp", SampleWebP()}}) {
        SCOPED_TRACE(Name);
        const std::string Path = Write(Name, File);
        const TToolResult Run = RunTavoExif({"set", "--in-place", "--tag", "Artist=Bob", Path});
        EXPECT_EQ(Run.Status, 0) << Run.Err;
        const TToolResult Dump = RunTavoExif({"dump", Path});
        EXPECT_NE(Dump.Out.find("Exif.Main 0x013b Artist Ascii 4 Bob\n"), std::string::npos) << Dump.Out;
        EXPECT_NE(Dump.Out.find("XMP.dc:creator[1] Bob"), std::string::npos) << Dump.Out;
    }
}

} // namespace
} // namespace Tavo::Test
