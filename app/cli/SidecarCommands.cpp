#include "app/cli/SidecarCommands.h"

#include <filesystem>
#include <new>

#include "app/cli/CommandLine.h"
#include "app/cli/Commands.h"
#include "app/cli/Dump.h"
#include "app/cli/FileArguments.h"
#include "app/core/Sidecar.h"
#include "platform/SafeSave.h"

namespace Tavo::App {

namespace {

void ExportOne(const std::string& File, const std::string& Target) {
    CheckNotAFolder(File);
    Exif::TExifData Data;
    Exif::TIPTCData IPTC;
    {
        Platform::TFileStream Input(File, Platform::fmOpenRead);
        Platform::TMemoryStream Copy;
        LoadMetadata(ReadOnceUnlessJPEG(Input, Copy), Data, IPTC);
    }
    // As exiftool, a sidecar already there is left alone: it may hold edits
    // made in another program.
    if (std::filesystem::exists(std::filesystem::symlink_status(Target)))
        throw ECommandError(Platform::Format(SSidecarExists, {Target}));
    const std::string Packet = SidecarPacket(Data, IPTC);
    const std::filesystem::path Folder = std::filesystem::path(Target).parent_path();
    if (!Folder.empty())
        std::filesystem::create_directories(Folder);
    Platform::SaveBufferToFile(Target, Packet.data(), static_cast<std::int64_t>(Packet.size()));
}

} // namespace

std::string SidecarName(const std::string& File, const std::string& OutputDir, const std::string& OutputName) {
    if (OutputDir.empty())
        return std::filesystem::path(File).replace_extension(".xmp").string();
    const std::filesystem::path Name(OutputName.empty() ? std::filesystem::path(File).filename().string() : OutputName);
    return (std::filesystem::path(OutputDir) / Name).replace_extension(".xmp").string();
}

void ExportXMP(const TExportXMPOptions& Options, std::ostream& Out, std::ostream& Err) {
    std::size_t Failed = 0;
    std::string LastError;
    for (std::size_t Index = 0; Index < Options.Files.size(); ++Index) {
        const std::string& File = Options.Files[Index];
        const std::string Target = SidecarName(
            File, Options.OutputDir, Index < Options.OutputNames.size() ? Options.OutputNames[Index] : std::string());
        try {
            ExportOne(File, Target);
            Out << Target << '\n';
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& Error) {
            LastError = File + ": " + Error.what();
            if (Options.Files.size() > 1)
                Err << ProgramName << ": " << LastError << '\n';
            ++Failed;
        }
    }
    if (Failed == 1 && Options.Files.size() == 1)
        throw ECommandError(LastError);
    if (Failed > 0)
        throw ECommandError(std::to_string(Failed) + " of " + std::to_string(Options.Files.size()) +
                            " files failed");
}

void ImportXMP(const std::string& Sidecar, TSetOptions Set, std::istream& In, std::ostream& Out, std::ostream& Err,
               TProgressStyle Style) {
    Exif::TXMPPacket Packet;
    try {
        CheckNotAFolder(Sidecar);
        Platform::TFileStream Stream(Sidecar, Platform::fmOpenRead);
        if (!Packet.TryLoadFromStream(Stream))
            throw ECommandError(std::string(SSidecarNotAPacket));
        Set.Edits = SidecarEdits(Packet);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& Error) {
        throw ECommandError(Sidecar + ": " + Error.what());
    }
    if (Set.Edits.empty())
        throw ECommandError(Sidecar + ": " + std::string(SSidecarEmpty));
    SetMetadata(Set, In, Out, Err, Style);
}

} // namespace Tavo::App
