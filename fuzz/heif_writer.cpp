// The HEIF writer on any bytes the reader accepts: a write that does not
// refuse gives a file that reads again, holds the new Exif block, XMP packet
// and ICC profile, and every byte of the source's picture data in order.
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "exif/Tavo.Exif.Containers.h"
#include "exif/Tavo.Exif.HEIF.h"

using namespace Tavo::Exif;
using namespace Tavo::Fuzz;

namespace {

using TBytes = std::vector<std::uint8_t>;

TBytes Joined(TByteView File, const std::vector<TByteRange>& Ranges) {
    TBytes Result;
    for (const TByteRange& Range : Ranges) {
        const TByteView Part = File.Sub(Range.Offset, Range.Size);
        Result.insert(Result.end(), Part.Data(), Part.Data() + Part.Size());
    }
    return Result;
}

TBytes BlockOf(TByteView File, const TMetadataContainer& Container, TMetadataBlockKind Kind) {
    std::vector<TByteRange> Ranges;
    for (const TContainerBlock& Block : Container.Blocks())
        if (Block.Kind == Kind)
            Ranges.push_back(Block.Bytes);
    return Joined(File, Ranges);
}

// The edit asked of every input: the last byte picks which blocks change.
TNewBlocks EditFor(TByteView Input) {
    const std::uint8_t Pick = Input.Size() > 0 ? Input.Byte(Input.Size() - 1) : 0;
    const TBytes Tiff = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0};
    const std::string_view Packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    TNewBlocks New;
    New.Exif = (Pick & 1) != 0 ? TBlockChange::Removed() : TBlockChange::By(Tiff);
    New.XMP = (Pick & 2) != 0 ? TBlockChange::Removed() : TBlockChange::By(TBytes(Packet.begin(), Packet.end()));
    New.ICC = (Pick & 4) != 0 ? TBlockChange::Removed() : TBlockChange::By(TBytes(40, 0x5A));
    return New;
}

// Whether the source holds more than one item a block of this kind could be
// read from: once the one read is removed, the next is read, damage and all.
bool HoldsAnother(const THEIFLayout& Layout, std::string_view Type) {
    return std::count_if(Layout.Items.begin(), Layout.Items.end(),
                         [&](const THEIFItem& Item) { return Item.Type == Type; }) > 1;
}

void CheckWrite(TByteView Input) {
    const THEIFLayout Layout = ReadHEIFLayout(Input); // a structure that does not read is not written
    const TNewBlocks New = EditFor(Input);
    Tavo::Platform::TMemoryStream Out;
    WriteHEIFBlocks(Input, New, Out);
    if ((New.Exif.Removes() && HoldsAnother(Layout, "Exif")) || (New.XMP.Removes() && HoldsAnother(Layout, "mime")))
        return;
    const TByteView Output(Out.Memory(), Out.Size());
    try {
        ReadHEIFLayout(Output);
    } catch (const Tavo::Platform::Exception&) {
        Require(false, "a written file reads again");
    }
    const auto Source = OpenHEIFContainer(Input);
    const auto Written = OpenHEIFContainer(Output);
    Require(Joined(Output, Written->PictureData()) == Joined(Input, Source->PictureData()),
            "the picture data is carried byte for byte");
    // A removed block may leave another of its kind to be read (a second
    // Exif item), so only new blocks are compared.
    for (const auto& [Kind, Change] : {std::pair{mbExif, &New.Exif}, std::pair{mbXMP, &New.XMP},
                                       std::pair{mbICC, &New.ICC}})
        Require(Change->Removes() || BlockOf(Output, *Written, Kind) == Change->Bytes, "the new block is read");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const TByteView Input(Data, static_cast<std::int64_t>(Size));
    Guarded([&] { CheckWrite(Input); });
    return 0;
}
