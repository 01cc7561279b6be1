#include "platform/LargeBlocks.h"

#include <sys/mman.h>

namespace Tavo::Platform {

namespace {

bool IsLarge(std::size_t Size) {
    return Size >= LargeBlockAlignment;
}

std::size_t RoundedToAlignment(std::size_t Size) {
    return (Size + LargeBlockAlignment - 1) / LargeBlockAlignment * LargeBlockAlignment;
}

} // namespace

void* AllocateLargeBlock(std::size_t Size) {
    if (!IsLarge(Size))
        return ::operator new(Size);
    const std::size_t Rounded = RoundedToAlignment(Size);
    void* Block = ::operator new (Rounded, std::align_val_t{LargeBlockAlignment});
    // Only advice: where huge pages are off the block still works as it is.
    // The part after the last whole 2 MB of Size stays in ordinary pages:
    // a huge page there would be cleared whole for the few bytes used.
    ::madvise(Block, Size / LargeBlockAlignment * LargeBlockAlignment, MADV_HUGEPAGE);
    return Block;
}

void FreeLargeBlock(void* Block, std::size_t Size) noexcept {
    if (!IsLarge(Size)) {
        ::operator delete(Block);
        return;
    }
    ::operator delete (Block, std::align_val_t{LargeBlockAlignment});
}

} // namespace Tavo::Platform
