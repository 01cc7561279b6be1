#include "exif/Tavo.Exif.PNG.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include "exif/Tavo.Exif.Consts.h"
#include "platform/SysUtils.h"

namespace Tavo::Exif {

namespace {

constexpr std::string_view PNGSignature = "\x89PNG\r\n\x1a\n";
constexpr std::int64_t PNGSignatureSize = 8;
// Length, type and CRC around a chunk's data.
constexpr std::int64_t ChunkHeaderSize = 8;
constexpr std::int64_t ChunkOverhead = 12;
// PNG limits chunk lengths to 2^31 - 1.
constexpr std::uint32_t MaxChunkLength = 0x7FFFFFFF;

constexpr std::string_view XMPKeyword = "XML:com.adobe.xmp";
constexpr std::string_view RawProfilePrefix = "Raw profile type ";

struct TChunk {
    std::string Type;
    std::int64_t Offset = 0; // of the chunk's length field
    TByteView Data;
    std::int64_t DataOffset = 0;

    // Where the chunk's data lies in the file.
    TByteRange Range() const { return {DataOffset, Data.Size()}; }
};

std::string Describe(const TChunk& Chunk, std::string_view What) {
    return Platform::Format("PNG chunk %s at offset %s (%s)",
                            {Chunk.Type, std::to_string(Chunk.Offset), std::string(What)});
}

bool CRCMatches(TByteView File, const TChunk& Chunk) {
    const TByteView Covered = File.Sub(Chunk.Offset + 4, 4 + Chunk.Data.Size());
    const std::uint32_t Stored = File.LongWord(Chunk.DataOffset + Chunk.Data.Size());
    return crc32(0, Covered.Data(), static_cast<uInt>(Covered.Size())) == Stored;
}

// The keyword before the first NUL of a text chunk, and where its text starts.
std::optional<std::pair<std::string, std::int64_t>> Keyword(TByteView Data) {
    const std::int64_t End = Data.Find(0, 0);
    if (End < 1 || End > 79 || End >= Data.Size())
        return std::nullopt;
    return std::pair{std::string(reinterpret_cast<const char*>(Data.Data()), static_cast<std::size_t>(End)), End + 1};
}

// The text of a tEXt, zTXt or iTXt chunk after its keyword, inflated when
// compressed; nullopt when it does not read. Where the text is stored as it
// reads, PlainAt is its offset in the chunk's data.
std::optional<std::vector<std::uint8_t>> ChunkText(const TChunk& Chunk, std::int64_t Start, std::string& Problem,
                                                   std::optional<std::int64_t>& PlainAt) {
    const TByteView Data = Chunk.Data;
    auto Plain = [&](std::int64_t From) {
        PlainAt = From;
        const TByteView Text = Data.From(From);
        return std::vector<std::uint8_t>(Text.Bytes().begin(), Text.Bytes().end());
    };
    auto Inflated = [&](std::int64_t From) -> std::optional<std::vector<std::uint8_t>> {
        std::vector<std::uint8_t> Out;
        if (InflateBounded(Data.From(From), MaxInflatedPayload, Out))
            return Out;
        Problem = "compressed text does not inflate";
        return std::nullopt;
    };
    if (Chunk.Type == "tEXt")
        return Plain(Start);
    if (Chunk.Type == "zTXt") {
        if (!Data.Contains(Start, 1) || Data.Byte(Start) != 0) {
            Problem = "unknown compression method";
            return std::nullopt;
        }
        return Inflated(Start + 1);
    }
    // iTXt: compression flag, method, language tag, translated keyword, text.
    if (!Data.Contains(Start, 2)) {
        Problem = "truncated header";
        return std::nullopt;
    }
    const bool Compressed = Data.Byte(Start) != 0;
    const std::int64_t LanguageEnd = Data.Find(0, Start + 2);
    const std::int64_t TranslatedEnd = Data.Find(0, LanguageEnd + 1);
    if (TranslatedEnd >= Data.Size()) {
        Problem = "truncated header";
        return std::nullopt;
    }
    if (!Compressed)
        return Plain(TranslatedEnd + 1);
    if (Data.Byte(Start + 1) != 0) {
        Problem = "unknown compression method";
        return std::nullopt;
    }
    return Inflated(TranslatedEnd + 1);
}

int HexDigit(std::uint8_t C) {
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    return -1;
}

// ImageMagick's raw profile text: "\n" NAME "\n" LENGTH "\n" then the
// bytes in hex, broken into lines. The length is checked against the digits
// that are there, so a huge one allocates nothing.
std::optional<std::vector<std::uint8_t>> RawProfileBytes(const std::vector<std::uint8_t>& Text) {
    std::size_t At = 0;
    auto SkipSpace = [&] {
        while (At < Text.size() && std::isspace(Text[At]))
            ++At;
    };
    SkipSpace();
    // The profile's name fills its line ("exif"; exiftool writes "IPTC profile").
    while (At < Text.size() && Text[At] != '\n')
        ++At;
    SkipSpace();
    std::uint64_t Length = 0;
    std::size_t Digits = 0;
    for (; At < Text.size() && std::isdigit(Text[At]); ++At, ++Digits) {
        Length = Length * 10 + (Text[At] - '0');
        // Two hex digits a byte: a length the text cannot hold is refused
        // before anything is reserved for it.
        if (Length > Text.size() / 2)
            return std::nullopt;
    }
    if (Digits == 0)
        return std::nullopt;
    std::vector<std::uint8_t> Bytes;
    Bytes.reserve(static_cast<std::size_t>(Length));
    int High = -1;
    for (; At < Text.size() && Bytes.size() < Length; ++At) {
        if (std::isspace(Text[At]))
            continue;
        const int Digit = HexDigit(Text[At]);
        if (Digit < 0)
            return std::nullopt;
        if (High < 0) {
            High = Digit;
        } else {
            Bytes.push_back(static_cast<std::uint8_t>(High * 16 + Digit));
            High = -1;
        }
    }
    if (Bytes.size() != Length)
        return std::nullopt;
    return Bytes;
}

std::optional<TMetadataBlockKind> RawProfileKind(std::string_view Keyword) {
    if (!Keyword.starts_with(RawProfilePrefix))
        return std::nullopt;
    const std::string_view Name = Keyword.substr(RawProfilePrefix.size());
    if (Name == "exif" || Name == "APP1")
        return mbExif;
    if (Name == "xmp")
        return mbXMP;
    if (Name == "iptc")
        return mbIPTC;
    if (Name == "icc" || Name == "icm")
        return mbICC;
    return std::nullopt;
}

struct TPNGChunks {
    std::vector<TChunk> Chunks;
    // Where the bytes after IEND start (the file's end when it has none).
    std::int64_t End = 0;
    std::vector<std::string> Problems;
};

// The chunks from the signature to IEND, each length checked against the
// file; a chunk that runs past the end stops the walk.
TPNGChunks WalkChunks(TByteView File) {
    TPNGChunks Walk;
    std::int64_t Offset = PNGSignatureSize;
    bool SeenEnd = false;
    while (!SeenEnd && Offset < File.Size()) {
        if (!File.Contains(Offset, ChunkOverhead)) {
            Walk.Problems.push_back(Platform::Format("PNG chunk at offset %s (truncated)", {std::to_string(Offset)}));
            break;
        }
        const std::uint32_t Length = File.LongWord(Offset);
        TChunk Chunk;
        Chunk.Type = std::string(reinterpret_cast<const char*>(File.Data() + Offset + 4), 4);
        Chunk.Offset = Offset;
        Chunk.DataOffset = Offset + ChunkHeaderSize;
        if (Length > MaxChunkLength || !File.Contains(Chunk.DataOffset, std::int64_t{Length} + 4)) {
            Walk.Problems.push_back(Describe(Chunk, "its length runs past the end of the file"));
            break;
        }
        Chunk.Data = File.Sub(Chunk.DataOffset, Length);
        Offset = Chunk.DataOffset + Length + 4;
        SeenEnd = Chunk.Type == "IEND";
        Walk.Chunks.push_back(std::move(Chunk));
    }
    Walk.End = std::min(Offset, File.Size());
    if (!SeenEnd && Walk.Problems.empty())
        Walk.Problems.push_back("PNG file without its IEND chunk (truncated)");
    return Walk;
}

// The chunks that decode the picture: its header, palette and transparency,
// the image data and an animation's control and frame data.
bool IsPictureChunk(std::string_view Type) {
    return Type == "IHDR" || Type == "PLTE" || Type == "tRNS" || Type == "IDAT" || Type == "fdAT" ||
           Type == "acTL" || Type == "fcTL";
}

bool IsTextChunk(std::string_view Type) {
    return Type == "tEXt" || Type == "zTXt" || Type == "iTXt";
}

class TPNGReader {
public:
    explicit TPNGReader(TByteView File) : FFile(File.WithByteOrder(boBigEndian)) { FResult.Kind = ckPNG; }

    TContainerReading Read() {
        TPNGChunks Walk = WalkChunks(FFile);
        for (const TChunk& Chunk : Walk.Chunks)
            Take(Chunk);
        FResult.Problems.insert(FResult.Problems.end(), Walk.Problems.begin(), Walk.Problems.end());
        return std::move(FResult);
    }

private:
    void Take(const TChunk& Chunk) {
        if (IsPictureChunk(Chunk.Type))
            FResult.Picture.push_back(Chunk.Range());
        const bool Metadata = Chunk.Type == "IHDR" || Chunk.Type == "eXIf" || Chunk.Type == "iCCP" ||
                              IsTextChunk(Chunk.Type);
        if (!Metadata)
            return;
        // Metadata from a chunk whose CRC fails is not used: the damage
        // could be anywhere in it.
        if (!CRCMatches(FFile, Chunk)) {
            FResult.Problems.push_back(Describe(Chunk, "its CRC does not match"));
            return;
        }
        if (Chunk.Type == "IHDR")
            TakeHeader(Chunk);
        else if (Chunk.Type == "eXIf")
            FResult.Blocks.push_back(CopiedBlock(mbExif, Chunk.Range(), Chunk.Data));
        else if (Chunk.Type == "iCCP")
            TakeProfile(Chunk);
        else
            TakeText(Chunk);
    }

    void TakeHeader(const TChunk& Chunk) {
        if (Chunk.Data.Size() < 8 || FResult.Width >= 0)
            return;
        FResult.Width = Chunk.Data.LongWord(0);
        FResult.Height = Chunk.Data.LongWord(4);
    }

    void TakeProfile(const TChunk& Chunk) {
        // Profile name, NUL, compression method 0, zlib stream.
        const auto Name = Keyword(Chunk.Data);
        if (!Name || !Chunk.Data.Contains(Name->second, 1) || Chunk.Data.Byte(Name->second) != 0) {
            FResult.Problems.push_back(Describe(Chunk, "unknown header"));
            return;
        }
        std::vector<std::uint8_t> Profile;
        if (!InflateBounded(Chunk.Data.From(Name->second + 1), MaxInflatedPayload, Profile)) {
            FResult.Problems.push_back(Describe(Chunk, "the profile does not inflate"));
            return;
        }
        FResult.Blocks.push_back({mbICC, Chunk.Range(), std::move(Profile)});
    }

    void TakeText(const TChunk& Chunk) {
        const auto Name = Keyword(Chunk.Data);
        if (!Name)
            return;
        const bool IsXMP = Name->first == XMPKeyword && Chunk.Type == "iTXt";
        const std::optional<TMetadataBlockKind> Raw = RawProfileKind(Name->first);
        if (!IsXMP && !Raw)
            return;
        std::string Problem;
        std::optional<std::int64_t> PlainAt;
        const std::optional<std::vector<std::uint8_t>> Text = ChunkText(Chunk, Name->second, Problem, PlainAt);
        if (!Text) {
            FResult.Problems.push_back(Describe(Chunk, Problem));
            return;
        }
        if (IsXMP) {
            // An uncompressed packet's bytes are the block, as a JPEG
            // segment's after its signature; a compressed one has only its
            // chunk's data.
            const TByteRange Range = PlainAt ? TByteRange{Chunk.DataOffset + *PlainAt, Chunk.Data.Size() - *PlainAt}
                                             : Chunk.Range();
            FResult.Blocks.push_back({mbXMP, Range, *Text});
            return;
        }
        std::optional<std::vector<std::uint8_t>> Bytes = RawProfileBytes(*Text);
        if (!Bytes) {
            FResult.Problems.push_back(Describe(Chunk, "its hex profile does not read"));
            return;
        }
        FResult.Blocks.push_back({*Raw, Chunk.Range(), std::move(*Bytes)});
    }

    TByteView FFile;
    TContainerReading FResult;
};

// ---------------------------------------------------------------- writing

// The profile name a new iCCP chunk gets when the file had none.
constexpr std::string_view NewProfileName = "ICC profile";

// Which block a chunk holds, by its type and keyword alone (its payload is
// not read): eXIf, iCCP, the XMP text chunk and the raw profiles.
std::optional<TMetadataBlockKind> ChunkKind(const TChunk& Chunk) {
    if (Chunk.Type == "eXIf")
        return mbExif;
    if (Chunk.Type == "iCCP")
        return mbICC;
    if (!IsTextChunk(Chunk.Type))
        return std::nullopt;
    const auto Name = Keyword(Chunk.Data);
    if (!Name)
        return std::nullopt;
    if (Name->first == XMPKeyword)
        return mbXMP;
    return RawProfileKind(Name->first);
}

// The chunk each kind is written as.
bool IsNativeChunk(const TChunk& Chunk, TMetadataBlockKind Kind) {
    switch (Kind) {
    case mbExif:
        return Chunk.Type == "eXIf";
    case mbICC:
        return Chunk.Type == "iCCP";
    case mbXMP:
        return Chunk.Type == "iTXt";
    default:
        return false;
    }
}

std::vector<std::uint8_t> ChunkBytes(std::string_view Type, const std::vector<std::uint8_t>& Data) {
    if (Data.size() > MaxChunkLength)
        throw EContainerNotWritten(Platform::Format(
            SContainerChunkTooLarge, {"PNG", std::string(Type), static_cast<std::int64_t>(Data.size())}));
    TByteWriter Bytes(boBigEndian);
    Bytes.LongWord(static_cast<std::uint32_t>(Data.size())).Append(Type).Append(Data);
    const TByteView Covered = Bytes.View().From(4);
    Bytes.LongWord(static_cast<std::uint32_t>(crc32(0, Covered.Data(), static_cast<uInt>(Covered.Size()))));
    return Bytes.Take();
}

// Plans a PNG file with New's blocks. A replaced block is written as eXIf,
// iTXt "XML:com.adobe.xmp" (uncompressed) or iCCP, in the place of the
// file's first such chunk when that lies before the picture data, else
// just before it (before PLTE, IDAT and an animation's chunks); every other
// chunk of that kind goes, ImageMagick's raw profiles among them, so the
// file holds one block of each kind. A new ICC profile takes the place of an
// sRGB chunk (the format allows one of the two). Every other chunk is carried
// byte for byte in its place, and bytes after IEND after it.
class TPNGWriter {
public:
    TPNGWriter(TByteView File, const TNewBlocks& New) : FFile(File.WithByteOrder(boBigEndian)), FNew(New) {
        if (New.IPTC.Replace && !New.IPTC.Removes())
            throw EContainerNotWritten(Platform::Format(SContainerNoPlaceForBlock, {"PNG", "IPTC"}));
    }

    TFilePlan Plan() {
        const TPNGChunks Walk = WalkChunks(FFile);
        if (!Walk.Problems.empty())
            throw EContainerNotWritten(Platform::Format(SContainerDamaged, {"PNG", Walk.Problems.front()}));
        const std::size_t PictureStart = FirstPictureData(Walk.Chunks);
        const std::vector<const TChunk*> InPlace = ReplacedInPlace(Walk.Chunks, PictureStart);
        TFilePlan Plan;
        Plan.Carry(FFile.Sub(0, PNGSignatureSize));
        for (std::size_t I = 0; I < Walk.Chunks.size(); ++I) {
            const TChunk& Chunk = Walk.Chunks[I];
            if (I == PictureStart)
                AddMissing(Plan, InPlace);
            const std::optional<TMetadataBlockKind> Kind = ChunkKind(Chunk);
            if (Kind && Change(*Kind).Replace) {
                if (InPlace[*Kind] == &Chunk)
                    Plan.Add(NewChunk(*Kind));
            } else if (!(Chunk.Type == "sRGB" && AddsProfile())) {
                Plan.Carry(FFile.Sub(Chunk.Offset, ChunkOverhead + Chunk.Data.Size()));
            }
        }
        Plan.Carry(FFile.From(Walk.End));
        return Plan;
    }

private:
    const TBlockChange& Change(TMetadataBlockKind Kind) const {
        switch (Kind) {
        case mbExif:
            return FNew.Exif;
        case mbXMP:
            return FNew.XMP;
        case mbICC:
            return FNew.ICC;
        default:
            return FNew.IPTC;
        }
    }

    // For each kind replaced by new bytes, the chunk the new one takes the
    // place of: its first chunk of the form written, when that lies before
    // the picture data (an XMP packet anywhere). Every chunk of a replaced
    // kind is checked here, as each is rewritten or removed.
    std::vector<const TChunk*> ReplacedInPlace(const std::vector<TChunk>& Chunks, std::size_t PictureStart) {
        std::vector<const TChunk*> InPlace(mbIPTC + 1, nullptr);
        for (std::size_t I = 0; I < Chunks.size(); ++I) {
            const TChunk& Chunk = Chunks[I];
            const std::optional<TMetadataBlockKind> Kind = ChunkKind(Chunk);
            if (!Kind || !Change(*Kind).Replace)
                continue;
            if (!CRCMatches(FFile, Chunk))
                throw EContainerNotWritten(
                    Platform::Format(SContainerDamaged, {"PNG", Describe(Chunk, "its CRC does not match")}));
            if (*Kind == mbICC && Chunk.Type == "iCCP" && FProfileName.empty())
                FProfileName = Keyword(Chunk.Data) ? Keyword(Chunk.Data)->first : "";
            const bool BeforePicture = I < PictureStart || *Kind == mbXMP;
            if (InPlace[*Kind] == nullptr && IsNativeChunk(Chunk, *Kind) && BeforePicture && !Change(*Kind).Removes())
                InPlace[*Kind] = &Chunk;
        }
        return InPlace;
    }

    bool AddsProfile() const { return FNew.ICC.Replace && !FNew.ICC.Removes(); }

    // Where new chunks go: before the first chunk of the picture data but
    // the header (PLTE, IDAT, acTL, fcTL), else before IEND, which a file
    // that is written always has.
    static std::size_t FirstPictureData(const std::vector<TChunk>& Chunks) {
        for (std::size_t I = 0; I < Chunks.size(); ++I) {
            const std::string& Type = Chunks[I].Type;
            if ((IsPictureChunk(Type) && Type != "IHDR" && Type != "tRNS") || Type == "IEND")
                return I;
        }
        Platform::Assert(false, "a PNG file that is written ends with IEND");
        return Chunks.size();
    }

    void AddMissing(TFilePlan& Plan, const std::vector<const TChunk*>& InPlace) const {
        for (const TMetadataBlockKind Kind : {mbICC, mbExif, mbXMP})
            if (Change(Kind).Replace && !Change(Kind).Removes() && InPlace[Kind] == nullptr)
                Plan.Add(NewChunk(Kind));
    }

    std::vector<std::uint8_t> NewChunk(TMetadataBlockKind Kind) const {
        const std::vector<std::uint8_t>& Bytes = Change(Kind).Bytes;
        if (Kind == mbExif)
            return ChunkBytes("eXIf", Bytes);
        TByteWriter Data(boBigEndian);
        if (Kind == mbXMP) {
            // Keyword, no compression, empty language tag and translated keyword.
            Data.Append(XMPKeyword).Byte(0).Byte(0).Byte(0).Byte(0).Byte(0).Append(Bytes);
            return ChunkBytes("iTXt", Data.Bytes());
        }
        const std::string_view Name = FProfileName.empty() ? NewProfileName : std::string_view(FProfileName);
        Data.Append(Name).Byte(0).Byte(0).Append(Deflate(TByteView(Bytes.data(), static_cast<std::int64_t>(Bytes.size()))));
        return ChunkBytes("iCCP", Data.Bytes());
    }

    TByteView FFile;
    const TNewBlocks& FNew;
    std::string FProfileName;
};

class TPNGContainer final : public TReadContainer {
public:
    using TReadContainer::TReadContainer;

    bool CanWriteBlocks() const override { return true; }

    void WriteBlocks(const TNewBlocks& New, Platform::TStream& Out) const override {
        TPNGWriter(File(), New).Plan().WriteTo(Out);
    }
};

} // namespace

bool HasPNGSignature(TByteView File) {
    return File.HasAt(0, PNGSignature);
}

TContainerReading ReadPNG(TByteView File) {
    if (!HasPNGSignature(File))
        return {};
    return TPNGReader(File).Read();
}

std::unique_ptr<TMetadataContainer> OpenPNGContainer(TByteView File) {
    return std::make_unique<TPNGContainer>(File, ReadPNG(File));
}

} // namespace Tavo::Exif
