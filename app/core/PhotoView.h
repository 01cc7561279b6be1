// What the window shows of its work, made without any window toolkit so
// that it can run on a worker thread and in tests: the opened photo upright
// with its metadata and thumbnail, the thumbnail a save will write, and what
// a save wrote and proved.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/core/MetadataListing.h"
#include "app/core/PhotoWorkflow.h"
#include "app/core/ResaveSummary.h"
#include "platform/Graphics.h"

namespace Tavo::App {

// The longer side of the picture shown: enough for a large screen, and
// small enough to scale quickly whenever the window changes size.
inline constexpr int PreviewLongSide = 1600;

// The first of the proof lines after a save: what every check compares.
inline constexpr std::string_view SVerifiedAlways =
    "verified: read back and compared with the opened file (segments, Exif tags, maker note, thumbnail, XMP, IPTC)";

struct TOpenedPhoto {
    std::string FileName;
    // Upright as a save will write it, its longer side at most
    // PreviewLongSide; empty when the picture does not decode (Problem says why).
    Platform::TBitmap Picture;
    std::string PictureProblem;
    // The size of the upright picture.
    int Width = 0;
    int Height = 0;
    unsigned Orientation = 0;
    // "Canon EOS 40D": the model, after the make when the model does not
    // begin with the make's first word;
    // empty without either.
    std::string Camera;
    std::vector<TListedGroup> Listing;
    // The Exif thumbnail as stored, and "160x120, 5120 bytes" or why none shows.
    Platform::TBitmap Thumbnail;
    std::string ThumbnailText;
};

// Fills Photo from the image just opened: decodes it once more (the working
// bitmap stays untouched), turns and shrinks the copy.
void ReadOpenedPhoto(Exif::TJPEGImageEx& Source, const std::string& FileName, TOpenedPhoto& Photo);
// The same for the file Workflow opened, which may be a photo converted to
// JPEG (its picture decoded by its own decoder).
void ReadOpenedPhoto(TPhotoWorkflow& Workflow, const std::string& FileName, TOpenedPhoto& Photo);
// "Canon EOS 40D" from make and model: the model alone when it begins with
// the make's first word ("NIKON D70" of "NIKON CORPORATION"), else both.
std::string CameraName(Exif::TExifData& Data);
// One line about the opened photo: "IMG_0001.JPG: Canon EOS 40D, 3888 x 2592, orientation 6".
std::string DescribeOpened(const TOpenedPhoto& Photo);

// Decodes the Exif thumbnail of Data into Bitmap; answers "WxH, N bytes",
// "none", or why it does not decode (then Bitmap is empty).
std::string DecodeThumbnail(Exif::TExifData& Data, Platform::TBitmap& Bitmap);
// The thumbnail a save of Work writes (the gamma-aware downscaler).
void MakeNewThumbnail(const Platform::TBitmap& Work, Platform::TBitmap& Thumbnail);

struct TSavedPhoto {
    std::string FileName;
    std::vector<TFileFact> Before;
    std::vector<TFileFact> After;
    TResaveSummary Summary;
    // The Exif thumbnail of the saved file, decoded from it.
    Platform::TBitmap Thumbnail;
    std::string ThumbnailText;
};

// Saves through Workflow.SaveAs (checked before it replaces FileName) and
// reads the saved file back for the summary.
void SavePhoto(TPhotoWorkflow& Workflow, const std::string& FileName, TSavedPhoto& Saved);
// The facts before and after side by side, as scripts/run prints them, then
// the proof lines ("verified: ...") and the resave's one-line summary.
std::string DescribeSaved(const TSavedPhoto& Saved);

} // namespace Tavo::App
