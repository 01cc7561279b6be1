#include "exif/Tavo.Exif.BaseUtils.JPEGWalker.h"

#include <algorithm>

#include "exif/Tavo.Exif.Consts.h"
#include "platform/SysUtils.h"

namespace Tavo::Exif {

namespace {

// Streams that are not in memory are read in chunks of this size.
constexpr std::int64_t ChunkSize = 64 * 1024;

bool IsRestartMarker(std::uint8_t Marker) {
    return Marker >= jmRST0 && Marker <= jmRST7;
}

// Bytes after the marker at Offset: where its length field starts.
std::int64_t BytesAfterMarker(std::int64_t Offset, std::int64_t Size) {
    return Size - (Offset + 2);
}

std::string BadLengthText(const TJPEGSegmentInfo& Segment, std::int64_t DataSize) {
    return Platform::Format(SBadSegmentLength, {std::int64_t{Segment.Marker}, Segment.Offset, Segment.Length,
                                                BytesAfterMarker(Segment.Offset, DataSize)});
}

} // namespace

EBadJPEGSegmentLength::EBadJPEGSegmentLength(const TJPEGSegmentInfo& Segment, std::int64_t DataSize)
    : Platform::EReadError(BadLengthText(Segment, DataSize)) {}

TJPEGWalker::TJPEGWalker(TByteView Data) : FMemory(Data), FSize(Data.Size()) {}

TJPEGWalker::TJPEGWalker(Platform::TStream& Stream) : FSize(Stream.Size()) {
    if (auto* Memory = dynamic_cast<Platform::TCustomMemoryStream*>(&Stream))
        FMemory = TByteView(Memory->Memory(), Memory->Size());
    else
        FStream = &Stream;
}

TByteView TJPEGWalker::Window(std::int64_t Offset, std::int64_t Count) {
    if (Offset < 0 || Offset >= FSize || Count <= 0)
        return {};
    Count = std::min(Count, FSize - Offset);
    if (FStream == nullptr)
        return FMemory.Sub(Offset, Count);
    const std::int64_t Cached = static_cast<std::int64_t>(FChunk.size());
    if (Offset < FChunkStart || Offset + Count > FChunkStart + Cached) {
        FChunk.resize(static_cast<std::size_t>(std::max(Count, ChunkSize)));
        FStream->SetPosition(Offset);
        const std::int64_t Got = FStream->Read(FChunk.data(), static_cast<std::int64_t>(FChunk.size()));
        FChunk.resize(static_cast<std::size_t>(std::max<std::int64_t>(Got, 0)));
        FChunkStart = Offset;
    }
    const TByteView Chunk(FChunk.data(), static_cast<std::int64_t>(FChunk.size()));
    return Chunk.Sub(Offset - FChunkStart, std::min(Count, Chunk.Size() - (Offset - FChunkStart)));
}

bool TJPEGWalker::HasSOI(std::int64_t Offset) {
    return StartsImageAt(Window(Offset, 2));
}

TJPEGMarkerRead TJPEGWalker::ReadMarker(std::int64_t Position, TJPEGSegmentInfo& Segment) {
    Segment = TJPEGSegmentInfo();
    Segment.Offset = Position;
    TByteView Byte = Window(Position, 1);
    if (Byte.Empty())
        return jrCutShort;
    if (Byte.Byte(0) != 0xFF)
        return jrNoMarker;
    // Fill bytes (more 0xFF) may precede any marker.
    for (;;) {
        Byte = Window(Segment.Offset + 1, 1);
        if (Byte.Empty())
            return jrCutShort;
        if (Byte.Byte(0) != 0xFF)
            break;
        ++Segment.Offset;
    }
    Segment.Marker = Byte.Byte(0);
    Segment.DataOffset = Segment.Offset + 2;
    Segment.EntropyEnd = Segment.DataOffset;
    if (MarkersWithoutLength.Contains(Segment.Marker))
        return jrSegment;
    const TByteView LengthField = Window(Segment.DataOffset, 2);
    if (LengthField.Size() < 2)
        return jrBadLength;
    Segment.Length = LengthField.Word(0);
    if (Segment.Length < 2 || Segment.Length > BytesAfterMarker(Segment.Offset, FSize))
        return jrBadLength;
    Segment.DataOffset += 2;
    Segment.DataSize = Segment.Length - 2;
    Segment.EntropyEnd = Segment.End();
    return jrSegment;
}

std::int64_t TJPEGWalker::FindFF(std::int64_t From, std::int64_t Limit) {
    while (From < Limit) {
        const TByteView Chunk = Window(From, std::min(Limit - From, ChunkSize));
        if (Chunk.Empty())
            break;
        const std::int64_t Found = Chunk.Find(0xFF, 0);
        if (Found < Chunk.Size())
            return From + Found;
        From += Chunk.Size();
    }
    return Limit;
}

std::int64_t TJPEGWalker::EndOfEntropyData(std::int64_t Position) {
    // Inside a scan 0xFF is followed by 00 (byte stuffing), an RST marker, or
    // more 0xFF fill bytes before a marker.
    const std::int64_t Last = FSize - 1;
    while (Position < Last) {
        // Memory is searched in place: this loop runs once for every 0xFF
        // of a picture's scans.
        Position = FStream == nullptr ? FMemory.Find(0xFF, Position) : FindFF(Position, Last);
        if (Position >= Last)
            break;
        const std::uint8_t Next =
            FStream == nullptr ? FMemory.Byte(Position + 1) : Window(Position + 1, 1).Byte(0);
        if (Next != 0 && Next != 0xFF && !IsRestartMarker(Next))
            return Position;
        Position += Next == 0xFF ? 1 : 2;
    }
    return FSize;
}

std::int64_t TJPEGWalker::FindEOI(std::int64_t Position) {
    for (;;) {
        Position = EndOfEntropyData(Position);
        TJPEGSegmentInfo Segment;
        switch (ReadMarker(Position, Segment)) {
        case jrSegment:
            if (Segment.Marker == jmEOI)
                return Segment.Offset;
            Position = Segment.End();
            break;
        case jrBadLength:
            // Damage between scans: look on from the marker as a decoder
            // searching for the next marker would.
            Position = Segment.Offset + 2;
            break;
        case jrNoMarker:
        case jrCutShort:
            return -1;
        }
    }
}

std::int64_t TJPEGWalker::FindMarkerBytes(std::int64_t Position, const TJPEGMarkers& Markers) {
    const std::int64_t Last = FSize - 1;
    for (Position = std::max<std::int64_t>(Position, 0); Position < Last; ++Position) {
        Position = FindFF(Position, Last);
        if (Position >= Last)
            break;
        if (Markers.Contains(Window(Position + 1, 1).Byte(0)))
            return Position;
    }
    return -1;
}

void TJPEGWalker::CopyBytes(std::int64_t Offset, std::int64_t Count, void* Buffer) {
    if (Count <= 0)
        return;
    if (FStream == nullptr) {
        std::copy_n(FMemory.Sub(Offset, Count).Data(), Count, static_cast<std::uint8_t*>(Buffer));
        return;
    }
    if (!RangeFits(Offset, Count, 1, FSize))
        throw EByteRangeError(Offset, Count, FSize);
    FStream->SetPosition(Offset);
    FStream->ReadBuffer(Buffer, Count);
}

TJPEGWalkStep TJPEGWalker::Next(TJPEGSegmentInfo& Segment) {
    return Step(Segment, true);
}

TJPEGWalkStep TJPEGWalker::NextBeforeScan(TJPEGSegmentInfo& Segment) {
    return Step(Segment, false);
}

TJPEGWalkStep TJPEGWalker::Step(TJPEGSegmentInfo& Segment, bool SearchScan) {
    if (FScanPending) {
        // A scan header handed out without its scan: the walk goes on after
        // the entropy-coded data as Next would have.
        FScanPending = false;
        FWalkPosition = EndOfEntropyData(FWalkPosition);
    }
    if (!FWalkStarted) {
        FWalkStarted = true;
        if (!HasSOI(0))
            return jwNoStartOfImage;
        FWalkPosition = 2;
    }
    switch (ReadMarker(FWalkPosition, Segment)) {
    case jrSegment:
        break;
    case jrNoMarker:
        return jwNoMarker;
    case jrCutShort:
        return jwCutShort;
    case jrBadLength:
        return jwBadLength;
    }
    if (Segment.Marker == jmEOI)
        return jwEndOfImage;
    if (Segment.HasLength()) {
        // Progressive files have several scans, with tables between them.
        FInScan = Segment.Marker == jmSOS;
    } else if (Segment.Marker == 0 || !FInScan) {
        return jwMarkerOutsideScan;
    }
    if (FInScan && !SearchScan) {
        FScanPending = true;
        FWalkPosition = Segment.End();
        return jwSegment;
    }
    if (FInScan)
        Segment.EntropyEnd = EndOfEntropyData(Segment.End());
    FWalkPosition = Segment.EntropyEnd;
    return jwSegment;
}

std::string JPEGWalkProblem(TByteView Data, TJPEGWalkStep Step, const TJPEGSegmentInfo& Segment) {
    switch (Step) {
    case jwSegment:
    case jwEndOfImage:
        break;
    case jwNoStartOfImage:
        return std::string(SNoStartOfImage);
    case jwNoMarker:
        return Platform::Format(SMarkerExpected, {Segment.Offset, std::int64_t{Data.Byte(Segment.Offset)}});
    case jwCutShort:
        return std::string(SNoEndOfImage);
    case jwBadLength:
        return BadLengthText(Segment, Data.Size());
    case jwMarkerOutsideScan:
        return Platform::Format(SMarkerOutsideScan, {std::int64_t{Segment.Marker}, Segment.Offset});
    }
    return {};
}

std::string JPEGFileProblem(std::string ImageProblem, std::int64_t ImageEnd, std::int64_t Size) {
    const std::int64_t After = Size - ImageEnd;
    if (ImageProblem.empty() && After > 0)
        ImageProblem = Platform::Format(SBytesAfterEndOfImage, {After, ImageEnd - 2});
    return ImageProblem;
}

std::string JPEGImageStructureProblem(std::span<const std::uint8_t> Data, std::int64_t& ImageEnd) {
    const TByteView Bytes(Data);
    TJPEGWalker Walker(Bytes);
    TJPEGSegmentInfo Segment;
    TJPEGWalkStep Step = jwSegment;
    while ((Step = Walker.Next(Segment)) == jwSegment) {
    }
    ImageEnd = Step == jwEndOfImage ? Segment.End() : -1;
    return JPEGWalkProblem(Bytes, Step, Segment);
}

std::string JPEGStructureProblem(std::span<const std::uint8_t> Data) {
    std::int64_t ImageEnd = -1;
    std::string Problem = JPEGImageStructureProblem(Data, ImageEnd);
    return JPEGFileProblem(std::move(Problem), ImageEnd, static_cast<std::int64_t>(Data.size()));
}

std::int64_t JPEGImageEndAfterWalk(TJPEGWalker& Walker, TJPEGWalkStep Step, const TJPEGSegmentInfo& Segment) {
    std::int64_t SearchFrom = -1;
    switch (Step) {
    case jwSegment:
        Platform::Assert(false, "the walk has not stopped");
        return -1;
    case jwEndOfImage:
        return Segment.End();
    case jwNoStartOfImage:
    case jwCutShort:
        return -1;
    case jwNoMarker:
        // Stray bytes where a marker belongs: a decoder skips them.
        SearchFrom = Segment.Offset;
        break;
    case jwBadLength:
    case jwMarkerOutsideScan:
        SearchFrom = Segment.Offset + 2;
        break;
    }
    const std::int64_t EOI = Walker.FindEOI(SearchFrom);
    return EOI < 0 ? -1 : EOI + 2;
}

std::int64_t JPEGImageEnd(TByteView Data) {
    TJPEGWalker Walker(Data);
    TJPEGSegmentInfo Segment;
    TJPEGWalkStep Step = jwSegment;
    while ((Step = Walker.Next(Segment)) == jwSegment) {
    }
    return JPEGImageEndAfterWalk(Walker, Step, Segment);
}

} // namespace Tavo::Exif
