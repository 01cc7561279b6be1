// TJPEGImageEx: metadata kept in step with the compressed bytes, byte-exact
// saves without edits, and the carry-over of metadata segments to a new picture.
#include <string>
#include <vector>

#include "ExifDataTestSupport.h"
#include "exif/Tavo.Exif.BaseUtils.JPEG.h"
#include "exif/Tavo.Exif.Consts.h"
#include "exif/Tavo.Exif.h"
#include "platform/SysUtils.h"

namespace Tavo::Test {
namespace {

using Exif::TJPEGImageEx;

// A file whose header segments are SOI, the codec's APP0, then Extra, then
// the codec's tables and scan.
Bytes FileWith(const std::vector<Bytes>& Extra, int Width = 24, int Height = 16) {
    const Bytes Plain = SmallJPEGFile(Width, Height);
    const std::size_t App0End = 4 + ((std::size_t{Plain[4]} << 8) | Plain[5]);
    Bytes Result(Plain.begin(), Plain.begin() + static_cast<std::ptrdiff_t>(App0End));
    for (const auto& Part : Extra)
        Result.insert(Result.end(), Part.begin(), Part.end());
    Result.insert(Result.end(), Plain.begin() + static_cast<std::ptrdiff_t>(App0End), Plain.end());
    return Result;
}

Bytes ExifSegment(const std::string& Make) {
    Exif::TExifData Data;
    Data.SetCameraMake(Make);
    return Segment(Exif::jmApp1, Concat({B({'E', 'x', 'i', 'f', 0, 0}), SavedBlock(Data)}));
}

Bytes XMPSegment() {
    return Segment(Exif::jmApp1,
                   Concat({B("http://ns.adobe.com/xap/1.0/"), B({0}),
                           B("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                             "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                             "rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                             "dc:format=\"image/jpeg\"/></rdf:RDF></x:xmpmeta>")}));
}

Bytes IPTCSegment(const std::string& ObjectName) {
    Exif::TIPTCData IPTC;
    IPTC.ApplicationSection();
    IPTC.SetObjectName(ObjectName);
    auto In = StreamOf(SmallJPEGFile(8, 8));
    Platform::TMemoryStream Out;
    IPTC.SaveToJPEG(*In, Out);
    Out.SetPosition(0);
    for (const auto& Found : Exif::ParseJPEGHeader(Out, Exif::TJPEGMarkers{Exif::jmApp13})) {
        auto& Data = Found->GetData();
        return Segment(Exif::jmApp13, Bytes(Data.Memory(), Data.Memory() + Data.Size()));
    }
    ADD_FAILURE() << "the IPTC writer wrote no APP13 segment";
    return {};
}

struct TSegmentInfo {
    std::uint8_t Marker;
    Bytes Data;
    bool operator==(const TSegmentInfo&) const = default;
};

std::vector<TSegmentInfo> HeaderSegments(const Bytes& File) {
    auto Stream = StreamOf(File);
    std::vector<TSegmentInfo> Result;
    for (const auto& Found : Exif::ParseJPEGHeader(*Stream, Exif::TJPEGMarkers::Range(0xC0, 0xFE))) {
        auto& Data = Found->GetData();
        Result.push_back({Found->GetMarkerNum(), Bytes(Data.Memory(), Data.Memory() + Data.Size())});
        if (Found->GetMarkerNum() == Exif::jmSOS)
            break;
    }
    return Result;
}

Bytes Saved(TJPEGImageEx& Image) {
    Platform::TMemoryStream Stream;
    Image.SaveToStream(Stream);
    return BytesOf(Stream);
}

void Load(TJPEGImageEx& Image, const Bytes& File) {
    auto Stream = StreamOf(File);
    Image.LoadFromStream(*Stream);
}

Bytes RichFile() {
    return FileWith({ExifSegment("Maker"), XMPSegment(),
                     Segment(Exif::jmApp2, B(std::string_view("ICC_PROFILE\0\1\1fake", 17))),
                     IPTCSegment("Harbour"), Segment(Exif::jmCOM, B("a comment"))});
}

TEST(JPEGImageExTest, LoadFillsMetadataAndUneditedSaveIsByteIdentical) {
    const Bytes File = RichFile();
    TJPEGImageEx Image;
    Load(Image, File);
    EXPECT_EQ(Image.ExifData().CameraMake(), "Maker");
    EXPECT_EQ(Image.IPTCData().ObjectName(), "Harbour");
    EXPECT_FALSE(Image.ChangedSinceLastLoad());
    EXPECT_EQ(Saved(Image), File);
}

TEST(JPEGImageExTest, ExifEditSetsFlagAndIsWrittenThroughTheWriters) {
    TJPEGImageEx Image;
    Load(Image, RichFile());
    Image.ExifData().SetCameraMake("Other");
    EXPECT_TRUE(Image.ChangedSinceLastLoad());
    const Bytes Out = Saved(Image);
    EXPECT_TRUE(Image.ChangedSinceLastLoad()) << "saving does not clear the flag";

    TJPEGImageEx Reloaded;
    Load(Reloaded, Out);
    EXPECT_EQ(Reloaded.ExifData().CameraMake(), "Other");
    EXPECT_EQ(Reloaded.IPTCData().ObjectName(), "Harbour");
    // The change link is back after saving.
    Load(Image, Out);
    Image.ExifData().SetCameraMake("Third");
    EXPECT_TRUE(Image.ChangedSinceLastLoad());
}

TEST(JPEGImageExTest, IPTCOnlyEditWritesTheBytesAsLoaded) {
    const Bytes File = RichFile();
    TJPEGImageEx Image;
    Load(Image, File);
    Image.IPTCData().SetObjectName("Changed");
    EXPECT_FALSE(Image.ChangedSinceLastLoad());
    EXPECT_EQ(Saved(Image), File);
}

TEST(JPEGImageExTest, AssignFromBitmapClearsMetadata) {
    TJPEGImageEx Image;
    Load(Image, RichFile());
    Image.ExifData().SetCameraMake("Edited");
    Platform::TBitmap Bitmap(8, 8);
    Image.Assign(&Bitmap);
    EXPECT_TRUE(Image.ExifData().Empty());
    EXPECT_TRUE(Image.IPTCData().Empty());
    EXPECT_FALSE(Image.ChangedSinceLastLoad());
    EXPECT_EQ(Image.Width(), 8);
}

TEST(JPEGImageExTest, AssignFromImageSharesBytesAndReloadsWithoutUnsavedEdits) {
    const Bytes File = RichFile();
    TJPEGImageEx Source;
    Load(Source, File);
    Source.ExifData().SetCameraMake("Unsaved");
    TJPEGImageEx Copy;
    Copy.Assign(&Source);
    EXPECT_EQ(Copy.Data(), Source.Data());
    EXPECT_EQ(Copy.ExifData().CameraMake(), "Maker");
    EXPECT_FALSE(Copy.ChangedSinceLastLoad());
    EXPECT_EQ(Saved(Copy), File);
}

TEST(JPEGImageExTest, PreservingAssignCarriesAppAndCommentSegmentsInOrder) {
    const Bytes File = RichFile();
    TJPEGImageEx Image;
    Load(Image, File);
    Platform::TBitmap Bitmap(40, 30);
    Image.AssignBitmapPreservingMetadata(Bitmap, Exif::PreserveMetadata);
    EXPECT_EQ(Image.Width(), 40);
    EXPECT_FALSE(Image.ChangedSinceLastLoad());
    EXPECT_EQ(Image.ExifData().CameraMake(), "Maker");
    EXPECT_EQ(Image.IPTCData().ObjectName(), "Harbour");

    const auto Before = HeaderSegments(File);
    const auto After = HeaderSegments(Saved(Image));
    ASSERT_GE(After.size(), 6U);
    EXPECT_EQ(After[0].Marker, Exif::jmApp0);
    // Before: APP0, APP1, APP1, APP2, APP13, COM, ...
    for (std::size_t I = 1; I <= 5; ++I)
        EXPECT_EQ(After[I], Before[I]) << "segment " << I;
    EXPECT_EQ(After[5].Marker, Exif::jmCOM);
}

TEST(JPEGImageExTest, PreservingAssignWritesPendingExifEdits) {
    TJPEGImageEx Image;
    Load(Image, RichFile());
    Image.ExifData().SetCameraMake("Edited");
    Platform::TBitmap Bitmap(16, 16);
    Image.AssignBitmapPreservingMetadata(Bitmap, Exif::PreserveMetadata);
    EXPECT_EQ(Image.ExifData().CameraMake(), "Edited");
}

TEST(JPEGImageExTest, AssignWithoutPreserveBehavesLikeBitmapAssign) {
    TJPEGImageEx Image;
    Load(Image, RichFile());
    Platform::TBitmap Bitmap(16, 16);
    Image.AssignBitmapPreservingMetadata(Bitmap, 0);
    EXPECT_TRUE(Image.ExifData().Empty());
    EXPECT_TRUE(Image.IPTCData().Empty());
    const auto After = HeaderSegments(Saved(Image));
    for (const auto& Found : After)
        EXPECT_FALSE(Found.Marker >= Exif::jmApp1 && Found.Marker <= Exif::jmApp15);
}

TEST(JPEGImageExTest, PreservingAssignOnEmptyImageRaisesReadError) {
    TJPEGImageEx Image;
    Platform::TBitmap Bitmap(16, 16);
    EXPECT_THROW(Image.AssignBitmapPreservingMetadata(Bitmap, Exif::PreserveMetadata), Platform::EReadError);
}

TEST(JPEGImageExTest, EmptyBitmapGivesNoBytesAndReadError) {
    TJPEGImageEx Image;
    Load(Image, RichFile());
    Platform::TBitmap Empty;
    EXPECT_THROW(Image.AssignBitmapPreservingMetadata(Empty, Exif::PreserveMetadata), Platform::EReadError);
}

} // namespace
} // namespace Tavo::Test
