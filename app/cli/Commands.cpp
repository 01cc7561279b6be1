#include "app/cli/Commands.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <limits>
#include <map>
#include <new>
#include <set>
#include <sstream>

#include "app/cli/CommandLine.h"
#include "app/cli/Batch.h"
#include "app/cli/Dump.h"
#include "app/cli/FileArguments.h"
#include "app/cli/JsonDump.h"
#include "app/core/EmbeddedImages.h"
#include "app/core/MetadataEdit.h"
#include "app/core/PhotoWorkflow.h"
#include "app/core/SamplePhoto.h"
#include "app/core/UnreadDirectories.h"
#include "platform/SafeSave.h"
#include "exif/Tavo.Exif.HEIF.h"
#include "exif/Tavo.Exif.PSD.h"
#include "exif/Tavo.Exif.ReadOnlyContainer.h"
#include "exif/Tavo.Exif.StreamHelper.h"
#include "exif/Tavo.Exif.h"
#include "platform/Streams.h"

namespace Tavo::App {

namespace {

// Runs Step and puts FileName in front of the message of any error it
// raises, so the user knows which file the message is about. Running out
// of memory passes unchanged.
template <class TStep> void ForFile(const std::string& FileName, TStep Step) {
    // The order of the handlers matters: bad_alloc is a std::exception as well, and callers catch
    // it by type to say "out of memory". Nesting two ForFile calls would put two names in front.
    try {
        Step();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& Error) {
        throw ECommandError(FileName + ": " + Error.what());
    }
}

// The option that raises Limit; none for the decoder's largest side.
std::string_view LimitHint(Platform::TJPEGLimit Limit) {
    switch (Limit) {
    case Platform::jlPixels:
        return SMaxPixelsHint;
    case Platform::jlMemory:
        return SMaxMemoryHint;
    case Platform::jlScans:
        return SMaxScansHint;
    case Platform::jlSide:
        break;
    }
    return {};
}

// Decodes the opened picture and checks that it may be saved; a refusal an
// option can lift says which.
void DecodeForResave(TPhotoWorkflow& Workflow) {
    try {
        Workflow.ProcessBitmap();
        Workflow.CheckDamage();
    } catch (const Platform::EJPEGTooLarge& Error) {
        throw ECommandError(Error.Message() + std::string(LimitHint(Error.Limit())));
    } catch (const EDamagedPicture& Error) {
        throw ECommandError(Error.Message() + std::string(SAllowDamagedHint));
    }
}

} // namespace

void Resave(const TResaveOptions& Options, std::istream& In, std::ostream& Out, std::ostream& Err) {
    TPhotoWorkflow Workflow;
    Workflow.SetVerifySaves(!Options.NoVerify);
    Workflow.SetMaxPixels(Options.MaxPixels);
    Workflow.SetMaxMemory(Options.MaxMemoryMB << 20);
    Workflow.SetMaxScans(Options.MaxScans);
    Workflow.SetAllowDamaged(Options.AllowDamaged);
    Workflow.SetLossless(Options.Lossless);
    Workflow.SetTrim(Options.Trim);
    Workflow.SetQuality(Options.Quality);
    // Preparing the output reads only INPUT (its picture, coefficients and
    // what follows it), so what it refuses is said of INPUT; the save then
    // writes, checks and replaces OUTPUT.
    ForFile(Options.Input, [&] {
        // A file on disk is opened by name, so that a save over it can tell
        // whether it is still the file read.
        if (IsStreamed(Options.Input)) {
            const std::unique_ptr<Platform::TStream> Input = OpenInput(Options.Input, In);
            Workflow.Open(Options.Input, *Input);
        } else {
            CheckNotAFolder(Options.Input);
            Workflow.Open(Options.Input);
        }
        DecodeForResave(Workflow);
        Workflow.PrepareOutput();
    });
    ForFile(Options.Output, [&] {
        if (!IsStreamed(Options.Output)) {
            Workflow.SaveAs(Options.Output);
            return;
        }
        Platform::TMemoryStream Bytes;
        Workflow.SaveToBytes(Bytes);
        WriteOutput(Options.Output, Bytes, Out);
    });
    if (!Workflow.PictureDamage().empty())
        Err << ProgramName << ": " << Options.Input << ": "
            << Platform::Format(SDamagedResaved, {DescribeDamage(Workflow.PictureDamage())}) << '\n';
    if (Options.Lossless && !Workflow.KeptCoding())
        Err << ProgramName << ": " << Options.Input << ": " << SWarning << "picture "
            << Workflow.LastResave().Picture << '\n';
    for (const auto* Lines : {&Workflow.LastResave().UnreadableBlocks, &Workflow.LastResave().PointerNotes})
        for (const std::string& Line : *Lines)
            Err << ProgramName << ": " << Options.Input << ": " << SWarning << Line << '\n';
    Err << SaveWarnings(Options.Input, Workflow.MetadataDamage(), Workflow.LastResave().OtherLinks);
    // The picture itself may be going to standard output.
    if (Options.Verbose)
        (IsStandardStream(Options.Output) ? Err : Out)
            << Options.Output << ": " << DescribeResave(Workflow.LastResave()) << '\n';
}

void RemoveLeftovers(const std::vector<std::string>& Outputs, std::chrono::system_clock::time_point RunStart) {
    std::set<std::string> Folders;
    for (const std::string& Output : Outputs) {
        const std::filesystem::path Folder = std::filesystem::path(Platform::SaveTarget(Output)).parent_path();
        Folders.insert(Folder.empty() ? std::string(".") : Folder.string());
    }
    for (const std::string& Folder : Folders)
        Platform::RemoveLeftoverTemporaryFiles(Folder, RunStart);
}

std::string SaveWarnings(const std::string& Input, const std::vector<std::string>& Unread,
                         std::uint64_t OtherLinks) {
    std::string Lines;
    const std::string Start = std::string(ProgramName) + ": " + Input + ": " + std::string(SWarning);
    for (const std::string& Name : Unread)
        Lines += Start + Platform::Format(SUnreadSavedWithout, {Name}) + '\n';
    if (OtherLinks > 0)
        Lines += std::string(ProgramName) + ": " + Input + ": " +
                 Platform::Format(SOtherLinksKept, {static_cast<std::int64_t>(OtherLinks)}) + '\n';
    return Lines;
}

namespace {

// Names each block Unreadable names on Err; true when there was none.
bool ReportUnreadable(const std::string& FileName, const std::vector<std::string>& Unreadable, std::ostream& Err) {
    for (const std::string& Block : Unreadable)
        Err << ProgramName << ": " << FileName << ": " << Platform::Format(SBlockNotListed, {Block}) << '\n';
    return Unreadable.empty();
}

// Starts the listing of each file when several are listed, as exiftool's does.
constexpr std::string_view SFileHeader = "======== ";

bool DumpFile(const std::string& FileName, const TDumpOptions& Options, std::istream& In, std::ostream& Out,
              std::ostream& Err) {
    const bool Json = Options.Json;
    std::vector<std::string> Unreadable;
    ForFile(FileName, [&] {
        const std::unique_ptr<Platform::TStream> Input = OpenInput(FileName, In);
        Platform::TMemoryStream Copy;
        Platform::TStream& Stream = ReadOnceUnlessJPEG(*Input, Copy);
        // Listed in memory first, so a file that fails halfway prints nothing.
        if (Json) {
            const TJson Document = MetadataJson(Stream, FileName);
            if (Document.contains("unreadable"))
                Unreadable = Document["unreadable"].get<std::vector<std::string>>();
            Out << JsonLine(Document) << '\n';
        } else {
            std::ostringstream Listing;
            Unreadable = DumpMetadata(Stream, Listing);
            if (Options.FileHeaders)
                Out << SFileHeader << FileName << '\n';
            Out << Listing.str();
        }
    });
    Out << std::flush;
    return ReportUnreadable(FileName, Unreadable, Err);
}

// Lists each file with ListFile; a file that fails is named on Err and the
// others are still listed. A single file's failure is raised as it is.
template <class TListFile>
bool ListFiles(const std::vector<std::string>& Files, std::ostream& Out, std::ostream& Err, TListFile ListFile) {
    if (Files.size() == 1)
        return ListFile(Files.front());
    std::size_t Failed = 0;
    bool ReadWhole = true;
    for (const std::string& FileName : Files) {
        try {
            ReadWhole = ListFile(FileName) && ReadWhole;
        } catch (const ECommandError& Error) {
            Out << std::flush;
            Err << ProgramName << ": " << Error.what() << '\n';
            ++Failed;
        }
    }
    if (Failed > 0)
        throw ECommandError(std::to_string(Failed) + " of " + std::to_string(Files.size()) + " files failed");
    return ReadWhole;
}

} // namespace

bool Dump(const TDumpOptions& Options, std::istream& In, std::ostream& Out, std::ostream& Err) {
    return ListFiles(Options.Files, Out, Err,
                     [&](const std::string& FileName) { return DumpFile(FileName, Options, In, Out, Err); });
}

void ExtractThumbnail(const TThumbnailOptions& Options, std::istream& In, std::ostream& Out) {
    Exif::TExifData Data;
    ForFile(Options.File, [&] {
        const std::unique_ptr<Platform::TStream> Stream = OpenInput(Options.File, In);
        if (!Data.LoadFromGraphic(*Stream))
            throw ECommandError(std::string(SNotAGraphicFile));
        if (!Data.HasThumbnail())
            throw ECommandError(std::string(SNoExifThumbnail));
    });
    // Written through a temporary file, so a failure leaves no partial file.
    ForFile(Options.Output, [&] {
        Platform::TMemoryStream Bytes;
        Data.Thumbnail().SaveToStream(Bytes);
        WriteOutput(Options.Output, Bytes, Out);
    });
}

namespace {

std::string PreviewsBaseName(const std::string& FileName) {
    return IsStandardStream(FileName) ? std::string(SStandardInputName)
                                      : std::filesystem::path(FileName).stem().string();
}

// Two files of one name in different folders would overwrite each other's
// images: refused before anything is written.
void CheckDistinctBaseNames(const std::vector<std::string>& Files) {
    std::map<std::string, std::string> Seen;
    for (const std::string& File : Files)
        if (const auto [At, New] = Seen.emplace(PreviewsBaseName(File), File); !New)
            throw ECommandError(File + ": " + Platform::Format(SSameOutputName, {At->second}));
}

bool ExtractFilePreviews(const std::string& FileName, const std::string& OutputDir, std::istream& In,
                         std::ostream& Out, std::ostream& Err) {
    TEmbeddedImages Found;
    ForFile(FileName, [&] {
        Platform::TMemoryStream Bytes;
        ReadInput(FileName, In, Bytes);
        Exif::TExifData Data;
        // A packet that does not parse is reported, not a reason to fail.
        Data.XMPPacket().SetOnLoadError(Exif::TXMPPacket::KeepUnreadableText);
        Bytes.SetPosition(0);
        if (!Data.LoadFromGraphic(Bytes))
            throw ECommandError(std::string(SNotAGraphicFile));
        Found = FindEmbeddedImages(Exif::ViewOf(Bytes), Data);
    });
    const std::string Base = PreviewsBaseName(FileName);
    for (const TEmbeddedImage& Image : Found.Images) {
        const std::string Output =
            (std::filesystem::path(OutputDir) / (Base + "." + Image.Kind + "." + Image.Extension)).string();
        ForFile(Output, [&] {
            Platform::TMemoryStream Bytes;
            Bytes.WriteBuffer(Image.Bytes.data(), static_cast<std::int64_t>(Image.Bytes.size()));
            WriteOutput(Output, Bytes, Out);
        });
        Out << Output << ": " << Image.Description << ", " << Image.Bytes.size() << " bytes\n";
    }
    if (Found.Images.empty())
        Out << FileName << ": " << SNoEmbeddedImages << '\n';
    Out << std::flush;
    for (const std::string& Problem : Found.Problems)
        Err << ProgramName << ": " << FileName << ": " << SWarning << Problem << '\n';
    return Found.Problems.empty();
}

} // namespace

bool ExtractPreviews(const TPreviewsOptions& Options, std::istream& In, std::ostream& Out, std::ostream& Err) {
    CheckDistinctBaseNames(Options.Files);
    MakeOutputDir(Options.OutputDir);
    Platform::RemoveLeftoverTemporaryFiles(Options.OutputDir, std::chrono::system_clock::now());
    return ListFiles(Options.Files, Out, Err, [&](const std::string& FileName) {
        return ExtractFilePreviews(FileName, Options.OutputDir, In, Out, Err);
    });
}

void WriteSample(const TSampleOptions& Options) {
    ForFile(Options.Output, [&] { WriteSamplePhoto(Options.Output, Options.Width, Options.Height); });
}

namespace {

// A HEIF file's own facts before the common ones: its format, the primary
// item's size from its `ispe` property and its transforms (`irot` in
// quarter turns anticlockwise, `imir` axis 0 top-bottom, 1 left-right).
std::vector<TFileFact> HEIFFacts(Platform::TStream& Stream, Exif::TExifData& Data, Exif::TIPTCData& IPTC) {
    Platform::TMemoryStream Copy;
    Platform::TCustomMemoryStream& Memory = Exif::InMemory(Stream, Copy);
    const Exif::THEIFLayout Layout = Exif::ReadHEIFLayout(
        Exif::TByteView(Memory.Memory() + Memory.Position(), Memory.Size() - Memory.Position()));
    const bool HasSize = Layout.Width >= 0 && Layout.Width <= INT32_MAX && Layout.Height <= INT32_MAX;
    std::vector<TFileFact> Facts{{std::string(SFormatLabel), Layout.FormatName()}};
    for (TFileFact& Fact : FileFacts(Data, IPTC, HasSize ? static_cast<int>(Layout.Width) : -1,
                                     HasSize ? static_cast<int>(Layout.Height) : -1))
        Facts.push_back(std::move(Fact));
    static constexpr std::string_view Mirrors[] = {"none", "top-bottom", "left-right"};
    Facts.push_back({"rotation", std::to_string(Layout.QuarterTurns * 90)});
    Facts.push_back({"mirror", std::string(Mirrors[Layout.MirrorAxis + 1])});
    // Metadata of another picture (a gain map's, a depth map's) is carried,
    // never read as the photo's: said so, so that its absence is not a
    // surprise.
    for (const Exif::THEIFLayout::TDescribedItem& Item : Layout.Described) {
        std::string Value = Item.Kind + " item " + std::to_string(Item.ID) + " of item " +
                            std::to_string(Item.Describes.front());
        if (!Item.DescribedType.empty())
            Value += " " + Item.DescribedType;
        if (!Item.DescribedAuxiliaryType.empty())
            Value += " (auxiliary " + Item.DescribedAuxiliaryType + ")";
        Facts.push_back({"other metadata", Value + ", carried"});
    }
    return Facts;
}

// A picture side as the facts take it: -1 for none or one beyond an int.
int Dimension(std::int64_t Value) {
    return Value >= 0 && Value <= std::numeric_limits<int>::max() ? static_cast<int>(Value) : -1;
}

// A PNG, WebP or JPEG XL file's format, then the common facts with the
// picture's size from IHDR, the VP8X, VP8 or VP8L header or the codestream's
// size header.
std::vector<TFileFact> ReadOnlyContainerFacts(Platform::TStream& Stream, Exif::TExifData& Data, Exif::TIPTCData& IPTC) {
    Platform::TMemoryStream Copy;
    Platform::TCustomMemoryStream& Bytes = Exif::InMemory(Stream, Copy);
    const Exif::TContainerReading Reading = Exif::ReadContainerBlocks(Exif::ViewOf(Bytes).From(Bytes.Position()));
    std::vector<TFileFact> Facts{{std::string(SFormatLabel), std::string(Exif::ContainerName(Reading.Kind))}};
    for (TFileFact& Fact : FileFacts(Data, IPTC, Dimension(Reading.Width), Dimension(Reading.Height)))
        Facts.push_back(std::move(Fact));
    return Facts;
}

// A Photoshop file's format, then the common facts with the picture's size
// from its header.
std::vector<TFileFact> PSDFacts(Platform::TStream& Stream, Exif::TExifData& Data, Exif::TIPTCData& IPTC) {
    Platform::TMemoryStream Copy;
    Platform::TCustomMemoryStream& Bytes = Exif::InMemory(Stream, Copy);
    const Exif::TPSDLayout Layout = Exif::ReadPSDLayout(Exif::ViewOf(Bytes).From(Bytes.Position()));
    std::vector<TFileFact> Facts{{std::string(SFormatLabel), Layout.Version == 2 ? "Photoshop (PSB)" : "Photoshop"}};
    for (TFileFact& Fact : FileFacts(Data, IPTC, Dimension(Layout.Width), Dimension(Layout.Height)))
        Facts.push_back(std::move(Fact));
    return Facts;
}

// A TIFF file's format (DNG when its first directory names a DNG version),
// then the common facts with the first page's size.
std::vector<TFileFact> TiffFacts(Platform::TStream& Stream, Exif::TExifData& Data, Exif::TIPTCData& IPTC) {
    Platform::TMemoryStream Copy;
    Platform::TCustomMemoryStream& Bytes = Exif::InMemory(Stream, Copy);
    const auto Container = Exif::OpenContainer(Exif::ViewOf(Bytes).From(Bytes.Position()));
    const Exif::TPictureSize Size = Container != nullptr ? Container->PictureSize() : Exif::TPictureSize{};
    constexpr std::uint16_t DNGVersionID = Exif::StandardTagID(Exif::skMain, "DNGVersion");
    const bool DNG = Data.PageStructure().Find(DNGVersionID) != nullptr;
    std::vector<TFileFact> Facts{{std::string(SFormatLabel), DNG ? "DNG" : "TIFF"}};
    for (TFileFact& Fact : FileFacts(Data, IPTC, Dimension(Size.Width), Dimension(Size.Height)))
        Facts.push_back(std::move(Fact));
    return Facts;
}

// The picture's size comes from the frame header itself (or the container's
// own record of it), not the codec, so any size a file declares is listed
// (as dump lists its metadata); nothing is decoded. The containers read but
// other containers name their format first; JPEG's summary, older, does not.
std::vector<std::string> InfoOf(const std::string& FileName, bool FileHeader, std::istream& In, std::ostream& Out) {
    const std::unique_ptr<Platform::TStream> Input = OpenInput(FileName, In);
    Platform::TMemoryStream Copy;
    Platform::TStream& Stream = ReadOnceUnlessJPEG(*Input, Copy);
    const Exif::TContainerKind Kind = Exif::SniffContainer(Stream);
    const bool IsReadOnlyContainer = Kind == Exif::ckHEIF || Kind == Exif::ckPNG || Kind == Exif::ckWebP || Kind == Exif::ckJXL;
    if (!IsReadOnlyContainer && Kind != Exif::ckPSD && Kind != Exif::ckTIFF && !Exif::HasJPEGHeader(Stream))
        throw ECommandError(std::string(SNotAJPEGFile));
    Exif::TExifData Data;
    Exif::TIPTCData IPTC;
    LoadMetadata(Stream, Data, IPTC);
    Stream.SetPosition(0);
    std::vector<TFileFact> Facts;
    if (Kind == Exif::ckHEIF) {
        Facts = HEIFFacts(Stream, Data, IPTC);
    } else if (Kind == Exif::ckPSD) {
        Facts = PSDFacts(Stream, Data, IPTC);
    } else if (Kind == Exif::ckTIFF) {
        Facts = TiffFacts(Stream, Data, IPTC);
    } else if (IsReadOnlyContainer) {
        Facts = ReadOnlyContainerFacts(Stream, Data, IPTC);
    } else {
        Exif::TJPEGFrame Frame;
        const bool HasFrame = Exif::FindJPEGFrame(Stream, Frame);
        Facts = FileFacts(Data, IPTC, HasFrame ? Frame.Width : -1, HasFrame ? Frame.Height : -1);
    }
    if (FileHeader)
        Out << SFileHeader << FileName << '\n';
    for (const TFileFact& Fact : Facts)
        Out << Fact.Label << ' ' << Fact.Value << '\n';
    return UnreadableBlocks(Data, IPTC);
}

} // namespace

bool Info(const TInfoOptions& Options, std::istream& In, std::ostream& Out, std::ostream& Err) {
    return ListFiles(Options.Files, Out, Err, [&](const std::string& FileName) {
        std::vector<std::string> Unreadable;
        ForFile(FileName, [&] {
            std::ostringstream Summary;
            Unreadable = InfoOf(FileName, Options.FileHeaders, In, Summary);
            Out << Summary.str();
        });
        Out << std::flush;
        return ReportUnreadable(FileName, Unreadable, Err);
    });
}

} // namespace Tavo::App
