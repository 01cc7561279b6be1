// Part of unit Tavo.Exif: TJPEGImageEx.
#include "exif/Tavo.Exif.JPEGImage.h"

#include "exif/Tavo.Exif.BaseUtils.JPEG.h"
#include "exif/Tavo.Exif.Consts.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"

namespace Tavo::Exif {

using Platform::TMemoryStream;

TJPEGImageEx::TJPEGImageEx()
    : FExifData(std::make_unique<TExifData>()), FIPTCData(std::make_unique<TIPTCData>()) {
    LinkExifChanges();
}

TJPEGImageEx::~TJPEGImageEx() {
    // The Exif data must not call back into a half-destroyed image.
    FExifData->SetOnChange(nullptr);
}

void TJPEGImageEx::LinkExifChanges() {
    FExifData->SetOnChange([this](TObject* Sender) { Changed(Sender); });
}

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
    if (Empty()) {
        FExifData->Clear(true);
        FIPTCData->Clear();
    } else {
        // The bytes as held: the base save writes no rewritten metadata.
        TMemoryStream Bytes;
        TJPEGImage::SaveToStream(Bytes);
        Bytes.SetPosition(0);
        FExifData->LoadFromGraphic(Bytes);
        Bytes.SetPosition(0);
        FIPTCData->LoadFromGraphic(Bytes);
    }
    FChangedSinceLastLoad = false;
}

void TJPEGImageEx::SaveToStream(TStream& Stream) {
    if (!FChangedSinceLastLoad || Empty()) {
        TJPEGImage::SaveToStream(Stream);
        return;
    }
    TMemoryStream Original;
    TMemoryStream WithExif;
    TJPEGImage::SaveToStream(Original);
    Original.SetPosition(0);
    // Writing brings the pixel dimensions in line with the frame header; that
    // is not an edit of the image.
    FExifData->SetOnChange(nullptr);
    try {
        FExifData->SaveToJPEG(Original, WithExif);
        WithExif.SetPosition(0);
        FIPTCData->SaveToJPEG(WithExif, Stream);
    } catch (...) {
        LinkExifChanges();
        throw;
    }
    LinkExifChanges();
}

void TJPEGImageEx::AssignBitmapPreservingMetadata(TBitmap& Bitmap, std::uint8_t Options) {
    if ((Options & PreserveMetadata) == 0) {
        Assign(&Bitmap);
        return;
    }
    TMemoryStream Current;
    SaveToStream(Current); // edited metadata is written into the bytes first

    // The new picture is compressed straight from Bitmap: a camera-sized
    // bitmap is not copied, and the image takes the result by LoadFromStream
    // below. The metadata objects are left alone here.
    TMemoryStream New;
    SaveBitmapToStream(Bitmap, New);

    const auto Paint = [&Bitmap](TBitmap& Thumbnail) {
        Platform::StretchBitmap(Thumbnail, Platform::Rect(0, 0, Thumbnail.Width(), Thumbnail.Height()), Bitmap);
    };
    TMemoryStream Result;
    TCarriedHead Carried = WriteWithCarriedHead(ViewOf(Current), ViewOf(New), Result, Paint);
    Result.SetPosition(0);
    LoadFromStream(Result);
    FLastCarriedHead = std::move(Carried);
}

} // namespace Tavo::Exif
