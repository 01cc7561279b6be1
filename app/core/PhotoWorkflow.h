// The photo workflow shared by the window and the command-line tool: open a
// JPEG, decode it into a working bitmap, and save that bitmap as a new JPEG
// that keeps the opened file's metadata with a fresh 160-pixel Exif
// thumbnail, the picture's pixel dimensions and both orientations top-left
// (the pixels are turned upright when decoded, so top-left is true).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/core/ResaveSummary.h"
#include "app/core/ScaleBitmap.h"
#include "exif/Tavo.Exif.h"
#include "platform/Graphics.h"
#include "platform/Jpeg.h"

namespace Tavo::App {

// Raised by SaveAs (as Platform::EInvalidOperation) when no decoded picture exists.
inline constexpr std::string_view SNothingToSave =
    "Nothing to save: open a JPEG file and process its bitmap first";

// The quality of the Exif thumbnail written by SaveAs (before any fitting).
inline constexpr int ThumbnailQuality = 90;

class TPhotoWorkflow {
public:
    TPhotoWorkflow();
    TPhotoWorkflow(const TPhotoWorkflow&) = delete;
    TPhotoWorkflow& operator=(const TPhotoWorkflow&) = delete;

    // Remembers FileName (also when loading fails) and loads it with its
    // Exif and IPTC data. The working bitmap is not touched.
    void Open(const std::string& FileName);
    // Decodes the opened image into the working bitmap and turns it upright
    // as the opened file's Exif orientation says.
    void ProcessBitmap();
    // Builds OutputImage from the working bitmap and the opened file's
    // metadata. The working bitmap keeps its full size. Raises
    // EInvalidOperation with SNothingToSave when nothing was processed.
    void PrepareOutput();
    // PrepareOutput, then writes OutputImage to FileName through a temporary
    // file in the same folder that replaces FileName only once complete, so
    // FileName may be the opened file itself. The bytes are those of
    // SaveToBytes: when they fail a check, FileName is not touched.
    void SaveAs(const std::string& FileName);
    // PrepareOutput (unless the last PrepareOutput since the last Open or
    // ProcessBitmap has not been saved yet: the window prepares the output
    // before it asks for a file name), then the new file's bytes: the thumbnail made smaller
    // when the Exif block would not fit one APP1 segment, and the result read
    // back and checked against the opened file unless VerifySaves is off
    // (EResaveCheckFailed names the failed check). Fills LastResave.
    void SaveToBytes(Platform::TMemoryStream& Bytes);

    // Whether saves are checked before they are written; on by default.
    // Turning it off skips the one guard against a writer that lost data.
    bool VerifySaves() const { return FVerifySaves; }
    void SetVerifySaves(bool Value) { FVerifySaves = Value; }
    // Called with the new file's bytes before they are checked and written,
    // so that tests can damage a result on purpose.
    using TOutputHook = std::function<void(Platform::TMemoryStream& Bytes)>;
    void SetOutputHook(TOutputHook Value) { FOutputHook = std::move(Value); }
    // What the last SaveToBytes (or SaveAs) changed.
    const TResaveSummary& LastResave() const { return FLastResave; }

    Exif::TJPEGImageEx& SourceImage() { return FSourceImage; }
    Exif::TJPEGImageEx& OutputImage() { return FOutputImage; }
    Platform::TBitmap& WorkBitmap() { return FWorkBitmap; }
    // The last thumbnail computed, kept apart from the working bitmap.
    Platform::TBitmap& ThumbnailBitmap() { return FThumbnailBitmap; }
    Platform::TJPEGImage& ThumbnailImage() { return FThumbnailImage; }
    const std::string& OpenedFileName() const { return FOpenedFileName; }

private:
    Exif::TJPEGImageEx FSourceImage;
    Exif::TJPEGImageEx FOutputImage;
    Platform::TBitmap FWorkBitmap;
    Platform::TJPEGImage FThumbnailImage;
    Platform::TBitmap FThumbnailBitmap;
    std::string FOpenedFileName;
    bool FVerifySaves = true;
    // Set by PrepareOutput; a save uses that output once.
    bool FOutputPrepared = false;
    TOutputHook FOutputHook;
    TResaveSummary FLastResave;
};

} // namespace Tavo::App
