// A JPEG thumbnail written in place of an uncompressed (strip) thumbnail:
// IFD1 keeps no tag that described the strips.
#include "ExifDataTestSupport.h"
#include "exif/Tavo.Exif.Data.h"
#include "exif/Tavo.Exif.TagIDs.h"

namespace Tavo::Test {
namespace {

using namespace Exif::TagIDs;

TEST(StripThumbnailTest, AJPEGThumbnailTakesTheStripTagsOutOfIFD1) {
    Exif::TExifData Data;
    Data.SetCameraMake("Maker");
    Exif::TExifSection& IFD1 = Data[Exif::skThumbnail];
    // A 4 x 2 RGB thumbnail in one strip, as TIFF 6.0 describes it.
    IFD1.SetWordValue(ttImageWidth, 0, 4);
    IFD1.SetWordValue(ttImageHeight, 0, 2);
    const std::uint16_t Bits[] = {8, 8, 8};
    IFD1.SetTagData(ttBitsPerSample, Exif::ttShort, 3, Bits);
    IFD1.SetWordValue(ttCompression, 0, 1);
    IFD1.SetWordValue(ttPhotometricInterpretation, 0, 2);
    IFD1.SetLongWordValue(ttStripOffsets, 0, 1000);
    IFD1.SetWordValue(ttSamplesPerPixel, 0, 3);
    IFD1.SetWordValue(ttRowsPerStrip, 0, 2);
    IFD1.SetLongWordValue(ttStripByteCounts, 0, 24);
    IFD1.SetWordValue(ttPlanarConfiguration, 0, 1);
    IFD1.SetWordValue(ttResolutionUnit, 0, 2);
    ASSERT_TRUE(Exif::HasStripThumbnail(IFD1));

    Data.SetThumbnail(SmallJPEG(16, 12).get());
    Exif::TExifData Read;
    LoadBlock(Read, SavedBlock(Data));
    const Exif::TExifSection& Saved = Read[Exif::skThumbnail];
    for (const std::uint16_t ID : Exif::StripThumbnailTags)
        EXPECT_EQ(Saved.Find(ID), nullptr) << "tag " << ID;
    EXPECT_FALSE(Exif::HasStripThumbnail(Saved));
    std::uint32_t Value = 0;
    EXPECT_TRUE(Saved.TryGetLongWordValue(ttCompression, 0, Value));
    EXPECT_EQ(Value, 6U);
    EXPECT_NE(Saved.Find(ttJPEGInterchangeFormat), nullptr);
    EXPECT_NE(Saved.Find(ttResolutionUnit), nullptr) << "tags of the thumbnail as such stay";
    ASSERT_TRUE(Read.HasThumbnail());
    EXPECT_EQ(Read.Thumbnail().Width(), 16);
}

} // namespace
} // namespace Tavo::Test
