// Stand-ins for two system calls of the test program, so that tests can
// watch what the code under test does to the process and the disk: every
// fsync is shown to an observer first, and every umask call is counted.
#pragma once

#include <cstddef>
#include <functional>

namespace Tavo::Test {

// Called with the handle of every fsync before it runs; set and cleared
// only while no other thread of the test runs.
void SetFsyncObserver(std::function<void(int Handle)> Observer);

// How many times the process's umask was set or read so far.
std::size_t UmaskCalls();

} // namespace Tavo::Test
