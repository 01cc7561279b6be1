// The structure of JPEG data (ITU T.81, B.1): the marker bytes, the one list
// of markers that carry no length, and the one walker over markers, segment
// lengths and entropy-coded data that every reader of that structure uses:
// the segment parser, the search for the end of an image and the structure
// check of a saved file.
#pragma once

#include "platform/Export.h"
TAVO_API_BEGIN

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "exif/Tavo.Exif.ByteView.h"
#include "platform/Streams.h"

namespace Tavo::Exif {

// Marker bytes (the byte after 0xFF) with a meaning of their own here.
inline constexpr std::uint8_t jmTEM = 0x01;
inline constexpr std::uint8_t jmSOF0 = 0xC0;
inline constexpr std::uint8_t jmSOF1 = 0xC1;
inline constexpr std::uint8_t jmSOF2 = 0xC2;
inline constexpr std::uint8_t jmSOF3 = 0xC3;
inline constexpr std::uint8_t jmDHT = 0xC4;
inline constexpr std::uint8_t jmSOF5 = 0xC5;
inline constexpr std::uint8_t jmSOF6 = 0xC6;
inline constexpr std::uint8_t jmSOF7 = 0xC7;
inline constexpr std::uint8_t jmRST0 = 0xD0;
inline constexpr std::uint8_t jmRST7 = 0xD7;
inline constexpr std::uint8_t jmSOI = 0xD8;
inline constexpr std::uint8_t jmEOI = 0xD9;
inline constexpr std::uint8_t jmSOS = 0xDA;
inline constexpr std::uint8_t jmDQT = 0xDB;
inline constexpr std::uint8_t jmApp0 = 0xE0;
inline constexpr std::uint8_t jmApp1 = 0xE1;
inline constexpr std::uint8_t jmApp2 = 0xE2;
inline constexpr std::uint8_t jmApp13 = 0xED;
inline constexpr std::uint8_t jmApp14 = 0xEE;
inline constexpr std::uint8_t jmApp15 = 0xEF;
inline constexpr std::uint8_t jmCOM = 0xFE;

// The two bytes every JPEG image starts with: FF D8.
inline constexpr std::string_view JPEGStartOfImage{"\xFF\xD8", 2};
// Whether the bytes at Offset of Data are an image's start.
inline bool StartsImageAt(TByteView Data, std::int64_t Offset = 0) {
    return Data.HasAt(Offset, JPEGStartOfImage);
}

// The most data one segment can carry: its 16-bit length field counts itself.
inline constexpr std::int64_t MaxJPEGSegmentDataSize = 0xFFFF - 2;

// A set of marker bytes (bit n = marker n).
class TJPEGMarkers {
public:
    constexpr TJPEGMarkers() = default;
    constexpr TJPEGMarkers(std::initializer_list<std::uint8_t> Markers) {
        for (std::uint8_t Marker : Markers)
            Include(Marker);
    }
    // Markers First to Last, both included.
    static constexpr TJPEGMarkers Range(std::uint8_t First, std::uint8_t Last) {
        TJPEGMarkers Result;
        for (unsigned Marker = First; Marker <= Last; ++Marker)
            Result.Include(static_cast<std::uint8_t>(Marker));
        return Result;
    }
    static constexpr TJPEGMarkers All() { return Range(0x00, 0xFF); }

    constexpr bool Contains(std::uint8_t Marker) const { return (FBits[Marker >> 6] >> (Marker & 63)) & 1U; }
    constexpr void Include(std::uint8_t Marker) { FBits[Marker >> 6] |= std::uint64_t{1} << (Marker & 63); }
    constexpr void Exclude(std::uint8_t Marker) {
        FBits[Marker >> 6] &= ~(std::uint64_t{1} << (Marker & 63));
    }
    constexpr bool Empty() const { return (FBits[0] | FBits[1] | FBits[2] | FBits[3]) == 0; }

    friend constexpr TJPEGMarkers operator+(TJPEGMarkers A, const TJPEGMarkers& B) {
        for (std::size_t I = 0; I < A.FBits.size(); ++I)
            A.FBits[I] |= B.FBits[I];
        return A;
    }
    friend constexpr TJPEGMarkers operator-(TJPEGMarkers A, const TJPEGMarkers& B) {
        for (std::size_t I = 0; I < A.FBits.size(); ++I)
            A.FBits[I] &= ~B.FBits[I];
        return A;
    }
    friend constexpr bool operator==(const TJPEGMarkers&, const TJPEGMarkers&) = default;

private:
    std::array<std::uint64_t, 4> FBits{};
};

// The sets the library walks with.
inline constexpr TJPEGMarkers AnyJPEGMarker = TJPEGMarkers::All();
// APP1 to APP15: the metadata segments carried over when pixels are replaced.
inline constexpr TJPEGMarkers AnyAppMarkerButApp0 = TJPEGMarkers::Range(jmApp1, jmApp15);
// Frame headers of every coding process, whose data gives the picture size
// (ITU T.81, table B.1): SOF0-3, 5-7, 9-11 and 13-15, arithmetic-coded frames
// included; C4 is DHT, C8 JPG and CC DAC, none of them a frame.
inline constexpr TJPEGMarkers SOFMarkers = TJPEGMarkers::Range(jmSOF0, jmSOF3) +
                                           TJPEGMarkers::Range(jmSOF5, jmSOF7) +
                                           TJPEGMarkers::Range(0xC9, 0xCB) + TJPEGMarkers::Range(0xCD, 0xCF);
// Markers that stand alone, with neither length field nor data: TEM, RST0-7,
// SOI and EOI (ITU T.81, B.1.1.3), and 00, which is no marker but the
// stuffing after an FF inside entropy-coded data.
inline constexpr TJPEGMarkers MarkersWithoutLength =
    TJPEGMarkers{0x00, jmTEM} + TJPEGMarkers::Range(jmRST0, jmEOI);

// One marker segment as the walker found it. Offsets are positions in the
// walked data (stream positions when a stream is walked).
struct TJPEGSegmentInfo {
    std::uint8_t Marker = 0;
    // The 0xFF directly before the marker byte; fill bytes (more 0xFF) may
    // stand before it.
    std::int64_t Offset = 0;
    // The length field as stored (it counts itself); -1 for a marker without
    // one, or when the data ends inside it.
    std::int64_t Length = -1;
    // The data after the marker and its length field (none for markers
    // without length).
    std::int64_t DataOffset = 0;
    std::int64_t DataSize = 0;
    // Where the entropy-coded data after this segment ends, for a segment
    // that a scan follows (SOS, or a marker without length inside a scan):
    // the 0xFF of the next marker, or the data's end. End() for any other.
    std::int64_t EntropyEnd = 0;

    bool HasLength() const { return Length >= 0; }
    std::int64_t End() const { return DataOffset + DataSize; }
    std::int64_t TotalSize() const { return End() - Offset; }
};

// What reading the marker at one position found.
enum TJPEGMarkerRead : std::uint8_t {
    jrSegment,   // a marker, and a length that fits the data where it has one
    jrNoMarker,  // the byte there is not 0xFF
    jrCutShort,  // the data ends before the marker byte
    jrBadLength, // the length field is cut off, below 2 or runs past the data's end
};

// One step of a walk through a whole image (TJPEGWalker::Next).
enum TJPEGWalkStep : std::uint8_t {
    jwSegment,           // the next segment
    jwEndOfImage,        // the EOI marker; the walk is over
    jwNoStartOfImage,    // the data does not start with FF D8
    jwNoMarker,          // Segment.Offset: a byte where a marker belongs
    jwCutShort,          // the data ends before EOI
    jwBadLength,         // Segment: marker, offset and length field (-1 when cut off)
    jwMarkerOutsideScan, // Segment: a marker without length outside a scan
};

// A segment whose length field is below 2 or runs past the end of the data.
// A stream read error, like any other short data.
class EBadJPEGSegmentLength : public Platform::EReadError {
public:
    EBadJPEGSegmentLength(const TJPEGSegmentInfo& Segment, std::int64_t DataSize);
};

// Walks JPEG data in memory in place, or the data of a stream (memory streams
// in place, other streams in chunks, moving their position). Every length is
// checked against the data where it is read, also for segments skipped.
class TJPEGWalker {
public:
    explicit TJPEGWalker(TByteView Data);
    explicit TJPEGWalker(Platform::TStream& Stream);

    std::int64_t Size() const { return FSize; }
    // FF D8 at Offset.
    bool HasSOI(std::int64_t Offset);
    // The marker at Position (after any fill bytes) and its length.
    TJPEGMarkerRead ReadMarker(std::int64_t Position, TJPEGSegmentInfo& Segment);
    // Where entropy-coded data that starts at Position ends: the 0xFF of the
    // first marker other than RST0-7 (stuffed 00 bytes and fill bytes are
    // data), or Size() when there is none.
    std::int64_t EndOfEntropyData(std::int64_t Position);
    // The 0xFF of the first EOI at or after Position, which starts in
    // entropy-coded data: scans are skipped as such and the segments between
    // them by their lengths. -1 when the data ends first.
    std::int64_t FindEOI(std::int64_t Position);
    // The 0xFF of the first byte pair at or after Position that is 0xFF and
    // a marker byte of Markers, or -1. The bytes are searched as they stand,
    // not walked: for where a walk stopped at damage.
    std::int64_t FindMarkerBytes(std::int64_t Position, const TJPEGMarkers& Markers);
    // Count bytes at Offset, which must lie within the data.
    void CopyBytes(std::int64_t Offset, std::int64_t Count, void* Buffer);

    // Walks the whole image from the data's first byte, one segment a call:
    // SOI is checked first, a scan's entropy-coded data is skipped after the
    // segment before it (see EntropyEnd), and the walk ends at EOI or at the
    // first problem.
    TJPEGWalkStep Next(TJPEGSegmentInfo& Segment);
    // Next for a caller that stops at the first scan header: a segment in a
    // scan (SOS first) comes without its entropy-coded data searched, its
    // EntropyEnd left at its End(). A further call searches it then, so
    // the walk goes on as Next's would.
    TJPEGWalkStep NextBeforeScan(TJPEGSegmentInfo& Segment);

private:
    TJPEGWalkStep Step(TJPEGSegmentInfo& Segment, bool SearchScan);
    // Up to Count bytes at Offset; fewer only where the data ends.
    TByteView Window(std::int64_t Offset, std::int64_t Count);
    std::int64_t FindFF(std::int64_t From, std::int64_t Limit);

    TByteView FMemory;
    Platform::TStream* FStream = nullptr;
    std::int64_t FSize = 0;
    std::vector<std::uint8_t> FChunk;
    std::int64_t FChunkStart = 0;
    // The state of Next.
    std::int64_t FWalkPosition = 0;
    bool FWalkStarted = false;
    bool FInScan = false;
    // NextBeforeScan handed out a scan's segment without searching its data.
    bool FScanPending = false;
};

// The first segment before the first scan of the image Data starts with
// that Wanted accepts, the segments walked as TJPEGWalker::Next walks them;
// false when the walk reaches SOS, EOI or damage first.
template <class TWanted>
bool FindSegmentBeforeScan(TByteView Data, const TWanted& Wanted, TJPEGSegmentInfo& Found) {
    TJPEGWalker Walker(Data);
    while (Walker.NextBeforeScan(Found) == jwSegment && Found.Marker != jmSOS)
        if (Wanted(Found))
            return true;
    return false;
}

// Checks the JPEG structure of Data from its first byte: SOI, segment lengths
// that stay inside the data, entropy-coded data after each scan header and
// an end-of-image marker as the last two bytes. Returns the first problem
// found, or an empty text.
std::string JPEGStructureProblem(std::span<const std::uint8_t> Data);
// The same check of the image that Data starts with, up to its end-of-image
// marker: whatever follows it (more images, a video, an editor's record) is
// not looked at. ImageEnd is set just after that marker, or to -1 when a
// problem is found.
std::string JPEGImageStructureProblem(std::span<const std::uint8_t> Data, std::int64_t& ImageEnd);
// The problem text of a walk of Data that stopped at Step with Segment (as
// Next returned them); empty when it reached EOI.
std::string JPEGWalkProblem(TByteView Data, TJPEGWalkStep Step, const TJPEGSegmentInfo& Segment);
// JPEGStructureProblem from the first image's problem and end: bytes after
// the image's end are one.
std::string JPEGFileProblem(std::string ImageProblem, std::int64_t ImageEnd, std::int64_t Size);

// Where the image that Data starts with ends: just after its first
// end-of-image marker, which is where anything stored after the image begins.
// Segments are walked by their lengths and scans as entropy-coded data; past
// damage to that structure the search goes on from marker to marker, as a
// decoder would. -1 when Data does not start with SOI or holds no EOI.
std::int64_t JPEGImageEnd(TByteView Data);
// The same search, continued from where a walk of Next stopped: Step and
// Segment are what its last call returned.
std::int64_t JPEGImageEndAfterWalk(TJPEGWalker& Walker, TJPEGWalkStep Step, const TJPEGSegmentInfo& Segment);

} // namespace Tavo::Exif

TAVO_API_END
