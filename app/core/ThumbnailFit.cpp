#include "app/core/ThumbnailFit.h"

#include <optional>

#include "app/core/ScaleBitmap.h"
#include "platform/Jpeg.h"
#include "platform/SysUtils.h"

namespace Tavo::App {

using Platform::TBitmap;

EExifBlockDoesNotFit::EExifBlockDoesNotFit(std::int64_t BlockSize, std::int64_t MaxSize)
    : Exif::ETavoExifException(Platform::Format(SExifBlockTooLargeWithoutThumbnail, {BlockSize, MaxSize})) {}

namespace {

struct TFitStep {
    int LongSide; // 0: the thumbnail as made, at its own size
    int Quality;
};

// Lower quality first: it costs less of the picture than fewer pixels.
constexpr TFitStep FitSteps[] = {
    {0, 80},
    {0, 70},
    {0, 60},
    {0, MinFittedThumbnailQuality},
    {140, MinFittedThumbnailQuality},
    {120, MinFittedThumbnailQuality},
    {100, MinFittedThumbnailQuality},
    {MinFittedThumbnailLongSide, MinFittedThumbnailQuality},
};

// Saving drops the first padding tag of each section, also when the block
// then turns out too large; a retry must not drop a second one. The option
// is restored when the fitting ends.
class TNoSecondPaddingRemoval {
public:
    explicit TNoSecondPaddingRemoval(Exif::TExifData& Data)
        : FData(Data), FRemoveOnSave(Data.RemovePaddingTagsOnSave()) {
        Data.SetRemovePaddingTagsOnSave(false);
    }
    ~TNoSecondPaddingRemoval() { FData.SetRemovePaddingTagsOnSave(FRemoveOnSave); }
    TNoSecondPaddingRemoval(const TNoSecondPaddingRemoval&) = delete;
    TNoSecondPaddingRemoval& operator=(const TNoSecondPaddingRemoval&) = delete;

private:
    Exif::TExifData& FData;
    bool FRemoveOnSave;
};

// True when Image went into Bytes; the block's size when it was too large.
bool TrySave(Exif::TJPEGImageEx& Image, Platform::TMemoryStream& Bytes,
             std::optional<std::int64_t>& TooLarge) {
    Bytes.Clear();
    try {
        Image.SaveToStream(Bytes);
        Bytes.SetPosition(0);
        return true;
    } catch (const Exif::EExifBlockTooLarge& E) {
        TooLarge = E.BlockSize();
        return false;
    }
}

void SetThumbnail(Exif::TExifData& Data, const TBitmap& Bitmap, int Quality, TThumbnailFit& Fit) {
    Platform::TJPEGImage Thumbnail;
    Thumbnail.SetPixelFormat(Platform::jf24Bit);
    Thumbnail.SetCompressionQuality(Quality);
    Thumbnail.Assign(const_cast<TBitmap*>(&Bitmap));
    Thumbnail.Compress();
    Data.SetThumbnail(&Thumbnail);
    Fit.Width = Bitmap.Width();
    Fit.Height = Bitmap.Height();
    Fit.Quality = Quality;
}

} // namespace

TThumbnailFit SaveWithFittingThumbnail(Exif::TJPEGImageEx& Image, const TBitmap& Picture,
                                       const TBitmap& Thumbnail, int Quality,
                                       Platform::TMemoryStream& Bytes) {
    Exif::TExifData& Data = Image.ExifData();
    TThumbnailFit Fit{Data.HasThumbnail(), Thumbnail.Width(), Thumbnail.Height(), Quality, 0, 0};
    std::optional<std::int64_t> TooLarge;
    if (TrySave(Image, Bytes, TooLarge))
        return Fit;

    const TNoSecondPaddingRemoval Padding(Data);
    TBitmap Smaller;
    for (const TFitStep& Step : FitSteps) {
        ++Fit.Refits;
        if (Step.LongSide == 0) {
            SetThumbnail(Data, Thumbnail, Step.Quality, Fit);
        } else {
            ScaledBitmap(Smaller, Picture, ScaleFactorFor(Picture.Width(), Picture.Height(), Step.LongSide));
            SetThumbnail(Data, Smaller, Step.Quality, Fit);
            Fit.LongSide = Step.LongSide;
        }
        if (TrySave(Image, Bytes, TooLarge))
            return Fit;
    }
    ++Fit.Refits;
    Data.SetThumbnail(nullptr);
    Fit = TThumbnailFit{false, 0, 0, 0, 0, Fit.Refits};
    if (TrySave(Image, Bytes, TooLarge))
        return Fit;
    throw EExifBlockDoesNotFit(*TooLarge, Exif::TExifData::MaxBlockSize);
}

} // namespace Tavo::App
