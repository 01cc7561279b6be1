// The photo workflow shared by the window and the command-line tool: open a
// JPEG, decode it into a working bitmap, and save that bitmap as a new JPEG
// that keeps the opened file's metadata with a fresh 160-pixel Exif
// thumbnail, the picture's pixel dimensions and both orientations top-left
// (the pixels are turned upright when decoded, so top-left is true).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/AfterEOI.h"
#include "app/core/ConvertedSource.h"
#include "app/core/LosslessPicture.h"
#include "app/core/ResaveSummary.h"
#include "app/core/ScaleBitmap.h"
#include "exif/Tavo.Exif.h"
#include "platform/Graphics.h"
#include "platform/Jpeg.h"

namespace Tavo::App {

// Raised by SaveAs (as Platform::EReadError, the segment parser's error for
// the output of an empty bitmap, whose message is %s) when no decoded
// picture exists.
inline constexpr std::string_view SNothingToSave =
    "Nothing to save: open a JPEG file and process its bitmap first (%s)";

// The quality of the Exif thumbnail written by SaveAs (before any fitting).
inline constexpr int ThumbnailQuality = 90;

// TPhotoWorkflow::SetQuality: encode at the quality the opened file's
// quantization tables show (Platform::EstimateJPEGQuality).
inline constexpr int QualityOfSource = 0;

// Raised (as EDamagedPicture) when a damaged picture is to be saved without
// being allowed; %s is the decoder's account of the damage.
inline constexpr std::string_view SDamagedPicture =
    "the picture data is damaged (%s); saving would keep the damage as it decoded";

// The decoder found the picture data damaged (cut short, corrupt), so parts
// of the decoded picture are made up, and saving was not allowed.
class EDamagedPicture : public Platform::Exception {
public:
    using Platform::Exception::Exception;
};

// The decoder's warnings as one text: "first; second".
std::string DescribeDamage(const std::vector<std::string>& Damage);

// Makes Image keep an XMP packet or IPTC block that does not read as it is,
// to be written back byte for byte, instead of failing on it. The workflow
// does this for both its images; the listings of the command line too.
void KeepUnreadableBlocks(Exif::TJPEGImageEx& Image);

class TPhotoWorkflow {
public:
    TPhotoWorkflow();
    TPhotoWorkflow(const TPhotoWorkflow&) = delete;
    TPhotoWorkflow& operator=(const TPhotoWorkflow&) = delete;

    // Remembers FileName (also when loading fails) and loads it with its
    // Exif and IPTC data (a HEIC, AVIF, PNG or WebP file through the carrier
    // of its metadata, see ConvertedSource.h), noting which file on disk it read (a save over it
    // checks that it is still that one) and which Exif directories it read
    // only in part (MetadataDamage). The working bitmap is not touched.
    void Open(const std::string& FileName);
    // The same for a file already opened as Stream (standard input read into
    // memory, say); FileName is only remembered, and no file on disk counts
    // as read.
    void Open(const std::string& FileName, Platform::TStream& Stream);
    // Decodes the opened image into the working bitmap and turns it upright
    // as the opened file's Exif orientation says (unless its decoder turned
    // it already: HEIF's transformations, JPEG XL's orientation), and
    // records what the decoder said about damage (PictureDamage). A picture of more than
    // MaxPixels pixels raises Platform::EJPEGTooLarge before its memory is
    // taken; the working bitmap is then left as it was.
    void ProcessBitmap();
    // Builds OutputImage from the working bitmap and the opened file's
    // metadata. The working bitmap keeps its full size. An encoded picture
    // keeps the opened file's components and chroma sampling, turned with
    // it (ResavedCoding). When nothing was processed the output is made from
    // the empty bitmap, which compresses to no bytes: the segment parser's
    // EReadError comes out with SNothingToSave as its text, OutputImage left
    // as the failed step left it. Raises EDamagedPicture as CheckDamage does.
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

    // The most pixels (width x height) a picture may have for ProcessBitmap
    // to decode it; Platform::DefaultMaxPixels unless set.
    std::int64_t MaxPixels() const { return FSourceImage.MaxPixels(); }
    void SetMaxPixels(std::int64_t Value) { FSourceImage.SetMaxPixels(Value); }
    // The most memory one decode may take, bitmap included, in bytes
    // (Platform::DefaultMaxDecoderMemory unless set), and the most scans a
    // picture may have (Platform::DefaultMaxScans): a picture beyond either
    // raises Platform::EJPEGTooLarge, before the memory is taken or at the
    // first scan too many. They bound every decode of a save: the picture,
    // the images after it that are turned, and the lossless turn's memory.
    std::int64_t MaxMemory() const { return FSourceImage.MaxDecoderMemory(); }
    void SetMaxMemory(std::int64_t Value) { FSourceImage.SetMaxDecoderMemory(Value); }
    int MaxScans() const { return FSourceImage.MaxScans(); }
    void SetMaxScans(int Value) { FSourceImage.SetMaxScans(Value); }

    // The decoder's warnings about damaged picture data (a file cut short,
    // corrupt data) met by the last ProcessBitmap, each once; empty when the
    // picture decoded cleanly. The decoder fills what it could not read, so
    // a save would keep grey or garbled parts as if they were the picture.
    const std::vector<std::string>& PictureDamage() const { return FPictureDamage; }
    // Whether every damaged picture is saved anyway; off by default.
    bool AllowDamaged() const { return FAllowDamaged; }
    void SetAllowDamaged(bool Value) { FAllowDamaged = Value; }
    // Allows saving the damaged picture of the last ProcessBitmap only (the
    // window asks the user); the next ProcessBitmap forgets it.
    void AcceptDamage() { FDamageAccepted = true; }
    bool DamageAccepted() const { return FDamageAccepted; }
    // The Exif directories of the opened file that were read only in part
    // (UnreadDirectories): a save writes the Exif block anew without the
    // entries that did not read.
    const std::vector<std::string>& MetadataDamage() const { return FMetadataDamage; }
    // Raises EDamagedPicture (SDamagedPicture, SUnreadNotSaved) when the
    // picture is damaged or its metadata was read only in part, and neither
    // AllowDamaged nor AcceptDamage lets it be saved.
    void CheckDamage() const;

    // Whether a save keeps the picture as it is coded instead of encoding
    // the working bitmap: at orientation 1 the opened file's tables, frame
    // and scans byte for byte, at 2 to 8 its coefficients turned upright
    // (TLosslessPicture). A turn that would move partial blocks encodes
    // after all (the summary's picture line says so) unless Trim allows
    // dropping them, which also cuts the working bitmap down to what stays.
    // Off by default.
    bool Lossless() const { return FLossless; }
    void SetLossless(bool Value) { FLossless = Value; }
    // Whether the last PrepareOutput kept the picture's coding.
    bool KeptCoding() const { return FLosslessPicture != nullptr; }
    bool Trim() const { return FTrim; }
    void SetTrim(bool Value) { FTrim = Value; }
    // The quality a save encodes the picture at (1 to 100, or
    // QualityOfSource); Platform::DefaultJPEGQuality unless set.
    int Quality() const { return FQuality; }
    void SetQuality(int Value) { FQuality = Value; }

    // Whether saves are checked before they are written; on by default.
    // Turning it off skips the one guard against a writer that lost data.
    bool VerifySaves() const { return FVerifySaves; }
    void SetVerifySaves(bool Value) { FVerifySaves = Value; }
    // Called with the new file's bytes before they are checked and written,
    // so that tests can damage a result on purpose.
    using TOutputHook = std::function<void(Platform::TMemoryStream& Bytes)>;
    void SetOutputHook(TOutputHook Value) { FOutputHook = std::move(Value); }
    // Called by SaveAs once the new file is complete beside its target and
    // before it replaces it, so that tests can change the target meanwhile.
    void SetBeforeReplaceHook(std::function<void()> Value) { FBeforeReplaceHook = std::move(Value); }
    // What the last SaveToBytes (or SaveAs) changed.
    const TResaveSummary& LastResave() const { return FLastResave; }
    // What the opened file holds after its picture and what the last
    // PrepareOutput did with it (turned images, notes).
    const TAfterEOI& AfterEOI() const { return FAfterEOI; }

    Exif::TJPEGImageEx& SourceImage() { return FSourceImage; }
    Exif::TJPEGImageEx& OutputImage() { return FOutputImage; }
    Platform::TBitmap& WorkBitmap() { return FWorkBitmap; }
    // The last thumbnail computed, kept apart from the working bitmap.
    Platform::TBitmap& ThumbnailBitmap() { return FThumbnailBitmap; }
    Platform::TJPEGImage& ThumbnailImage() { return FThumbnailImage; }
    const std::string& OpenedFileName() const { return FOpenedFileName; }
    // The opened file when it is not a JPEG file, else nullptr.
    const TConvertedSource* Converted() const { return FConverted.get(); }
    // The opened picture decoded and turned upright as ProcessBitmap turns
    // it, into Bitmap; the working bitmap is not touched.
    void DecodeOpenedPicture(Platform::TBitmap& Bitmap);

private:
    // Loads the opened file (Stream at its start) into the source image:
    // a JPEG file itself, any other photo through its carrier.
    void LoadSource(Platform::TStream& Stream);
    // Decodes the picture into Bitmap (upright) and returns the decoder's
    // damage warnings, with the orientation it was turned from in TurnedBy.
    std::vector<std::string> DecodePicture(Platform::TBitmap& Bitmap, unsigned& TurnedBy);
    // PrepareOutput without a processed picture: the steps that raise.
    [[noreturn]] void PrepareEmptyOutput();
    // Carries what follows the opened file's picture into OutputImage,
    // turning the images there that show its scene as the picture was.
    void TurnAfterEOI();
    // Makes FLosslessPicture when the picture can keep its coding, cutting
    // the working bitmap down when the turn is trimmed; otherwise notes why
    // in FPictureLine.
    void PlanLosslessPicture();
    // The quality to encode at, with the summary's picture line.
    int EncodingQuality();

    Exif::TJPEGImageEx FSourceImage;
    Exif::TJPEGImageEx FOutputImage;
    Platform::TBitmap FWorkBitmap;
    Platform::TJPEGImage FThumbnailImage;
    Platform::TBitmap FThumbnailBitmap;
    std::string FOpenedFileName;
    bool FVerifySaves = true;
    std::vector<std::string> FPictureDamage;
    std::vector<std::string> FMetadataDamage;
    // The opened file as it was read.
    Platform::TFileIdentity FOpenedIdentity;
    std::function<void()> FBeforeReplaceHook;
    bool FAllowDamaged = false;
    bool FDamageAccepted = false;
    // Set by PrepareOutput; a save uses that output once.
    bool FOutputPrepared = false;
    TOutputHook FOutputHook;
    TResaveSummary FLastResave;
    // The orientation the working bitmap was turned upright from (of the
    // file opened when it was processed).
    unsigned FTurnedBy = Exif::toTopLeft;
    TAfterEOI FAfterEOI;
    bool FLossless = false;
    bool FTrim = false;
    int FQuality = Platform::DefaultJPEGQuality;
    // The opened file's bytes, held for FLosslessPicture, which reads them.
    Platform::TJPEGData FLosslessSource;
    std::unique_ptr<TLosslessPicture> FLosslessPicture;
    // How the last PrepareOutput wrote the picture, when not the default way.
    std::string FPictureLine;
    // The opened file when it is not a JPEG file.
    std::unique_ptr<TConvertedSource> FConverted;
};

} // namespace Tavo::App
