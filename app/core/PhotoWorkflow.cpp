#include "app/core/PhotoWorkflow.h"

#include <cmath>
#include <cstdint>
#include <future>

#include "app/core/Orientation.h"
#include "app/core/PictureCoding.h"
#include "app/core/ResaveVerification.h"
#include "app/core/ScaleBitmap.h"
#include "app/core/ThumbnailFit.h"
#include "app/core/UnreadDirectories.h"
#include "exif/Tavo.Exif.TagIDs.h"
#include "platform/JpegQuality.h"
#include "platform/SafeSave.h"
#include "platform/SysUtils.h"

namespace Tavo::App {

using Platform::TBitmap;

// The thumbnail's quality is set once here, and SaveToBytes reads it back from FThumbnailImage to
// hand it to the fitting.
TPhotoWorkflow::TPhotoWorkflow() {
    FThumbnailImage.SetPixelFormat(Platform::jf24Bit);
    FThumbnailImage.SetCompressionQuality(ThumbnailQuality);
    KeepUnreadableBlocks(FSourceImage);
    KeepUnreadableBlocks(FOutputImage);
}

void KeepUnreadableBlocks(Exif::TJPEGImageEx& Image) {
    Image.ExifData().XMPPacket().SetOnLoadError(Exif::TXMPPacket::KeepUnreadableText);
    Image.IPTCData().SetOnLoadError(Exif::TIPTCData::KeepUnreadableBlock);
}

void TPhotoWorkflow::Open(const std::string& FileName) {
    FOutputPrepared = false;
    FOpenedFileName = FileName;
    FMetadataDamage.clear();
    Platform::TFileStream Stream(FileName, Platform::fmOpenRead);
    LoadSource(Stream);
    FOpenedIdentity = Stream.Identity();
}

void TPhotoWorkflow::Open(const std::string& FileName, Platform::TStream& Stream) {
    FOutputPrepared = false;
    FOpenedFileName = FileName;
    FMetadataDamage.clear();
    // No file on disk was read, so no save can be over it.
    FOpenedIdentity = {};
    LoadSource(Stream);
}

void TPhotoWorkflow::LoadSource(Platform::TStream& Stream) {
    FConverted.reset();
    const std::optional<Platform::TPhotoCodec> Codec = ConvertedCodec(Exif::SniffContainer(Stream));
    if (!Codec) {
        FSourceImage.LoadFromStream(Stream);
        FMetadataDamage = UnreadDirectories(FSourceImage.ExifData());
        return;
    }
    std::vector<std::uint8_t> File(static_cast<std::size_t>(Stream.Size() - Stream.Position()));
    Stream.ReadBuffer(File.data(), static_cast<std::int64_t>(File.size()));
    auto Converted = std::make_unique<TConvertedSource>(OpenConvertedSource(*Codec, std::move(File)));
    Exif::TUserMemoryStream Carrier(Converted->Carrier.data(), static_cast<std::int64_t>(Converted->Carrier.size()));
    FSourceImage.LoadFromStream(Carrier);
    FMetadataDamage = UnreadDirectories(FSourceImage.ExifData());
    // A block in a damaged chunk was not read, so a save would go without it.
    for (const std::string& Problem : Converted->Payloads.Problems)
        FMetadataDamage.push_back(Problem);
    FConverted = std::move(Converted);
}

std::string DescribeDamage(const std::vector<std::string>& Damage) {
    std::string Text;
    for (const std::string& Warning : Damage)
        Text += (Text.empty() ? "" : "; ") + Warning;
    return Text;
}

void TPhotoWorkflow::ProcessBitmap() {
    FOutputPrepared = false;
    unsigned TurnedBy = Exif::toTopLeft;
    std::vector<std::string> Damage = DecodePicture(FWorkBitmap, TurnedBy);
    FPictureDamage = std::move(Damage);
    FDamageAccepted = false;
    FTurnedBy = TurnedBy;
}

void TPhotoWorkflow::DecodeOpenedPicture(Platform::TBitmap& Bitmap) {
    unsigned TurnedBy = Exif::toTopLeft;
    DecodePicture(Bitmap, TurnedBy);
}

std::vector<std::string> TPhotoWorkflow::DecodePicture(Platform::TBitmap& Bitmap, unsigned& TurnedBy) {
    std::vector<std::string> Damage;
    // Save as marks the result top-left, so the pixels must be upright:
    // otherwise a portrait or mirrored photo would be shown on its side.
    TurnedBy = FSourceImage.ExifData().Orientation();
    if (!FConverted) {
        Bitmap.Assign(&FSourceImage);
        for (const Platform::TJPEGWarning& Warning : FSourceImage.DecodeWarnings())
            if (Warning.DataDamaged)
                Damage.push_back(Warning.Message);
    } else {
        Platform::TDecodedPhoto Decoded =
            Platform::DecodePhoto(FConverted->Codec, FConverted->File, FSourceImage.Limits(), Bitmap);
        Damage = std::move(Decoded.Damage);
        // The decoder turned the picture as the file's own structure says;
        // the Exif orientation only repeats that.
        if (Decoded.Oriented)
            TurnedBy = Exif::toTopLeft;
    }
    ApplyOrientation(Bitmap, TurnedBy);
    return Damage;
}

void TPhotoWorkflow::PrepareOutput() {
    if (FWorkBitmap.Empty())
        PrepareEmptyOutput();
    CheckDamage();

    FOutputPrepared = false;
    FLosslessPicture.reset();
    FLosslessSource.reset();
    FPictureLine.clear();
    if (FLossless)
        PlanLosslessPicture();
    const int Width = FWorkBitmap.Width();
    const int Height = FWorkBitmap.Height();
    // Compressing the new picture and shrinking the thumbnail both only read
    // the working bitmap, so the shrink runs on a second thread meanwhile.
    // The future's destructor waits for it should the compression fail.
    std::future<void> Thumbnail = std::async(std::launch::async, [this, Width, Height] {
        ScaledBitmap(FThumbnailBitmap, FWorkBitmap, ThumbnailScaleFactor(Width, Height));
    });
    FOutputImage.Assign(&FSourceImage);
    if (FLosslessPicture) {
        FOutputImage.AssignCodedPicturePreservingMetadata(Exif::TByteView(FLosslessPicture->Picture()), FWorkBitmap);
    } else {
        FOutputImage.SetCompressionQuality(EncodingQuality());
        EncodeWith(FOutputImage, ResavedCoding(FSourceImage.DataCoding(), FTurnedBy));
        FOutputImage.AssignBitmapPreservingMetadata(FWorkBitmap, Exif::PreserveMetadata);
    }
    TurnAfterEOI();
    Thumbnail.get();
    FThumbnailImage.Assign(&FThumbnailBitmap);

    Exif::TExifData& Metadata = FOutputImage.ExifData();
    Metadata.SetThumbnail(&FThumbnailImage);
    Metadata.SetOrientation(Exif::toTopLeft);
    Metadata.SetThumbnailOrientation(Exif::toTopLeft);
    Metadata.SetWordOrLong(Exif::TagIDs::ttExifImageWidth,
                           Exif::TWordOrLongValue::From(static_cast<std::uint32_t>(Width)));
    Metadata.SetWordOrLong(Exif::TagIDs::ttExifImageHeight,
                           Exif::TWordOrLongValue::From(static_cast<std::uint32_t>(Height)));
    FOutputPrepared = true;
}

void TPhotoWorkflow::PrepareEmptyOutput() {
    FOutputPrepared = false;
    // Without a decoded picture the output holds no bytes at all, which the
    // segment parser cannot read (before any Open it already fails on the
    // opened file's bytes). Its stream read error is what comes out, worded
    // for the user.
    try {
        FOutputImage.Assign(&FSourceImage);
        FOutputImage.AssignBitmapPreservingMetadata(FWorkBitmap, Exif::PreserveMetadata);
    } catch (const Platform::EReadError& Error) {
        throw Platform::EReadError(Platform::Format(SNothingToSave, {Error.Message()}));
    }
    // Not reached while an empty bitmap compresses to nothing.
    throw Platform::EReadError(Platform::Format(SNothingToSave, {std::string("no bytes to save")}));
}

void TPhotoWorkflow::PlanLosslessPicture() {
    // A converted photo's picture is never JPEG-coded (EncodingQuality says so).
    if (FConverted)
        return;
    FLosslessSource = FSourceImage.Data();
    if (!FLosslessSource)
        return;
    auto Picture =
        std::make_unique<TLosslessPicture>(*FLosslessSource, FTurnedBy, FTrim, FSourceImage.Limits());
    if (!Picture->Possible()) {
        FPictureLine = Picture->Problem();
        return;
    }
    if (Picture->Trimmed()) {
        // The working bitmap is still the whole decoded picture unless an
        // earlier preparation of the same picture cut it already.
        const Platform::TRect Kept = Picture->Kept(FTurnedBy);
        if (FWorkBitmap.Width() != Kept.Width() || FWorkBitmap.Height() != Kept.Height())
            FWorkBitmap.Crop(Kept); // in place: no second picture beside the coefficients
    }
    FPictureLine = Picture->Description(FTurnedBy);
    FLosslessPicture = std::move(Picture);
}

int TPhotoWorkflow::EncodingQuality() {
    int Quality = FQuality;
    std::string Whose;
    // The carrier's placeholder picture says nothing of a converted photo's quality.
    if (FQuality == QualityOfSource && FConverted) {
        Quality = Platform::DefaultJPEGQuality;
    } else if (FQuality == QualityOfSource) {
        const Platform::TJPEGQualityEstimate Estimate =
            FSourceImage.Data() ? Platform::EstimateJPEGQuality(*FSourceImage.Data()) : Platform::TJPEGQualityEstimate{};
        Quality = Estimate.Quality;
        Whose = Estimate.Exact ? SQualityKept : SQualityNearest;
    }
    const std::string Encoded = Platform::Format(SPictureEncoded, {std::int64_t{Quality}, Whose});
    if (FLossless && FConverted)
        FPictureLine = Platform::Format(SConvertedCodingNotKept,
                                        {std::string(Platform::PhotoCodecName(FConverted->Codec)), Encoded});
    else if (FLossless)
        FPictureLine = Platform::Format(SPictureNotTurnable, {FPictureLine, Encoded});
    else if (FQuality != Platform::DefaultJPEGQuality)
        FPictureLine = Encoded;
    return Quality;
}

void TPhotoWorkflow::TurnAfterEOI() {
    const Platform::TJPEGData Source = FSourceImage.Data();
    FAfterEOI = {};
    if (!Source)
        return;
    const Exif::TByteView Bytes(*Source);
    // The images after the picture are the opened file's and are turned as
    // its orientation says; the working bitmap may still be another file's
    // (an Open after Process Bitmap does not touch it), whose turn is not
    // theirs.
    FAfterEOI = PlanAfterEOI(Bytes, FSourceImage.ExifData().XMPPacket(), FSourceImage.ExifData().Orientation());
    TurnCompanions(FOutputImage, Bytes, FAfterEOI, FOutputImage.CompressionQuality(), FSourceImage.Limits());
}

void TPhotoWorkflow::CheckDamage() const {
    if ((FPictureDamage.empty() && FMetadataDamage.empty()) || FAllowDamaged || FDamageAccepted)
        return;
    std::string Message;
    if (!FPictureDamage.empty())
        Message = Platform::Format(SDamagedPicture, {DescribeDamage(FPictureDamage)});
    if (!FMetadataDamage.empty())
        Message += (Message.empty() ? "" : "; ") + DescribeUnread(FMetadataDamage, SUnreadNotSaved);
    throw EDamagedPicture(Message);
}

void TPhotoWorkflow::SaveAs(const std::string& FileName) {
    Platform::TMemoryStream Bytes;
    SaveToBytes(Bytes);
    Platform::TSaveOptions Options;
    Options.BeforeReplace = FBeforeReplaceHook;
    // Saved over the file it was read from: that file must still be the one
    // read, or the save would undo whatever replaced it.
    if (Platform::SameSaveTarget(FileName, FOpenedFileName))
        Options.Replaces = FOpenedIdentity;
    FLastResave.OtherLinks = Platform::SaveBufferToFile(FileName, Bytes.Memory(), Bytes.Size(), Options).OtherLinks;
}

void TPhotoWorkflow::SaveToBytes(Platform::TMemoryStream& Bytes) {
    // The window prepares the output before its dialog; that preparation is
    // used once, so the picture is not compressed a second time.
    if (!FOutputPrepared)
        PrepareOutput();
    FOutputPrepared = false;
    SummarizeSource(FLastResave, FSourceImage.ExifData());
    const TThumbnailFit Fit = SaveWithFittingThumbnail(FOutputImage, FWorkBitmap, FThumbnailBitmap,
                                                       FThumbnailImage.CompressionQuality(), Bytes);
    const int Width = FWorkBitmap.Width();
    const int Height = FWorkBitmap.Height();
    SummarizeSaved(FLastResave, FSourceImage.ExifData(), FOutputImage.ExifData(), Fit, Width, Height);
    SummarizeKeptBlocks(FLastResave, FOutputImage);
    SummarizeOutsidePointers(FLastResave, FSourceImage.Data() ? TByteSpan(*FSourceImage.Data()) : TByteSpan(),
                             TByteSpan(Bytes.Memory(), static_cast<std::size_t>(Bytes.Size())));
    SummarizeNoteValues(FLastResave, FSourceImage.ExifData());
    FLastResave.AfterEOI = FAfterEOI;
    FLastResave.Picture = FPictureLine;
    if (FOutputHook)
        FOutputHook(Bytes);
    if (FVerifySaves) {
        TByteSpan Source;
        if (FSourceImage.Data())
            Source = *FSourceImage.Data();
        TResaveExpectation Expected;
        if (Fit.Stored) {
            Expected.ThumbnailWidth = Fit.Width;
            Expected.ThumbnailHeight = Fit.Height;
            Expected.ThumbnailLongSide = Fit.LongSide > 0 ? Fit.LongSide : ThumbnailLongSide;
        }
        Expected.PictureWidth = Width;
        Expected.PictureHeight = Height;
        Expected.AfterEOI = FAfterEOI.Blocks;
        Expected.TurnedBy = FAfterEOI.Orientation;
        Expected.PictureTurnedBy = FTurnedBy;
        Expected.PictureKept = FLosslessPicture != nullptr;
        const TByteSpan Output(Bytes.Memory(), static_cast<std::size_t>(Bytes.Size()));
        FLastResave.Proof = VerifyResave(Source, Output, Expected);
        if (FConverted)
            CheckCarrier(*FConverted, Output, FLastResave.Proof);
        if (FLosslessPicture)
            FLosslessPicture->Check(Output, FLastResave.Proof);
        FLastResave.Verified = true;
    }
    Bytes.SetPosition(0);
}

} // namespace Tavo::App
