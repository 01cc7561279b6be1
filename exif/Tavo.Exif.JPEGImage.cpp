// Part of unit Tavo.Exif: TJPEGImageEx.
#include "exif/Tavo.Exif.JPEGImage.h"

#include <vector>

#include "exif/Tavo.Exif.BaseUtils.JPEG.h"
#include "exif/Tavo.Exif.BaseUtils.MPF.h"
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
    TJPEGImage::SaveToStream(Original);
    Original.SetPosition(0);
    if (!FindMPFSegment(ViewOf(Original)).Found()) {
        WriteRewrittenMetadata(Original, Stream);
        return;
    }
    // The rewritten segments change the first image's size, and so where
    // every image after it begins: the MPF index follows them.
    TMemoryStream Rewritten;
    WriteRewrittenMetadata(Original, Rewritten);
    const TByteView Old = ViewOf(Original);
    RelocateMPIndex(Old, Rewritten, CarriedTrailerMove(Old, ViewOf(Rewritten)));
    Stream.WriteBuffer(Rewritten.Memory(), Rewritten.Size());
}

void TJPEGImageEx::WriteRewrittenMetadata(TMemoryStream& Original, TStream& Stream) {
    TMemoryStream WithExif;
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

namespace {

// The APP1 to APP15 segments of a whole JPEG file, in file order; each keeps
// its own copy of its data.
std::vector<IFoundJPEGSegmentPtr> MetadataSegments(TMemoryStream& JPEG) {
    std::vector<IFoundJPEGSegmentPtr> Segments;
    for (const auto& Segment : ParseJPEGHeader(JPEG, AnyAppMarkerButApp0))
        Segments.push_back(Segment);
    return Segments;
}

} // namespace

void TJPEGImageEx::AssignBitmapPreservingMetadata(TBitmap& Bitmap, std::uint8_t Options) {
    if ((Options & PreserveMetadata) == 0) {
        Assign(&Bitmap);
        return;
    }
    TMemoryStream Current;
    SaveToStream(Current); // edited metadata is written into the bytes first
    Current.SetPosition(0);
    const auto Segments = MetadataSegments(Current);

    // The new picture is compressed straight from Bitmap: a camera-sized
    // bitmap is not copied, and the image takes the result by LoadFromStream
    // below. The metadata objects are left alone here.
    TMemoryStream Picture;
    SaveBitmapToStream(Bitmap, Picture);
    Picture.SetPosition(0);

    IFoundJPEGSegmentPtr JFIF;
    {
        auto Parser = ParseJPEGHeader(Picture, TJPEGMarkers{jmApp0});
        if (Parser->MoveNext())
            JFIF = Parser->GetCurrent();
    }
    if (!JFIF)
        Platform::RaiseAssertion(SNoJFIFSegment);

    // SOI and the new JFIF segment, the carried segments, then the rest of
    // the new file from its tables on.
    const std::int64_t HeadSize = JFIF->GetOffset() + JFIF->GetTotalSize();
    const TByteView New = ViewOf(Picture);
    const TByteView Head = New.Sub(0, HeadSize);
    const TByteView Rest = New.From(HeadSize);
    TMemoryStream Result;
    Result.WriteBuffer(Head.Data(), Head.Size());
    for (const auto& Segment : Segments)
        WriteJPEGSegment(Result, *Segment);
    Result.WriteBuffer(Rest.Data(), Rest.Size());
    LoadWithTrailerOf(Result, Current);
}

void TJPEGImageEx::LoadWithTrailerOf(TMemoryStream& Image, TMemoryStream& Previous) {
    // Gain maps, previews, videos and editors' records stored after the
    // previous picture go after the new one, with the MPF index following.
    TMemoryStream Whole;
    WriteImageWithTrailer(ViewOf(Image), ViewOf(Previous), {}, Whole);
    LoadFromStream(Whole);
}

} // namespace Tavo::Exif
