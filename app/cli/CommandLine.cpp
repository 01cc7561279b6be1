#include "app/cli/CommandLine.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "app/cli/Batch.h"
#include "app/cli/Commands.h"
#include "app/cli/SidecarCommands.h"
#include "app/cli/FileArguments.h"
#include "app/cli/SetCommand.h"
#include "app/core/DateShift.h"
#include "app/core/DateText.h"
#include "app/core/MetadataCopy.h"
#include "app/core/PhotoWorkflow.h"
#include "exif/Tavo.Exif.Containers.h"

namespace Tavo::App {

namespace {

int ListingStatus(bool ReadWhole) {
    return ReadWhole ? ExitSuccess : ExitPartlyRead;
}

// shift-dates: a set whose edits each file works out from its own dates.
struct TShiftDatesArguments {
    std::string Offset;
    std::string Zone;
    TSetOptions Set;
};

// One subcommand: where CLI11 records that it was given, and what to run.
struct TCommand {
    CLI::App* Parser;
    // Answers the exit status of a command that did its job.
    std::function<int(std::ostream& Out, std::ostream& Err)> Run;
};

// Each subcommand adds its own options to its own parser and keeps their
// values in an options struct that lives as long as the command table.
struct TCommandLine {
    std::istream* In = nullptr;
    // -r and -L of the command given (only one is).
    TFileArgumentOptions Walk;
    TResaveOptions ResaveOptions;
    TBatchResaveOptions BatchOptions;
    std::vector<std::string> ResaveFiles;
    TProgressStyle Progress = psLines;
    TDumpOptions DumpOptions;
    TThumbnailOptions ThumbnailOptions;
    TPreviewsOptions PreviewsOptions;
    TSampleOptions SampleOptions;
    TInfoOptions InfoOptions;
    TSetOptions SetOptions;
    std::vector<std::string> SetTags;
    std::vector<std::string> SetDeletes;
    TExportXMPOptions ExportXMPOptions;
    std::string ImportSidecar;
    TSetOptions ImportOptions;
    TShiftDatesArguments ShiftDates;
    std::string CopySource;
    bool CopyOrientation = false;
    TSetOptions CopyOptions;
    std::vector<TCommand> Commands;
};

// Two forms, told apart by -o: without it FILES is exactly INPUT OUTPUT;
// with it FILES are inputs, each written to DIR under its own file name.
void RunResave(TCommandLine& Line, std::ostream& Out, std::ostream& Err) {
    if (!Line.BatchOptions.OutputDir.empty()) {
        TFileArguments Files = ExpandFileArguments(Line.ResaveFiles, Line.Walk, wfPhotos);
        Line.BatchOptions.Each = Line.ResaveOptions;
        Line.BatchOptions.Inputs = std::move(Files.Files);
        // A converted photo's result is a JPEG file, and named so.
        for (std::string& Name : Files.OutputNames)
            Name = JPEGResultName(Name);
        Line.BatchOptions.OutputNames = std::move(Files.OutputNames);
        ResaveBatch(Line.BatchOptions, Out, Err, Line.Progress);
        return;
    }
    Line.ResaveOptions.Input = Line.ResaveFiles[0];
    Line.ResaveOptions.Output = Line.ResaveFiles[1];
    // Standard output leaves no temporary files behind.
    if (!IsStandardStream(Line.ResaveOptions.Output))
        RemoveLeftovers({Line.ResaveOptions.Output}, std::chrono::system_clock::now());
    Resave(Line.ResaveOptions, *Line.In, Out, Err);
}

// -r and -L, for every command that takes files. Walked folders give the
// files of the kinds Walked names, by their extension.
void AddWalkOptions(CLI::App* Sub, TCommandLine& Line, TWalkedFiles Walked) {
    const char* Kinds = Walked == wfPhotos
                            ? "JPEG files and the photos converted to JPEG (.jpg, .jpeg, .jpe, .jfif, .heic, .heif, "
                              ".hif, .avif, .png, .webp, .jxl; any case)"
                            : "JPEG, TIFF, DNG, Photoshop, HEIF, AVIF, PNG, WebP and JPEG XL files (.jpg, .jpeg, .jpe, "
                              ".jfif, .tif, .tiff, .dng, .psd, .heic, .heif, .hif, .avif, .png, .webp, .jxl; any case)";
    CLI::Option* Recursive =
        Sub->add_flag("-r,--recursive", Line.Walk.Recursive,
                      std::string("a FILE that is a folder stands for the ") + Kinds +
                          " in it and in its folders, by name; with -o DIR their results mirror the tree "
                          "under DIR");
    Sub->add_flag("-L,--follow-links", Line.Walk.FollowLinks,
                  "with -r: follow symbolic links met in the folders (by default they are skipped)")
        ->needs(Recursive);
}

// "keep" or a whole number from 1 to 100.
int ParseQuality(const std::string& Value) {
    if (Value == "keep")
        return QualityOfSource;
    int Quality = 0;
    const auto [End, Error] = std::from_chars(Value.data(), Value.data() + Value.size(), Quality);
    if (Error != std::errc() || End != Value.data() + Value.size() || Quality < 1 || Quality > 100)
        throw CLI::ValidationError("--quality", "give a number from 1 to 100, or keep (not \"" + Value + "\")");
    return Quality;
}

void AddResave(CLI::App& App, TCommandLine& Line) {
    CLI::App* Sub = App.add_subcommand(
        "resave", "Open INPUT (a JPEG, HEIC, AVIF, PNG, WebP or JPEG XL photo), decode it and save it as the "
                  "JPEG file OUTPUT with its metadata, a new 160-pixel thumbnail, the picture's pixel dimensions "
                  "and both orientations top-left; with -o DIR, do so for every FILE, writing DIR/NAME (a "
                  "converted photo's NAME ending in .jpg)");
    Sub->add_option("FILES", Line.ResaveFiles,
                    "INPUT OUTPUT (OUTPUT may be INPUT itself; INPUT - reads standard input, OUTPUT - writes "
                    "standard output, ./- is a file of that name), or with -o the photos to resave")
        ->required();
    CLI::Option* OutputDir = Sub->add_option("-o,--output-dir", Line.BatchOptions.OutputDir,
                                             "folder for the results (batch form)");
    Sub->add_option("-j,--jobs", Line.BatchOptions.Jobs,
                    "files resaved at the same time (default: one per core)")
        ->check(CLI::Range(1U, 1024U))
        ->needs(OutputDir);
    AddWalkOptions(Sub, Line, wfPhotos);
    Sub->parse_complete_callback([&Line] {
        if (Line.BatchOptions.OutputDir.empty() && Line.Walk.Recursive)
            throw CLI::ValidationError("--recursive", "give -o DIR for the results of the files in folders");
        if (Line.BatchOptions.OutputDir.empty() && Line.ResaveFiles.size() != 2)
            throw CLI::ValidationError("FILES", "give INPUT and OUTPUT, or -o DIR and the files to resave");
    });
    Sub->add_flag("--verbose", Line.ResaveOptions.Verbose,
                  "print one line of what changed: thumbnail old -> new size and bytes, orientation, pixel "
                  "dimensions, tags removed, what follows the picture (gain maps, previews, videos) and which "
                  "images there were turned");
    Sub->add_flag("--allow-damaged", Line.ResaveOptions.AllowDamaged,
                  "resave a picture whose data is damaged (cut short, corrupt) as it decodes, grey or garbled "
                  "parts included, or whose Exif directories read only in part, without the entries that did not "
                  "read, with a warning naming the damage; without it such a file fails");
    Sub->add_option("--max-pixels", Line.ResaveOptions.MaxPixels,
                    "decode no picture of more than N pixels (width x height); a larger one fails before "
                    "memory is taken for it")
        ->check(CLI::Range(std::int64_t{1}, std::numeric_limits<std::int64_t>::max()))
        ->capture_default_str();
    Sub->add_option(
           "--max-memory", Line.ResaveOptions.MaxMemoryMB,
           "let decoding one picture take at most MB megabytes, the bitmap and the decoder's buffers "
           "together; a picture that needs more fails before the memory is taken")
        ->check(CLI::Range(std::int64_t{1}, std::int64_t{1} << 40))
        ->capture_default_str();
    Sub->add_option(
           "--max-scans", Line.ResaveOptions.MaxScans,
           "decode no picture of more than N scans (progressive files have about 10); one with more fails "
           "at the first scan too many")
        ->check(CLI::Range(1, std::numeric_limits<int>::max()))
        ->capture_default_str();
    CLI::Option* Lossless = Sub->add_flag(
        "--lossless", Line.ResaveOptions.Lossless,
        "keep the picture as it is coded instead of encoding it again: at orientation 1 byte for byte, otherwise "
        "turned upright without loss; a turn that would move a partial 8-32 pixel block at an edge encodes the "
        "picture after all, with a warning, unless --trim");
    Sub->add_flag("--trim", Line.ResaveOptions.Trim,
                  "with --lossless: drop the partial blocks a turn would move (up to 31 rows or columns of pixels "
                  "at the edges that end in one) instead of encoding the picture again")
        ->needs(Lossless);
    Sub->add_option_function<std::string>(
           "--quality",
           [&Line](const std::string& Value) { Line.ResaveOptions.Quality = ParseQuality(Value); },
           "N (1-100): the quality the picture is encoded at (default 90); keep: the quality the opened file's "
           "quantization tables show")
        ->type_name("N|keep");
    Sub->add_flag("--no-verify", Line.ResaveOptions.NoVerify,
                  "UNSAFE: do not read the new file back and check it against INPUT before it replaces "
                  "OUTPUT, so a writer fault that loses metadata would go unnoticed");
    Line.Commands.push_back(
        {Sub, [&Line](std::ostream& Out, std::ostream& Err) {
             RunResave(Line, Out, Err);
             return ExitSuccess;
         }});
}

// "Where the results go" for the commands that edit files as set does: -o
// DIR or --in-place, one of them.
void AddEditOutputOptions(CLI::App* Sub, TSetOptions& Set) {
    CLI::Option* OutputDir =
        Sub->add_option("-o,--output-dir", Set.OutputDir,
                        "write each result to DIR/NAME (DIR is created when missing); - writes the result of the "
                        "one FILE to standard output");
    CLI::Option* InPlace = Sub->add_flag("--in-place", Set.InPlace, "replace each FILE with its edited version");
    OutputDir->excludes(InPlace);
}

// The checks of AddEditOutputOptions's options once parsed; Files names the
// files argument in the message.
void CheckEditOutput(const TSetOptions& Set, const TCommandLine& Line, const std::string& Files) {
    if (Set.OutputDir.empty() && !Set.InPlace)
        throw CLI::ValidationError(Files, "give -o DIR or --in-place");
    if (IsStandardStream(Set.OutputDir) && (Set.Files.size() != 1 || Line.Walk.Recursive))
        throw CLI::ValidationError(Files, "-o - writes one file: give one FILE");
}

// Expands the folders among the files to edit into the files of every format written.
void ExpandEditFiles(TSetOptions& Set, const TCommandLine& Line) {
    TFileArguments Files = ExpandFileArguments(Set.Files, Line.Walk, wfMetadataFiles);
    Set.Files = std::move(Files.Files);
    Set.OutputNames = std::move(Files.OutputNames);
}

void AddSet(CLI::App& App, TCommandLine& Line) {
    CLI::App* Sub = App.add_subcommand(
        "set", "Set or delete Exif tags, XMP properties and IPTC datasets of every FILE by name; only the "
               "metadata segments are written anew, each file once it reads back as intended");
    Sub->add_option("FILES", Line.SetOptions.Files, "JPEG, TIFF, DNG, Photoshop, HEIF (HEIC, AVIF), PNG, WebP or JPEG XL files to edit (- reads standard input, with -o -)")
        ->required();
    Sub->add_option("-t,--tag", Line.SetTags,
                    "NAME=VALUE: an Exif tag (Copyright, DateTimeOriginal, GPSLatitude, Exif.GPS.0x0002...), an "
                    "XMP property (dc:subject, xmp:Rating...) or an IPTC dataset (Keywords, By-line, IPTC.2:25...); "
                    "give a name again for more items of a list; AllDates=YYYY:MM:DD HH:MM:SS sets DateTime, "
                    "DateTimeOriginal and DateTimeDigitized with their XMP counterparts (where the file has XMP) and "
                    "IPTC date and time datasets (where it has IPTC)")
        ->allow_extra_args(false);
    Sub->add_option("-d,--delete", Line.SetDeletes,
                    "NAME: remove that tag, property or dataset; GPS removes the GPS directory and the exif:GPS* "
                    "XMP properties, XMP the whole XMP packet, IPTC every IPTC dataset, Thumbnail the Exif thumbnail and "
                    "IFD1, MakerNote the maker note, Exif the whole Exif block, ICC the ICC profile, all Exif, XMP "
                    "and IPTC (the JFIF, ICC and APP14 segments the picture is shown with stay), AllDates the three "
                    "Exif dates and their XMP and IPTC counterparts")
        ->allow_extra_args(false);
    AddEditOutputOptions(Sub, Line.SetOptions);
    Sub->add_flag("--allow-damaged", Line.SetOptions.AllowDamaged,
                  "edit a file whose Exif directories were read only in part (a malformed run of entries, a "
                  "count past the block), saving it without the entries that did not read, with a warning "
                  "naming them; without it such a file fails");
    Sub->add_option("-j,--jobs", Line.SetOptions.Jobs, "files edited at the same time (default: one per core)")
        ->check(CLI::Range(1U, 1024U));
    AddWalkOptions(Sub, Line, wfMetadataFiles);
    Sub->parse_complete_callback([&Line] {
        CheckEditOutput(Line.SetOptions, Line, "FILES");
        if (Line.SetTags.empty() && Line.SetDeletes.empty())
            throw CLI::ValidationError("FILES", "give at least one --tag NAME=VALUE or --delete NAME");
        try {
            Line.SetOptions.Edits = CollectEdits(Line.SetTags, Line.SetDeletes);
        } catch (const EEditError& Error) {
            throw CLI::ValidationError(Error.Message());
        }
    });
    Line.Commands.push_back({Sub, [&Line](std::ostream& Out, std::ostream& Err) {
                                 ExpandEditFiles(Line.SetOptions, Line);
                                 SetMetadata(Line.SetOptions, *Line.In, Out, Err, Line.Progress);
                                 return ExitSuccess;
                             }});
}

void AddShiftDates(CLI::App& App, TCommandLine& Line) {
    TShiftDatesArguments& Arguments = Line.ShiftDates;
    CLI::App* Sub = App.add_subcommand(
        "shift-dates", "Move every date of the Exif (DateTime, DateTimeOriginal, DateTimeDigitized), XMP "
                       "(xmp:CreateDate, xmp:ModifyDate, xmp:MetadataDate, exif:DateTimeOriginal, "
                       "exif:DateTimeDigitized, tiff:DateTime, photoshop:DateCreated) and IPTC (date and time "
                       "datasets) of every FILE by OFFSET, checked as set checks its edits; SubSec tags and XMP "
                       "time zones are kept, GPS dates and times (UTC) are not moved, and a value that is not a "
                       "date is named in a warning and left as it is");
    Sub->add_option("OFFSET", Arguments.Offset,
                    "[+|-][DAYS ]HH:MM[:SS]: how far to move the dates, later with + (the default), earlier with "
                    "- (\"-1:00\", \"+1 02:30\" in quotes)")
        ->required();
    Sub->add_option("FILES", Arguments.Set.Files, "JPEG, TIFF, DNG, Photoshop, HEIF (HEIC, AVIF), PNG, WebP or JPEG XL files to edit (- reads standard input, with -o -)")
        ->required();
    AddEditOutputOptions(Sub, Arguments.Set);
    Sub->add_option("--zone", Arguments.Zone,
                    "+HH:MM or -HH:MM: also set OffsetTime, OffsetTimeOriginal and OffsetTimeDigitized (the time "
                    "zone of each Exif date the file has) to it, and raise ExifVersion to 0231 (the version that has them) "
                    "when lower");
    Sub->add_flag("--allow-damaged", Arguments.Set.AllowDamaged,
                  "edit a file whose Exif directories were read only in part, as set --allow-damaged does");
    Sub->add_option("-j,--jobs", Arguments.Set.Jobs, "files edited at the same time (default: one per core)")
        ->check(CLI::Range(1U, 1024U));
    AddWalkOptions(Sub, Line, wfMetadataFiles);
    Sub->parse_complete_callback([&Line, &Arguments] {
        CheckEditOutput(Arguments.Set, Line, "FILES");
        const std::optional<std::int64_t> Seconds = ParseDateOffset(Arguments.Offset);
        if (!Seconds)
            throw CLI::ValidationError("OFFSET", "give [+|-][DAYS ]HH:MM[:SS] (not \"" + Arguments.Offset + "\")");
        if (!Arguments.Zone.empty() && !IsTimeZoneOffset(Arguments.Zone))
            throw CLI::ValidationError("--zone", "give +HH:MM or -HH:MM (not \"" + Arguments.Zone + "\")");
        Arguments.Set.Planner = [Shift = TDateShift{*Seconds, Arguments.Zone}](const TEditableMetadata& Metadata) {
            return PlanDateShift(Metadata, Shift);
        };
    });
    Line.Commands.push_back({Sub, [&Line, &Arguments](std::ostream& Out, std::ostream& Err) {
                                 ExpandEditFiles(Arguments.Set, Line);
                                 SetMetadata(Arguments.Set, *Line.In, Out, Err, Line.Progress);
                                 return ExitSuccess;
                             }});
}

void AddDump(CLI::App& App, TCommandLine& Line) {
    CLI::App* Sub = App.add_subcommand(
        "dump", "List every Exif tag (Exif.SECTION 0xIIII NAME TYPE COUNT VALUE), the thumbnail, the XMP "
                "properties and the IPTC datasets (IPTC.RECORD:DATASET NAME VALUE) of FILE");
    Sub->add_option("FILE", Line.DumpOptions.Files,
                    "JPEG, TIFF, DNG, Photoshop, HEIF (HEIC, AVIF), PNG, WebP or JPEG XL files (- reads standard input); the listing of each of several "
                    "starts with a line ======== FILE")
        ->required();
    Sub->add_flag("--json", Line.DumpOptions.Json,
                  "one JSON document per file and line: {\"file\", \"exif\", \"thumbnail\", \"xmp\", "
                  "\"iptc\"}");
    AddWalkOptions(Sub, Line, wfMetadataFiles);
    Line.Commands.push_back({Sub, [&Line](std::ostream& Out, std::ostream& Err) {
                                 TFileArguments Files = ExpandFileArguments(Line.DumpOptions.Files, Line.Walk, wfMetadataFiles);
                                 Line.DumpOptions.FileHeaders = Files.Files.size() > 1 || Files.Walked;
                                 Line.DumpOptions.Files = std::move(Files.Files);
                                 return ListingStatus(Dump(Line.DumpOptions, *Line.In, Out, Err));
                             }});
}

void AddThumbnail(CLI::App& App, TCommandLine& Line) {
    CLI::App* Sub = App.add_subcommand("thumbnail", "Write the Exif thumbnail of FILE as a JPEG file");
    Sub->add_option("FILE", Line.ThumbnailOptions.File, "JPEG, Photoshop or TIFF file (- reads standard input)")
        ->required();
    Sub->add_option("OUTPUT", Line.ThumbnailOptions.Output,
                    "JPEG file to write (- writes standard output, ./- is a file of that name)")
        ->required();
    Line.Commands.push_back(
        {Sub, [&Line](std::ostream& Out, std::ostream&) {
             ExtractThumbnail(Line.ThumbnailOptions, *Line.In, Out);
             return ExitSuccess;
         }});
}

void AddPreviews(CLI::App& App, TCommandLine& Line) {
    CLI::App* Sub = App.add_subcommand(
        "previews", "Write every image FILE holds besides its picture, byte for byte, to DIR as NAME.KIND.EXT: "
                    "NAME.thumbnail.jpg (the Exif thumbnail), NAME.mpf-N-large-preview.jpg and other MPF images "
                    "(N: the MPF entry), NAME.gainmap.jpg (an HDR gain map), NAME.motion.mp4 (a motion photo's "
                    "video, or another item of the XMP Container directory), NAME.olympus-preview.jpg (the "
                    "preview an Olympus maker note points at); a pointer that leads to nothing it could be is "
                    "named as a warning and not followed");
    Sub->add_option("FILE", Line.PreviewsOptions.Files,
                    "JPEG, Photoshop or TIFF files (- reads standard input, written as standard-input.KIND.EXT)")
        ->required();
    Sub->add_option("-o,--output-dir", Line.PreviewsOptions.OutputDir,
                    "folder the images are written to (created when missing; not -)")
        ->required()
        ->check([](const std::string& Value) {
            return IsStandardStream(Value) ? std::string("the images go to files: give a folder, not -")
                                           : std::string();
        });
    Line.Commands.push_back({Sub, [&Line](std::ostream& Out, std::ostream& Err) {
                                 return ListingStatus(ExtractPreviews(Line.PreviewsOptions, *Line.In, Out, Err));
                             }});
}

void AddSample(CLI::App& App, TCommandLine& Line) {
    CLI::App* Sub = App.add_subcommand(
        "sample", "Write a photo-like sample JPEG with camera make and model, orientation 6, GPS, a "
                  "maker note, an old 160x120 thumbnail, XMP and IPTC keywords");
    Sub->add_option("OUTPUT", Line.SampleOptions.Output, "JPEG file to write")->required();
    Sub->add_option("--width", Line.SampleOptions.Width, "picture width")
        ->check(CLI::Range(1, 65535))
        ->capture_default_str();
    Sub->add_option("--height", Line.SampleOptions.Height, "picture height")
        ->check(CLI::Range(1, 65535))
        ->capture_default_str();
    Line.Commands.push_back(
        {Sub, [&Line](std::ostream&, std::ostream&) {
             WriteSample(Line.SampleOptions);
             return ExitSuccess;
         }});
}

void AddInfo(CLI::App& App, TCommandLine& Line) {
    CLI::App* Sub = App.add_subcommand(
        "info", "Sum FILE up: picture size, thumbnail size, orientations, pixel dimension tags and the "
                "number of Exif tags, XMP properties and IPTC datasets");
    Sub->add_option("FILE", Line.InfoOptions.Files,
                    "JPEG, TIFF, DNG, Photoshop, HEIF (HEIC, AVIF), PNG, WebP or JPEG XL files (- reads standard input); the summary of each of several starts with a line "
                    "======== FILE")
        ->required();
    AddWalkOptions(Sub, Line, wfMetadataFiles);
    Line.Commands.push_back({Sub, [&Line](std::ostream& Out, std::ostream& Err) {
                                 TFileArguments Files = ExpandFileArguments(Line.InfoOptions.Files, Line.Walk, wfMetadataFiles);
                                 Line.InfoOptions.FileHeaders = Files.Files.size() > 1 || Files.Walked;
                                 Line.InfoOptions.Files = std::move(Files.Files);
                                 return ListingStatus(Info(Line.InfoOptions, *Line.In, Out, Err));
                             }});
}

void AddExportXMP(CLI::App& App, TCommandLine& Line) {
    CLI::App* Sub = App.add_subcommand(
        "export-xmp", "Write an XMP sidecar NAME.xmp beside every FILE (or in DIR): its XMP packet, with the Exif "
                      "and IPTC values the packet lacks mapped to XMP properties; an existing sidecar is not "
                      "overwritten");
    Sub->add_option("FILE", Line.ExportXMPOptions.Files, "JPEG, TIFF, DNG, Photoshop, HEIF (HEIC, AVIF), PNG, WebP or JPEG XL files")->required();
    Sub->add_option("-o,--output-dir", Line.ExportXMPOptions.OutputDir,
                    "write the sidecars to DIR/NAME.xmp (DIR is created when missing)");
    AddWalkOptions(Sub, Line, wfMetadataFiles);
    Line.Commands.push_back({Sub, [&Line](std::ostream& Out, std::ostream& Err) {
                                 TFileArguments Files =
                                     ExpandFileArguments(Line.ExportXMPOptions.Files, Line.Walk, wfMetadataFiles);
                                 Line.ExportXMPOptions.Files = std::move(Files.Files);
                                 Line.ExportXMPOptions.OutputNames = std::move(Files.OutputNames);
                                 ExportXMP(Line.ExportXMPOptions, Out, Err);
                                 return ExitSuccess;
                             }});
}

void AddImportXMP(CLI::App& App, TCommandLine& Line) {
    CLI::App* Sub = App.add_subcommand(
        "import-xmp", "Merge the properties of the XMP sidecar SIDECAR into the XMP packet of every FILE: each "
                      "replaces the file's property of the same name, the others stay; checked as set checks");
    Sub->add_option("SIDECAR", Line.ImportSidecar, "the .xmp file")->required();
    Sub->add_option("FILE", Line.ImportOptions.Files, "JPEG, TIFF, DNG, Photoshop, HEIF (HEIC, AVIF), PNG, WebP or JPEG XL files to edit (- reads standard input, with -o -)")
        ->required();
    AddEditOutputOptions(Sub, Line.ImportOptions);
    Sub->parse_complete_callback([&Line] {
        CheckEditOutput(Line.ImportOptions, Line, "FILE");
    });
    AddWalkOptions(Sub, Line, wfMetadataFiles);
    Line.Commands.push_back({Sub, [&Line](std::ostream& Out, std::ostream& Err) {
                                 ExpandEditFiles(Line.ImportOptions, Line);
                                 ImportXMP(Line.ImportSidecar, Line.ImportOptions, *Line.In, Out, Err, Line.Progress);
                                 return ExitSuccess;
                             }});
}

// The source of copy, read once for every target.
std::shared_ptr<const TCopySource> ReadCopySource(const std::string& Name, bool CopyOrientation, std::istream& In) {
    try {
        Platform::TMemoryStream Bytes;
        ReadInput(Name, In, Bytes);
        return MakeCopySource(std::vector<std::uint8_t>(Bytes.Memory(), Bytes.Memory() + Bytes.Size()), CopyOrientation);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& Error) {
        throw ECommandError(Name + ": " + Error.what());
    }
}

void AddCopy(CLI::App& App, TCommandLine& Line) {
    CLI::App* Sub = App.add_subcommand(
        "copy", "Copy the Exif block (maker note included, byte for byte), XMP packet (with its extension) and "
                "IPTC datasets of SOURCE into every FILE, checked as set checks its edits; what describes FILE's own "
                "picture stays its own: pixel dimensions, orientation (unless --orientation) and thumbnail (FILE's "
                "kept, or for a JPEG file one made from its picture); a block SOURCE lacks leaves FILE's as it is. "
                "SOURCE and FILE may be JPEG, TIFF, Photoshop, HEIF (HEIC, AVIF), PNG, WebP or JPEG XL files; a FILE "
                "whose format has no place for IPTC (HEIF, PNG, WebP, JPEG XL) is written without, with a warning");
    Sub->add_option("SOURCE", Line.CopySource, "the file whose metadata is copied (- reads standard input)")
        ->required();
    Sub->add_option("FILES", Line.CopyOptions.Files, "files to write it into (- reads standard input, with -o -)")
        ->required();
    AddEditOutputOptions(Sub, Line.CopyOptions);
    Sub->add_flag("--orientation", Line.CopyOrientation,
                  "copy SOURCE's orientation too (by default each FILE keeps its own, which its picture is stored "
                  "for)");
    Sub->add_flag("--allow-damaged", Line.CopyOptions.AllowDamaged,
                  "write into a file whose Exif directories were read only in part, as set --allow-damaged does");
    Sub->add_option("-j,--jobs", Line.CopyOptions.Jobs, "files written at the same time (default: one per core)")
        ->check(CLI::Range(1U, 1024U));
    AddWalkOptions(Sub, Line, wfMetadataFiles);
    Sub->parse_complete_callback([&Line] {
        CheckEditOutput(Line.CopyOptions, Line, "FILES");
        if (IsStandardStream(Line.CopySource) &&
            std::find_if(Line.CopyOptions.Files.begin(), Line.CopyOptions.Files.end(),
                         [](const std::string& File) { return IsStandardStream(File); }) != Line.CopyOptions.Files.end())
            throw CLI::ValidationError("SOURCE", "standard input can be SOURCE or a FILE, not both");
    });
    Line.Commands.push_back({Sub, [&Line](std::ostream& Out, std::ostream& Err) {
                                 Line.CopyOptions.CopyFrom = ReadCopySource(Line.CopySource, Line.CopyOrientation, *Line.In);
                                 ExpandEditFiles(Line.CopyOptions, Line);
                                 SetMetadata(Line.CopyOptions, *Line.In, Out, Err, Line.Progress);
                                 return ExitSuccess;
                             }});
}

int ReportParseError(CLI::App& App, const CLI::ParseError& Error, std::ostream& Out, std::ostream& Err) {
    // Help and version requests arrive as parse "errors" with status 0.
    if (Error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
        App.exit(Error, Out, Err);
        return ExitSuccess;
    }
    Err << ProgramName << ": " << Error.what() << '\n' << "Run with --help for more information.\n";
    return ExitUsage;
}

int RunCommand(const TCommand& Command, std::ostream& Out, std::ostream& Err) {
    try {
        return Command.Run(Out, Err);
    } catch (const std::bad_alloc&) {
        Err << ProgramName << ": out of memory\n";
    } catch (const std::exception& Error) {
        Err << ProgramName << ": " << Error.what() << '\n';
    }
    return ExitFailure;
}

} // namespace

namespace {

// What the exit status says, at the end of --help and in the man page.
constexpr const char* ExitStatusText =
    "Exit status: 0 done; 1 a command failed (\"tavo-exif: FILE: MESSAGE\" on stderr); 2 a bad command line; "
    "3 dump or info listed a file whose XMP packet or IPTC block does not read, or previews left out an image "
    "whose pointer leads to nothing it could be (named on stderr).";

// The whole command line: every subcommand with its options, their help
// texts and checks, bound to Line.
void DescribeCommandLine(CLI::App& App, TCommandLine& Line) {
    App.set_version_flag("--version", std::string(ProgramName) + " " + TAVO_VERSION);
    App.require_subcommand(1);
    App.footer(ExitStatusText);
    AddResave(App, Line);
    AddSet(App, Line);
    AddShiftDates(App, Line);
    AddDump(App, Line);
    AddThumbnail(App, Line);
    AddPreviews(App, Line);
    AddSample(App, Line);
    AddInfo(App, Line);
    AddExportXMP(App, Line);
    AddImportXMP(App, Line);
    AddCopy(App, Line);
}

} // namespace

void WithCommandLineParser(const std::function<void(const CLI::App& App)>& Use) {
    CLI::App App{ProgramDescription, ProgramName};
    TCommandLine Line;
    DescribeCommandLine(App, Line);
    Use(App);
}

int RunCommandLine(int Argc, const char* const* Argv, std::istream& In, std::ostream& Out, std::ostream& Err,
                   bool ErrIsTerminal) {
    CLI::App App{ProgramDescription, ProgramName};
    TCommandLine Line;
    Line.In = &In;
    Line.Progress = ErrIsTerminal ? psBar : psLines;
    DescribeCommandLine(App, Line);

    try {
        App.parse(Argc, Argv);
    } catch (const CLI::ParseError& Error) {
        return ReportParseError(App, Error, Out, Err);
    }
    for (const TCommand& Command : Line.Commands)
        if (Command.Parser->parsed())
            return RunCommand(Command, Out, Err);
    return ExitUsage;
}

} // namespace Tavo::App
