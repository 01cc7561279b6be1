// Part of unit Tavo.Exif: TJPEGImageEx.
#include "exif/Tavo.Exif.JPEGImage.h"

#include "exif/Tavo.Exif.BaseUtils.JPEG.h"
#include "exif/Tavo.Exif.BaseUtils.MPF.h"
#include "exif/Tavo.Exif.Consts.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"

namespace Tavo::Exif {

using Platform::TMemoryStream;

namespace {

// Room for a rewritten head larger than the one read.
constexpr std::int64_t RewrittenHeadSlack = 64 * 1024;

} // namespace

TJPEGImageEx::TJPEGImageEx()
    : FExifData(std::make_unique<TExifData>()), FIPTCData(std::make_unique<TIPTCData>()) {
    LinkMetadataChanges();
}

TJPEGImageEx::~TJPEGImageEx() {
    // The metadata must not call back into a half-destroyed image.
    UnlinkMetadataChanges();
}

// Exif changes (XMP edits among them, which the Exif data object passes on)
// and IPTC changes both mark the image changed, so that saving writes them.
void TJPEGImageEx::LinkMetadataChanges() {
    FExifData->SetOnChange([this](TObject* Sender) { Changed(Sender); });
    FIPTCData->SetOnChange([this](TObject* Sender) { Changed(Sender); });
}

void TJPEGImageEx::UnlinkMetadataChanges() {
    FExifData->SetOnChange(nullptr);
    FIPTCData->SetOnChange(nullptr);
}

// Keeps the metadata's changes from reaching the image for its lifetime:
// what the image does to its own metadata while saving or reloading is no
// edit.
class TJPEGImageEx::TUnlinkedMetadata {
public:
    explicit TUnlinkedMetadata(TJPEGImageEx& Image) : FImage(Image) { FImage.UnlinkMetadataChanges(); }
    ~TUnlinkedMetadata() { FImage.LinkMetadataChanges(); }
    TUnlinkedMetadata(const TUnlinkedMetadata&) = delete;
    TUnlinkedMetadata& operator=(const TUnlinkedMetadata&) = delete;

private:
    TJPEGImageEx& FImage;
};

void TJPEGImageEx::Assign(TPersistent* Source) {
    TJPEGImage::Assign(Source);
    if (dynamic_cast<TBitmap*>(Source) != nullptr) {
        FExifData->Clear(true);
        FIPTCData->Clear();
    } else {
        ReloadTags();
    }
    FChangedSinceLastLoad = false;
}

void TJPEGImageEx::Changed(TObject* Sender) {
    FChangedSinceLastLoad = true;
    TJPEGImage::Changed(Sender);
}

void TJPEGImageEx::ReadData(TStream& Stream) {
    TJPEGImage::ReadData(Stream);
    ReloadTags();
}

void TJPEGImageEx::LoadFromStream(TStream& Stream) {
    TJPEGImage::LoadFromStream(Stream);
    ReloadTags();
}

void TJPEGImageEx::ReloadTags() {
    {
        // Reading the held bytes again is no edit, also when it fails.
        const TUnlinkedMetadata Unlinked(*this);
        if (Empty()) {
            FExifData->Clear(true);
            FIPTCData->Clear();
        } else {
            // The bytes as held, read where they are: the held data never
            // changes in place, and a copy would cost the file's size again.
            TUserMemoryStream Bytes = HeldBytes();
            FExifData->LoadFromGraphic(Bytes);
            Bytes.SetPosition(0);
            FIPTCData->LoadFromGraphic(Bytes);
        }
    }
    FChangedSinceLastLoad = false;
}

void TJPEGImageEx::SaveToStream(TStream& Stream) {
    if (!FChangedSinceLastLoad || Empty()) {
        TJPEGImage::SaveToStream(Stream);
        return;
    }
    TUserMemoryStream Original = HeldBytes();
    WriteRewrittenMetadata(Original, Stream);
}

TUserMemoryStream TJPEGImageEx::HeldBytes() {
    Compress();
    const Platform::TJPEGData& Held = Data();
    return Held ? TUserMemoryStream(Held->data(), static_cast<std::int64_t>(Held->size())) : TUserMemoryStream();
}

void TJPEGImageEx::WriteRewrittenMetadata(TCustomMemoryStream& Original, TStream& Stream) {
    // Writing brings the pixel dimensions in line with the frame header and
    // adds the IPTC character set marker; neither is an edit of the image.
    const TUnlinkedMetadata Unlinked(*this);
    TMemoryStream WithExif;
    // The rewritten head is rarely more than a few blocks larger than the
    // old one: one allocation, not a chain of growing copies.
    WithExif.SetCapacity(Original.Size() + RewrittenHeadSlack);
    FExifData->SaveToJPEG(Original, WithExif);
    WithExif.SetPosition(0);
    FIPTCData->SaveToJPEG(WithExif, Stream);
}

void TJPEGImageEx::AssignBitmapPreservingMetadata(TBitmap& Bitmap, std::uint8_t Options) {
    if ((Options & PreserveMetadata) == 0) {
        Assign(&Bitmap);
        return;
    }
    TMemoryStream Current;
    SaveCarriableData(Current);
    // The new picture is compressed straight from Bitmap: a camera-sized
    // bitmap is not copied.
    TMemoryStream New;
    SaveBitmapToStream(Bitmap, New);
    HoldNewPicture(New, Bitmap);
    ReplacePicture(Current, New, Bitmap, pcNew);
}

void TJPEGImageEx::AssignCodedPicturePreservingMetadata(TByteView Picture, TBitmap& Upright) {
    TMemoryStream Current;
    SaveCarriableData(Current);
    TMemoryStream New;
    WriteCodedPicture(Picture, New);
    HoldNewPicture(New, Upright);
    ReplacePicture(Current, New, Upright, pcKept);
}

void TJPEGImageEx::SaveCarriableData(TMemoryStream& Current) {
    // Edited metadata is written into the bytes first. Bytes whose head
    // cannot be carried (none at all: nothing loaded, an empty bitmap) raise
    // here, before the picture is touched.
    SaveToStream(Current);
    RequireCarriableHead(ViewOf(Current));
}

void TJPEGImageEx::HoldNewPicture(TMemoryStream& New, TBitmap& Bitmap) {
    // From here on a failure leaves the image holding the new picture, its
    // metadata objects as they were. An empty bitmap compresses to nothing,
    // which the head carrier then refuses.
    if (New.Size() == 0) {
        TJPEGImage::Assign(&Bitmap);
        return;
    }
    New.SetPosition(0);
    TJPEGImage::LoadFromStream(New);
}

void TJPEGImageEx::ReplacePicture(TMemoryStream& Current, TMemoryStream& New, TBitmap& Bitmap,
                                  TPictureCoding Coding) {
    const auto Paint = [&Bitmap](TBitmap& Thumbnail) {
        Platform::StretchBitmap(Thumbnail, Platform::Rect(0, 0, Thumbnail.Width(), Thumbnail.Height()), Bitmap);
    };
    TMemoryStream Result;
    TCarriedHead Carried = WriteWithCarriedHead(ViewOf(Current), ViewOf(New), Result, Paint, Coding);
    LoadWithTrailerOf(Result, Current);
    FLastCarriedHead = std::move(Carried);
}

void TJPEGImageEx::LoadWithTrailerOf(TMemoryStream& Image, TMemoryStream& Previous) {
    // Gain maps, previews, videos and editors' records stored after the
    // previous picture go after the new one, with the MPF index following.
    TMemoryStream Whole;
    WriteImageWithTrailer(ViewOf(Image), ViewOf(Previous), {}, Whole);
    LoadFromStream(Whole);
}

} // namespace Tavo::Exif
