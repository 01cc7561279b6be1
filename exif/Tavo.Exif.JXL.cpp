#include "exif/Tavo.Exif.JXL.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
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

// The first bytes of the codestream, gathered from its boxes: enough for the
// size header.
constexpr std::size_t CodestreamHeadSize = 16;

class TJXLReader {
public:
    explicit TJXLReader(TByteView File) : FFile(File.WithByteOrder(boBigEndian)) { FLayout.Reading.Kind = ckJXL; }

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
            // What rebuilds the original JPEG file is picture as much as
            // the codestream is.
            FLayout.Reading.Picture.push_back(Range);
        } else if (Box.Compressed()) {
            TakeCompressed(Index, Data);
        } else if (Box.Type == "Exif") {
            TakeExif(Index, Box.DataOffset(), Data);
        } else if (Box.Type == "xml ") {
            AddBlock(Index, CopiedBlock(mbXMP, Range, Data));
        }
    }

    void TakeExif(std::size_t Index, std::int64_t DataOffset, TByteView Data) {
        const std::int64_t BoxOffset = FLayout.Boxes[Index].Offset;
        if (Data.Size() < ExifOffsetSize) {
            Problem(Format(SJXLBoxCutShort, {std::string("Exif"), BoxOffset}));
            return;
        }
        const std::uint64_t TiffOffset = Data.LongWord(0);
        if (TiffOffset > static_cast<std::uint64_t>(Data.Size() - ExifOffsetSize)) {
            Problem(Format(SJXLExifOffset, {BoxOffset, TiffOffset + ExifOffsetSize, Data.Size()}));
            return;
        }
        const std::int64_t Start = ExifOffsetSize + static_cast<std::int64_t>(TiffOffset);
        const TByteView Block = Data.From(Start);
        AddBlock(Index, CopiedBlock(mbExif, {DataOffset + Start, Block.Size()}, Block));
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
        const TByteView Decompressed(Inner.data(), static_cast<std::int64_t>(Inner.size()), boBigEndian);
        if (Decompressed.Size() < ExifOffsetSize) {
            Problem(Format(SJXLBoxCutShort, {std::string("Exif"), Box.Offset}));
            return;
        }
        const std::uint64_t TiffOffset = Decompressed.LongWord(0);
        if (TiffOffset > static_cast<std::uint64_t>(Decompressed.Size() - ExifOffsetSize)) {
            Problem(Format(SJXLExifOffset, {Box.Offset, TiffOffset + ExifOffsetSize, Decompressed.Size()}));
            return;
        }
        Inner.erase(Inner.begin(), Inner.begin() + ExifOffsetSize + static_cast<std::ptrdiff_t>(TiffOffset));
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
    return MakeReadOnlyContainer(File, ReadJXL(File));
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

} // namespace Tavo::Exif
