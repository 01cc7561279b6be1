// Compressing a bitmap straight into a stream: the same bytes as assigning
// it and saving, without taking a copy and without changing the image.
#include "TestSupport.h"
#include "platform/Graphics.h"
#include "platform/Jpeg.h"

namespace Tavo::Test {
namespace {

using namespace Platform;

TEST(JpegSaveBitmap, WritesWhatAssignAndSaveWouldWrite) {
    // Neither side is a multiple of 8, so the last blocks are partly outside the picture and both
    // ways of saving must fill them alike.
    TBitmap Picture(37, 21);
    for (int Y = 0; Y < Picture.Height(); ++Y)
        for (std::size_t X = 0; X < Picture.RowSize(); ++X)
            Picture.ScanLine(Y)[X] = static_cast<std::uint8_t>(X * 7 + Y * 3);

    struct TCase {
        int Quality;
        bool Grayscale;
        bool Progressive;
    };
    // The cases switch greyscale and progressive coding on one at a time, each at its own quality,
    // so a setting ignored by one way of saving shows as different bytes.
    for (const TCase& Case : {TCase{90, false, false}, TCase{40, true, false}, TCase{75, false, true}}) {
        SCOPED_TRACE(Case.Quality);
        TJPEGImage Assigned;
        Assigned.SetCompressionQuality(Case.Quality);
        Assigned.SetGrayscale(Case.Grayscale);
        Assigned.SetProgressiveEncoding(Case.Progressive);
        // Assign comes after the settings here, and SaveToStream then compresses the held bitmap.
        Assigned.Assign(&Picture);
        TMemoryStream Expected;
        Assigned.SaveToStream(Expected);

        TJPEGImage Direct;
        Direct.SetCompressionQuality(Case.Quality);
        Direct.SetGrayscale(Case.Grayscale);
        Direct.SetProgressiveEncoding(Case.Progressive);
        TMemoryStream Actual;
        Direct.SaveBitmapToStream(Picture, Actual);
        EXPECT_EQ(BytesOf(Actual), BytesOf(Expected));
        EXPECT_TRUE(Direct.Empty()) << "the image itself is left alone";
    }
}

// An empty bitmap has nothing to compress, so the stream must stay at length 0, without even a
// JPEG header, and no exception is expected.
TEST(JpegSaveBitmap, EmptyBitmapWritesNothing) {
    TJPEGImage Image;
    TBitmap Empty;
    TMemoryStream Stream;
    Image.SaveBitmapToStream(Empty, Stream);
    EXPECT_EQ(Stream.Size(), 0);
}

} // namespace
} // namespace Tavo::Test
