// What the FILE and OUTPUT arguments of tavo-exif name: "-" for standard
// input and output, pipes and devices read whole into memory, and folders
// walked with -r.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Streams.h"

namespace Tavo::App {

// "-" as a FILE is standard input, as an OUTPUT standard output; a file
// of that name is given as "./-".
inline constexpr std::string_view StandardStreamName = "-";
inline bool IsStandardStream(std::string_view Name) {
    return Name == StandardStreamName;
}

// What an input that cannot seek (standard input, a pipe, a device) may
// hold: it is read whole into memory before it is parsed.
inline constexpr std::int64_t MaxStreamedInputBytes = std::int64_t{1} << 30;

inline constexpr std::string_view SIsAFolder = "is a folder (use -r)";
inline constexpr std::string_view SStreamedInputTooLarge =
    "holds more than %d bytes, the most read from a stream that cannot seek";
inline constexpr std::string_view SStandardOutputFailed = "writing to standard output failed";

// "-", or an existing pipe, character device or socket: what is read whole
// into memory, or written as it is, rather than opened as a file.
bool IsStreamed(const std::string& Name);
// Raises ECommandError SIsAFolder when Name is a folder.
void CheckNotAFolder(const std::string& Name);

// Opens the input Name for reading: "-" is read whole from In, a pipe, a
// character device or a socket whole from the file (at most
// MaxStreamedInputBytes), a regular file is opened as it is. A folder
// raises ECommandError SIsAFolder. Errors do not name the file.
std::unique_ptr<Platform::TStream> OpenInput(const std::string& Name, std::istream& In);
// The whole of the input Name in Bytes, read as OpenInput reads it.
void ReadInput(const std::string& Name, std::istream& In, Platform::TMemoryStream& Bytes);

// Writes Bytes to the output Name: "-" to Out, a pipe or device as it is
// opened, a file through the safe save (Platform::SaveBufferToFile).
void WriteOutput(const std::string& Name, Platform::TMemoryStream& Bytes, std::ostream& Out);

// Which files a folder walk picks, by the case-insensitive extension.
enum TWalkedFiles {
    // Every container read and written: .jpg .jpeg .jpe .jfif, .tif .tiff
    // .dng, .psd, and the photos resave converts
    wfMetadataFiles,
    wfPhotos // JPEG files and the photos resave converts: .heic .heif .hif .avif .png .webp .jxl
};

// Whether Name's extension is one of a photo resave converts to JPEG.
bool IsConvertedPhotoName(const std::string& Name);
// The name a resave's result takes: Name with ".jpg" in place of the
// extension of a converted photo, else Name.
std::string JPEGResultName(const std::string& Name);

struct TFileArgumentOptions {
    bool Recursive = false;
    // Follow symbolic links met inside a walked folder (those given as
    // arguments are always followed).
    bool FollowLinks = false;
};

// The files named by the arguments, in order: a folder with Recursive is
// replaced by the files of the walked kind below it, each folder's entries
// sorted by name, a file reached twice through links taken once; other
// arguments are kept as they are (a folder without
// Recursive then fails when it is opened). OutputNames holds for each file
// the path its result takes under an output folder: the file name of an
// argument, the path below the walked folder of a file found in one, so
// that -o DIR mirrors the tree.
struct TFileArguments {
    std::vector<std::string> Files;
    std::vector<std::string> OutputNames;
    // A folder was walked: listings of one file still name it.
    bool Walked = false;
};
TFileArguments ExpandFileArguments(const std::vector<std::string>& Arguments, const TFileArgumentOptions& Options,
                                   TWalkedFiles Walked);

} // namespace Tavo::App
