// The JPEG XL reader on any boxes after the signature box, and its writer
// on every file that reads whole: nothing asked changes nothing, and a new
// Exif block reads back with the same picture bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "ReadOnlyContainerFuzz.h"
#include "exif/Tavo.Exif.JXL.h"
#include "platform/Streams.h"

namespace {

using namespace Tavo::Exif;

std::vector<std::uint8_t> PictureBytes(TByteView File) {
    std::vector<std::uint8_t> Bytes;
    for (const TByteRange& Range : ReadJXL(File).Picture) {
        const TByteView Piece = File.Sub(Range.Offset, Range.Size);
        Bytes.insert(Bytes.end(), Piece.Bytes().begin(), Piece.Bytes().end());
    }
    return Bytes;
}

void CheckWriter(const std::vector<std::uint8_t>& File) {
    using Tavo::Fuzz::Require;
    const TByteView Input(File.data(), static_cast<std::int64_t>(File.size()));
    if (!ReadJXL(Input).Problems.empty())
        return;
    const std::unique_ptr<TMetadataContainer> Container = OpenJXLContainer(Input);
    Tavo::Platform::TMemoryStream Same;
    Container->WriteBlocks({}, Same);
    Require(Same.Size() == Input.Size() && std::equal(File.begin(), File.end(), Same.Memory()),
            "nothing asked changes nothing");
    TNewBlocks New;
    New.Exif = TBlockChange::By({'M', 'M', 0, 0x2A, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0});
    Tavo::Platform::TMemoryStream Out;
    Container->WriteBlocks(New, Out);
    const TByteView Output(Out.Memory(), Out.Size());
    const TContainerReading Again = ReadJXL(Output);
    Require(Again.Problems.empty(), "what was written reads whole");
    Require(PictureBytes(Output) == PictureBytes(Input), "the picture bytes are carried");
    bool Found = false;
    for (const TReadBlock& Block : Again.Blocks)
        if (Block.Kind == mbExif) {
            // A file that rebuilds a JPEG file pads a smaller block with zeros.
            const std::vector<std::uint8_t>& Want = New.Exif.Bytes;
            Require(Block.Payload.size() >= Want.size() &&
                        std::equal(Want.begin(), Want.end(), Block.Payload.begin()) &&
                        std::all_of(Block.Payload.begin() + static_cast<std::ptrdiff_t>(Want.size()),
                                    Block.Payload.end(), [](std::uint8_t Byte) { return Byte == 0; }),
                    "the new Exif block reads back");
            Require(Block.Payload.size() == Want.size() || ReadJXLLayout(Input).RebuildsJPEG,
                    "only a file that rebuilds a JPEG file pads");
            Found = true;
            break;
        }
    Require(Found, "the new Exif block is there");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    // The fuzzer's bytes are the boxes; the signature box is given.
    std::vector<std::uint8_t> File = {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    File.insert(File.end(), Data, Data + Size);
    Tavo::Fuzz::CheckReadOnlyContainer(File, ReadJXL, ckJXL);
    // The writer refuses what it cannot write with EContainerNotWritten, before a
    // byte is written; any other error is a fault.
    try {
        CheckWriter(File);
    } catch (const EContainerNotWritten&) {
    } catch (const std::exception& Error) {
        std::fprintf(stderr, "the writer raised: %s\n", Error.what());
        std::abort();
    }
    return 0;
}
