// Part of unit Tavo.Exif: a JPEG image that keeps its Exif (with XMP) and IPTC
// metadata in step with its compressed bytes.
//
// Loading fills ExifData and IPTCData from the file's segments; assigning a
// bitmap clears them. Saving writes the bytes as loaded unless the Exif data,
// its XMP packet, the IPTC data (or the image) changed since, in which case
// the Exif, XMP and IPTC segments are rewritten from the objects.
#pragma once

#include "platform/Export.h"
TAVO_API_BEGIN

#include <cstdint>
#include <memory>

#include "exif/Tavo.Exif.Data.h"
#include "exif/Tavo.Exif.HeadSegments.h"
#include "exif/Tavo.Exif.IPTC.h"
#include "platform/Graphics.h"
#include "platform/Jpeg.h"

namespace Tavo::Exif {

using Platform::TBitmap;

// Options of TJPEGImageEx::AssignBitmapPreservingMetadata.
enum TAssignOptions : std::uint8_t {
    // Carry the head segments of the current data over to the new picture.
    PreserveMetadata = 1,
};

class TJPEGImageEx : public TJPEGImage {
public:
    TJPEGImageEx();
    ~TJPEGImageEx() override;

    TExifData& ExifData() { return *FExifData; }
    TIPTCData& IPTCData() { return *FIPTCData; }
    // Set by every change notification (of the image, of ExifData and its
    // XMP packet, or of IPTCData); cleared by loading, assigning and
    // ReloadTags. Reading the metadata never sets it.
    bool ChangedSinceLastLoad() const { return FChangedSinceLastLoad; }

    // A bitmap source clears both metadata objects; any other source the
    // base accepts (a JPEG image shares its bytes) reloads them from the new
    // bytes, so unsaved edits of a source object are not carried over.
    void Assign(TPersistent* Source) override;
    void Changed(TObject* Sender) override;
    void ReadData(TStream& Stream) override;
    void LoadFromStream(TStream& Stream) override;
    // Bytes as held when nothing changed since the last load; otherwise the
    // held bytes with the Exif, XMP and IPTC segments rewritten, everything
    // after the picture's end-of-image marker carried as it is, and the MPF
    // index (CIPA DC-007) rewritten to point at the images there.
    void SaveToStream(TStream& Stream) override;

    // Reads ExifData and IPTCData again from the held bytes.
    void ReloadTags();
    // Compresses Bitmap as the new picture. With PreserveMetadata the head of
    // the current data (edits included) is carried over as
    // WriteWithCarriedHead describes: the new JFIF segment takes the old
    // version and density, and the APP0 to APP15 and comment segments follow
    // it in their order, with thumbnails made again from Bitmap and colour
    // segments of another colour model left out. Everything the current data
    // holds after its picture's end-of-image marker (gain maps, previews,
    // videos, editors' records) follows the new picture byte for byte, with
    // the MPF index rewritten to match. Without PreserveMetadata this is
    // Assign(Bitmap).
    // The current data is saved and its head read first: when it cannot be
    // carried (EReadError for no bytes at all, EInvalidJPEGHeader, ...) the
    // image is left as it was. Once the new picture is compressed the image
    // holds it, its metadata objects as they were, until the result is
    // loaded; a later failure (an empty Bitmap compresses to no bytes, which
    // raises EReadError) leaves it so.
    void AssignBitmapPreservingMetadata(TBitmap& Bitmap, std::uint8_t Options = PreserveMetadata);
    // As AssignBitmapPreservingMetadata with PreserveMetadata, but the new
    // picture is the coded picture of the JPEG file Picture, kept as it is
    // coded (WriteCodedPicture: the source's own, or a lossless turn of it)
    // and with its colour segments kept; Upright is that picture decoded,
    // from which the head's thumbnails are made.
    void AssignCodedPicturePreservingMetadata(TByteView Picture, TBitmap& Upright);
    // What the last AssignBitmapPreservingMetadata with PreserveMetadata did
    // besides carrying segments as they were.
    const TCarriedHead& LastCarriedHead() const { return FLastCarriedHead; }

private:
    class TUnlinkedMetadata;
    void LinkMetadataChanges();
    void UnlinkMetadataChanges();
    // The steps of AssignBitmapPreservingMetadata in their order: the
    // current data saved and its head checked, the new picture held, then
    // the current head and trailer carried around New (the new picture as a
    // JPEG file) and the result loaded.
    void SaveCarriableData(Platform::TMemoryStream& Current);
    void HoldNewPicture(Platform::TMemoryStream& New, TBitmap& Bitmap);
    void ReplacePicture(Platform::TMemoryStream& Current, Platform::TMemoryStream& New, TBitmap& Bitmap,
                        TPictureCoding Coding);
    // The held bytes as a read-only stream over them (compressed first if
    // only a bitmap is held); empty when nothing is held.
    TUserMemoryStream HeldBytes();
    void WriteRewrittenMetadata(Platform::TCustomMemoryStream& Original, TStream& Stream);
    // Loads Image followed by what Previous holds after its first image.
    void LoadWithTrailerOf(Platform::TMemoryStream& Image, Platform::TMemoryStream& Previous);

    std::unique_ptr<TExifData> FExifData;
    std::unique_ptr<TIPTCData> FIPTCData;
    bool FChangedSinceLastLoad = false;
    TCarriedHead FLastCarriedHead;
};

} // namespace Tavo::Exif

TAVO_API_END
