// The work behind each subcommand of tavo-exif, apart from the parsing of
// the command line, so that the tests can call it directly.
#pragma once

#include <chrono>

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Jpeg.h"
#include "platform/SysUtils.h"

namespace Tavo::App {

// A command that could not do its job for a reason of its own (not one the
// library raised).
class ECommandError : public Platform::Exception {
public:
    using Platform::Exception::Exception;
};

inline constexpr std::string_view SNotAGraphicFile = "not a JPEG, Photoshop, TIFF, PNG or WebP file";
// The first line of info for a PNG or WebP file.
inline constexpr std::string_view SFormatLabel = "format";
inline constexpr std::string_view SNoExifThumbnail = "no Exif thumbnail";
// Added to the messages of a resave refused for a reason an option changes.
inline constexpr std::string_view SMaxPixelsHint = " (--max-pixels N raises the limit)";
inline constexpr std::string_view SMaxMemoryHint = " (--max-memory MB raises the limit)";
inline constexpr std::string_view SMaxScansHint = " (--max-scans N raises the limit)";
inline constexpr std::string_view SAllowDamagedHint = " (--allow-damaged resaves it anyway)";
// Starts the report line of a block that does not read, carried as it is.
inline constexpr std::string_view SWarning = "warning: ";
// The blocks a listing can leave out, and its report line about one.
inline constexpr std::string_view SXMPPacketName = "XMP packet";
inline constexpr std::string_view SExtendedXMPName = "extended XMP (%s)";
inline constexpr std::string_view SIPTCBlockName = "IPTC block";
inline constexpr std::string_view SBlockNotListed = "warning: the %s does not read; everything else is listed";
// The report line of a file whose other names still lead to its old content.
inline constexpr std::string_view SOtherLinksKept =
    "warning: %d other hard link(s) to the file still lead to its old version (the link was split)";
// The report line of a damaged picture resaved with --allow-damaged.
inline constexpr std::string_view SDamagedResaved =
    "warning: the picture data is damaged (%s); resaved as it decoded";

// Open, Process Bitmap and Save as of the photo workflow, without dialogs,
// for one file (the batch form calls it for each of its files). The new file
// is read back and checked before it replaces Output unless NoVerify is set
// (unsafe); with Verbose one line of what changed goes to Out. A picture of
// more than MaxPixels pixels, or whose decoding needs more than MaxMemoryMB
// megabytes, fails before it is decoded, one of more than MaxScans scans at
// the first scan too many; one whose data is damaged fails unless
// AllowDamaged is set, which resaves it and reports "tavo-exif: INPUT:
// warning: ..." on Err.
struct TResaveOptions {
    std::string Input;
    std::string Output;
    bool Verbose = false;
    bool NoVerify = false;
    bool AllowDamaged = false;
    std::int64_t MaxPixels = Platform::DefaultMaxPixels;
    std::int64_t MaxMemoryMB = Platform::DefaultMaxDecoderMemory >> 20;
    int MaxScans = Platform::DefaultMaxScans;
    // Keep the picture as it is coded (TPhotoWorkflow::SetLossless); Trim
    // lets a turn drop partial blocks instead of encoding the picture again.
    bool Lossless = false;
    bool Trim = false;
    // 1..100, or QualityOfSource ("keep").
    int Quality = Platform::DefaultJPEGQuality;
};
// INPUT "-" is read from In and OUTPUT "-" written to Out (the verbose line
// then goes to Err).
void Resave(const TResaveOptions& Options, std::istream& In, std::ostream& Out, std::ostream& Err);

// Removes what killed runs left in the folders of Outputs (temporary files of
// safe saves, Platform::RemoveLeftoverTemporaryFiles), each folder once, for
// a run that started at RunStart.
void RemoveLeftovers(const std::vector<std::string>& Outputs, std::chrono::system_clock::time_point RunStart);

// The warning lines of a save: metadata saved without what did not read, a
// hard link split. Each line ends in a newline and names Input.
std::string SaveWarnings(const std::string& Input, const std::vector<std::string>& Unread,
                         std::uint64_t OtherLinks);

// The text listing of one file, or with Json one JSON document per file,
// each on its own line (JSON Lines).
// A file that fails is reported on Err as "tavo-exif: FILE: MESSAGE" and
// the others are still listed; a single file's failure, or the count of
// failed files, is raised as ECommandError.
// An XMP packet or IPTC block that does not read is left out of a listing
// that goes on with everything else, and named on Err as
// "tavo-exif: FILE: warning: ..."; the answer is then false (true when every
// file was read whole). A FILE "-" is read from In.
struct TDumpOptions {
    std::vector<std::string> Files;
    bool Json = false;
    // Each text listing starts with the line "======== FILE".
    bool FileHeaders = false;
};
bool Dump(const TDumpOptions& Options, std::istream& In, std::ostream& Out, std::ostream& Err);

struct TThumbnailOptions {
    std::string File;
    std::string Output;
};
// Writes the embedded Exif thumbnail's JPEG bytes to Output; ECommandError
// when the file has none. File "-" is read from In, Output "-" written to
// Out.
void ExtractThumbnail(const TThumbnailOptions& Options, std::istream& In, std::ostream& Out);

// Writes every image each of Files holds besides its picture
// (FindEmbeddedImages: the Exif thumbnail, MPF images, a gain map, a motion
// photo's video, a maker note's preview) byte for byte to OutputDir (created
// when missing) as NAME.KIND.EXT, NAME the file's name without its extension
// ("standard-input" for "-", read from In), one line per file written on
// Out; a file holding none gets the line "FILE: no embedded images". What
// points at nothing it could be is named on Err as "tavo-exif: FILE:
// warning: ..." and the answer is then false. Failures are raised as Dump
// raises them.
struct TPreviewsOptions {
    std::vector<std::string> Files;
    std::string OutputDir;
};
inline constexpr std::string_view SNoEmbeddedImages = "no embedded images";
inline constexpr std::string_view SStandardInputName = "standard-input";
inline constexpr std::string_view SSameOutputName = "its images would be written under the same names as those of %s";
bool ExtractPreviews(const TPreviewsOptions& Options, std::istream& In, std::ostream& Out, std::ostream& Err);

// Writes the built-in 4000 x 3000 sample photo.
struct TSampleOptions {
    std::string Output;
    int Width = 4000;
    int Height = 3000;
};
void WriteSample(const TSampleOptions& Options);

// A few lines that sum a JPEG file up: picture size (as its frame header
// states it; "-" without one), thumbnail, orientations and how many Exif
// tags, XMP properties and IPTC datasets it holds. Nothing is decoded. A block
// that does not read is counted as empty and named on Err as with Dump,
// and the answer is false. Several files are summed up one after the other
// as Dump lists them, each after a "======== FILE" line with FileHeaders.
struct TInfoOptions {
    std::vector<std::string> Files;
    bool FileHeaders = false;
};
bool Info(const TInfoOptions& Options, std::istream& In, std::ostream& Out, std::ostream& Err);

} // namespace Tavo::App
