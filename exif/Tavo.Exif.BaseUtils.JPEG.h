// JPEG marker segments: the segment classes, the header parser that lists the
// segments before the scan, the segment writers and the routine that rewrites
// the Exif and XMP APP1 segments of a JPEG file.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>

#include "exif/Tavo.Exif.BaseUtils.Blocks.h"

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
inline constexpr std::uint8_t jmApp15 = 0xEF;
inline constexpr std::uint8_t jmCOM = 0xFE;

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
// Frame headers whose data gives the picture size (SOF4 is DHT, not a frame).
inline constexpr TJPEGMarkers SOFMarkers =
    TJPEGMarkers::Range(jmSOF0, jmSOF3) + TJPEGMarkers::Range(jmSOF5, jmSOF7);
// Markers that stand alone, with neither length field nor data.
inline constexpr TJPEGMarkers MarkersWithoutLength =
    TJPEGMarkers{0x00, jmTEM} + TJPEGMarkers::Range(jmRST0, jmEOI);

// Drives a for-each style enumerator (MoveNext, then GetCurrent) from a
// range-for loop. The enumerator must outlive the loop.
template <class TEnumerator, class TItem> class TEnumeratorIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = TItem;
    using difference_type = std::ptrdiff_t;
    using pointer = const TItem*;
    using reference = const TItem&;

    TEnumeratorIterator() = default;
    explicit TEnumeratorIterator(TEnumerator* Enumerator) : FEnumerator(Enumerator) { Advance(); }
    const TItem& operator*() const { return FCurrent; }
    const TItem* operator->() const { return &FCurrent; }
    TEnumeratorIterator& operator++() {
        Advance();
        return *this;
    }
    void operator++(int) { Advance(); }
    friend bool operator==(const TEnumeratorIterator& A, const TEnumeratorIterator& B) {
        return A.FEnumerator == B.FEnumerator;
    }

private:
    void Advance() {
        if (FEnumerator != nullptr && FEnumerator->MoveNext()) {
            FCurrent = FEnumerator->GetCurrent();
        } else {
            FEnumerator = nullptr;
            FCurrent = TItem();
        }
    }
    TEnumerator* FEnumerator = nullptr;
    TItem FCurrent{};
};

// Shared ownership of a for-each enumerator that drives range-for itself, so
// that `for (const auto& Item : Source.GetEnumerator())` keeps the enumerator
// alive for the whole loop. Dereferencing a temporary handle does not compile:
// in `for (... : *Source.GetEnumerator())` the enumerator would be released
// before the loop starts.
template <class I> class TEnumeratorPtr {
public:
    TEnumeratorPtr() = default;
    TEnumeratorPtr(std::nullptr_t) {}
    template <class J>
    requires std::convertible_to<J*, I*> TEnumeratorPtr(std::shared_ptr<J> Enumerator)
        : FEnumerator(std::move(Enumerator)) {}

    I* operator->() const { return FEnumerator.get(); }
    I& operator*() const& { return *FEnumerator; }
    I& operator*() const&& = delete;
    I* get() const { return FEnumerator.get(); }
    explicit operator bool() const { return FEnumerator != nullptr; }
    operator std::shared_ptr<I>() const { return FEnumerator; }
    friend bool operator==(const TEnumeratorPtr& A, std::nullptr_t) { return A.FEnumerator == nullptr; }

    auto begin() const { return FEnumerator->begin(); }
    auto end() const { return FEnumerator->end(); }

private:
    std::shared_ptr<I> FEnumerator;
};

class IAdobeResBlockEnumerator; // Tavo.Exif.BaseUtils.Adobe.h
using IAdobeResBlockEnumeratorPtr = TEnumeratorPtr<IAdobeResBlockEnumerator>;

// One JPEG segment: its marker and its data (after the length field).
class IJPEGSegment : public virtual IMetadataBlock {
public:
    // The Adobe resource blocks of an APP13 segment; an enumerator that yields
    // nothing for any other segment.
    virtual IAdobeResBlockEnumeratorPtr GetEnumerator() = 0;
    virtual std::uint8_t GetMarkerNum() = 0;
    // An APP13 segment whose data starts with a Photoshop signature.
    virtual bool IsAdobeApp13() = 0;
};

// A segment found in a stream by the header parser.
class IFoundJPEGSegment : public virtual IJPEGSegment {
public:
    // Position of the segment's (last) 0xFF byte in the parsed stream.
    virtual std::int64_t GetOffset() = 0;
    // GetOffset() + 4: where the data starts for segments with a length field.
    virtual std::int64_t GetOffsetOfData() = 0;
    // Bytes from GetOffset() to the segment's end: data + 4, or data + 2 for
    // markers without length.
    virtual std::int32_t GetTotalSize() = 0;
};

using IJPEGSegmentPtr = std::shared_ptr<IJPEGSegment>;
using IFoundJPEGSegmentPtr = std::shared_ptr<IFoundJPEGSegment>;

// Lists the segments whose markers were asked for, in file order.
class IJPEGHeaderParser : public virtual IInterface {
public:
    virtual IFoundJPEGSegmentPtr GetCurrent() = 0;
    virtual IJPEGHeaderParser& GetEnumerator() = 0;
    virtual bool MoveNext() = 0;

    using iterator = TEnumeratorIterator<IJPEGHeaderParser, IFoundJPEGSegmentPtr>;
    iterator begin() { return iterator(this); }
    iterator end() { return iterator(); }
};

using IJPEGHeaderParserPtr = TEnumeratorPtr<IJPEGHeaderParser>;

class EInvalidJPEGHeader : public ETavoExifException {
public:
    EInvalidJPEGHeader();
};

// Segment data that its 16-bit length field cannot describe. Raised before
// any byte of the segment is written.
class ESegmentTooLarge : public ETavoExifException {
public:
    explicit ESegmentTooLarge(std::int64_t DataSize);
};

// A segment built in memory. Data holds the bytes after the length field.
class TUserJPEGSegment : public TMetadataBlock,
                         public virtual IJPEGSegment,
                         public virtual IStreamPersistEx,
                         public std::enable_shared_from_this<TUserJPEGSegment> {
public:
    // With a DataSource, its SaveToStream fills Data, which is then rewound.
    explicit TUserJPEGSegment(std::uint8_t AMarkerNum = 0, IStreamPersist* DataSource = nullptr);

    std::uint8_t MarkerNum() const { return FMarkerNum; }
    void SetMarkerNum(std::uint8_t Value) { FMarkerNum = Value; }
    // 0, or the length of the Photoshop signature found by IsAdobeApp13.
    std::int32_t AdobeHeaderSize() const { return FAdobeHeaderSize; }

    IAdobeResBlockEnumeratorPtr GetEnumerator() override;
    std::uint8_t GetMarkerNum() override { return FMarkerNum; }
    bool IsAdobeApp13() override;
    // True when one of the segment's Adobe resource blocks holds IPTC data.
    bool IsIPTCBlock(bool CheckID = true) override;

    bool GetEmpty() override { return Data().Size() == 0; }
    // Reads one segment: fill bytes, marker, length and data. The first byte
    // need not be 0xFF. EReadError when the segment is cut short.
    void LoadFromStream(TStream& Stream) override;
    // Writes the segment with a single 0xFF and its length field.
    void SaveToStream(TStream& Stream) override;

protected:
    bool HasExifBlockID() override { return FMarkerNum == jmApp1; }
    bool HasIPTCBlockID() override { return FMarkerNum == jmApp13; }
    bool HasXMPBlockID() override { return FMarkerNum == jmApp1; }

private:
    std::uint8_t FMarkerNum = 0;
    std::int32_t FAdobeHeaderSize = 0;
};

// A segment found by the parser. It keeps its own copy of the data, so it
// stays valid after the parsed stream is gone.
class TFoundJPEGSegment : public TUserJPEGSegment, public virtual IFoundJPEGSegment {
public:
    TFoundJPEGSegment(std::uint8_t AMarkerNum, std::int64_t AOffset)
        : TUserJPEGSegment(AMarkerNum), FOffset(AOffset) {}

    std::int64_t GetOffset() override { return FOffset; }
    std::int64_t GetOffsetOfData() override { return FOffset + 4; }
    std::int32_t GetTotalSize() override;

private:
    std::int64_t FOffset;
};

// Walks the segments of JPEG data from its SOI. A walk ends quietly where a
// marker is expected but another byte stands (normally the first byte of the
// scan), at EOI, or after the search of the scan for EOI when EOI is wanted.
// Data cut short raises EReadError from MoveNext; a walk never ends quietly
// at the end of the data.
class TJPEGHeaderParser : public virtual IJPEGHeaderParser {
public:
    TJPEGHeaderParser(TStream& AStream, const TJPEGMarkers& MarkersToLookFor);
    TJPEGHeaderParser(std::unique_ptr<TStream> AStream, const TJPEGMarkers& MarkersToLookFor);

    IFoundJPEGSegmentPtr GetCurrent() override { return FCurrent; }
    IJPEGHeaderParser& GetEnumerator() override { return *this; }
    bool MoveNext() override;

private:
    void ReadSOI();
    IFoundJPEGSegmentPtr ReadFoundSegment(std::uint8_t Marker, std::int64_t DataSize);
    bool FindEOIInScan();
    void EndWalk();

    IFoundJPEGSegmentPtr FCurrent;
    std::uint8_t FLastMarker = 0;
    TJPEGMarkers FMarkersToLookFor;
    std::int64_t FNextPosition = 0;
    std::int64_t FStartPosition = 0;
    TStream* FStream = nullptr;
    std::unique_ptr<TStream> FOwnedStream;
};

// Starts a walk over the segments of the JPEG data at the stream's position.
// Raises EReadError when fewer than 2 bytes are there and EInvalidJPEGHeader
// when they are not FF D8. The stream must outlive the parser. Either
// `for (const auto& Segment : ParseJPEGHeader(S, Markers))` or
// `auto Parser = ParseJPEGHeader(S); while (Parser->MoveNext()) ...`.
IJPEGHeaderParserPtr ParseJPEGHeader(TStream& Stream, const TJPEGMarkers& MarkersToLookFor = AnyJPEGMarker);
// The same over a stream the parser owns: it is freed when the walk ends or
// the parser is released.
IJPEGHeaderParserPtr ParseJPEGHeader(std::unique_ptr<TStream> Stream,
                                     const TJPEGMarkers& MarkersToLookFor = AnyJPEGMarker);

// True when the next two bytes are FF D8. The position is unchanged.
bool HasJPEGHeader(TStream& Stream);
// Bytes from the position (at SOI) to just after EOI. Without EOI: 0 when
// ZeroIfNoEOI is set, else the bytes up to the stream's end. The position is
// restored.
std::int64_t GetJPEGDataSize(TStream& Stream, bool ZeroIfNoEOI = false);

// Writes FF D8.
void WriteJPEGFileHeader(TStream& Stream);
// Writes FF, the marker, Count + 2 as a big-endian length and Count bytes of
// Buffer. ESegmentTooLarge when Count exceeds MaxJPEGSegmentDataSize.
void WriteJPEGSegment(TStream& Stream, std::uint8_t MarkerNum, const void* Buffer, std::int64_t Count);
// Count 0 writes the whole of Source from its start; otherwise Count bytes
// from Source's position (EReadError when fewer remain). Source is advanced.
void WriteJPEGSegment(TStream& Stream, std::uint8_t MarkerNum, TStream& Source, std::int64_t Count = 0);
// The segment's marker and its whole data.
void WriteJPEGSegment(TStream& Stream, IJPEGSegment& Segment);

// The picture size in the data of an SOF segment: bytes 3-4 (width) and 1-2
// (height), big-endian. EReadError when the data is shorter than 5 bytes.
std::uint16_t SOFImageWidth(TCustomMemoryStream& SOFData);
std::uint16_t SOFImageHeight(TCustomMemoryStream& SOFData);

// Copies the JPEG data at In's position to Out with SOI, the APP0 segments,
// the Exif APP1 segment and the XMP APP1 segment first, then everything else
// in its order. A null source keeps the old segment of that kind; an empty
// one removes it; any other is written in its place (a JPEG segment as it is,
// other sources after the Exif header or XMP signature). Out is cut to what
// was written. EInvalidJPEGHeader when In holds no SOI.
void RewriteApp1Segments(TCustomMemoryStream& In, TStream& Out, IStreamPersistEx* NewExif,
                         IStreamPersistEx* NewXMP);

} // namespace Tavo::Exif
