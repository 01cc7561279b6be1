// The Photoshop reader and writer on any bytes: the layout never raises;
// a write that does not refuse gives a file that reads whole, holds the new
// blocks, and carries the header, every resource that holds no metadata and
// the picture data byte for byte.
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "exif/Tavo.Exif.Containers.h"
#include "exif/Tavo.Exif.PSD.h"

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

TBytes FirstBlock(TByteView File, const TMetadataContainer& Container, TMetadataBlockKind Kind) {
    for (const TContainerBlock& Block : Container.Blocks())
        if (Block.Kind == Kind)
            return Joined(File, {Block.Bytes});
    return {};
}

// The resources the writer carries, each without its pad byte.
std::vector<TBytes> CarriedResources(TByteView File, const TPSDLayout& Layout) {
    std::vector<TBytes> Result;
    for (const TPSDResource& Resource : Layout.Blocks)
        if (!IsPSDMetadataResource(Resource))
            Result.push_back(Joined(File, {PSDResourceUnpadded(Resource)}));
    return Result;
}

// The edit asked of every input: the last byte picks which blocks change.
TNewBlocks EditFor(TByteView Input) {
    const std::uint8_t Pick = Input.Size() > 0 ? Input.Byte(Input.Size() - 1) : 0;
    const TBytes Tiff = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0};
    const std::string_view Packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    TNewBlocks New;
    New.Exif = (Pick & 1) != 0 ? TBlockChange::Removed() : TBlockChange::By(Tiff);
    New.XMP = (Pick & 2) != 0 ? TBlockChange::Unchanged() : TBlockChange::By(TBytes(Packet.begin(), Packet.end()));
    New.ICC = (Pick & 4) != 0 ? TBlockChange::Removed() : TBlockChange::Unchanged();
    New.IPTC = (Pick & 8) != 0 ? TBlockChange::Removed() : TBlockChange::By({0x1C, 2, 120, 0, 1, 'c'});
    return New;
}

void CheckWrite(TByteView Input) {
    const TPSDLayout Layout = ReadPSDLayout(Input);
    const auto Source = OpenPSDContainer(Input);
    for (const TContainerBlock& Block : Source->Blocks())
        Require(Input.Contains(Block.Bytes.Offset, Block.Bytes.Size), "a block lies in the file");
    for (const TByteRange& Range : Source->PictureData())
        Require(Input.Contains(Range.Offset, Range.Size), "the picture lies in the file");
    const TNewBlocks New = EditFor(Input);
    Tavo::Platform::TMemoryStream Out;
    Source->WriteBlocks(New, Out); // a layout with a problem is refused
    Require(Layout.Problem.empty(), "a damaged file is not written");
    const TByteView Output(Out.Memory(), Out.Size());
    const TPSDLayout Saved = ReadPSDLayout(Output);
    Require(Saved.Problem.empty(), "a written file reads whole");
    const auto Written = OpenPSDContainer(Output);
    Require(Joined(Output, Written->PictureData()) == Joined(Input, Source->PictureData()),
            "the picture data is carried byte for byte");
    Require(CarriedResources(Output, Saved) == CarriedResources(Input, Layout), "the other resources are carried");
    Require(Joined(Output, {{0, Saved.ResourcesLengthOffset}}) == Joined(Input, {{0, Layout.ResourcesLengthOffset}}),
            "the head is carried");
    for (const auto& [Kind, Change] : {std::pair{mbExif, &New.Exif}, std::pair{mbXMP, &New.XMP},
                                       std::pair{mbIPTC, &New.IPTC}})
        if (Change->Replace)
            Require(FirstBlock(Output, *Written, Kind) == Change->Bytes, "the new block is read");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const TByteView Input(Data, static_cast<std::int64_t>(Size));
    Guarded([&] { CheckWrite(Input); });
    return 0;
}
