// resave of HEIC, AVIF, PNG, WebP and JPEG XL photos into JPEG files: the picture
// upright once, the Exif block with its maker note, the XMP packet and the
// ICC profile carried, and refusals as for a JPEG source.
#include <filesystem>
#include <sstream>

#include "PhotoFixtures.h"
#include "ToolTestSupport.h"
#include "exif/MultiPictureSupport.h"
#include "exif/PNGWebPFixtures.h"
#include "app/cli/Dump.h"
#include "exif/Tavo.Exif.Containers.h"
#include "exif/Tavo.Exif.HeadSegments.h"
#include "exif/Tavo.Exif.JPEGLayout.h"
#include "exif/Tavo.Exif.TagIDs.h"
#include "platform/PhotoDecoder.h"

namespace Tavo::Test {
namespace {

namespace fs = std::filesystem;
using namespace PhotoFixtures;
using namespace Exif::TagIDs;

class ConvertCommandTest : public TempDirTest {};

struct TSourcePhoto {
    const char* Name;
    Bytes File;
};

// Each format's photo, stored 320 x 240 with the red quadrant top-left and
// Exif orientation 6; HEIF files say so also by their irot box, as phones
// write them, JPEG XL by its codestream (with Display P3 primaries, whose
// profile libjxl makes).
std::vector<TSourcePhoto> PortraitPhotos(const TPhotoMetadata& Metadata) {
    std::vector<TSourcePhoto> Photos = {
        {"phone.heic", HEIFPhoto(heif_compression_HEVC, 320, 240, Metadata, 6)},
        {"still.avif", HEIFPhoto(heif_compression_AV1, 320, 240, Metadata, 6)},
        {"drawing.png", PNGPhoto(320, 240, Metadata)},
        {"web.webp", WebPPhoto(320, 240, Metadata)},
        {"lossless.jxl", JXLPhoto(320, 240, Metadata, 6, false, true)},
    };
    std::erase_if(Photos, [](const TSourcePhoto& Photo) { return Photo.File.empty(); });
    return Photos;
}

std::vector<std::string> XMPLines(Exif::TExifData& Data) {
    std::ostringstream Text;
    App::DumpXMP(Data.XMPPacket(), Text);
    std::vector<std::string> Lines;
    std::istringstream Input(Text.str());
    for (std::string Line; std::getline(Input, Line);)
        if (!Line.starts_with("XMP.tiff:Orientation ") && !Line.starts_with("XMP.exif:PixelXDimension ") &&
            !Line.starts_with("XMP.exif:PixelYDimension "))
            Lines.push_back(Line);
    return Lines;
}

Bytes TagBytes(Exif::TExifData& Data, Exif::TExifSectionKind Section, std::uint16_t ID) {
    const Exif::TExifTag* Tag = Data[Section].Find(ID);
    return Tag ? Bytes(Tag->Data(), Tag->Data() + Tag->DataSize()) : Bytes();
}

Bytes ICCOf(const Bytes& File) {
    const Exif::TJPEGLayout Layout{Exif::TByteView(File)};
    return Exif::ICCProfileBytes(Exif::TByteView(File), Layout.SegmentInfos());
}

bool IsRed(Platform::TBitmap& Bitmap, int X, int Y) {
    const std::uint8_t* Pixel = Bitmap.ScanLine(Y) + 3 * X;
    return Pixel[2] > 200 && Pixel[0] < 60;
}

TEST_F(ConvertCommandTest, EachFormatBecomesAnUprightJPEGWithItsMetadata) {
    const TPhotoMetadata Metadata = SampleMetadata(6);
    for (const TSourcePhoto& Photo : PortraitPhotos(Metadata)) {
        SCOPED_TRACE(Photo.Name);
        const std::string Input = Write(Photo.Name, Photo.File);
        const std::string Output = (Dir / "out.jpg").string();
        const TToolResult Run = RunTavoExif({"resave", "--verbose", Input, Output});
        ASSERT_EQ(Run.Status, 0) << Run.Err;
        EXPECT_NE(Run.Out.find("Exif block carried from the"), std::string::npos) << Run.Out;
        EXPECT_NE(Run.Out.find("ICC profile carried from the"), std::string::npos) << Run.Out;

        Exif::TJPEGImageEx Saved;
        Saved.LoadFromFile(Output);
        Exif::TExifData Source;
        ASSERT_TRUE(Source.LoadFromGraphic(Input));
        Exif::TExifData& After = Saved.ExifData();
        // Upright once: the stored top-left quadrant ends up at the top right.
        Platform::TBitmap Picture;
        Picture.Assign(&Saved);
        ASSERT_EQ(Picture.Width(), 240);
        ASSERT_EQ(Picture.Height(), 320);
        EXPECT_TRUE(IsRed(Picture, 200, 40));
        EXPECT_FALSE(IsRed(Picture, 40, 40));
        EXPECT_EQ(After.Orientation(), Exif::toTopLeft);
        EXPECT_EQ(After.PixelXDimension().Value, 240u);
        EXPECT_EQ(After.PixelYDimension().Value, 320u);
        ASSERT_TRUE(After.HasThumbnail());
        EXPECT_EQ(After.Thumbnail().Width(), 120);
        EXPECT_EQ(After.Thumbnail().Height(), 160);

        EXPECT_EQ(After.CameraMake(), Source.CameraMake());
        EXPECT_FALSE(TagBytes(Source, Exif::skExif, ttMakerNote).empty());
        EXPECT_EQ(TagBytes(After, Exif::skExif, ttMakerNote), TagBytes(Source, Exif::skExif, ttMakerNote));
        EXPECT_EQ(TagBytes(After, Exif::skGPS, ttGPSLatitude), TagBytes(Source, Exif::skGPS, ttGPSLatitude));
        EXPECT_EQ(TagBytes(After, Exif::skExif, ttDateTimeOriginal),
                  TagBytes(Source, Exif::skExif, ttDateTimeOriginal));
        EXPECT_FALSE(XMPLines(Source).empty());
        EXPECT_EQ(XMPLines(After), XMPLines(Source));
        const Bytes Profile = fs::path(Photo.Name).extension() == ".jxl"
                                  ? Platform::DecodedColourProfile(Platform::pcJXL, Photo.File)
                                  : Metadata.ICC;
        EXPECT_FALSE(Profile.empty());
        EXPECT_EQ(ICCOf(B(FileContents(Output))), Profile);
    }
}

TEST_F(ConvertCommandTest, BatchWritesEachResultUnderAJPEGName) {
    const TPhotoMetadata Metadata = SampleMetadata(1);
    std::vector<std::string> Expected;
    for (const TSourcePhoto& Photo : PortraitPhotos(Metadata)) {
        Write(std::string("in/sub/") + Photo.Name, Photo.File);
        Expected.push_back(fs::path(Photo.Name).replace_extension(".jpg").string());
    }
    Write("in/notes.txt", B("not a photo"));
    const TToolResult Run = RunTavoExif({"resave", "-r", "-j", "2", "-o", (Dir / "out").string(), (Dir / "in").string()});
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    std::vector<std::string> Names;
    for (const auto& Entry : fs::directory_iterator(Dir / "out" / "sub")) {
        Names.push_back(Entry.path().filename().string());
        EXPECT_EQ(Exif::SniffContainer(Exif::TByteView(B(FileContents(Entry.path())))), Exif::ckJPEG);
    }
    std::sort(Names.begin(), Names.end());
    std::sort(Expected.begin(), Expected.end());
    EXPECT_EQ(Names, Expected);
}

TEST_F(ConvertCommandTest, DamagedPictureIsRefusedUnlessAllowed) {
    const Bytes Whole = PNGPhoto(320, 240, SampleMetadata(1));
    // Cut inside the picture's data.
    const Bytes Type = B("IDAT");
    const auto Picture = std::search(Whole.begin(), Whole.end(), Type.begin(), Type.end());
    ASSERT_NE(Picture, Whole.end());
    const std::string Input = Write("cut.png", Bytes(Whole.begin(), Picture + 40));
    const std::string Output = (Dir / "cut.jpg").string();
    TToolResult Run = RunTavoExif({"resave", Input, Output});
    EXPECT_EQ(Run.Status, 1);
    EXPECT_NE(Run.Err.find("--allow-damaged"), std::string::npos) << Run.Err;
    EXPECT_FALSE(fs::exists(Output));
    Run = RunTavoExif({"resave", "--allow-damaged", Input, Output});
    EXPECT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_NE(Run.Err.find("the picture data is damaged"), std::string::npos) << Run.Err;
    EXPECT_TRUE(fs::exists(Output));
}

TEST_F(ConvertCommandTest, LimitsRefuseAsForJPEG) {
    const std::string Input = Write("big.webp", WebPPhoto(320, 240, SampleMetadata(1)));
    const std::string Output = (Dir / "big.jpg").string();
    const TToolResult Run = RunTavoExif({"resave", "--max-pixels", "1000", Input, Output});
    EXPECT_EQ(Run.Status, 1);
    EXPECT_NE(Run.Err.find("--max-pixels"), std::string::npos) << Run.Err;
    EXPECT_FALSE(fs::exists(Output));
}

TEST_F(ConvertCommandTest, AChunkThatFailsItsCheckIsMetadataDamage) {
    Bytes File = PNGPhoto(64, 48, SampleMetadata(1));
    // The eXIf chunk's data: a byte changed, so its CRC no longer matches.
    const Bytes Type = B("eXIf");
    const auto At = std::search(File.begin(), File.end(), Type.begin(), Type.end());
    ASSERT_NE(At, File.end());
    At[20] ^= 0xFF;
    const std::string Input = Write("crc.png", File);
    const std::string Output = (Dir / "crc.jpg").string();
    TToolResult Run = RunTavoExif({"resave", Input, Output});
    EXPECT_EQ(Run.Status, 1);
    EXPECT_FALSE(fs::exists(Output));
    Run = RunTavoExif({"resave", "--allow-damaged", Input, Output});
    EXPECT_EQ(Run.Status, 0) << Run.Err;
}

TEST_F(ConvertCommandTest, APNGRawIPTCProfileIsCarried) {
    // IIM datasets: the record version and two keywords.
    const Bytes IIM = B({0x1C, 2, 0, 0, 2, 0, 4, 0x1C, 2, 25, 0, 3, 'o', 'w', 'l', 0x1C, 2, 25, 0, 4, 'd', 'u', 's', 'k'});
    Bytes File = PNGPhoto(64, 48, SampleMetadata(1));
    const Bytes Profile =
        PNGChunk("tEXt", Concat({B("Raw profile type iptc"), B({0}), B(RawProfileText("IPTC profile", IIM))}));
    File.insert(File.end() - 12, Profile.begin(), Profile.end()); // before IEND
    const std::string Input = Write("iptc.png", File);
    const std::string Output = (Dir / "iptc.jpg").string();
    const TToolResult Run = RunTavoExif({"resave", "--verbose", Input, Output});
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_NE(Run.Out.find("IPTC block carried from the PNG file byte for byte"), std::string::npos) << Run.Out;
    Exif::TJPEGImageEx Saved;
    Saved.LoadFromFile(Output);
    EXPECT_EQ(Saved.IPTCData().Keywords(), (std::vector<std::string>{"owl", "dusk"}));
}

// A packet larger than one JPEG segment goes as a main packet and extended
// XMP, top-level properties moved as a JPEG save moves them; an Exif block
// that large, or a packet that large that does not read, is refused.
TEST_F(ConvertCommandTest, AnXMPPacketLargerThanASegmentBecomesExtendedXMP) {
    TPhotoMetadata Metadata = SampleMetadata(1);
    Metadata.XMP = XMPPacketText(
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" "
        "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"",
        "<photoshop:History>" + std::string(50000, 'h') + "</photoshop:History><dc:description><rdf:Alt>"
        "<rdf:li xml:lang=\"x-default\">" + std::string(30000, 'd') + "</rdf:li></rdf:Alt></dc:description>"
        "<xmp:Rating>4</xmp:Rating><dc:subject><rdf:Bag><rdf:li>owl</rdf:li></rdf:Bag></dc:subject>");
    const std::string Input = Write("large.png", PNGPhoto(64, 48, Metadata));
    const std::string Output = (Dir / "large.jpg").string();
    const TToolResult Run = RunTavoExif({"resave", "--verbose", Input, Output});
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_NE(Run.Out.find("main packet and extended XMP"), std::string::npos) << Run.Out;

    Exif::TJPEGImageEx Saved;
    Saved.LoadFromFile(Output);
    Exif::TExifData Source;
    ASSERT_TRUE(Source.LoadFromGraphic(Input));
    Exif::TExifData& After = Saved.ExifData();
    ASSERT_FALSE(After.ExtendedXMP().Unreadable());
    // Every property of the packet is in one of the two, once.
    std::vector<std::string> Lines = XMPLines(After);
    std::erase_if(Lines, [](const std::string& Line) { return Line.starts_with("XMP.xmpNote:HasExtendedXMP "); });
    std::ostringstream Extension;
    App::DumpXMP(After.ExtendedXMP().Packet(), Extension);
    std::istringstream Moved(Extension.str());
    for (std::string Line; std::getline(Moved, Line);)
        Lines.push_back(Line);
    std::vector<std::string> Expected = XMPLines(Source);
    std::sort(Lines.begin(), Lines.end());
    std::sort(Expected.begin(), Expected.end());
    EXPECT_EQ(Lines, Expected);
    // The history went, the small properties stayed in the main packet.
    EXPECT_EQ(Extension.str().find("XMP.photoshop:History "), 0U) << Extension.str();
    EXPECT_NE(XMPValue(After, Exif::xsXMPBasic, "Rating"), std::nullopt);
    const Bytes SavedFile = B(FileContents(Output));
    const Exif::TJPEGLayout Layout{Exif::TByteView(SavedFile)};
    EXPECT_GT(Layout.Segments().size(), 3U);
    for (const Exif::TJPEGLayoutSegment& Segment : Layout.Segments())
        EXPECT_LE(Segment.Info.DataSize, 65533);

    struct TRefused {
        const char* Title;
        TPhotoMetadata Metadata;
        const char* Message;
    };
    TPhotoMetadata LargeExif = SampleMetadata(1);
    LargeExif.Exif = ExifBlockWithArtist(std::string(70000, 'a'));
    TPhotoMetadata Unreadable = SampleMetadata(1);
    Unreadable.XMP = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">" + std::string(70000, '<');
    const TRefused Cases[] = {
        {"an Exif block", LargeExif, "Exif block of"},
        {"a packet that does not read", Unreadable, "does not read"},
    };
    for (const TRefused& Case : Cases) {
        SCOPED_TRACE(Case.Title);
        const std::string Refused = Write("refused.png", PNGPhoto(64, 48, Case.Metadata));
        const TToolResult Result = RunTavoExif({"resave", Refused, (Dir / "refused.jpg").string()});
        EXPECT_EQ(Result.Status, 1);
        EXPECT_NE(Result.Err.find(Case.Message), std::string::npos) << Result.Err;
        EXPECT_FALSE(fs::exists(Dir / "refused.jpg"));
    }
}

TEST_F(ConvertCommandTest, AGreyProfileMakesAGreyscaleJPEG) {
    TPhotoMetadata Metadata = SampleMetadata(1);
    Metadata.ICC = DisplayProfile(400, "GRAY");
    const std::string Input = Write("grey.png", PNGPhoto(64, 48, Metadata, 8, false, true));
    const std::string Output = (Dir / "grey.jpg").string();
    const TToolResult Run = RunTavoExif({"resave", Input, Output});
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    const Bytes Saved = B(FileContents(Output));
    const Exif::TJPEGLayout Layout{Exif::TByteView(Saved)};
    ASSERT_NE(Layout.Frame(), nullptr);
    EXPECT_EQ(Layout.Frame()->Components.size(), 1u) << "a grey profile describes one component";
    EXPECT_EQ(ICCOf(Saved), Metadata.ICC);
}

TEST_F(ConvertCommandTest, LosslessFallsBackToEncodingAndSaysWhy) {
    const std::string Input = Write("photo.png", PNGPhoto(64, 48, SampleMetadata(1)));
    const TToolResult Run = RunTavoExif({"resave", "--lossless", Input, (Dir / "photo.jpg").string()});
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_NE(Run.Err.find("a PNG picture has no JPEG coding to keep"), std::string::npos) << Run.Err;
}

} // namespace
} // namespace Tavo::Test
