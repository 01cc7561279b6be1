// A JPEG image on libjpeg-turbo: holds compressed bytes and/or a bitmap,
// decodes on demand and compresses a held bitmap when it is saved.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Graphics.h"
#include "platform/SysUtils.h"

namespace Tavo::Platform {

enum TJPEGPixelFormat : std::uint8_t { jf24Bit, jf8Bit };

// The most pixels a picture may have to be decoded unless an image is told
// otherwise: 250 million pixels take 750 MB as a 24-bit bitmap, which an
// ordinary machine still holds.
inline constexpr std::int64_t DefaultMaxPixels = 250'000'000;

inline constexpr std::string_view SPictureTooLarge =
    "the picture has %d x %d = %d pixels, more than the limit of %d pixels";
inline constexpr std::string_view SPictureSideTooLarge =
    "the picture has %d x %d pixels; the JPEG decoder takes at most %d pixels a side";
inline constexpr std::string_view SBadQuantizationTableNumber =
    "component %d of the frame names quantization table %d; there are only tables 0 to 3";
inline constexpr std::string_view SDecoderMemoryExceeded =
    "decoding the %d x %d picture needs more than the decoder's memory limit of %d bytes";

// Raised instead of decoding a picture larger than allowed, before memory of
// the picture's size is taken.
class EJPEGTooLarge : public EJPEGError {
public:
    using EJPEGError::EJPEGError;
};

// A warning of the decoder: libjpeg's text, and whether it says that the
// compressed picture data is damaged (cut short, corrupt, with extraneous
// bytes), so that the decoder had to make part of the picture up.
struct TJPEGWarning {
    std::string Message;
    bool DataDamaged = false;
};

using TJPEGQualityRange = int; // 1..100

// The quality of a new image until it is set otherwise.
inline constexpr TJPEGQualityRange DefaultJPEGQuality = 90;

// Compressed JPEG bytes. Shared between images that were assigned from one
// another and never changed in place.
using TJPEGData = std::shared_ptr<const std::vector<std::uint8_t>>;

class TJPEGImage : public TGraphic {
public:
    TJPEGImage();
    ~TJPEGImage() override;
    TJPEGImage(const TJPEGImage&) = delete;
    TJPEGImage& operator=(const TJPEGImage&) = delete;

    // A bitmap source: the compressed data is dropped and a copy of the
    // bitmap kept; it is compressed at the next save. A JPEG image source:
    // its compressed data is shared (not copied) and its settings taken over.
    // Assigning announces no change.
    void Assign(TPersistent* Source) override;

    // True when there is neither compressed data nor a non-empty bitmap.
    bool Empty() const override;
    // Drops the compressed data and the bitmap.
    void Clear() override;
    int Width() const override;
    int Height() const override;

    // Takes every byte from the stream's position to its end as the
    // compressed data and reads the header (size, colour space). Invalid data
    // raises EJPEGError and leaves the image as it was.
    void LoadFromStream(TStream& Stream) override;
    // Writes the compressed data; a held bitmap is compressed first
    // (baseline, CompressionQuality, JFIF 1.01 header). An empty image
    // writes nothing.
    void SaveToStream(TStream& Stream) override;

    // The picture as a bitmap, decoded when first asked for: 24-bit BGR, or
    // 8-bit for a greyscale image, the Grayscale setting or jf8Bit output
    // (grey palette, or the colours chosen by the codec's quantizer).
    const TBitmap& Bitmap();
    // Compresses a held bitmap now unless compressed data exists.
    void Compress();
    // Writes Bitmap compressed with this image's settings, exactly what
    // Assign(Bitmap) then SaveToStream would write, without taking a copy of
    // the bitmap and without touching this image. An empty bitmap writes
    // nothing.
    void SaveBitmapToStream(const TBitmap& Bitmap, TStream& Stream) const;
    // The compressed bytes, empty when none are held.
    const TJPEGData& Data() const { return FData; }

    TJPEGQualityRange CompressionQuality() const { return FQuality; }
    void SetCompressionQuality(TJPEGQualityRange Value);
    TJPEGPixelFormat PixelFormat() const { return FPixelFormat; }
    void SetPixelFormat(TJPEGPixelFormat Value);
    // True when decoding gives grey levels: set by the caller or because the
    // held data has a single component. Setting it also compresses greyscale.
    bool Grayscale() const { return FGrayscale || (FData && FHeader.SingleComponent); }
    void SetGrayscale(bool Value);
    bool ProgressiveEncoding() const { return FProgressiveEncoding; }
    void SetProgressiveEncoding(bool Value);
    // Smooth (fancy) upsampling of subsampled colour while decoding.
    bool Smoothing() const { return FSmoothing; }
    void SetSmoothing(bool Value);

    // The most pixels (width x height of the frame header) a picture may have
    // to be decoded; a larger one raises EJPEGTooLarge naming both numbers
    // before anything of its size is allocated. Loading, Width and Height
    // read the header only and work at any size.
    std::int64_t MaxPixels() const { return FMaxPixels; }
    void SetMaxPixels(std::int64_t Value) { FMaxPixels = Value; }
    // The most memory libjpeg may take for one decode, in bytes. libjpeg is
    // never given more than a picture of the declared size can need (its
    // coefficients of four full-size components, as a progressive CMYK file
    // keeps them, the colour quantizer's copy of the picture, row buffers),
    // nor more than this; a decode that would need more raises EJPEGTooLarge.
    std::int64_t MaxDecoderMemory() const { return FMaxDecoderMemory; }
    void SetMaxDecoderMemory(std::int64_t Value) { FMaxDecoderMemory = Value; }

    // The warnings of the last decode of the held data, each kind once with
    // the text of its first occurrence; empty when the picture decoded
    // cleanly or has not been decoded.
    const std::vector<TJPEGWarning>& DecodeWarnings() const { return FDecodeWarnings; }
    // True when one of them says the picture data is damaged.
    bool DecodedDamaged() const;

protected:
    void AssignTo(TPersistent* Dest) override;
    void Draw(TCanvas& Canvas, const TRect& Rect) override;

private:
    struct THeader {
        int Width = 0;
        int Height = 0;
        bool SingleComponent = false;
    };

    void SettingChanged(bool AffectsDecoding, bool AffectsEncoding);
    // Decodes the compressed data with this image's settings and limits and
    // keeps the decoder's warnings.
    std::unique_ptr<TBitmap> DecodeData();

    TJPEGData FData;
    THeader FHeader;
    // Either the picture itself (assigned, FBitmapIsSource; any compressed
    // data was made from it) or the decoded form of the compressed data.
    std::unique_ptr<TBitmap> FBitmap;
    bool FBitmapIsSource = false;

    TJPEGQualityRange FQuality = DefaultJPEGQuality;
    TJPEGPixelFormat FPixelFormat = jf24Bit;
    bool FGrayscale = false;
    bool FProgressiveEncoding = false;
    bool FSmoothing = true;
    std::int64_t FMaxPixels = DefaultMaxPixels;
    std::int64_t FMaxDecoderMemory = std::numeric_limits<std::int64_t>::max();
    std::vector<TJPEGWarning> FDecodeWarnings;
};

} // namespace Tavo::Platform
