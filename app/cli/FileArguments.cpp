#include "app/cli/FileArguments.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/cli/Commands.h"
#include "platform/SafeSave.h"
#include "platform/Text.h"

namespace Tavo::App {

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t ReadChunkBytes = 1 << 16;

[[noreturn]] void RaiseTooLarge() {
    throw ECommandError(Platform::Format(SStreamedInputTooLarge, {MaxStreamedInputBytes}));
}

// Appends what ReadChunk delivers to Bytes until it answers 0, refusing more
// than MaxStreamedInputBytes.
template <class TReadChunk> void ReadToEnd(Platform::TMemoryStream& Bytes, TReadChunk ReadChunk) {
    std::vector<char> Chunk(ReadChunkBytes);
    for (;;) {
        const std::int64_t Count = ReadChunk(Chunk.data(), ReadChunkBytes);
        if (Count == 0)
            return;
        if (Bytes.Size() + Count > MaxStreamedInputBytes)
            RaiseTooLarge();
        Bytes.WriteBuffer(Chunk.data(), Count);
    }
}

void ReadStream(std::istream& In, Platform::TMemoryStream& Bytes) {
    ReadToEnd(Bytes, [&In](char* Buffer, std::int64_t Count) -> std::int64_t {
        In.read(Buffer, Count);
        if (In.bad())
            throw ECommandError("reading standard input failed");
        return In.gcount();
    });
}

class TFileDescriptor {
public:
    explicit TFileDescriptor(int Handle) : FHandle(Handle) {}
    ~TFileDescriptor() {
        if (FHandle >= 0)
            ::close(FHandle);
    }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;
    int Handle() const { return FHandle; }

private:
    int FHandle;
};

[[noreturn]] void RaiseSystemError(const char* What) {
    throw ECommandError(std::string(What) + ": " + Platform::SystemErrorText(errno));
}

void ReadUnseekable(const std::string& Name, Platform::TMemoryStream& Bytes) {
    const TFileDescriptor File(::open(Name.c_str(), O_RDONLY | O_CLOEXEC));
    if (File.Handle() < 0)
        RaiseSystemError("cannot open");
    ReadToEnd(Bytes, [&File](char* Buffer, std::int64_t Count) -> std::int64_t {
        for (;;) {
            const ssize_t Read = ::read(File.Handle(), Buffer, static_cast<std::size_t>(Count));
            if (Read >= 0)
                return Read;
            if (errno != EINTR)
                RaiseSystemError("read failed");
        }
    });
}

void WriteUnseekable(const std::string& Name, const std::uint8_t* Data, std::int64_t Size) {
    const TFileDescriptor File(::open(Name.c_str(), O_WRONLY | O_CLOEXEC));
    if (File.Handle() < 0)
        RaiseSystemError("cannot open");
    const std::uint8_t* Next = Data;
    std::int64_t Left = Size;
    while (Left > 0) {
        const ssize_t Written = ::write(File.Handle(), Next, static_cast<std::size_t>(Left));
        if (Written < 0 && errno == EINTR)
            continue;
        if (Written <= 0)
            RaiseSystemError("write failed");
        Next += Written;
        Left -= Written;
    }
}

enum TInputKind { ikMissing, ikFolder, ikRegular, ikUnseekable };

TInputKind KindOf(const std::string& Name) {
    struct stat Info {};
    if (::stat(Name.c_str(), &Info) != 0)
        return ikMissing;
    if (S_ISDIR(Info.st_mode))
        return ikFolder;
    return S_ISREG(Info.st_mode) || S_ISBLK(Info.st_mode) ? ikRegular : ikUnseekable;
}

// ---------------------------------------------------------------- folder walk

bool IsWalkedFile(const fs::path& Path, TWalkedFiles Walked) {
    const std::string Extension = Platform::LowerCase(Path.extension().string());
    static constexpr std::string_view JPEG[] = {".jpg", ".jpeg", ".jpe", ".jfif"};
    static constexpr std::string_view TIFFAndPhotoshop[] = {".tif", ".tiff", ".dng", ".psd"};
    if (std::find(std::begin(JPEG), std::end(JPEG), Extension) != std::end(JPEG) || IsConvertedPhotoName(Path.string()))
        return true;
    return Walked == wfMetadataFiles &&
           std::find(std::begin(TIFFAndPhotoshop), std::end(TIFFAndPhotoshop), Extension) != std::end(TIFFAndPhotoshop);
}

class TFolderWalk {
public:
    TFolderWalk(const TFileArgumentOptions& Options, TWalkedFiles Walked, TFileArguments& Result)
        : FOptions(Options), FWalked(Walked), FResult(Result) {}

    void Walk(const fs::path& Folder, const fs::path& Below) {
        struct stat Info {};
        if (::stat(Folder.c_str(), &Info) != 0)
            RaiseFolderError(Folder, Platform::SystemErrorText(errno));
        // A link back up the tree (with -L) would otherwise be walked forever.
        if (!FVisited.emplace(Info.st_dev, Info.st_ino).second)
            return;
        for (const fs::directory_entry& Entry : SortedEntries(Folder)) {
            std::error_code Error;
            if (Entry.is_symlink(Error) && !FOptions.FollowLinks)
                continue;
            const fs::path Name = Entry.path().filename();
            if (Entry.is_directory(Error))
                Walk(Entry.path(), Below / Name);
            else if (Entry.is_regular_file(Error) && IsWalkedFile(Name, FWalked) && FirstTime(Entry)) {
                FResult.Files.push_back(Entry.path().string());
                FResult.OutputNames.push_back((Below / Name).string());
            }
        }
    }

private:
    // A file reached again through a link (with -L) is taken once: twice in
    // place would edit it twice.
    bool FirstTime(const fs::directory_entry& File) {
        struct stat Info {};
        if (::stat(File.path().c_str(), &Info) != 0)
            return true;
        return FSeenFiles.emplace(Info.st_dev, Info.st_ino).second;
    }

    [[noreturn]] static void RaiseFolderError(const fs::path& Folder, const std::string& Reason) {
        throw ECommandError(Folder.string() + ": " + Reason);
    }

    // A folder that cannot be listed fails the command: leaving its files
    // out silently would look like a complete run.
    static std::vector<fs::directory_entry> SortedEntries(const fs::path& Folder) {
        std::vector<fs::directory_entry> Entries;
        std::error_code Error;
        for (fs::directory_iterator It(Folder, Error), End; !Error && It != End; It.increment(Error))
            Entries.push_back(*It);
        if (Error)
            RaiseFolderError(Folder, Error.message());
        std::sort(Entries.begin(), Entries.end(),
                  [](const fs::directory_entry& A, const fs::directory_entry& B) { return A.path() < B.path(); });
        return Entries;
    }

    const TFileArgumentOptions& FOptions;
    const TWalkedFiles FWalked;
    TFileArguments& FResult;
    std::set<std::pair<dev_t, ino_t>> FVisited;
    std::set<std::pair<dev_t, ino_t>> FSeenFiles;
};

} // namespace

bool IsStreamed(const std::string& Name) {
    return IsStandardStream(Name) || KindOf(Name) == ikUnseekable;
}

void CheckNotAFolder(const std::string& Name) {
    if (KindOf(Name) == ikFolder)
        throw ECommandError(std::string(SIsAFolder));
}

std::unique_ptr<Platform::TStream> OpenInput(const std::string& Name, std::istream& In) {
    if (!IsStandardStream(Name)) {
        const TInputKind Kind = KindOf(Name);
        if (Kind == ikFolder)
            throw ECommandError(std::string(SIsAFolder));
        if (Kind != ikUnseekable)
            return std::make_unique<Platform::TFileStream>(Name, Platform::fmOpenRead);
    }
    auto Bytes = std::make_unique<Platform::TMemoryStream>();
    ReadInput(Name, In, *Bytes);
    return Bytes;
}

void ReadInput(const std::string& Name, std::istream& In, Platform::TMemoryStream& Bytes) {
    Bytes.Clear();
    if (IsStandardStream(Name))
        ReadStream(In, Bytes);
    else
        switch (KindOf(Name)) {
        case ikFolder:
            throw ECommandError(std::string(SIsAFolder));
        case ikUnseekable:
            ReadUnseekable(Name, Bytes);
            break;
        default:
            Bytes.LoadFromFile(Name);
        }
    Bytes.SetPosition(0);
}

void WriteOutput(const std::string& Name, Platform::TMemoryStream& Bytes, std::ostream& Out) {
    if (IsStandardStream(Name)) {
        Out.write(reinterpret_cast<const char*>(Bytes.Memory()), static_cast<std::streamsize>(Bytes.Size()));
        Out.flush();
        if (!Out)
            throw ECommandError(std::string(SStandardOutputFailed));
        return;
    }
    // A pipe or a device cannot be replaced by a renamed temporary file, and
    // what reads it wants the bytes, not a new file in its place.
    if (KindOf(Name) == ikUnseekable) {
        WriteUnseekable(Name, Bytes.Memory(), Bytes.Size());
        return;
    }
    Platform::SaveBufferToFile(Name, Bytes.Memory(), Bytes.Size());
}

bool IsConvertedPhotoName(const std::string& Name) {
    static constexpr std::string_view Converted[] = {".heic", ".heif", ".hif", ".avif", ".png", ".webp", ".jxl"};
    const std::string Extension = Platform::LowerCase(fs::path(Name).extension().string());
    return std::find(std::begin(Converted), std::end(Converted), Extension) != std::end(Converted);
}

std::string JPEGResultName(const std::string& Name) {
    return IsConvertedPhotoName(Name) ? fs::path(Name).replace_extension(".jpg").string() : Name;
}

TFileArguments ExpandFileArguments(const std::vector<std::string>& Arguments, const TFileArgumentOptions& Options,
                                   TWalkedFiles Walked) {
    TFileArguments Result;
    TFolderWalk Walk(Options, Walked, Result);
    for (const std::string& Argument : Arguments) {
        if (Options.Recursive && !IsStandardStream(Argument) && KindOf(Argument) == ikFolder) {
            Result.Walked = true;
            Walk.Walk(Argument, fs::path());
            continue;
        }
        Result.Files.push_back(Argument);
        Result.OutputNames.push_back(fs::path(Argument).filename().string());
    }
    return Result;
}

} // namespace Tavo::App
