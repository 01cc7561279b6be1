#include "SystemCalls.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace Tavo::Test {

namespace {

std::function<void(int Handle)> FsyncObserver;
std::atomic<std::size_t> UmaskCallCount = 0;

} // namespace

void SetFsyncObserver(std::function<void(int Handle)> Observer) {
    FsyncObserver = std::move(Observer);
}

std::size_t UmaskCalls() {
    return UmaskCallCount.load();
}

} // namespace Tavo::Test

// Defined in the program, these take the place of the C library's functions
// for every caller in it, the static libraries under test included.
extern "C" int fsync(int Handle) {
    if (Tavo::Test::FsyncObserver)
        Tavo::Test::FsyncObserver(Handle);
    return static_cast<int>(::syscall(SYS_fsync, Handle));
}

extern "C" mode_t umask(mode_t Mask) noexcept {
    ++Tavo::Test::UmaskCallCount;
    return static_cast<mode_t>(::syscall(SYS_umask, Mask));
}
