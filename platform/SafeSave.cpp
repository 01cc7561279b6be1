#include "platform/SafeSave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <string_view>

#include "platform/SysUtils.h"

namespace Tavo::Platform {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view SCannotCreateFile = "Cannot create file %s: %s";
constexpr std::string_view SCannotWriteFile = "Cannot write file %s: %s";
constexpr std::string_view SCannotFlushFolder = "Cannot flush the folder of %s: %s";
constexpr std::string_view SNotARegularFile = "it exists and is not a regular file";
constexpr std::string_view SThroughLink = "\"%s\" (through the link \"%s\")";

// Links followed before giving up, as the kernel does in one path lookup.
constexpr int MaxLinkHops = 40;
// Tries at a temporary file name before a clash is taken for a fault.
constexpr int MaxNameTries = 100;

// How messages name the file: the file written, and the link given when it
// was written through one.
std::string NameInMessages(const std::string& FileName, const std::string& Target) {
    if (FileName == Target)
        return "\"" + FileName + "\"";
    return Format(SThroughLink, {Target, FileName});
}

[[noreturn]] void RaiseCreateError(const std::string& Name, int Error) {
    throw EFCreateError(Format(SCannotCreateFile, {Name, std::string(std::strerror(Error))}));
}

[[noreturn]] void RaiseWriteError(const std::string& Name, int Error) {
    throw EWriteError(Format(SCannotWriteFile, {Name, std::string(std::strerror(Error))}));
}

// A file beside the target, named after it with a random suffix, removed
// unless it was renamed over the target.
class TTemporaryFile {
public:
    // The kernel applies the umask (or the folder's default ACL) to Mode.
    TTemporaryFile(const std::string& Target, mode_t Mode, std::string Name) : FName(std::move(Name)) {
        std::random_device Entropy;
        for (int Try = 0; Try < MaxNameTries; ++Try) {
            FPath = Target + "." + RandomSuffix(Entropy);
            FHandle = ::open(FPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, Mode);
            if (FHandle >= 0)
                return;
            if (errno != EEXIST)
                break;
        }
        RaiseCreateError(FName, errno);
    }
    ~TTemporaryFile() {
        if (FHandle >= 0)
            ::close(FHandle);
        if (!FRenamed)
            ::unlink(FPath.c_str());
    }
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;

    void Write(const std::uint8_t* Data, std::size_t Size) {
        while (Size > 0) {
            const ssize_t Done = ::write(FHandle, Data, Size);
            if (Done < 0 && errno == EINTR)
                continue;
            if (Done <= 0)
                RaiseWriteError(FName, Done < 0 ? errno : EIO);
            Data += Done;
            Size -= static_cast<std::size_t>(Done);
        }
    }

    // Owner and group go first: changing them clears the set-user-ID and
    // set-group-ID bits, which the mode then restores where allowed. A user
    // may not give a file away, and may only choose a group of their own:
    // then the file is theirs, with the group kept if it can be.
    void TakeOwnerAndMode(const struct stat& Replaced) {
        if (::fchown(FHandle, Replaced.st_uid, Replaced.st_gid) != 0) {
            if (!NotPermitted(errno))
                RaiseWriteError(FName, errno);
            if (::fchown(FHandle, static_cast<uid_t>(-1), Replaced.st_gid) != 0 && !NotPermitted(errno))
                RaiseWriteError(FName, errno);
        }
        if (::fchmod(FHandle, Replaced.st_mode & 07777) != 0)
            RaiseWriteError(FName, errno);
    }

    // The bytes reach the disk before the rename can make them the file's
    // content, so a power cut never leaves an empty or partial file behind
    // the target's name.
    void Flush() {
        while (::fsync(FHandle) != 0)
            if (errno != EINTR)
                RaiseWriteError(FName, errno);
        const int Handle = FHandle;
        FHandle = -1;
        if (::close(Handle) != 0)
            RaiseWriteError(FName, errno);
    }

    void RenameOver(const std::string& Target) {
        if (::rename(FPath.c_str(), Target.c_str()) != 0)
            RaiseCreateError(FName, errno);
        FRenamed = true;
    }

private:
    static bool NotPermitted(int Error) {
        // EINVAL: an owner or group with no mapping in this user namespace.
        return Error == EPERM || Error == EINVAL;
    }

    static std::string RandomSuffix(std::random_device& Entropy) {
        static constexpr std::string_view Letters =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::uniform_int_distribution<std::size_t> Pick(0, Letters.size() - 1);
        std::string Suffix(6, ' ');
        for (char& Letter : Suffix)
            Letter = Letters[Pick(Entropy)];
        return Suffix;
    }

    std::string FName;
    std::string FPath;
    int FHandle = -1;
    bool FRenamed = false;
};

// The rename is an entry of the folder: flushing the folder makes it last.
// A folder that cannot be opened for reading, or a file system that cannot
// flush folders, gives nothing more to do.
void FlushFolderOf(const std::string& Target, const std::string& Name) {
    fs::path Folder = fs::path(Target).parent_path();
    if (Folder.empty())
        Folder = ".";
    const int Handle = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Handle < 0)
        return;
    int Error = 0;
    while (::fsync(Handle) != 0) {
        if (errno != EINTR) {
            Error = errno;
            break;
        }
    }
    ::close(Handle);
    if (Error != 0 && Error != EINVAL && Error != EROFS)
        throw EWriteError(Format(SCannotFlushFolder, {Name, std::string(std::strerror(Error))}));
}

} // namespace

std::string SaveTarget(const std::string& FileName) {
    fs::path Path = FileName;
    for (int Hops = 0; Hops <= MaxLinkHops; ++Hops) {
        struct stat Info {};
        if (::lstat(Path.c_str(), &Info) != 0 || !S_ISLNK(Info.st_mode))
            return Path.string();
        std::error_code Error;
        const fs::path Link = fs::read_symlink(Path, Error);
        if (Error)
            RaiseCreateError("\"" + FileName + "\"", Error.value());
        // A relative link names a file in the link's own folder. The path is
        // not normalised: ".." must go up from where the folders really are.
        Path = Link.is_absolute() ? Link : Path.parent_path() / Link;
    }
    RaiseCreateError("\"" + FileName + "\"", ELOOP);
}

void SaveBufferToFile(const std::string& FileName, const void* Data, std::int64_t Size) {
    const std::string Target = SaveTarget(FileName);
    const std::string Name = NameInMessages(FileName, Target);
    struct stat Replaced {};
    const bool Replacing = ::stat(Target.c_str(), &Replaced) == 0;
    if (Replacing && !S_ISREG(Replaced.st_mode))
        throw EFCreateError(Format(SCannotCreateFile, {Name, std::string(SNotARegularFile)}));
    // A replacement stays private until it has the replaced file's owner and
    // mode; a new file is created with the mode it keeps.
    TTemporaryFile File(Target, Replacing ? 0600 : 0666, Name);
    File.Write(static_cast<const std::uint8_t*>(Data), static_cast<std::size_t>(Size));
    if (Replacing)
        File.TakeOwnerAndMode(Replaced);
    File.Flush();
    File.RenameOver(Target);
    FlushFolderOf(Target, Name);
}

} // namespace Tavo::Platform
