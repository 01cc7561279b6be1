/*
 * Checks that the quality setting of a JPEG file can be worked out from the file's quantization
 * tables. OurJPEG makes files with the project's own encoder at a known quality, and a second
 * encoder gives an independent comparison. The remaining tests alter one table entry or leave the
 * tables out.
 */
#include <vector>

#include "TestSupport.h"
#include "TurboJPEGFixtures.h"
#include "platform/Graphics.h"
#include "platform/Jpeg.h"
#include "platform/JpegQuality.h"

using namespace Tavo::Platform;
using namespace Tavo::Test;

namespace {

Bytes OurJPEG(int Quality, bool Grayscale) {
    TBitmap Picture(24, 16);
    for (int Y = 0; Y < Picture.Height(); ++Y)
        for (std::size_t I = 0; I < Picture.RowSize(); ++I)
            Picture.ScanLine(Y)[I] = static_cast<std::uint8_t>(I * 7 + Y * 13);
    TJPEGImage Image;
    // Both settings must be made before the save, which compresses with the values then in force.
    Image.SetCompressionQuality(Quality);
    Image.SetGrayscale(Grayscale);
    TMemoryStream Stream;
    Image.SaveBitmapToStream(Picture, Stream);
    return BytesOf(Stream);
}

} // namespace

TEST(JPEGQualityEstimate, FindsTheQualityOfIJGEncodersExactly) {
    // The IJG scale factor is 5000 / Q below 50 and 200 - 2 * Q from 50 up, so 49, 50 and 51 test
    // both sides of the switch. The ends 1 and 100 are where entries get clamped.
    for (const int Quality : {1, 10, 25, 49, 50, 51, 75, 90, 95, 100}) {
        for (const bool Grayscale : {false, true}) {
            const TJPEGQualityEstimate Ours = EstimateJPEGQuality(OurJPEG(Quality, Grayscale));
            EXPECT_EQ(Ours.Quality, Quality) << (Grayscale ? "grey" : "colour");
            EXPECT_TRUE(Ours.Exact) << Quality;
        }
        const TJPEGQualityEstimate Turbo =
            EstimateJPEGQuality(Encoded(16, 16, TSampling::Colour444, false, 1, Quality));
        EXPECT_EQ(Turbo.Quality, Quality) << "TurboJPEG";
    }
}

TEST(JPEGQualityEstimate, TablesOfAnotherScaleGiveTheNearestQuality) {
    // Quality 80's tables with one luminance entry changed, as a camera with
    // tables of its own might write them.
    Bytes File = OurJPEG(80, true);
    // Finds the first FF DB marker, which opens a quantization table segment.
    std::size_t DQT = 0;
    while (DQT + 1 < File.size() && !(File[DQT] == 0xFF && File[DQT + 1] == 0xDB))
        ++DQT;
    ASSERT_LT(DQT + 10, File.size());
    // Marker, length and table number take 5 bytes, so offset 10 is the sixth entry of the table.
    File[DQT + 10] = static_cast<std::uint8_t>(File[DQT + 10] + 3); // an entry of the table
    const TJPEGQualityEstimate Estimate = EstimateJPEGQuality(File);
    EXPECT_EQ(Estimate.Quality, 80);
    EXPECT_FALSE(Estimate.Exact);
}

TEST(JPEGQualityEstimate, DataWithoutTablesRaisesTheCodecError) {
    // A start marker followed at once by an end marker: a JPEG outline with no tables in it.
    EXPECT_THROW(EstimateJPEGQuality(B({0xFF, 0xD8, 0xFF, 0xD9})), EJPEGError);
    EXPECT_THROW(EstimateJPEGQuality(B("not a JPEG file")), EJPEGError);
}
