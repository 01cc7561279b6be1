// What the photo decoders share: the limit checks before the picture's memory
// is taken and the conversion of decoded rows into the working bitmap.
// Internal to the platform layer.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/PhotoDecoder.h"

namespace Tavo::Platform::PhotoDecoding {

// Raises EJPEGTooLarge when a Width x Height picture has more pixels than
// Limits allow, a side a JPEG cannot hold, or needs more memory than Limits
// allow when the decode takes BytesPerPixel bytes a pixel besides the 24-bit
// bitmap.
void CheckLimits(std::int64_t Width, std::int64_t Height, std::int64_t BytesPerPixel,
                 const TJPEGDecodeLimits& Limits);

// How the samples of a decoded row lie: red, green, blue, then alpha when
// Channels is 4; alpha premultiplied into the colour when Premultiplied.
struct TRowLayout {
    int Channels = 3;
    bool Premultiplied = false;
};

// Writes Row (Width pixels as Layout says) into row Y of Bitmap as BGR, alpha
// composited on white.
void StoreRow(std::span<const std::uint8_t> Row, TRowLayout Layout, TBitmap& Bitmap, int Y);

TDecodedPhoto DecodeHEIF(std::span<const std::uint8_t> File, const TJPEGDecodeLimits& Limits, TBitmap& Bitmap);
TDecodedPhoto DecodePNG(std::span<const std::uint8_t> File, const TJPEGDecodeLimits& Limits, TBitmap& Bitmap);
TDecodedPhoto DecodeWebP(std::span<const std::uint8_t> File, const TJPEGDecodeLimits& Limits, TBitmap& Bitmap);
TDecodedPhoto DecodeJXL(std::span<const std::uint8_t> File, const TJPEGDecodeLimits& Limits, TBitmap& Bitmap);
std::vector<std::uint8_t> JXLColourProfile(std::span<const std::uint8_t> File);

// EPhotoDecodeError with SPhotoDoesNotDecode for Codec and the decoder's Reason.
[[noreturn]] void RaiseDoesNotDecode(TPhotoCodec Codec, const std::string& Reason);

} // namespace Tavo::Platform::PhotoDecoding
