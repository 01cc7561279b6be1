// The JPEG XL reader on any boxes after the signature box.
#include <cstdint>
#include <vector>

#include "ReadOnlyContainerFuzz.h"
#include "exif/Tavo.Exif.JXL.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    // The fuzzer's bytes are the boxes; the signature box is given.
    std::vector<std::uint8_t> File = {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    File.insert(File.end(), Data, Data + Size);
    Tavo::Fuzz::CheckReadOnlyContainer(File, Tavo::Exif::ReadJXL, Tavo::Exif::ckJXL);
    return 0;
}
