/*
 * Gathers what is shown of a photo after it is opened and after it is saved, then turns those
 * records into text. On opening, the picture is decoded upright and reduced first, then camera,
 * listing and thumbnail are read from the same source image. A picture or thumbnail that throws
 * while decoding becomes a message in the record, so the rest is still filled. On saving, the
 * written file is loaded again, and its facts are set beside those of the source.
 */
#include "app/core/PhotoView.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "app/core/Orientation.h"
#include "app/core/ScaleBitmap.h"
#include "platform/Streams.h"
#include "platform/Text.h"

namespace Tavo::App {

namespace {

std::string Trimmed(std::string Text) {
    const auto First = Text.find_first_not_of(' ');
    if (First == std::string::npos)
        return {};
    // First was found, so a last non-blank exists too: "  D70 " gives First 2 and last 4, hence 3
    // characters.
    return Text.substr(First, Text.find_last_not_of(' ') - First + 1);
}

std::string BaseName(const std::string& FileName) {
    return std::filesystem::path(FileName).filename().string();
}

// Decodes upright (DecodeUpright) and shrinks for the screen.
template <class TDecode> void ReadPicture(TDecode DecodeUpright, TOpenedPhoto& Photo) {
    try {
        Platform::TBitmap Full;
        DecodeUpright(Full);
        // Taken before shrinking, so these are the sides of the full upright picture, not of the
        // preview.
        Photo.Width = Full.Width();
        Photo.Height = Full.Height();
        // A long side of exactly 1600 is copied unscaled; 3888 x 2592 is shrunk.
        const int LongSide = std::max(Full.Width(), Full.Height());
        if (LongSide > PreviewLongSide)
            ScaledBitmap(Photo.Picture, Full, ScaleFactorFor(Full.Width(), Full.Height(), PreviewLongSide));
        else
            Photo.Picture.Assign(Full);
    } catch (const std::exception& Error) {
        Photo.Picture.Clear();
        Photo.PictureProblem = Error.what();
    }
}

} // namespace

std::string CameraName(Exif::TExifData& Data) {
    // Trimming matters for Brand below: a leading blank would make it empty, and an empty prefix
    // matches every model, dropping the make.
    const std::string Make = Trimmed(Data.CameraMake());
    const std::string Model = Trimmed(Data.CameraModel());
    // Most models name their maker already ("Canon EOS 40D", "NIKON D70"
    // of "NIKON CORPORATION"): then the model says it all.
    const std::string Brand = Platform::LowerCase(Make.substr(0, Make.find(' ')));
    // rfind from position 0 can match only at the start, so this is a prefix test. An empty model
    // never matches a brand and falls through to the make alone.
    if (Make.empty() || Platform::LowerCase(Model).rfind(Brand, 0) == 0)
        return Model;
    return Model.empty() ? Make : Make + ' ' + Model;
}

namespace {

// The camera, the listing and the old thumbnail of the opened file.
void ReadOpenedMetadata(Exif::TJPEGImageEx& Source, TOpenedPhoto& Photo) {
    Photo.Camera = CameraName(Source.ExifData());
    Photo.Listing = ListMetadata(Source.ExifData(), Source.IPTCData());
    Photo.ThumbnailText = DecodeThumbnail(Source.ExifData(), Photo.Thumbnail);
}

} // namespace

void ReadOpenedPhoto(Exif::TJPEGImageEx& Source, const std::string& FileName, TOpenedPhoto& Photo) {
    Photo.FileName = FileName;
    // Set before ReadPicture, because the lambda turns the pixels by this value.
    Photo.Orientation = Source.ExifData().Orientation();
    ReadPicture(
        [&](Platform::TBitmap& Full) {
            Full.Assign(&Source);
            ApplyOrientation(Full, Photo.Orientation);
        },
        Photo);
    ReadOpenedMetadata(Source, Photo);
}

void ReadOpenedPhoto(TPhotoWorkflow& Workflow, const std::string& FileName, TOpenedPhoto& Photo) {
    if (!Workflow.Converted()) {
        ReadOpenedPhoto(Workflow.SourceImage(), FileName, Photo);
        return;
    }
    Exif::TJPEGImageEx& Source = Workflow.SourceImage();
    Photo.FileName = FileName;
    Photo.Orientation = Source.ExifData().Orientation();
    // The source image of a converted file holds only a placeholder picture, so the workflow
    // decodes the pixels. It also turns them itself; applying the orientation here again would
    // turn them twice.
    ReadPicture([&](Platform::TBitmap& Full) { Workflow.DecodeOpenedPicture(Full); }, Photo);
    ReadOpenedMetadata(Source, Photo);
}

std::string DescribeOpened(const TOpenedPhoto& Photo) {
    std::string Line = BaseName(Photo.FileName) + ": " + (Photo.Camera.empty() ? "no camera named" : Photo.Camera);
    // Width stays 0 when decoding failed, and the size is then left out.
    if (Photo.Width > 0)
        Line += ", " + std::to_string(Photo.Width) + " x " + std::to_string(Photo.Height);
    Line += ", orientation " + std::to_string(Photo.Orientation);
    if (OrientationTurns(Photo.Orientation))
        Line += " (shown upright, as it will be saved)";
    return Line;
}

std::string DecodeThumbnail(Exif::TExifData& Data, Platform::TBitmap& Bitmap) {
    Bitmap.Clear();
    if (!Data.HasThumbnail())
        return "none";
    try {
        Platform::TJPEGImage& Thumbnail = Data.Thumbnail();
        Platform::TMemoryStream Bytes;
        // Written to memory only to count the bytes for the text.
        Thumbnail.SaveToStream(Bytes);
        Bitmap.Assign(&Thumbnail);
        return std::to_string(Bitmap.Width()) + "x" + std::to_string(Bitmap.Height()) + ", " +
               std::to_string(Bytes.Size()) + " bytes";
    } catch (const std::exception& Error) {
        Bitmap.Clear();
        return std::string("does not decode: ") + Error.what();
    }
}

void MakeNewThumbnail(const Platform::TBitmap& Work, Platform::TBitmap& Thumbnail) {
    // Same scaler and factor as PrepareOutput uses, so the preview matches the thumbnail it starts
    // from.
    ScaledBitmap(Thumbnail, Work, ThumbnailScaleFactor(Work.Width(), Work.Height()));
}

void SavePhoto(TPhotoWorkflow& Workflow, const std::string& FileName, TSavedPhoto& Saved) {
    Saved.FileName = FileName;
    Saved.Before = FileFacts(Workflow.SourceImage());
    Workflow.SaveAs(FileName);
    // Read after SaveAs, which fills this summary; if SaveAs throws, nothing below runs.
    Saved.Summary = Workflow.LastResave();
    Exif::TJPEGImageEx Written;
    // Must precede the load, since these handlers act while the blocks are read.
    KeepUnreadableBlocks(Written);
    Written.LoadFromFile(FileName);
    Saved.After = FileFacts(Written);
    Saved.ThumbnailText = DecodeThumbnail(Written.ExifData(), Saved.Thumbnail);
}

std::string DescribeSaved(const TSavedPhoto& Saved) {
    std::string Text = "Saved " + Saved.FileName + "\n\n";
    char Line[256];
    std::snprintf(Line, sizeof Line, "%-22s %-14s %s\n", "", "before", "after");
    Text += Line;
    // Rows are paired by index and labelled from Before, so both lists need the same order; the
    // shorter one ends the table.
    for (std::size_t I = 0; I < Saved.Before.size() && I < Saved.After.size(); ++I) {
        std::snprintf(Line, sizeof Line, "%-22s %-14s %s\n", Saved.Before[I].Label.c_str(),
                      Saved.Before[I].Value.c_str(), Saved.After[I].Value.c_str());
        Text += Line;
    }
    Text += '\n';
    // Verified is set only when the workflow checks its saves, so without that check no proof
    // lines appear.
    if (Saved.Summary.Verified) {
        Text += std::string(SVerifiedAlways) + '\n';
        for (const std::string& Proof : Saved.Summary.Proof.Applied)
            Text += "verified: " + Proof + '\n';
    } else {
        Text += "not verified\n";
    }
    Text += "\n" + DescribeResave(Saved.Summary) + '\n';
    return Text;
}

} // namespace Tavo::App
