// WebP pictures (lossy, lossless, with alpha) through libwebp's incremental
// decoder, which also says how many rows a file cut short gave.
#include <webp/decode.h>

#include <memory>
#include <vector>

#include "platform/PhotoDecoder.Internal.h"

namespace Tavo::Platform::PhotoDecoding {

namespace {

struct TWebPRelease {
    void operator()(WebPIDecoder* Decoder) const { WebPIDelete(Decoder); }
};

std::string StatusText(VP8StatusCode Status) {
    switch (Status) {
    case VP8_STATUS_OUT_OF_MEMORY:
        return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
        return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
        return "the bitstream is corrupt";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        return "a feature libwebp does not support";
    case VP8_STATUS_NOT_ENOUGH_DATA:
        return "the file ends before its picture does";
    default:
        return "libwebp failed";
    }
}

// libwebp's own buffers while it decodes: the coded frame's YUV planes and
// the alpha plane.
constexpr std::int64_t DecodingBytesPerPixel = 3;

} // namespace

TDecodedPhoto DecodeWebP(std::span<const std::uint8_t> File, const TJPEGDecodeLimits& Limits, TBitmap& Bitmap) {
    WebPBitstreamFeatures Features;
    const VP8StatusCode Header = WebPGetFeatures(File.data(), File.size(), &Features);
    if (Header != VP8_STATUS_OK)
        RaiseDoesNotDecode(pcWebP, StatusText(Header));
    if (Features.has_animation)
        throw EPhotoDecodeError(Format(SPhotoAnimated, {std::string(PhotoCodecName(pcWebP))}));
    constexpr int Channels = 4;
    CheckLimits(Features.width, Features.height, Channels + DecodingBytesPerPixel, Limits);

    const std::size_t RowBytes = static_cast<std::size_t>(Features.width) * Channels;
    // Rows the decoder never reaches stay transparent, so they come out white.
    std::vector<std::uint8_t> Samples(RowBytes * static_cast<std::size_t>(Features.height), 0);
    WebPDecBuffer Output;
    WebPInitDecBuffer(&Output);
    Output.colorspace = MODE_RGBA;
    Output.is_external_memory = 1;
    Output.u.RGBA.rgba = Samples.data();
    Output.u.RGBA.stride = static_cast<int>(RowBytes);
    Output.u.RGBA.size = Samples.size();
    std::unique_ptr<WebPIDecoder, TWebPRelease> Decoder(WebPINewDecoder(&Output));
    if (!Decoder)
        throw std::bad_alloc();
    const VP8StatusCode Status = WebPIUpdate(Decoder.get(), File.data(), File.size());

    TDecodedPhoto Result;
    if (Status != VP8_STATUS_OK) {
        int Rows = 0;
        WebPIDecGetRGB(Decoder.get(), &Rows, nullptr, nullptr, nullptr);
        if (Status != VP8_STATUS_SUSPENDED && Rows <= 0)
            RaiseDoesNotDecode(pcWebP, StatusText(Status));
        Result.Damage.push_back(
            Status == VP8_STATUS_SUSPENDED
                ? Format(SPhotoCutShort, {std::string(PhotoCodecName(pcWebP)), std::int64_t{Rows},
                                          std::int64_t{Features.height}})
                : StatusText(Status));
    }
    TBitmap Decoded(Features.width, Features.height, pf24bit, TUnsetPixels{});
    for (int Y = 0; Y < Decoded.Height(); ++Y)
        StoreRow({Samples.data() + static_cast<std::size_t>(Y) * RowBytes, RowBytes}, {Channels, false}, Decoded, Y);
    Bitmap.ExchangePixels(Decoded);
    return Result;
}

} // namespace Tavo::Platform::PhotoDecoding
