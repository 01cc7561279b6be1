// The TIFF writer on any bytes the TIFF reader accepts: a write that does not
// refuse keeps every byte of the source but the first-directory offset,
// reads again with the new Artist, and lists the same picture data.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "exif/Tavo.Exif.Containers.h"
#include "exif/Tavo.Exif.Data.h"
#include "exif/Tavo.Exif.TagIDs.h"

using namespace Tavo::Exif;
using namespace Tavo::Fuzz;

namespace {

std::vector<std::uint8_t> Joined(TByteView File, const std::vector<TByteRange>& Ranges) {
    std::vector<std::uint8_t> Result;
    for (const TByteRange& Range : Ranges) {
        const TByteView Part = File.Sub(Range.Offset, Range.Size);
        Result.insert(Result.end(), Part.Data(), Part.Data() + Part.Size());
    }
    return Result;
}

void CheckWrite(TByteView Input) {
    const auto Source = OpenContainer(Input);
    if (Source == nullptr || Source->Kind() != ckTIFF)
        return;
    TUserMemoryStream Stream(Input.Data(), Input.Size());
    TExifData Exif;
    Exif.LoadFromGraphic(Stream);
    Exif[skMain].SetStringValue(TagIDs::ttArtist, "Fuzz");
    Tavo::Platform::TMemoryStream Out;
    Source->ReplaceBlocks(&Exif, nullptr, Out);
    const TByteView Output(Out.Memory(), Out.Size());
    Require(Output.Size() > Input.Size() && std::equal(Input.Data() + 8, Input.Data() + Input.Size(), Output.Data() + 8),
            "the source's bytes stay where they were");
    TUserMemoryStream Written(Output.Data(), Output.Size());
    TExifData ReadBack;
    Require(ReadBack.LoadFromGraphic(Written) && ReadBack[skMain].GetStringValue(TagIDs::ttArtist) == "Fuzz",
            "the new first directory reads with the edit");
    Require(Joined(Output, OpenContainer(Output)->PictureData()) == Joined(Input, Source->PictureData()),
            "the picture data is carried byte for byte");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    Guarded([&] { CheckWrite(TByteView(Data, static_cast<std::int64_t>(Size))); });
    return 0;
}
