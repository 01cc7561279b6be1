// The decoders of HEIC, AVIF, PNG, WebP and JPEG XL pictures: the working
// bitmap they give (size, colours, alpha on white, 16 bits scaled), HEIF's
// transforms and JPEG XL's orientation applied by their decoders, damage and limits as the JPEG decoder has them.
#include "platform/PhotoDecoder.h"

#include <gtest/gtest.h>

#include "PhotoFixtures.h"

namespace Tavo::Test {
namespace {

using namespace PhotoFixtures;
using Platform::TBitmap;

struct TColour {
    int Red, Green, Blue;
};

TColour ColourAt(const TBitmap& Bitmap, int X, int Y) {
    const std::uint8_t* Pixel = Bitmap.ScanLine(Y) + 3 * X;
    return {Pixel[2], Pixel[1], Pixel[0]};
}

// Within Tolerance of Expected in every sample (lossy coding moves samples).
::testing::AssertionResult Near(TColour Found, TColour Expected, int Tolerance) {
    if (std::abs(Found.Red - Expected.Red) <= Tolerance && std::abs(Found.Green - Expected.Green) <= Tolerance &&
        std::abs(Found.Blue - Expected.Blue) <= Tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "found " << Found.Red << "," << Found.Green << "," << Found.Blue
                                         << ", expected " << Expected.Red << "," << Expected.Green << ","
                                         << Expected.Blue;
}

constexpr TColour Red{255, 0, 0};
constexpr TColour Blue{0, 0, 255};
constexpr TColour White{255, 255, 255};

struct TCodedPhoto {
    const char* Name;
    Platform::TPhotoCodec Codec;
    Bytes File;
    int Tolerance;
};

std::vector<TCodedPhoto> PlainPhotos(int Width, int Height) {
    const TPhotoMetadata None;
    std::vector<TCodedPhoto> Photos = {
        {"PNG", Platform::pcPNG, PNGPhoto(Width, Height, None), 0},
        {"PNG 16-bit", Platform::pcPNG, PNGPhoto(Width, Height, None, 16), 0},
        {"WebP lossy", Platform::pcWebP, WebPPhoto(Width, Height, None), 40},
        {"HEIC", Platform::pcHEIF, HEIFPhoto(heif_compression_HEVC, Width, Height, None), 40},
        {"AVIF", Platform::pcHEIF, HEIFPhoto(heif_compression_AV1, Width, Height, None), 40},
        {"JPEG XL", Platform::pcJXL, JXLPhoto(Width, Height, None), 0},
    };
    std::erase_if(Photos, [](const TCodedPhoto& Photo) { return Photo.File.empty(); });
    return Photos;
}

TEST(PhotoDecoderTest, PicturesDecodeAtTheirSizeInTheirColours) {
    for (const TCodedPhoto& Photo : PlainPhotos(64, 48)) {
        SCOPED_TRACE(Photo.Name);
        TBitmap Bitmap;
        const Platform::TDecodedPhoto Decoded = Platform::DecodePhoto(Photo.Codec, Photo.File, {}, Bitmap);
        EXPECT_TRUE(Decoded.Damage.empty());
        ASSERT_EQ(Bitmap.Width(), 64);
        ASSERT_EQ(Bitmap.Height(), 48);
        EXPECT_EQ(Bitmap.PixelFormat(), Platform::pf24bit);
        EXPECT_TRUE(Near(ColourAt(Bitmap, 8, 8), Red, Photo.Tolerance));
        EXPECT_TRUE(Near(ColourAt(Bitmap, 56, 8), Blue, Photo.Tolerance));
        EXPECT_TRUE(Near(ColourAt(Bitmap, 8, 40), Blue, Photo.Tolerance));
    }
}

TEST(PhotoDecoderTest, TransparencyIsCompositedOnWhite) {
    const TPhotoMetadata None;
    const TCodedPhoto Photos[] = {
        {"PNG", Platform::pcPNG, PNGPhoto(64, 48, None, 8, true), 0},
        {"PNG 16-bit", Platform::pcPNG, PNGPhoto(64, 48, None, 16, true), 0},
        {"WebP lossless", Platform::pcWebP, WebPPhoto(64, 48, None, true), 0},
        {"HEIC", Platform::pcHEIF, HEIFPhoto(heif_compression_HEVC, 64, 48, None, 1, true), 40},
        {"JPEG XL", Platform::pcJXL, JXLPhoto(64, 48, None, 1, true), 0},
    };
    for (const TCodedPhoto& Photo : Photos) {
        SCOPED_TRACE(Photo.Name);
        if (Photo.File.empty())
            continue;
        TBitmap Bitmap;
        Platform::DecodePhoto(Photo.Codec, Photo.File, {}, Bitmap);
        EXPECT_TRUE(Near(ColourAt(Bitmap, 8, 8), Red, Photo.Tolerance));
        EXPECT_TRUE(Near(ColourAt(Bitmap, 8, 40), Blue, Photo.Tolerance));
        // The transparent right half.
        EXPECT_TRUE(Near(ColourAt(Bitmap, 56, 8), White, Photo.Tolerance));
        EXPECT_TRUE(Near(ColourAt(Bitmap, 56, 40), White, Photo.Tolerance));
    }
}

TEST(PhotoDecoderTest, HalfTransparentRedOnWhiteIsPink) {
    // One pixel of red at alpha 128: 255 * 128/255 + 255 * 127/255 for red,
    // 255 * 127/255 for green and blue.
    Bytes Samples = {255, 0, 0, 128};
    Bytes Out;
    png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop Info = png_create_info_struct(Png);
    png_set_write_fn(Png, &Out, AppendPngBytes, nullptr);
    png_set_IHDR(Png, Info, 1, 1, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_bytep Row = Samples.data();
    ASSERT_TRUE(WritePng(Png, Info, &Row));
    png_destroy_write_struct(&Png, &Info);
    TBitmap Bitmap;
    Platform::DecodePhoto(Platform::pcPNG, Out, {}, Bitmap);
    EXPECT_TRUE(Near(ColourAt(Bitmap, 0, 0), {255, 127, 127}, 0));
}

TEST(PhotoDecoderTest, HEIFTransformsAreAppliedByTheDecoder) {
    const Bytes File = HEIFPhoto(heif_compression_HEVC, 64, 48, {}, 6);
    if (File.empty())
        GTEST_SKIP() << "libheif has no HEVC encoder";
    TBitmap Bitmap;
    const Platform::TDecodedPhoto Decoded = Platform::DecodePhoto(Platform::pcHEIF, File, {}, Bitmap);
    EXPECT_TRUE(Decoded.Oriented);
    ASSERT_EQ(Bitmap.Width(), 48);
    ASSERT_EQ(Bitmap.Height(), 64);
    // Turned a quarter clockwise: the stored top-left quadrant is at the top right.
    EXPECT_TRUE(Near(ColourAt(Bitmap, 40, 8), Red, 40));
    EXPECT_TRUE(Near(ColourAt(Bitmap, 8, 8), Blue, 40));
    EXPECT_TRUE(Near(ColourAt(Bitmap, 40, 56), Blue, 40));
}

TEST(PhotoDecoderTest, JPEGXLOrientationIsAppliedByTheDecoder) {
    TBitmap Bitmap;
    const Platform::TDecodedPhoto Decoded = Platform::DecodePhoto(Platform::pcJXL, JXLPhoto(64, 48, {}, 6), {}, Bitmap);
    EXPECT_TRUE(Decoded.Oriented);
    ASSERT_EQ(Bitmap.Width(), 48);
    ASSERT_EQ(Bitmap.Height(), 64);
    EXPECT_TRUE(Near(ColourAt(Bitmap, 40, 8), Red, 0));
    EXPECT_TRUE(Near(ColourAt(Bitmap, 8, 8), Blue, 0));
}

TEST(PhotoDecoderTest, JPEGXLColourProfileIsGivenUnlessSRGB) {
    EXPECT_TRUE(Platform::DecodedColourProfile(Platform::pcJXL, JXLPhoto(16, 16, {})).empty());
    const Bytes P3 = Platform::DecodedColourProfile(Platform::pcJXL, JXLPhoto(16, 16, {}, 1, false, true));
    ASSERT_GT(P3.size(), 128u);
    EXPECT_EQ(std::string(P3.begin() + 16, P3.begin() + 20), "RGB ");
    EXPECT_EQ(std::string(P3.begin() + 36, P3.begin() + 40), "acsp");
    EXPECT_TRUE(Platform::DecodedColourProfile(Platform::pcPNG, PNGPhoto(16, 16, {})).empty());
}

TEST(PhotoDecoderTest, PNGAndWebPAreNotTurnedByTheDecoder) {
    for (const TCodedPhoto& Photo : PlainPhotos(64, 48)) {
        if (Photo.Codec == Platform::pcHEIF || Photo.Codec == Platform::pcJXL)
            continue;
        SCOPED_TRACE(Photo.Name);
        TBitmap Bitmap;
        EXPECT_FALSE(Platform::DecodePhoto(Photo.Codec, Photo.File, {}, Bitmap).Oriented);
    }
}

TEST(PhotoDecoderTest, AFileCutShortDecodesAsDamagedOrNotAtAll) {
    for (const TCodedPhoto& Photo : PlainPhotos(256, 192)) {
        SCOPED_TRACE(Photo.Name);
        const Bytes Cut(Photo.File.begin(), Photo.File.begin() + static_cast<std::ptrdiff_t>(Photo.File.size() * 2 / 3));
        TBitmap Bitmap(3, 3);
        try {
            const Platform::TDecodedPhoto Decoded = Platform::DecodePhoto(Photo.Codec, Cut, {}, Bitmap);
            // Whatever decodes is said to be damaged, never passed as whole.
            EXPECT_FALSE(Decoded.Damage.empty());
            EXPECT_EQ(Bitmap.Width(), 256);
            EXPECT_EQ(Bitmap.Height(), 192);
        } catch (const Platform::EPhotoDecodeError& Error) {
            EXPECT_NE(Photo.Codec, Platform::pcPNG) << "PNG keeps the rows before the cut";
            EXPECT_NE(Photo.Codec, Platform::pcWebP) << "WebP keeps the rows before the cut";
            EXPECT_EQ(Bitmap.Width(), 3) << "a failed decode leaves the bitmap as it was";
            EXPECT_NE(std::string(Error.what()).find("does not decode"), std::string::npos) << Error.what();
        }
    }
}

TEST(PhotoDecoderTest, BytesThatAreNoPictureAreRefused) {
    const Bytes Garbage(200, 0x5A);
    for (const Platform::TPhotoCodec Codec : {Platform::pcHEIF, Platform::pcPNG, Platform::pcWebP, Platform::pcJXL}) {
        TBitmap Bitmap;
        EXPECT_THROW(Platform::DecodePhoto(Codec, Garbage, {}, Bitmap), Platform::EPhotoDecodeError)
            << Platform::PhotoCodecName(Codec);
    }
}

TEST(PhotoDecoderTest, LimitsRefuseBeforeDecoding) {
    for (const TCodedPhoto& Photo : PlainPhotos(64, 48)) {
        SCOPED_TRACE(Photo.Name);
        struct TCase {
            Platform::TJPEGDecodeLimits Limits;
            Platform::TJPEGLimit Refused;
        } Cases[] = {
            {{64 * 48 - 1, Platform::DefaultMaxDecoderMemory, Platform::DefaultMaxScans}, Platform::jlPixels},
            {{Platform::DefaultMaxPixels, 64 * 48 * 3, Platform::DefaultMaxScans}, Platform::jlMemory},
        };
        for (const TCase& Case : Cases) {
            TBitmap Bitmap(3, 3);
            try {
                Platform::DecodePhoto(Photo.Codec, Photo.File, Case.Limits, Bitmap);
                ADD_FAILURE() << "decoded beyond the limit";
            } catch (const Platform::EJPEGTooLarge& Error) {
                EXPECT_EQ(Error.Limit(), Case.Refused) << Error.what();
            }
            EXPECT_EQ(Bitmap.Width(), 3);
        }
    }
}

} // namespace
} // namespace Tavo::Test
