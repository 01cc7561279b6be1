#include "exif/Tavo.Exif.JXL.h"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string_view>

#include "exif/Tavo.Exif.Consts.h"
#include "platform/SysUtils.h"

namespace Tavo::Exif {

namespace {

using Platform::Format;

// The signature box, always the first 12 bytes of a container.
constexpr std::string_view JXLSignatureBox{"\0\0\0\x0CJXL \r\n\x87\n", 12};
constexpr std::string_view BareCodestreamSignature = "\xFF\x0A";
constexpr std::int64_t BoxHeaderSize = 8;
constexpr std::int64_t LargeBoxHeaderSize = 16;
// A "jxlp" box starts with its 4-byte part index; an "Exif" box with the
// offset of the TIFF header after that field; a "brob" box with the type of
// the box it compresses.
constexpr std::int64_t PartIndexSize = 4;
constexpr std::int64_t ExifOffsetSize = 4;
constexpr std::int64_t InnerTypeSize = 4;

std::string FourCC(TByteView File, std::int64_t Offset) {
    return std::string(reinterpret_cast<const char*>(File.Data() + Offset), 4);
}

// Boxes that may not be stored compressed: the decoder reads them itself.
bool MayBeCompressed(std::string_view Type) {
    return !Type.starts_with("jxl") && !Type.starts_with("JXL") && Type != "ftyp" && Type != "jbrd";
}

// The codestream's bits, least significant first, as its headers are coded.
class TBitReader {
public:
    explicit TBitReader(const std::vector<std::uint8_t>& Bytes) : FBytes(Bytes) {}

    // False once a read ran past the bytes given.
    bool Good() const { return FGood; }
    std::size_t At() const { return FAt; }

    // A field of one of four forms, chosen by two bits: a value, or an
    // offset plus a few bits.
    std::uint32_t Selected(const std::array<std::pair<std::uint32_t, int>, 4>& Forms) {
        const auto& [Offset, Count] = Forms[Bits(2)];
        return Offset + Bits(Count);
    }

    std::uint32_t Bits(int Count) {
        std::uint32_t Value = 0;
        for (int I = 0; I < Count; ++I, ++FAt) {
            if (FAt / 8 >= FBytes.size()) {
                FGood = false;
                return 0;
            }
            Value |= static_cast<std::uint32_t>((FBytes[FAt / 8] >> (FAt % 8)) & 1) << I;
        }
        return Value;
    }

private:
    const std::vector<std::uint8_t>& FBytes;
    std::size_t FAt = 0;
    bool FGood = true;
};

// The size header after FF 0A: a height in multiples of 8 or in one of four
// widths of bits, then the width likewise or as one of seven ratios of it.
bool ReadSizeHeader(const std::vector<std::uint8_t>& Codestream, std::int64_t& Width, std::int64_t& Height) {
    if (Codestream.size() < 2 || Codestream[0] != 0xFF || Codestream[1] != 0x0A)
        return false;
    const std::vector<std::uint8_t> Header(Codestream.begin() + 2, Codestream.end());
    TBitReader Reader(Header);
    const bool Small = Reader.Bits(1) != 0;
    auto Dimension = [&] {
        if (Small)
            return (std::int64_t{Reader.Bits(5)} + 1) * 8;
        static constexpr int Widths[] = {9, 13, 18, 30};
        return std::int64_t{Reader.Bits(Widths[Reader.Bits(2)])} + 1;
    };
    const std::int64_t Y = Dimension();
    const std::uint32_t Ratio = Reader.Bits(3);
    static constexpr std::int64_t Ratios[][2] = {{1, 1}, {12, 10}, {4, 3}, {3, 2}, {16, 9}, {5, 4}, {2, 1}};
    const std::int64_t X = Ratio == 0 ? Dimension() : Y * Ratios[Ratio - 1][0] / Ratios[Ratio - 1][1];
    if (!Reader.Good())
        return false;
    Width = X;
    Height = Y;
    return true;
}

// The head of a jbrd box: a bit for a grey picture, the JPEG file's markers
// (six bits each, less 0xC0, up to EOI), then for each APP marker the kind
// of its contents (0 kept in the box, 1 the ICC profile, 2 the Exif block,
// 3 the XMP packet: those three come from elsewhere in the file) and its
// 16-bit length field. Only this far is read: what follows is carried.
constexpr std::uint32_t FirstMarker = 0xC0;
constexpr std::uint32_t EndOfImage = 0xD9;
constexpr int SegmentLengthBits = 16;
constexpr std::int64_t MaxSegmentLength = 0xFFFF;
enum TAppContents : std::uint32_t { acKept = 0, acICC = 1, acExif = 2, acXMP = 3 };

std::optional<TJPEGRebuildSizes> ReadRebuildSizes(TByteView Data) {
    const std::vector<std::uint8_t> Bytes(Data.Bytes().begin(), Data.Bytes().end());
    TBitReader Reader(Bytes);
    Reader.Bits(1);
    std::size_t AppMarkers = 0;
    for (;;) {
        const std::uint32_t Marker = FirstMarker + Reader.Bits(6);
        if (!Reader.Good())
            return std::nullopt;
        if (Marker >= 0xE0 && Marker <= 0xEF)
            ++AppMarkers;
        if (Marker == EndOfImage)
            break;
    }
    TJPEGRebuildSizes Sizes;
    for (std::size_t I = 0; I < AppMarkers; ++I) {
        const std::uint32_t Contents = Reader.Selected({{{0, 0}, {1, 0}, {2, 1}, {4, 2}}});
        const auto Bit = static_cast<std::int64_t>(Reader.At());
        const std::uint32_t Length = Reader.Bits(SegmentLengthBits);
        if (!Reader.Good())
            return std::nullopt;
        if (Contents != acExif && Contents != acXMP)
            continue;
        std::optional<TJPEGSegmentSize>& Slot = Contents == acExif ? Sizes.Exif : Sizes.XMP;
        // Two segments fed from one box: not a layout the writer rewrites.
        if (Slot)
            return std::nullopt;
        Slot = TJPEGSegmentSize{Bit, Length};
    }
    return Sizes;
}

// The bytes of a jbrd box's data that hold a rewritable length field.
std::vector<TByteRange> LengthFieldBytes(const TJPEGRebuildSizes& Sizes) {
    std::vector<TByteRange> Fields;
    for (const std::optional<TJPEGSegmentSize>& Size : {Sizes.Exif, Sizes.XMP})
        if (Size)
            Fields.push_back({Size->Bit / 8, (Size->Bit + SegmentLengthBits - 1) / 8 - Size->Bit / 8 + 1});
    std::sort(Fields.begin(), Fields.end(), [](const TByteRange& A, const TByteRange& B) {
        return A.Offset < B.Offset;
    });
    return Fields;
}

// The first bytes of the codestream, gathered from its boxes: enough for the
// size header.
constexpr std::size_t CodestreamHeadSize = 16;

class TJXLReader {
public:
    explicit TJXLReader(TByteView File) : FFile(File.WithByteOrder(boBigEndian)) {
        FLayout.Reading.Kind = ckJXL;
    }

    TJXLLayout Read() {
        if (FFile.HasAt(0, BareCodestreamSignature)) {
            FLayout.Bare = true;
            FLayout.Reading.Picture.push_back({0, FFile.Size()});
            AddToHead(FFile);
        } else {
            Walk();
        }
        ReadSizeHeader(FHead, FLayout.Reading.Width, FLayout.Reading.Height);
        return std::move(FLayout);
    }

private:
    void Walk() {
        std::int64_t Offset = 0;
        while (Offset < FFile.Size()) {
            TJXLBox Box;
            if (!ReadBoxHeader(Offset, Box))
                return;
            const std::size_t Index = FLayout.Boxes.size();
            FLayout.Boxes.push_back(Box);
            if (Index == 1 && Box.Type != "ftyp")
                Problem(std::string(SJXLNoFileType));
            Take(Index);
            Offset = Box.End();
        }
        if (FLayout.Boxes.size() < 2)
            Problem(std::string(SJXLNoFileType));
    }

    // Size 1 means a 64-bit size after the type, size 0 "to the end of the
    // file".
    bool ReadBoxHeader(std::int64_t Offset, TJXLBox& Box) {
        const std::int64_t Left = FFile.Size() - Offset;
        if (Left < BoxHeaderSize) {
            Problem(Format(SJXLBoxOverrun, {std::string("?"), Offset, BoxHeaderSize, Left}));
            return false;
        }
        Box.Type = Box.InnerType = FourCC(FFile, Offset + 4);
        Box.Offset = Offset;
        Box.HeaderSize = BoxHeaderSize;
        std::uint64_t Size = FFile.LongWord(Offset);
        if (Size == 1) {
            if (Left < LargeBoxHeaderSize) {
                Problem(Format(SJXLBoxCutShort, {Box.Type, Offset}));
                return false;
            }
            Size = (std::uint64_t{FFile.LongWord(Offset + 8)} << 32) | FFile.LongWord(Offset + 12);
            Box.HeaderSize = LargeBoxHeaderSize;
        } else if (Size == 0) {
            Size = static_cast<std::uint64_t>(Left);
        }
        if (Size < static_cast<std::uint64_t>(Box.HeaderSize)) {
            Problem(Format(SJXLBoxTooSmall, {Box.Type, Offset, Size, Box.HeaderSize}));
            return false;
        }
        if (Size > static_cast<std::uint64_t>(Left)) {
            Problem(Format(SJXLBoxOverrun, {Box.Type, Offset, Size, Left}));
            return false;
        }
        Box.Size = static_cast<std::int64_t>(Size);
        if (Box.Compressed()) {
            if (Box.DataSize() < InnerTypeSize) {
                Problem(Format(SJXLBoxCutShort, {Box.Type, Offset}));
                return false;
            }
            Box.InnerType = FourCC(FFile, Box.DataOffset());
        }
        return true;
    }

    void Take(std::size_t Index) {
        const TJXLBox& Box = FLayout.Boxes[Index];
        const TByteView Data = FFile.Sub(Box.DataOffset(), Box.DataSize());
        const TByteRange Range{Box.DataOffset(), Box.DataSize()};
        if (Box.Type == "jxlc") {
            FLayout.Reading.Picture.push_back(Range);
            AddToHead(Data);
        } else if (Box.Type == "jxlp") {
            FLayout.Reading.Picture.push_back(Range);
            if (Data.Size() >= PartIndexSize)
                AddToHead(Data.From(PartIndexSize));
        } else if (Box.Type == "jbrd") {
            TakeRebuild(Index, Data);
        } else if (Box.Compressed()) {
            TakeCompressed(Index, Data);
        } else if (Box.Type == "Exif") {
            TakeExif(Index, Box.DataOffset(), Data);
        } else if (Box.Type == "xml ") {
            AddBlock(Index, CopiedBlock(mbXMP, Range, Data));
        }
    }

    // What rebuilds the original JPEG file is picture as much as the
    // codestream is, but for the length fields of the Exif and XMP segments,
    // which follow the blocks' sizes: the bytes around them are picture.
    void TakeRebuild(std::size_t Index, TByteView Data) {
        FLayout.RebuildsJPEG = true;
        const std::int64_t Start = FLayout.Boxes[Index].DataOffset();
        FLayout.RebuildSizes = ReadRebuildSizes(Data);
        if (FLayout.RebuildSizes)
            FLayout.RebuildSizes->Box = static_cast<std::int64_t>(Index);
        std::int64_t From = 0;
        if (FLayout.RebuildSizes)
            for (const TByteRange& Field : LengthFieldBytes(*FLayout.RebuildSizes)) {
                if (Field.Offset > From)
                    FLayout.Reading.Picture.push_back({Start + From, Field.Offset - From});
                From = std::max(From, Field.Offset + Field.Size);
            }
        if (Data.Size() > From)
            FLayout.Reading.Picture.push_back({Start + From, Data.Size() - From});
    }

    void TakeExif(std::size_t Index, std::int64_t DataOffset, TByteView Data) {
        if (const std::optional<std::int64_t> Start = TiffStart(Index, Data)) {
            const TByteView Block = Data.From(*Start);
            AddBlock(Index, CopiedBlock(mbExif, {DataOffset + *Start, Block.Size()}, Block));
        }
    }

    // Where the TIFF header of an Exif box's data starts: after the offset
    // field and the offset it gives. The first Exif block's bytes before it
    // are kept, so that a writer puts them back as they were.
    std::optional<std::int64_t> TiffStart(std::size_t Index, TByteView Data) {
        const std::int64_t BoxOffset = FLayout.Boxes[Index].Offset;
        if (Data.Size() < ExifOffsetSize) {
            Problem(Format(SJXLBoxCutShort, {std::string("Exif"), BoxOffset}));
            return std::nullopt;
        }
        const std::uint64_t TiffOffset = Data.LongWord(0);
        if (TiffOffset > static_cast<std::uint64_t>(Data.Size() - ExifOffsetSize)) {
            Problem(Format(SJXLExifOffset, {BoxOffset, TiffOffset + ExifOffsetSize, Data.Size()}));
            return std::nullopt;
        }
        const std::int64_t Start = ExifOffsetSize + static_cast<std::int64_t>(TiffOffset);
        if (FLayout.ExifPrefix.empty()) {
            const TByteView Prefix = Data.Sub(0, Start);
            FLayout.ExifPrefix.assign(Prefix.Bytes().begin(), Prefix.Bytes().end());
        }
        return Start;
    }

    // Only the metadata boxes are decompressed; any other compressed box
    // (JUMBF, an application's) is carried unread.
    void TakeCompressed(std::size_t Index, TByteView Data) {
        const TJXLBox& Box = FLayout.Boxes[Index];
        if (Box.InnerType == "brob") {
            Problem(Format(SJXLNestedBrotli, {Box.Offset}));
            return;
        }
        if (!MayBeCompressed(Box.InnerType)) {
            Problem(Format(SJXLBrotliType, {Box.Offset, Box.InnerType}));
            return;
        }
        if (Box.InnerType != "Exif" && Box.InnerType != "xml ")
            return;
        std::vector<std::uint8_t> Inner;
        if (!BrotliDecompressBounded(Data.From(InnerTypeSize), MaxInflatedPayload, Inner)) {
            Problem(Format(SJXLBrotliFails, {Box.Offset, Box.InnerType, MaxInflatedPayload}));
            return;
        }
        const TByteRange Range{Box.DataOffset(), Box.DataSize()};
        if (Box.InnerType == "xml ") {
            AddBlock(Index, {mbXMP, Range, std::move(Inner)});
            return;
        }
        const std::optional<std::int64_t> Start =
            TiffStart(Index, TByteView(Inner.data(), static_cast<std::int64_t>(Inner.size()), boBigEndian));
        if (!Start)
            return;
        Inner.erase(Inner.begin(), Inner.begin() + static_cast<std::ptrdiff_t>(*Start));
        AddBlock(Index, {mbExif, Range, std::move(Inner)});
    }

    void AddBlock(std::size_t Index, TReadBlock Block) {
        FLayout.Reading.Blocks.push_back(std::move(Block));
        FLayout.BlockBoxes.push_back(Index);
    }

    void AddToHead(TByteView Data) {
        const std::size_t Wanted = CodestreamHeadSize - std::min(FHead.size(), CodestreamHeadSize);
        const std::int64_t Count = std::min<std::int64_t>(Data.Size(), static_cast<std::int64_t>(Wanted));
        FHead.insert(FHead.end(), Data.Data(), Data.Data() + Count);
    }

    void Problem(std::string Text) { FLayout.Reading.Problems.push_back(std::move(Text)); }

    TByteView FFile;
    TJXLLayout FLayout;
    std::vector<std::uint8_t> FHead;
};

// Ends the decoder however decompression ends.
struct TBrotliDecoderDeleter {
    void operator()(BrotliDecoderState* State) const { BrotliDecoderDestroyInstance(State); }
};

// ---------------------------------------------------------------- writer

const std::string_view FileTypeBox{"\0\0\0\x14"
                                   "ftypjxl \0\0\0\0jxl ",
                                   20};

// Level 5, assumed where no "jxll" box says otherwise, holds pictures of at
// most 2^18 pixels a side and 2^28 in all.
constexpr std::int64_t Level5MaxSide = std::int64_t{1} << 18;
constexpr std::int64_t Level5MaxPixels = std::int64_t{1} << 28;

bool IsCodestreamBox(std::string_view Type) {
    return Type == "jxlc" || Type == "jxlp";
}

// A box's header for DataSize bytes of data: its size in 32 bits, or in the
// 64-bit form when Large or when it would not fit.
std::vector<std::uint8_t> BoxHeader(std::string_view Type, std::int64_t DataSize, bool Large = false) {
    const std::uint64_t Size = static_cast<std::uint64_t>(DataSize) + BoxHeaderSize;
    TByteWriter Header(boBigEndian);
    if (Large || Size > std::numeric_limits<std::uint32_t>::max()) {
        const std::uint64_t LargeSize = Size + (LargeBoxHeaderSize - BoxHeaderSize);
        Header.LongWord(1)
            .Append(Type)
            .LongWord(static_cast<std::uint32_t>(LargeSize >> 32))
            .LongWord(static_cast<std::uint32_t>(LargeSize));
    } else {
        Header.LongWord(static_cast<std::uint32_t>(Size)).Append(Type);
    }
    return Header.Take();
}

std::vector<std::uint8_t> BoxBytes(std::string_view Type, TByteView Data, bool Large = false) {
    TByteWriter Box(boBigEndian);
    Box.Reserve(Data.Size() + LargeBoxHeaderSize);
    Box.Append(BoxHeader(Type, Data.Size(), Large)).Append(Data.Bytes());
    return Box.Take();
}

// The box of a block: the Exif block after Prefix (the offset field and
// what it skips), the XMP packet as it is; in a "brob" box when Compressed.
std::vector<std::uint8_t> MetadataBox(TMetadataBlockKind Kind, const std::vector<std::uint8_t>& Prefix,
                                      const std::vector<std::uint8_t>& Payload, bool Compressed, bool Large) {
    const std::string_view Type = Kind == mbExif ? "Exif" : "xml ";
    TByteWriter Data(boBigEndian);
    Data.Append(Prefix).Append(Payload);
    if (!Compressed)
        return BoxBytes(Type, Data.View(), Large);
    TByteWriter Inner(boBigEndian);
    Inner.Append(Type).Append(BrotliCompress(Data.View()));
    return BoxBytes("brob", Inner.View(), Large);
}

// A new block brought to the size of the one it replaces, which the JPEG
// file rebuilt from a "jbrd" box must keep: the Exif block with zero bytes
// after its structure, the XMP packet with spaces where its padding goes
// (before the trailer), or after its last element.
std::vector<std::uint8_t> PaddedTo(TMetadataBlockKind Kind, std::vector<std::uint8_t> Payload,
                                   std::size_t Size) {
    if (Payload.size() >= Size)
        return Payload;
    const std::size_t Missing = Size - Payload.size();
    if (Kind == mbExif) {
        Payload.resize(Size, 0);
        return Payload;
    }
    constexpr std::string_view Trailer = "<?xpacket end=";
    const auto At = std::search(Payload.begin(), Payload.end(), Trailer.begin(), Trailer.end());
    Payload.insert(At, Missing, ' ');
    return Payload;
}

// The layout's reading goes to the base, which lists the blocks and the
// picture data; the boxes stay here for the writer.
class TJXLContainer final : public TReadContainer {
public:
    TJXLContainer(TByteView File, TJXLLayout Layout)
        : TReadContainer(File, std::move(Layout.Reading)), FLayout(std::move(Layout)) {}

    bool CanWriteBlocks() const override { return true; }

    void WriteBlocks(const TNewBlocks& New, Platform::TStream& Out) const override {
        RefuseWhatHasNoPlace(New);
        if (!Reading().Problems.empty())
            throw EContainerNotWritten(Format(SJXLNotWritable, {Reading().Problems.front()}));
        TFilePlan Plan;
        if (FLayout.Bare)
            PlanBare(New, Plan);
        else
            PlanBoxes(New, Plan);
        Plan.WriteTo(Out);
    }

private:
    static void RefuseWhatHasNoPlace(const TNewBlocks& New) {
        if (New.ICC.Replace)
            throw EContainerNotWritten(std::string(SJXLICCInCodestream));
        if (New.IPTC.Replace && !New.IPTC.Removes())
            throw EContainerNotWritten(std::string(SJXLNoIPTC));
    }

    // The first block of Kind (the one the data objects read), if any.
    std::optional<std::size_t> FirstBlock(TMetadataBlockKind Kind) const {
        for (std::size_t I = 0; I < Reading().Blocks.size(); ++I)
            if (Reading().Blocks[I].Kind == Kind)
                return I;
        return std::nullopt;
    }
    const TReadBlock& BlockOf(TMetadataBlockKind Kind) const {
        return Reading().Blocks[FirstBlock(Kind).value()];
    }

    // The box the file's Exif block or XMP packet was read from, if any.
    const TJXLBox* BoxOf(TMetadataBlockKind Kind) const {
        const std::optional<std::size_t> Block = FirstBlock(Kind);
        return Block ? &FLayout.Boxes[FLayout.BlockBoxes[*Block]] : nullptr;
    }

    static bool Adds(const TBlockChange& Change) { return Change.Replace && !Change.Removes(); }

    // A bare codestream holds no metadata: unless a block is added, the file
    // stays as it is.
    void PlanBare(const TNewBlocks& New, TFilePlan& Plan) const {
        if (!Adds(New.Exif) && !Adds(New.XMP)) {
            Plan.Carry(File());
            return;
        }
        Plan.Add({JXLSignatureBox.begin(), JXLSignatureBox.end()});
        Plan.Add({FileTypeBox.begin(), FileTypeBox.end()});
        const std::int64_t Width = Reading().Width;
        const std::int64_t Height = Reading().Height;
        if (Width > Level5MaxSide || Height > Level5MaxSide ||
            (Width > 0 && Height > Level5MaxPixels / Width)) {
            const std::uint8_t Level = 10;
            Plan.Add(BoxBytes("jxll", TByteView(&Level, 1)));
        }
        AddNewBoxes(New, Plan);
        Plan.Add(BoxHeader("jxlc", File().Size()));
        Plan.Carry(File());
    }

    // Blocks the file does not have go in before the first codestream box,
    // where a reader that stops at the codestream still finds them.
    void AddNewBoxes(const TNewBlocks& New, TFilePlan& Plan) const {
        static const std::vector<std::uint8_t> ZeroOffset(ExifOffsetSize, 0);
        if (Adds(New.Exif) && BoxOf(mbExif) == nullptr)
            Plan.Add(MetadataBox(mbExif, ZeroOffset, New.Exif.Bytes, false, false));
        if (Adds(New.XMP) && BoxOf(mbXMP) == nullptr)
            Plan.Add(MetadataBox(mbXMP, {}, New.XMP.Bytes, false, false));
    }

    // The segment the jbrd box fills from Kind's box, when its length field
    // was found.
    std::optional<TJPEGSegmentSize> RecordedSegment(TMetadataBlockKind Kind) const {
        if (!FLayout.RebuildSizes)
            return std::nullopt;
        return Kind == mbExif ? FLayout.RebuildSizes->Exif : FLayout.RebuildSizes->XMP;
    }

    // The jbrd box's length fields for the new blocks: a segment grows or
    // shrinks by what its block does. A segment cannot go (the rebuilt file
    // would lack a marker it lists) nor outgrow its 16-bit length.
    std::optional<TJPEGRebuildSizes> RewrittenSizes(const TNewBlocks& New) const {
        if (!FLayout.RebuildSizes)
            return std::nullopt;
        TJPEGRebuildSizes Sizes = *FLayout.RebuildSizes;
        for (const TMetadataBlockKind Kind : {mbExif, mbXMP}) {
            const TBlockChange& Change = Kind == mbExif ? New.Exif : New.XMP;
            std::optional<TJPEGSegmentSize>& Segment = Kind == mbExif ? Sizes.Exif : Sizes.XMP;
            if (!Segment || !Change.Replace || BoxOf(Kind) == nullptr)
                continue;
            const std::string Name(MetadataBlockName(Kind));
            if (Change.Removes())
                throw EContainerNotWritten(Format(SJXLRebuildNeedsBlock, {Name}));
            const std::int64_t Length = std::int64_t{Segment->Length} +
                                        static_cast<std::int64_t>(Change.Bytes.size()) -
                                        static_cast<std::int64_t>(BlockOf(Kind).Payload.size());
            if (Length > MaxSegmentLength)
                throw EContainerNotWritten(Format(SJXLRebuildSegmentTooLarge, {Name, MaxSegmentLength, Length}));
            Segment->Length = static_cast<std::uint32_t>(Length);
        }
        return Sizes;
    }

    // The jbrd box as it was but for the length fields in Sizes.
    std::vector<std::uint8_t> RewrittenRebuildBox(const TJXLBox& Box, const TJPEGRebuildSizes& Sizes) const {
        const TByteView Whole = File().Sub(Box.Offset, Box.Size);
        std::vector<std::uint8_t> Bytes(Whole.Bytes().begin(), Whole.Bytes().end());
        for (const std::optional<TJPEGSegmentSize>& Segment : {Sizes.Exif, Sizes.XMP}) {
            if (!Segment)
                continue;
            for (int I = 0; I < SegmentLengthBits; ++I) {
                const std::int64_t Bit = Box.HeaderSize * 8 + Segment->Bit + I;
                std::uint8_t& Byte = Bytes[static_cast<std::size_t>(Bit / 8)];
                const auto Mask = static_cast<std::uint8_t>(1U << (Bit % 8));
                Byte = static_cast<std::uint8_t>(((Segment->Length >> I) & 1U) != 0 ? Byte | Mask : Byte & ~Mask);
            }
        }
        return Bytes;
    }

    // The Exif block or XMP packet that replaces the one in Box, in Box's
    // form. A file that rebuilds its original JPEG file from a jbrd box whose
    // length field for the block could not be found keeps the block's
    // size: a smaller block is padded, a larger one or none at all is
    // refused.
    std::vector<std::uint8_t> ReplacedBox(const TJXLBox& Box, TMetadataBlockKind Kind,
                                          const TBlockChange& Change) const {
        const std::vector<std::uint8_t>& Old = BlockOf(Kind).Payload;
        std::vector<std::uint8_t> Payload = Change.Bytes;
        if (FLayout.RebuildsJPEG && !RecordedSegment(Kind)) {
            if (Change.Removes() || Payload.size() > Old.size())
                throw EContainerNotWritten(
                    Format(SJXLRebuildKeepsSize,
                           {std::string(MetadataBlockName(Kind)), static_cast<std::int64_t>(Old.size()),
                            static_cast<std::int64_t>(Payload.size())}));
            Payload = PaddedTo(Kind, std::move(Payload), Old.size());
        }
        if (Change.Removes())
            return {};
        static const std::vector<std::uint8_t> NoPrefix;
        return MetadataBox(Kind, Kind == mbExif ? FLayout.ExifPrefix : NoPrefix, Payload, Box.Compressed(),
                           Box.HeaderSize == LargeBoxHeaderSize);
    }

    void PlanBoxes(const TNewBlocks& New, TFilePlan& Plan) const {
        const TJXLBox* Exif = BoxOf(mbExif);
        const TJXLBox* XMP = BoxOf(mbXMP);
        const std::optional<TJPEGRebuildSizes> Sizes = RewrittenSizes(New);
        bool Added = false;
        for (std::size_t I = 0; I < FLayout.Boxes.size(); ++I) {
            const TJXLBox& Box = FLayout.Boxes[I];
            if (!Added && IsCodestreamBox(Box.Type)) {
                AddNewBoxes(New, Plan);
                Added = true;
            }
            if (Sizes && static_cast<std::int64_t>(I) == Sizes->Box) {
                Plan.Add(RewrittenRebuildBox(Box, *Sizes));
                continue;
            }
            const TBlockChange* Change = &Box == Exif ? &New.Exif : &Box == XMP ? &New.XMP : nullptr;
            if (Change == nullptr || !Change->Replace) {
                Plan.Carry(File().Sub(Box.Offset, Box.Size));
                continue;
            }
            Plan.Add(ReplacedBox(Box, &Box == Exif ? mbExif : mbXMP, *Change));
        }
        if (!Added)
            throw EContainerNotWritten(std::string(SJXLNoCodestream));
    }

    TJXLLayout FLayout;
};

} // namespace

bool HasJXLSignature(TByteView File) {
    return File.HasAt(0, JXLSignatureBox) || File.HasAt(0, BareCodestreamSignature);
}

TJXLLayout ReadJXLLayout(TByteView File) {
    if (!HasJXLSignature(File))
        return {};
    return TJXLReader(File).Read();
}

TContainerReading ReadJXL(TByteView File) {
    return ReadJXLLayout(File).Reading;
}

std::unique_ptr<TMetadataContainer> OpenJXLContainer(TByteView File) {
    return std::make_unique<TJXLContainer>(File, ReadJXLLayout(File));
}

// The output grows piece by piece as the decoder produces it, so a small
// stream that claims a huge result allocates no more than Limit.
bool BrotliDecompressBounded(TByteView Compressed, std::int64_t Limit, std::vector<std::uint8_t>& Out) {
    Out.clear();
    const std::unique_ptr<BrotliDecoderState, TBrotliDecoderDeleter> State(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!State)
        return false;
    std::size_t InLeft = static_cast<std::size_t>(Compressed.Size());
    const std::uint8_t* In = Compressed.Data();
    std::array<std::uint8_t, 64 * 1024> Piece{};
    for (;;) {
        std::size_t OutLeft = Piece.size();
        std::uint8_t* Next = Piece.data();
        const BrotliDecoderResult Result =
            BrotliDecoderDecompressStream(State.get(), &InLeft, &In, &OutLeft, &Next, nullptr);
        const std::size_t Produced = Piece.size() - OutLeft;
        if (static_cast<std::int64_t>(Out.size() + Produced) > Limit)
            return false;
        Out.insert(Out.end(), Piece.begin(), Piece.begin() + static_cast<std::ptrdiff_t>(Produced));
        if (Result == BROTLI_DECODER_RESULT_SUCCESS)
            return true;
        // Input that ends before the stream does, or data that is not Brotli.
        if (Result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT)
            return false;
    }
}

std::vector<std::uint8_t> BrotliCompress(TByteView Data) {
    std::size_t Size = BrotliEncoderMaxCompressedSize(static_cast<std::size_t>(Data.Size()));
    // The bound is 0 only for inputs too large to bound; no block is.
    Platform::Assert(Size > 0, "Brotli bounds what it compresses");
    std::vector<std::uint8_t> Out(Size);
    const bool Done = BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW,
                                            BROTLI_MODE_GENERIC, static_cast<std::size_t>(Data.Size()),
                                            Data.Data(), &Size, Out.data()) == BROTLI_TRUE;
    Platform::Assert(Done, "Brotli compresses into its own bound");
    Out.resize(Size);
    return Out;
}

} // namespace Tavo::Exif
