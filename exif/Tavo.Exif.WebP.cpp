#include "exif/Tavo.Exif.WebP.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string_view>

#include "exif/Tavo.Exif.Consts.h"
#include "platform/SysUtils.h"

namespace Tavo::Exif {

namespace {

constexpr std::int64_t RIFFHeaderSize = 12; // "RIFF", size, "WEBP"
constexpr std::int64_t ChunkHeaderSize = 8;  // FourCC, size

// VP8X's canvas: flags, 3 reserved bytes, width - 1 and height - 1 in 24
// bits each.
constexpr std::int64_t VP8XSize = 10;
constexpr std::uint8_t ICCFlag = 0x20;
constexpr std::uint8_t AlphaFlag = 0x10;
constexpr std::uint8_t ExifFlag = 0x08;
constexpr std::uint8_t XMPFlag = 0x04;

// The largest canvas side VP8X holds (24 bits of width - 1).
constexpr std::int64_t MaxCanvasSide = std::int64_t{1} << 24;

std::uint32_t Read24(TByteView Data, std::int64_t Offset) {
    return Data.Byte(Offset) | (Data.Byte(Offset + 1) << 8) | (Data.Byte(Offset + 2) << 16);
}

std::string Describe(std::string_view Type, std::int64_t Offset, std::string_view What) {
    return Platform::Format("WebP chunk \"%s\" at offset %s (%s)",
                            {std::string(Type), std::to_string(Offset), std::string(What)});
}

bool IsImageChunk(std::string_view Type) {
    return Type == "VP8 " || Type == "VP8L" || Type == "ALPH" || Type == "ANIM" || Type == "ANMF";
}

struct TWebPChunk {
    std::string Type;
    std::int64_t Offset = 0; // of its FourCC
    TByteView Data;
    // Whether the file holds the pad byte after odd-sized data.
    bool HasPad = false;

    std::int64_t DataOffset() const { return Offset + ChunkHeaderSize; }
};

struct TWebPChunks {
    std::vector<TWebPChunk> Chunks;
    // Where the RIFF data ends: its size, or the file's end if that comes first.
    std::int64_t End = 0;
    std::vector<std::string> Problems;
};

// The chunks within the RIFF size; a file shorter than it says is walked as
// far as it goes, and said to be truncated.
TWebPChunks WalkChunks(TByteView File) {
    TWebPChunks Walk;
    const std::int64_t Declared = std::int64_t{File.LongWord(4)} + 8;
    Walk.End = Declared;
    // "WEBP" and at least one chunk header: a smaller size would read as a
    // file without anything in it, whatever the bytes after it hold.
    if (Declared < RIFFHeaderSize + ChunkHeaderSize) {
        Walk.Problems.push_back(
            Platform::Format("WebP file whose RIFF size (%s) holds no chunk", {std::to_string(Declared - 8)}));
        Walk.End = std::max(Declared, RIFFHeaderSize);
        return Walk;
    }
    if (Declared > File.Size()) {
        Walk.Problems.push_back("WebP file shorter than its RIFF size (truncated)");
        Walk.End = File.Size();
    }
    std::int64_t Offset = RIFFHeaderSize;
    while (Offset < Walk.End) {
        if (Offset + ChunkHeaderSize > Walk.End) {
            Walk.Problems.push_back(Describe("", Offset, "truncated header"));
            break;
        }
        TWebPChunk Chunk;
        Chunk.Type = std::string(reinterpret_cast<const char*>(File.Data() + Offset), 4);
        Chunk.Offset = Offset;
        const std::int64_t Size = File.LongWord(Offset + 4);
        if (Size > Walk.End - Chunk.DataOffset()) {
            Walk.Problems.push_back(Describe(Chunk.Type, Offset, "its size runs past the end of the file"));
            break;
        }
        Chunk.Data = File.Sub(Chunk.DataOffset(), Size);
        // Odd sizes are padded to even; the last chunk's pad byte may be
        // missing in files of careless writers, which ends the walk too.
        Chunk.HasPad = (Size & 1) != 0 && Chunk.DataOffset() + Size < Walk.End;
        Offset = Chunk.DataOffset() + Size + (Size & 1);
        Walk.Chunks.push_back(std::move(Chunk));
    }
    return Walk;
}

struct TFrameSize {
    std::int64_t Width = 0;
    std::int64_t Height = 0;
    bool Alpha = false;
};

// The size of a simple file's one frame: VP8's key frame header (RFC
// 6386, 9.1) or VP8L's header (14 bits each, less one, then the alpha hint).
std::optional<TFrameSize> FrameSize(std::string_view Type, TByteView Data) {
    if (Type == "VP8 " && Data.Size() >= 10 && Data.HasAt(3, "\x9d\x01\x2a"))
        return TFrameSize{Data.Word(6) & 0x3FFF, Data.Word(8) & 0x3FFF, false};
    if (Type == "VP8L" && Data.Size() >= 5 && Data.Byte(0) == 0x2F) {
        const std::uint32_t Bits = Data.LongWord(1);
        return TFrameSize{std::int64_t{Bits & 0x3FFF} + 1, std::int64_t{(Bits >> 14) & 0x3FFF} + 1,
                          ((Bits >> 28) & 1) != 0};
    }
    return std::nullopt;
}

class TWebPReader {
public:
    explicit TWebPReader(TByteView File) : FFile(File.WithByteOrder(boLittleEndian)) { FResult.Kind = ckWebP; }

    TContainerReading Read() {
        TWebPChunks Walk = WalkChunks(FFile);
        FResult.Problems = std::move(Walk.Problems);
        for (const TWebPChunk& Chunk : Walk.Chunks)
            Take(Chunk);
        return std::move(FResult);
    }

private:
    void Take(const TWebPChunk& Chunk) {
        const TByteRange Range{Chunk.DataOffset(), Chunk.Data.Size()};
        if (Chunk.Type == "VP8X") {
            if (Chunk.Data.Size() < VP8XSize) {
                FResult.Problems.push_back(Describe(Chunk.Type, Chunk.Offset, "too short"));
                return;
            }
            FHasCanvas = true;
            FResult.Width = std::int64_t{Read24(Chunk.Data, 4)} + 1;
            FResult.Height = std::int64_t{Read24(Chunk.Data, 7)} + 1;
        } else if (IsImageChunk(Chunk.Type)) {
            FResult.Picture.push_back(Range);
            if (!FHasCanvas && FResult.Width < 0)
                if (const std::optional<TFrameSize> Size = FrameSize(Chunk.Type, Chunk.Data)) {
                    FResult.Width = Size->Width;
                    FResult.Height = Size->Height;
                }
        } else if (Chunk.Type == "EXIF") {
            FResult.Blocks.push_back(CopiedBlock(mbExif, Range, Chunk.Data));
        } else if (Chunk.Type == "XMP ") {
            FResult.Blocks.push_back(CopiedBlock(mbXMP, Range, Chunk.Data));
        } else if (Chunk.Type == "ICCP") {
            FResult.Blocks.push_back(CopiedBlock(mbICC, Range, Chunk.Data));
        }
    }

    TByteView FFile;
    TContainerReading FResult;
    bool FHasCanvas = false;
};

// ---------------------------------------------------------------- writing

// One chunk of the output: a source chunk carried whole, or new data.
struct TOutChunk {
    const TWebPChunk* Source = nullptr;
    std::string Type;
    std::vector<std::uint8_t> Data;

    std::int64_t DataSize() const {
        return Source != nullptr ? Source->Data.Size() : static_cast<std::int64_t>(Data.size());
    }
    std::int64_t PaddedSize() const { return ChunkHeaderSize + DataSize() + (DataSize() & 1); }
};

// The metadata chunks a writer places, with their VP8X flags.
struct TMetadataChunk {
    std::string_view Type;
    std::uint8_t Flag;
    const TBlockChange* Change;
};

// Plans a WebP file with New's blocks: chunks of a replaced kind give way to
// one new chunk in the place of the first (further ones, which no reader
// reads, go), a kind the file lacks is added where the format keeps it
// (ICCP right after VP8X, EXIF after the image, XMP after EXIF), VP8X's
// flags say which are there, and every other chunk is carried byte for byte.
class TWebPWriter {
public:
    TWebPWriter(TByteView File, const TNewBlocks& New)
        : FFile(File.WithByteOrder(boLittleEndian)), FWalk(WalkChunks(FFile)),
          FKinds{{{"ICCP", ICCFlag, &New.ICC}, {"EXIF", ExifFlag, &New.Exif}, {"XMP ", XMPFlag, &New.XMP}}} {
        if (New.IPTC.Replace && !New.IPTC.Removes())
            throw EContainerNotWritten(Platform::Format(SContainerNoPlaceForBlock, {"WebP", "IPTC"}));
    }

    TFilePlan Plan(const std::vector<std::string>& Problems) {
        if (!Problems.empty())
            throw EContainerNotWritten(Platform::Format(SContainerDamaged, {"WebP", Problems.front()}));
        // A save that changes none of these chunks leaves VP8X as it is too.
        if (std::none_of(FKinds.begin(), FKinds.end(), [](const TMetadataChunk& Kind) { return Kind.Change->Replace; })) {
            TFilePlan Same;
            Same.Carry(FFile);
            return Same;
        }
        if (std::none_of(FWalk.Chunks.begin(), FWalk.Chunks.end(),
                         [](const TWebPChunk& Chunk) { return IsImageChunk(Chunk.Type); }))
            throw EContainerNotWritten(std::string(SWebPNoImage));
        CarryAndReplace();
        AddMissing();
        SetFlags();
        return Assemble();
    }

private:
    void CarryAndReplace() {
        std::vector<std::string_view> Replaced;
        for (const TWebPChunk& Chunk : FWalk.Chunks) {
            const TMetadataChunk* Kind = KindOf(Chunk.Type);
            if (Kind == nullptr || !Kind->Change->Replace) {
                FOut.push_back({&Chunk, Chunk.Type, {}});
                continue;
            }
            if (std::find(Replaced.begin(), Replaced.end(), Kind->Type) != Replaced.end())
                continue;
            Replaced.push_back(Kind->Type);
            if (!Kind->Change->Removes())
                FOut.push_back({nullptr, Chunk.Type, Kind->Change->Bytes});
        }
    }

    void AddMissing() {
        for (const TMetadataChunk& Kind : FKinds) {
            if (!Kind.Change->Replace || Kind.Change->Removes() || Find(Kind.Type) != FOut.size())
                continue;
            Insert(PlaceFor(Kind.Type), {nullptr, std::string(Kind.Type), Kind.Change->Bytes});
        }
        const bool HasMetadata = std::any_of(FKinds.begin(), FKinds.end(),
                                             [&](const TMetadataChunk& Kind) { return Find(Kind.Type) != FOut.size(); });
        if (HasMetadata && Find("VP8X") == FOut.size())
            Insert(0, {nullptr, "VP8X", CanvasFromFrame()});
    }

    // ICCP right after VP8X (or first, before a VP8X made later); EXIF
    // after the last image chunk; XMP after that and after EXIF.
    std::size_t PlaceFor(std::string_view Type) const {
        if (Type == "ICCP")
            return Find("VP8X") == FOut.size() ? 0 : Find("VP8X") + 1;
        std::optional<std::size_t> After;
        for (std::size_t I = 0; I < FOut.size(); ++I)
            if (IsImageChunk(FOut[I].Type) || (Type == "XMP " && FOut[I].Type == "EXIF"))
                After = I + 1;
        return After.value_or(FOut.size());
    }

    // A simple file's VP8X: the canvas is its one frame's size.
    std::vector<std::uint8_t> CanvasFromFrame() const {
        const TOutChunk& Frame = *std::find_if(FOut.begin(), FOut.end(),
                                               [](const TOutChunk& Chunk) { return IsImageChunk(Chunk.Type); });
        const std::optional<TFrameSize> Size =
            Frame.Source != nullptr ? FrameSize(Frame.Type, Frame.Source->Data) : std::nullopt;
        if (!Size || Size->Width < 1 || Size->Height < 1 || Size->Width > MaxCanvasSide || Size->Height > MaxCanvasSide)
            throw EContainerNotWritten(Platform::Format(SWebPNoCanvas, {Frame.Type}));
        TByteWriter VP8X(boLittleEndian);
        VP8X.Byte(Size->Alpha ? AlphaFlag : 0).Byte(0).Byte(0).Byte(0);
        for (const std::int64_t Side : {Size->Width - 1, Size->Height - 1})
            VP8X.Byte(static_cast<std::uint8_t>(Side)).Byte(static_cast<std::uint8_t>(Side >> 8))
                .Byte(static_cast<std::uint8_t>(Side >> 16));
        return VP8X.Take();
    }

    // VP8X's ICC, Exif and XMP flags say which of those chunks the file
    // holds; its other bits and bytes stay.
    void SetFlags() {
        const std::size_t At = Find("VP8X");
        if (At == FOut.size())
            return;
        TOutChunk& VP8X = FOut[At];
        if (VP8X.Source != nullptr)
            VP8X.Data.assign(VP8X.Source->Data.Bytes().begin(), VP8X.Source->Data.Bytes().end());
        VP8X.Source = nullptr;
        for (const TMetadataChunk& Kind : FKinds) {
            if (Find(Kind.Type) != FOut.size())
                VP8X.Data[0] |= Kind.Flag;
            else
                VP8X.Data[0] &= static_cast<std::uint8_t>(~Kind.Flag);
        }
    }

    TFilePlan Assemble() const {
        std::int64_t RIFFSize = 4;
        for (const TOutChunk& Chunk : FOut) {
            if (Chunk.DataSize() > std::numeric_limits<std::uint32_t>::max())
                throw EContainerNotWritten(Platform::Format(SContainerChunkTooLarge, {"WebP", Chunk.Type, Chunk.DataSize()}));
            RIFFSize += Chunk.PaddedSize();
        }
        if (RIFFSize > std::numeric_limits<std::uint32_t>::max())
            throw EContainerNotWritten(Platform::Format(SContainerTooLarge, {"WebP", RIFFSize + 8}));
        TFilePlan Plan;
        Plan.Add(TByteWriter(boLittleEndian).Append("RIFF").LongWord(static_cast<std::uint32_t>(RIFFSize))
                     .Append("WEBP").Take());
        for (const TOutChunk& Chunk : FOut)
            AddChunk(Plan, Chunk);
        // Bytes after the RIFF data are no chunk of ours: carried as they are.
        if (FWalk.End < FFile.Size())
            Plan.Carry(FFile.From(FWalk.End));
        return Plan;
    }

    void AddChunk(TFilePlan& Plan, const TOutChunk& Chunk) const {
        if (Chunk.Source != nullptr) {
            const TWebPChunk& Source = *Chunk.Source;
            Plan.Carry(FFile.Sub(Source.Offset, ChunkHeaderSize + Source.Data.Size() + (Source.HasPad ? 1 : 0)));
            if ((Source.Data.Size() & 1) != 0 && !Source.HasPad)
                Plan.Add({0});
            return;
        }
        TByteWriter Bytes(boLittleEndian);
        Bytes.Append(Chunk.Type).LongWord(static_cast<std::uint32_t>(Chunk.Data.size())).Append(Chunk.Data);
        if ((Chunk.Data.size() & 1) != 0)
            Bytes.Byte(0);
        Plan.Add(Bytes.Take());
    }

    const TMetadataChunk* KindOf(std::string_view Type) const {
        for (const TMetadataChunk& Kind : FKinds)
            if (Kind.Type == Type)
                return &Kind;
        return nullptr;
    }

    std::size_t Find(std::string_view Type) const {
        for (std::size_t I = 0; I < FOut.size(); ++I)
            if (FOut[I].Type == Type)
                return I;
        return FOut.size();
    }

    void Insert(std::size_t At, TOutChunk Chunk) {
        FOut.insert(FOut.begin() + static_cast<std::ptrdiff_t>(At), std::move(Chunk));
    }

    TByteView FFile;
    TWebPChunks FWalk;
    std::array<TMetadataChunk, 3> FKinds;
    std::vector<TOutChunk> FOut;
};

class TWebPContainer final : public TReadContainer {
public:
    using TReadContainer::TReadContainer;

    bool CanWriteBlocks() const override { return true; }

    void WriteBlocks(const TNewBlocks& New, Platform::TStream& Out) const override {
        TWebPWriter(File(), New).Plan(Reading().Problems).WriteTo(Out);
    }
};

} // namespace

bool HasWebPSignature(TByteView File) {
    return File.HasAt(0, "RIFF") && File.HasAt(8, "WEBP");
}

TContainerReading ReadWebP(TByteView File) {
    if (!HasWebPSignature(File))
        return {};
    return TWebPReader(File).Read();
}

std::unique_ptr<TMetadataContainer> OpenWebPContainer(TByteView File) {
    return std::make_unique<TWebPContainer>(File, ReadWebP(File));
}

} // namespace Tavo::Exif
