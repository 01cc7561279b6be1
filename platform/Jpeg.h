// A JPEG image on libjpeg-turbo: holds compressed bytes and/or a bitmap,
// decodes on demand and compresses a held bitmap when it is saved.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Graphics.h"

namespace Tavo::Platform {

enum TJPEGPixelFormat : std::uint8_t { jf24Bit, jf8Bit };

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
};

} // namespace Tavo::Platform
