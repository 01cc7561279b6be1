#include "platform/PhotoDecoder.h"

#include "platform/PhotoDecoder.Internal.h"

namespace Tavo::Platform {

std::string_view PhotoCodecName(TPhotoCodec Codec) {
    switch (Codec) {
    case pcHEIF:
        return "HEIF";
    case pcPNG:
        return "PNG";
    case pcWebP:
        return "WebP";
    case pcJXL:
        return "JPEG XL";
    }
    return "?";
}

TDecodedPhoto DecodePhoto(TPhotoCodec Codec, std::span<const std::uint8_t> File, const TJPEGDecodeLimits& Limits,
                          TBitmap& Bitmap) {
    switch (Codec) {
    case pcHEIF:
        return PhotoDecoding::DecodeHEIF(File, Limits, Bitmap);
    case pcPNG:
        return PhotoDecoding::DecodePNG(File, Limits, Bitmap);
    case pcWebP:
        return PhotoDecoding::DecodeWebP(File, Limits, Bitmap);
    case pcJXL:
        return PhotoDecoding::DecodeJXL(File, Limits, Bitmap);
    }
    PhotoDecoding::RaiseDoesNotDecode(Codec, "unknown format");
}

std::vector<std::uint8_t> DecodedColourProfile(TPhotoCodec Codec, std::span<const std::uint8_t> File) {
    return Codec == pcJXL ? PhotoDecoding::JXLColourProfile(File) : std::vector<std::uint8_t>();
}

namespace PhotoDecoding {

void CheckLimits(std::int64_t Width, std::int64_t Height, std::int64_t BytesPerPixel,
                 const TJPEGDecodeLimits& Limits) {
    const std::int64_t Pixels = Width * Height;
    if (Width <= 0 || Height <= 0)
        throw EPhotoDecodeError(Format(SPhotoSideTooLarge, {Width, Height, MaxJPEGSide}));
    if (Pixels > Limits.MaxPixels)
        throw EJPEGTooLarge(Format(SPictureTooLarge, {Width, Height, Pixels, Limits.MaxPixels}), jlPixels);
    if (Width > MaxJPEGSide || Height > MaxJPEGSide)
        throw EJPEGTooLarge(Format(SPhotoSideTooLarge, {Width, Height, MaxJPEGSide}), jlSide);
    // The 24-bit bitmap and the decoder's buffers are taken together.
    if (Pixels * (3 + BytesPerPixel) > Limits.MaxMemory)
        throw EJPEGTooLarge(Format(SDecoderMemoryExceeded, {Width, Height, MemoryText(Limits.MaxMemory)}),
                            jlMemory);
}

namespace {

// A sample C of alpha A laid over white: C * A + 255 * (1 - A), rounded.
std::uint8_t OnWhite(unsigned Colour, unsigned Alpha, bool Premultiplied) {
    const unsigned Behind = 255 * (255 - Alpha);
    const unsigned Front = Premultiplied ? Colour * 255 : Colour * Alpha;
    const unsigned Sum = std::min(Front + Behind, 255u * 255u);
    return static_cast<std::uint8_t>((Sum + 127) / 255);
}

} // namespace

void StoreRow(std::span<const std::uint8_t> Row, TRowLayout Layout, TBitmap& Bitmap, int Y) {
    std::uint8_t* Out = Bitmap.ScanLine(Y);
    const std::size_t Width = static_cast<std::size_t>(Bitmap.Width());
    Assert(Row.size() >= Width * static_cast<std::size_t>(Layout.Channels), "decoded row too short");
    const std::uint8_t* In = Row.data();
    for (std::size_t X = 0; X < Width; ++X, In += Layout.Channels, Out += 3) {
        if (Layout.Channels == 4 && In[3] != 255) {
            Out[0] = OnWhite(In[2], In[3], Layout.Premultiplied);
            Out[1] = OnWhite(In[1], In[3], Layout.Premultiplied);
            Out[2] = OnWhite(In[0], In[3], Layout.Premultiplied);
        } else {
            Out[0] = In[2];
            Out[1] = In[1];
            Out[2] = In[0];
        }
    }
}

void RaiseDoesNotDecode(TPhotoCodec Codec, const std::string& Reason) {
    throw EPhotoDecodeError(Format(SPhotoDoesNotDecode, {std::string(PhotoCodecName(Codec)), Reason}));
}

} // namespace PhotoDecoding

} // namespace Tavo::Platform
