// Decoders of the picture of photos that are not JPEG files (HEIC and AVIF
// through libheif, PNG through libpng, WebP through libwebp, JPEG XL through
// libjxl) into the 8-bit working bitmap the JPEG encoder takes.
//
// Every decoder gives 24-bit BGR at 8 bits a sample, as the decoder reduces
// deeper samples (16-bit PNG scaled, HDR HEIF and JPEG XL converted by the
// library, no tone mapping of our own), with any alpha composited on white
// (a JPEG holds no transparency; white is what a page behind the photo
// shows). The limits are the JPEG decoder's: the pixel count and the memory
// one decode may take, bitmap included, checked from the file's header
// before the picture's memory is taken.
#pragma once

#include "platform/Export.h"
TAVO_API_BEGIN

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Graphics.h"
#include "platform/Jpeg.h"
#include "platform/SysUtils.h"

namespace Tavo::Platform {

enum TPhotoCodec : std::uint8_t { pcHEIF, pcPNG, pcWebP, pcJXL };
// "HEIF", "PNG", "WebP", "JPEG XL".
std::string_view PhotoCodecName(TPhotoCodec Codec);

inline constexpr std::string_view SPhotoDoesNotDecode = "the %s picture does not decode: %s";
inline constexpr std::string_view SPhotoSideTooLarge =
    "the picture has %d x %d pixels; a JPEG file holds at most %d pixels a side";
inline constexpr std::string_view SPhotoAnimated =
    "the %s file is animated; only still pictures are saved as JPEG";
inline constexpr std::string_view SPhotoCutShort = "the %s file ends after %d of the picture's %d rows";

// The largest side a JPEG frame may have (libjpeg's JPEG_MAX_DIMENSION).
inline constexpr std::int64_t MaxJPEGSide = 65500;

// A picture that does not decode at all: nothing of it can be shown.
class EPhotoDecodeError : public Exception {
public:
    using Exception::Exception;
};

struct TDecodedPhoto {
    // Whether the decoder already turned the picture as the file says (HEIF's
    // irot, imir and clap; JPEG XL's codestream orientation), so the Exif
    // orientation must not be applied again.
    bool Oriented = false;
    // What the decoder said about damaged data it decoded past (the rest of
    // the picture is then white), each once; empty when it decoded cleanly.
    std::vector<std::string> Damage;
};

// Decodes the picture of File into Bitmap, which is replaced only once the
// whole decode succeeded. Raises EJPEGTooLarge (jlPixels, jlMemory, jlSide)
// for a picture beyond Limits, EPhotoDecodeError when nothing decodes.
TDecodedPhoto DecodePhoto(TPhotoCodec Codec, std::span<const std::uint8_t> File, const TJPEGDecodeLimits& Limits,
                          TBitmap& Bitmap);

// The colour profile of the samples DecodePhoto gives, where the file holds
// it in no metadata block of its own: a JPEG XL codestream's colour encoding
// (an ICC profile or a code that libjxl makes one of). Empty for the other
// codecs, for sRGB (what a JPEG file without a profile means), grey, and a
// header that does not read.
std::vector<std::uint8_t> DecodedColourProfile(TPhotoCodec Codec, std::span<const std::uint8_t> File);

} // namespace Tavo::Platform

TAVO_API_END
