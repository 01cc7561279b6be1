// IPTC data in image files: reading it from JPEG, Photoshop and TIFF streams,
// and writing a JPEG copy whose Photoshop APP13 segment carries it.
#include <optional>
#include <span>
#include <vector>

#include "exif/Tavo.Exif.BaseUtils.MPF.h"
#include "exif/Tavo.Exif.BaseUtils.h"
#include "exif/Tavo.Exif.Consts.h"
#include "exif/Tavo.Exif.Containers.h"
#include "exif/Tavo.Exif.IPTC.h"
#include "exif/Tavo.Exif.ReadOnlyContainer.h"
#include "exif/Tavo.Exif.StreamHelper.h"
#include "exif/Tavo.Exif.TagIDs.h"
#include "exif/Tavo.Exif.TiffUtils.h"
#include "platform/Digest.h"

namespace Tavo::Exif {

using Platform::soBeginning;

EIPTCInTrailer::EIPTCInTrailer() : ETavoExifException(std::string(SIPTCInFotoStationTrailer)) {}

namespace {

// Loads the first resource block that holds IIM datasets; false when none does.
bool LoadFirstIPTCBlock(TIPTCData& IPTC, IAdobeResBlockEnumerator& Blocks) {
    for (const IAdobeResBlockPtr& Block : Blocks) {
        if (Block->IsIPTCBlock(true)) {
            TCustomMemoryStream& Data = Block->GetData();
            Data.SetPosition(0);
            IPTC.LoadFromStream(Data);
            return true;
        }
    }
    return false;
}

bool LoadFromJPEG(TIPTCData& IPTC, TStream& Stream) {
    auto Parser = ParseJPEGHeader(Stream, TJPEGMarkers{jmApp13});
    for (const IFoundJPEGSegmentPtr& Segment : *Parser) {
        // The enumerator of a segment that is not an Adobe APP13 yields nothing.
        IAdobeResBlockEnumeratorPtr Blocks = Segment->GetEnumerator();
        if (LoadFirstIPTCBlock(IPTC, *Blocks))
            return true;
    }
    return false;
}

bool LoadFromPSD(TIPTCData& IPTC, TStream& Stream) {
    TPSDInfo Info;
    IAdobeResBlockParserPtr Parser = ParsePSDHeader(Stream, Info);
    return LoadFirstIPTCBlock(IPTC, *Parser);
}

bool LoadFromTiff(TIPTCData& IPTC, TStream& Stream) {
    ITiffParserPtr Parser = ParseTiff(Stream);
    for (const IFoundTiffDirectoryPtr& Directory : Parser->GetEnumerator()) {
        // Only the first directory describes the main image.
        ITiffTagPtr Tag;
        if (!Directory->FindTag(TagIDs::ttIPTC, Tag))
            return false;
        // The records are bytes whatever type the entry announces (Photoshop
        // stores them as LONGs): the tag's data, turned to machine order
        // element by element, is turned back to the file's order.
        TCustomMemoryStream& Data = Tag->GetData();
        std::vector<std::uint8_t> Records(Data.Memory(), Data.Memory() + Data.Size());
        if (Parser->ByteOrder() != MachineByteOrder)
            SwapTiffElements(Tag->DataType(), Records.data(), static_cast<std::int64_t>(Records.size()));
        TUserMemoryStream Stored(Records.data(), static_cast<std::int64_t>(Records.size()));
        IPTC.LoadFromStream(Stored);
        return true;
    }
    return false;
}

// The first IPTC block of a PNG file's raw profile chunks, when it holds IIM
// datasets (rather than Photoshop resources).
bool LoadFromReadOnlyContainer(TIPTCData& IPTC, TStream& Stream) {
    Platform::TMemoryStream Copy;
    TCustomMemoryStream& Bytes = InMemory(Stream, Copy);
    for (TReadBlock& Block : ReadContainerBlocks(ViewOf(Bytes).From(Bytes.Position())).Blocks) {
        if (Block.Kind != mbIPTC)
            continue;
        TUserMemoryStream Data(Block.Payload.data(), static_cast<std::int64_t>(Block.Payload.size()));
        if (!HasIPTCPayload(Data))
            return false;
        Data.SetPosition(0);
        IPTC.LoadFromStream(Data);
        return true;
    }
    return false;
}

// Copies the bytes [From, To) of Source to Dest.
void CopyRange(TStream& Source, std::int64_t From, std::int64_t To, TStream& Dest) {
    if (To <= From)
        return;
    Source.SetPosition(From);
    Dest.CopyFrom(Source, To - From);
}

std::vector<IFoundJPEGSegmentPtr> AdobeApp13Segments(TStream& Stream) {
    std::vector<IFoundJPEGSegmentPtr> Result;
    auto Parser = ParseJPEGHeader(Stream, TJPEGMarkers{jmApp13});
    for (const IFoundJPEGSegmentPtr& Segment : *Parser)
        if (Segment->IsAdobeApp13())
            Result.push_back(Segment);
    return Result;
}

// Where a new APP13 segment goes in a file that has none: after the leading
// APP0 (JFIF) and APP1 (Exif, XMP) segments. -1 when no other segment follows.
std::int64_t InsertionPointForApp13(TStream& Stream) {
    auto Parser = ParseJPEGHeader(Stream, AnyJPEGMarker - TJPEGMarkers{jmApp0, jmApp1});
    for (const IFoundJPEGSegmentPtr& Segment : *Parser)
        return Segment->GetOffset();
    return -1;
}

using TBlockBytes = std::optional<std::vector<std::uint8_t>>;

TBlockBytes BytesOf(IMetadataBlock& Block) {
    TCustomMemoryStream& Data = Block.GetData();
    return std::vector<std::uint8_t>(Data.Memory(), Data.Memory() + Data.Size());
}

// The data of the first resource block holding IIM datasets: what
// LoadFromGraphic reads, and what readers compute the IPTC digest over.
TBlockBytes FirstIPTCBlockData(const std::vector<IFoundJPEGSegmentPtr>& Segments) {
    for (const IFoundJPEGSegmentPtr& Segment : Segments) {
        IAdobeResBlockEnumeratorPtr Blocks = Segment->GetEnumerator();
        for (const IAdobeResBlockPtr& Block : *Blocks)
            if (Block->IsIPTCBlock(true))
                return BytesOf(*Block);
    }
    return std::nullopt;
}

// The digest block that follows the IIM data from OldIIM to NewIIM
// (FollowingIPTCDigest), or null when it goes.
IAdobeResBlockPtr FollowingDigest(const IAdobeResBlockPtr& Digest, const TBlockBytes& OldIIM,
                                  const TBlockBytes& NewIIM) {
    const TBlockBytes Old = BytesOf(*Digest);
    const TBlockBytes Value = FollowingIPTCDigest(*Old, OldIIM, NewIIM);
    if (Value == Old)
        return Digest;
    if (!Value)
        return nullptr;
    auto Fresh = std::make_shared<TAdobeBlock>(Digest->GetSignature(), AdobeIPTCDigestResourceID,
                                               Digest->GetName(), nullptr);
    Fresh->Data().WriteBuffer(Value->data(), static_cast<std::int64_t>(Value->size()));
    return Fresh;
}

// One APP13 segment of the output, encoded before anything is written: at
// Offset of the input, in place of OldSize bytes (0 for an insertion).
struct TPlannedSegment {
    std::int64_t Offset = 0;
    std::int64_t OldSize = 0;
    std::vector<IAdobeResBlockPtr> Blocks;
    std::shared_ptr<TMemoryStream> Encoded;
    // The old segment held resource blocks: left with none, it goes instead
    // of staying as a signature without data.
    bool HeldBlocks = false;

    bool Dropped() const { return HeldBlocks && Blocks.empty(); }

    // ESegmentTooLarge here, while the caller's stream is still untouched.
    void Encode() {
        Encoded = std::make_shared<TMemoryStream>();
        WriteJPEGSegment(*Encoded, *CreateAdobeApp13Segment(Blocks));
    }
};

struct TApp13Plan {
    std::vector<TPlannedSegment> Segments;
    // The IIM data written, or none.
    TBlockBytes NewIIM;
};

// Each Adobe APP13 segment is replaced: the first takes NewIPTC (when there
// is one) before its other blocks, and every segment drops its IPTC blocks
// (and an empty one when NewIPTC takes its place). Without such a segment
// NewIPTC goes into a new one after the leading APP0 and APP1 segments.
TApp13Plan PlanApp13Segments(TStream& In, std::int64_t StartPos, const std::vector<IFoundJPEGSegmentPtr>& Old,
                             const IAdobeResBlockPtr& NewIPTC) {
    TApp13Plan Plan;
    bool Written = NewIPTC == nullptr;
    for (const IFoundJPEGSegmentPtr& Segment : Old) {
        TPlannedSegment Planned{Segment->GetOffset(), Segment->GetTotalSize(), {}, nullptr};
        if (!Written) {
            Planned.Blocks.push_back(NewIPTC);
            Written = true;
        }
        IAdobeResBlockEnumeratorPtr OldBlocks = Segment->GetEnumerator();
        for (const IAdobeResBlockPtr& Block : *OldBlocks) {
            Planned.HeldBlocks = true;
            if (!Block->IsIPTCBlock(true) && !(NewIPTC && IsEmptyIPTCBlock(*Block)))
                Planned.Blocks.push_back(Block);
        }
        Plan.Segments.push_back(std::move(Planned));
    }
    if (!Written) {
        In.SetPosition(StartPos);
        const std::int64_t InsertAt = InsertionPointForApp13(In);
        if (InsertAt < 0)
            return Plan;
        Plan.Segments.push_back({InsertAt, 0, {NewIPTC}, nullptr});
    }
    if (NewIPTC)
        Plan.NewIIM = BytesOf(*NewIPTC);
    return Plan;
}

// FotoWare FotoStation appends records after the picture, each its data and
// a 10-byte footer: a 2-byte record type, the record's size with the footer
// (4 bytes), and the signature A1 B2 C3 D4, all big-endian. The last record
// ends the file and each one ends where the next begins; type 1 holds IIM
// datasets.
constexpr std::uint32_t FotoStationSignature = 0xA1B2C3D4;
constexpr std::int64_t FotoStationFooterSize = 10;
constexpr std::uint16_t FotoStationIPTCRecord = 1;

} // namespace

bool HoldsFotoStationIPTC(TByteView File) {
    const std::int64_t TrailerStart = JPEGImageEnd(File);
    if (TrailerStart < 0)
        return false;
    std::int64_t End = File.Size();
    while (End - TrailerStart >= FotoStationFooterSize) {
        const TByteView Footer = File.Sub(End - FotoStationFooterSize, FotoStationFooterSize);
        const std::uint32_t Size = Footer.LongWord(2);
        if (Footer.LongWord(6) != FotoStationSignature || Size < FotoStationFooterSize ||
            Size > End - TrailerStart)
            return false;
        if (Footer.Word(0) == FotoStationIPTCRecord)
            return true;
        End -= Size;
    }
    return false;
}

std::vector<std::uint8_t> IPTCDigest(std::span<const std::uint8_t> IIM) {
    const Platform::TMD5Digest Digest = Platform::MD5(IIM);
    return {Digest.begin(), Digest.end()};
}

std::optional<std::vector<std::uint8_t>> FollowingIPTCDigest(
    std::span<const std::uint8_t> Digest, const std::optional<std::vector<std::uint8_t>>& OldIIM,
    const std::optional<std::vector<std::uint8_t>>& NewIIM) {
    const std::vector<std::uint8_t> Kept(Digest.begin(), Digest.end());
    if (NewIIM == OldIIM || (OldIIM && Kept != IPTCDigest(*OldIIM)))
        return Kept;
    if (!NewIIM)
        return std::nullopt;
    return IPTCDigest(*NewIIM);
}

bool TIPTCData::LoadFromGraphic(TStream& Stream) {
    bool Loaded = false;
    bool Recognised = true;
    switch (SniffContainer(Stream)) {
    case ckJPEG:
        Loaded = LoadFromJPEG(*this, Stream);
        break;
    case ckPSD:
        Loaded = LoadFromPSD(*this, Stream);
        break;
    case ckTIFF:
        Loaded = LoadFromTiff(*this, Stream);
        break;
    case ckHEIF:
    case ckJXL:
        // HEIF and JPEG XL have no place for IPTC records.
        break;
    case ckPNG:
    case ckWebP:
        Loaded = LoadFromReadOnlyContainer(*this, Stream);
        break;
    case ckUnknown:
        Recognised = false;
        break;
    }
    if (!Loaded)
        Clear();
    return Recognised;
}

void TIPTCData::SaveToJPEG(TStream& InStream, TStream& OutStream) {
    Platform::TMemoryStream Copy;
    WriteFollowingMPIndex(InMemory(InStream, Copy), OutStream,
                          [this](Platform::TCustomMemoryStream& From, TStream& To) { WriteSegments(From, To); });
}

void TIPTCData::WriteSegments(TStream& InStream, TStream& OutStream) {
    const std::int64_t StartPos = InStream.Position();
    const std::vector<IFoundJPEGSegmentPtr> OldSegments = AdobeApp13Segments(InStream);
    // An empty object writes no IPTC block of its own.
    const IAdobeResBlockPtr NewIPTC = Empty() ? nullptr : CreateAdobeBlock(AdobeIPTCResourceID, this);
    const TBlockBytes OldIIM = FirstIPTCBlockData(OldSegments);
    if (NewIPTC && !OldIIM) {
        auto* Memory = dynamic_cast<TCustomMemoryStream*>(&InStream);
        if (Memory != nullptr && HoldsFotoStationIPTC(ViewOf(*Memory).From(StartPos)))
            throw EIPTCInTrailer();
    }

    // Every new segment is made before the first byte goes out, so that one
    // too large for a segment leaves OutStream as it was.
    TApp13Plan Plan = PlanApp13Segments(InStream, StartPos, OldSegments, NewIPTC);
    for (TPlannedSegment& Planned : Plan.Segments) {
        for (IAdobeResBlockPtr& Block : Planned.Blocks)
            if (IsIPTCDigestBlock(*Block))
                Block = FollowingDigest(Block, OldIIM, Plan.NewIIM);
        std::erase(Planned.Blocks, nullptr);
        if (!Planned.Dropped())
            Planned.Encode();
    }

    std::int64_t LastPos = StartPos;
    for (const TPlannedSegment& Planned : Plan.Segments) {
        CopyRange(InStream, LastPos, Planned.Offset, OutStream);
        if (Planned.Encoded)
            OutStream.WriteBuffer(Planned.Encoded->Memory(), Planned.Encoded->Size());
        LastPos = Planned.Offset + Planned.OldSize;
    }
    CopyRange(InStream, LastPos, InStream.Size(), OutStream);
}

} // namespace Tavo::Exif
