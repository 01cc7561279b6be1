// Replacing a file without ever leaving a half-written or empty one: the new
// bytes go to a temporary file beside the file they replace, which is given
// that file's mode and owner (or the mode any new file gets), flushed to the
// disk and renamed over it; the folder is flushed after the rename, so a
// power cut leaves either the old file or the new one.
#pragma once

#include <cstdint>
#include <string>

namespace Tavo::Platform {

// The file a save to FileName replaces: FileName itself, or, when FileName
// is a symbolic link, the last file of its chain of links (which need not
// exist: saving through a dangling link creates the file it names). The
// links themselves stay links. A chain of more than 40 links (a loop, as the
// kernel counts them) raises EFCreateError.
std::string SaveTarget(const std::string& FileName);

// Writes Size bytes of Data to SaveTarget(FileName) through a temporary file
// in the target's folder:
// - a new file gets the mode any new file gets (0666 less the umask, or
//   what the folder's default ACL says), applied by the kernel when the
//   temporary file is created, so no process-wide setting is touched;
// - a replaced file's mode, owner and group are given to the temporary file
//   before the rename (owner and group only where the system permits);
// - the temporary file is flushed (fsync) before the rename and the folder
//   after it.
// A target that exists and is not a regular file (a folder, a device) is
// refused with EFCreateError. On failure the target is left as it was and
// the temporary file is removed; EFCreateError or EWriteError name the file
// and the system's reason.
void SaveBufferToFile(const std::string& FileName, const void* Data, std::int64_t Size);

} // namespace Tavo::Platform
