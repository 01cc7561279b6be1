#include "exif/Tavo.Exif.PSD.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <utility>

#include "exif/Tavo.Exif.BaseUtils.Adobe.h"
#include "exif/Tavo.Exif.Consts.h"
#include "exif/Tavo.Exif.IPTC.h"
#include "platform/SysUtils.h"

namespace Tavo::Exif {

namespace {

using Platform::Format;

// File header (Adobe Photoshop File Formats, "File Header Section"):
// signature, version, 6 reserved bytes, channels, height, width, depth and
// colour mode, all big-endian.
constexpr std::int64_t HeaderSize = 26;
// The ICC profile resource (Adobe Photoshop File Formats, "Image Resource IDs").
constexpr std::uint16_t AdobeICCProfileResourceID = 0x040F;
// A resource's signature, ID, empty name (length byte and pad) and size.
constexpr std::int64_t SmallestResource = 12;
constexpr std::int64_t MaxLength32 = std::numeric_limits<std::int32_t>::max();

std::int64_t Even(std::int64_t Size) {
    return (Size + 1) & ~std::int64_t{1};
}

// A section that starts with its length at Offset; false (and Problem said)
// when the length field or the section runs past the file.
bool ReadSection(TByteView File, std::int64_t Offset, int LengthSize, std::string_view Name, TByteRange& Section,
                 std::string& Problem) {
    if (!File.Contains(Offset, LengthSize)) {
        Problem = Format(SPSDLengthCutShort, {std::string(Name)});
        return false;
    }
    std::uint64_t Length = File.LongWord(Offset + LengthSize - 4);
    if (LengthSize == 8)
        Length += std::uint64_t{File.LongWord(Offset)} << 32;
    const std::int64_t Start = Offset + LengthSize;
    if (Length > static_cast<std::uint64_t>(File.Size() - Start)) {
        Problem = Format(SPSDSectionOverrun, {std::string(Name), Offset, static_cast<std::int64_t>(Length),
                                              File.Size() - Start});
        return false;
    }
    Section = {Start, static_cast<std::int64_t>(Length)};
    return true;
}

// The resources follow each other from the section's start. As the
// library's resource reader does, fewer than a smallest resource's bytes
// left over end the walk (they are carried as they are).
void ReadResources(TByteView File, TPSDLayout& Layout) {
    const std::int64_t End = Layout.Resources.Offset + Layout.Resources.Size;
    std::int64_t At = Layout.Resources.Offset;
    while (End - At > SmallestResource) {
        const TByteView Head = File.Sub(At, End - At);
        const std::int64_t NameField = Even(std::int64_t{Head.Byte(6)} + 1);
        const std::int64_t SizeAt = 6 + NameField;
        if (!Head.Contains(SizeAt, 4) || Head.LongInt(SizeAt) < 0 ||
            !Head.Contains(SizeAt + 4, Head.LongInt(SizeAt))) {
            Layout.Problem = Format(SPSDResourceOverrun, {At});
            return;
        }
        const std::int64_t DataSize = Head.LongInt(SizeAt);
        // A last resource without the pad byte of odd data ends the section.
        const std::int64_t Whole = std::min(SizeAt + 4 + Even(DataSize), Head.Size());
        Layout.Blocks.push_back({{At, Whole},
                                 std::string(reinterpret_cast<const char*>(Head.Data()), 4),
                                 Head.Word(4),
                                 {At + SizeAt + 4, DataSize}});
        At += Whole;
    }
}

std::optional<TMetadataBlockKind> KindOf(const TPSDResource& Resource) {
    if (Resource.Signature != AdobeBlockSignature)
        return std::nullopt;
    switch (Resource.ID) {
    case AdobeExifResourceID:
        return mbExif;
    case AdobeXMPResourceID:
        return mbXMP;
    case AdobeIPTCResourceID:
        return mbIPTC;
    case AdobeICCProfileResourceID:
        return mbICC;
    default:
        return std::nullopt;
    }
}


// ---------------------------------------------------------------- writing

std::span<const std::uint8_t> BytesAt(TByteView File, TByteRange Range) {
    return File.Sub(Range.Offset, Range.Size).Bytes();
}

// A resource with Source's signature, ID and name and Data, or a new "8BIM"
// resource with an empty name when Source is null.
void WriteResource(TByteWriter& Out, TByteView File, const TPSDResource* Source, std::uint16_t ID,
                   std::span<const std::uint8_t> Data) {
    if (static_cast<std::int64_t>(Data.size()) > MaxLength32)
        throw EInvalidPSDStructure(
            Format(SPSDTooLarge, {std::string("image resource"), static_cast<std::int64_t>(Data.size())}));
    if (Source != nullptr) {
        // Signature, ID and the name field as they stand.
        Out.Append(File.Sub(Source->Whole.Offset, Source->Data.Offset - 4 - Source->Whole.Offset).Bytes());
    } else {
        Out.Append(AdobeBlockSignature).Word(ID).Word(0);
    }
    Out.LongWord(static_cast<std::uint32_t>(Data.size())).Append(Data);
    if (Data.size() % 2 != 0)
        Out.Byte(0);
}

class TPSDContainer final : public TMetadataContainer {
public:
    explicit TPSDContainer(TByteView File) : TMetadataContainer(File), FLayout(ReadPSDLayout(File)) {}

    TContainerKind Kind() const override { return ckPSD; }

    std::vector<TContainerBlock> Blocks() const override {
        std::vector<TContainerBlock> Blocks;
        for (const TPSDResource& Resource : FLayout.Blocks)
            if (const auto Kind = KindOf(Resource))
                Blocks.push_back({*Kind, Resource.Data});
        return Blocks;
    }

    std::vector<TByteRange> PictureData() const override {
        std::vector<TByteRange> Ranges;
        for (const TByteRange& Range : {FLayout.Layers, FLayout.ImageData})
            if (Range.Size > 0)
                Ranges.push_back(Range);
        return Ranges;
    }

    TPictureSize PictureSize() const override { return {FLayout.Width, FLayout.Height}; }

    bool CanWriteBlocks() const override { return true; }

    // The resources are written anew in their order: the first of each kind
    // New replaces takes its new data (keeping its name), the others of that
    // kind go, and a kind the file lacks is added after the last resource.
    // Photoshop's IPTC digest follows the IPTC block (FollowingIPTCDigest).
    // The header before the resources and every byte after them are
    // carried; only the resources' length changes.
    void WriteBlocks(const TNewBlocks& New, Platform::TStream& Out) const override {
        if (!FLayout.Problem.empty())
            throw EInvalidPSDStructure(Format(SPSDNotWritten, {FLayout.Problem}));
        const TByteView File = this->File();
        const std::array<const TBlockChange*, 4> Changes = {&New.Exif, &New.XMP, &New.ICC, &New.IPTC};
        std::array<bool, 4> Placed{};
        const std::optional<std::vector<std::uint8_t>> OldIIM = FirstPSDIPTCData(File, FLayout);
        std::optional<std::vector<std::uint8_t>> NewIIM = OldIIM;
        if (New.IPTC.Replace)
            NewIIM = New.IPTC.Removes() ? std::nullopt : std::optional(New.IPTC.Bytes);

        TByteWriter Resources(boBigEndian);
        Resources.Reserve(FLayout.Resources.Size);
        std::int64_t WalkEnd = FLayout.Resources.Offset;
        for (const TPSDResource& Resource : FLayout.Blocks) {
            WalkEnd = Resource.Whole.Offset + Resource.Whole.Size;
            const auto Kind = KindOf(Resource);
            if (Kind && Changes[*Kind]->Replace) {
                if (!Placed[*Kind] && !Changes[*Kind]->Removes())
                    WriteResource(Resources, File, &Resource, Resource.ID, Changes[*Kind]->Bytes);
                Placed[*Kind] = true;
                continue;
            }
            if (IsPSDIPTCDigest(Resource) && New.IPTC.Replace) {
                const std::span<const std::uint8_t> Old = BytesAt(File, Resource.Data);
                const auto Digest = FollowingIPTCDigest(Old, OldIIM, NewIIM);
                if (Digest && std::equal(Digest->begin(), Digest->end(), Old.begin(), Old.end()))
                    Resources.Append(BytesAt(File, Resource.Whole));
                else if (Digest)
                    WriteResource(Resources, File, &Resource, Resource.ID, *Digest);
                continue;
            }
            Resources.Append(BytesAt(File, Resource.Whole));
        }
        // Added in the order of their IDs, as Photoshop keeps them. Every
        // resource has an even length but a last one carried that ended its
        // section without the pad byte of odd data, which needs it once
        // resources follow.
        constexpr std::pair<TMetadataBlockKind, std::uint16_t> Added[] = {
            {mbIPTC, AdobeIPTCResourceID},
            {mbICC, AdobeICCProfileResourceID},
            {mbExif, AdobeExifResourceID},
            {mbXMP, AdobeXMPResourceID}};
        bool Padded = Resources.Size() % 2 == 0;
        for (const auto& [Kind, ID] : Added)
            if (Changes[Kind]->Replace && !Changes[Kind]->Removes() && !Placed[Kind]) {
                if (!Padded)
                    Resources.Byte(0);
                Padded = true;
                WriteResource(Resources, File, nullptr, ID, Changes[Kind]->Bytes);
            }
        // Bytes too few for a resource, after the last one.
        Resources.Append(File.Sub(WalkEnd, FLayout.Resources.Offset + FLayout.Resources.Size - WalkEnd).Bytes());
        if (Resources.Size() > MaxLength32)
            throw EInvalidPSDStructure(Format(SPSDTooLarge, {std::string("image resources"), Resources.Size()}));

        Out.WriteBuffer(File.Data(), FLayout.ResourcesLengthOffset);
        TByteWriter Length(boBigEndian);
        Length.LongWord(static_cast<std::uint32_t>(Resources.Size()));
        Out.WriteBuffer(Length.Bytes().data(), Length.Size());
        Out.WriteBuffer(Resources.Bytes().data(), Resources.Size());
        const std::int64_t After = FLayout.Resources.Offset + FLayout.Resources.Size;
        Out.WriteBuffer(File.Data() + After, File.Size() - After);
    }

private:
    TPSDLayout FLayout;
};

} // namespace

bool IsPSDMetadataResource(const TPSDResource& Resource) {
    return KindOf(Resource).has_value() || IsPSDIPTCDigest(Resource);
}

TByteRange PSDResourceUnpadded(const TPSDResource& Resource) {
    return {Resource.Whole.Offset, Resource.Data.Offset + Resource.Data.Size - Resource.Whole.Offset};
}

bool IsPSDIPTCDigest(const TPSDResource& Resource) {
    return Resource.Signature == AdobeBlockSignature && Resource.ID == AdobeIPTCDigestResourceID;
}

std::optional<std::vector<std::uint8_t>> FirstPSDIPTCData(TByteView File, const TPSDLayout& Layout) {
    for (const TPSDResource& Resource : Layout.Blocks)
        if (KindOf(Resource) == mbIPTC && Resource.Data.Size > 0) {
            const auto Bytes = BytesAt(File, Resource.Data);
            return std::vector<std::uint8_t>(Bytes.begin(), Bytes.end());
        }
    return std::nullopt;
}

TPSDLayout ReadPSDLayout(TByteView File) {
    TPSDLayout Layout;
    if (File.HasAt(0, PSBSignature))
        Layout.Version = 2;
    else if (!File.HasAt(0, PSDSignature)) {
        Layout.Problem = std::string(SPSDHeadCutShort);
        return Layout;
    }
    if (File.Contains(0, HeaderSize)) {
        Layout.Height = File.LongWord(14);
        Layout.Width = File.LongWord(18);
    }
    TByteRange ColourModeData;
    if (!ReadSection(File, HeaderSize, 4, "colour mode data", ColourModeData, Layout.Problem))
        return Layout;
    Layout.ResourcesLengthOffset = ColourModeData.Offset + ColourModeData.Size;
    if (!ReadSection(File, Layout.ResourcesLengthOffset, 4, "image resources", Layout.Resources, Layout.Problem))
        return Layout;
    ReadResources(File, Layout);
    if (!Layout.Problem.empty())
        return Layout;
    const std::int64_t LayersAt = Layout.Resources.Offset + Layout.Resources.Size;
    if (!ReadSection(File, LayersAt, Layout.Version == 2 ? 8 : 4, "layer and mask information", Layout.Layers,
                     Layout.Problem))
        return Layout;
    const std::int64_t ImageAt = Layout.Layers.Offset + Layout.Layers.Size;
    Layout.ImageData = {ImageAt, File.Size() - ImageAt};
    return Layout;
}

std::unique_ptr<TMetadataContainer> OpenPSDContainer(TByteView File) {
    return std::make_unique<TPSDContainer>(File);
}

} // namespace Tavo::Exif
