// dump, dump --json, info and set on PNG and WebP files.
#include <string>

#include "ToolTestSupport.h"
#include "exif/PNGWebPCodecs.h"
#include "exif/PNGWebPFixtures.h"
#include "exif/Tavo.Exif.Consts.h"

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

// set on files as libwebp and libpng write them: a simple WebP file gains a
// VP8X and an EXIF chunk, a PNG file an eXIf chunk; the picture decodes as
// before, exiftool reads both tags and warns of nothing new.
TEST_F(PNGWebPCommandTest, SetOnEncodedFilesIsReadByPeersAndKeepsThePixels) {
    const struct {
        const char* Name;
        Bytes File;
    } Cases[] = {
        {"lossy.webp", EncodeWebP(wkLossy, 40, 30)},
        {"animated.webp", EncodeWebP(wkAnimated, 40, 30)},
        {"rgba.png", EncodePNG(40, 30, true)},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const bool IsPNG = std::string_view(Case.Name).ends_with(".png");
        const auto Decode = [&](const Bytes& File) { return IsPNG ? DecodePNG(File) : DecodeWebP(File); };
        const std::string Source = Write(std::string("source-") + Case.Name, Case.File);
        const std::string Path = Write(Case.Name, Case.File);
        const TToolResult Run =
            RunTavoExif({"set", "--in-place", "--tag", "Artist=Ann Lee", "--tag", "Copyright=CC BY 4.0", Path});
        ASSERT_EQ(Run.Status, 0) << Run.Err;
        const Bytes Edited = ReadFile(Path);
        ASSERT_TRUE(Decode(Case.File));
        EXPECT_EQ(Decode(Edited), Decode(Case.File));
        const std::vector<std::string> Types = IsPNG ? TypesOf(PNGChunks(Edited)) : TypesOf(WebPChunks(Edited));
        EXPECT_NE(std::find(Types.begin(), Types.end(), IsPNG ? "eXIf" : "EXIF"), Types.end());
        EXPECT_EQ(Types.front(), IsPNG ? "IHDR" : "VP8X");
        if (const std::optional<std::string> Read = Peer("exiftool -s -s -s -IFD0:Artist -IFD0:Copyright " + Path)) {
            EXPECT_EQ(*Read, "Ann Lee\nCC BY 4.0\n");
        }
        EXPECT_EQ(NewExifToolWarnings(Source, Path), std::vector<std::string>{});
    }
}

// An edited Exif block that came from ImageMagick's raw profile is written
// as eXIf and the raw profile goes; deleting the profile removes iCCP.
TEST_F(PNGWebPCommandTest, SetMovesARawExifProfileToEXIfAndDeletesTheProfile) {
    const Bytes Raw = PNGChunk("zTXt", Concat({B("Raw profile type exif"), B({0, 0}),
                                              Deflated(B(RawProfileText("exif", Concat({B(Exif::ExifHeader), Exif}))))}));
    const Bytes Profile = PNGChunk("iCCP", Concat({B("ICC"), B({0, 0}), Deflated(Concat({Bytes(128, 7), B("acsp")}))}));
    const std::string Path = Write("raw.png", PNGFile({Profile, Raw}));
    const TToolResult Run = RunTavoExif({"set", "--in-place", "--tag", "Artist=Cy", "--delete", "ICC", Path});
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    const Bytes Edited = ReadFile(Path);
    EXPECT_EQ(TypesOf(PNGChunks(Edited)), (std::vector<std::string>{"IHDR", "eXIf", "IDAT", "IEND"}));
    const TToolResult Dump = RunTavoExif({"dump", Path});
    EXPECT_NE(Dump.Out.find("Exif.Main 0x013b Artist Ascii 3 Cy\n"), std::string::npos) << Dump.Out;
}

// Neither format has a place for IPTC: such an edit fails by name and the
// file stays as it was.
TEST_F(PNGWebPCommandTest, AnIPTCEditIsRefused) {
    for (const auto& [Name, Format] : {std::pair{"photo.png", "PNG"}, std::pair{"photo.webp", "WebP"}}) {
        SCOPED_TRACE(Name);
        const Bytes File = std::string_view(Name).ends_with(".png") ? SamplePNG() : SampleWebP();
        const std::string Path = Write(Name, File);
        const TToolResult Run = RunTavoExif({"set", "--in-place", "--tag", "Keywords=harbour", Path});
        EXPECT_EQ(Run.Status, 1);
        EXPECT_NE(Run.Err.find(std::string(Format) + " file not written: it has no place for an IPTC block"),
                  std::string::npos)
            << Run.Err;
        EXPECT_EQ(ReadFile(Path), File);
    }
}

} // namespace
} // namespace Tavo::Test
