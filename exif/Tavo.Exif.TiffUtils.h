// Unit Tavo.Exif.TiffUtils: reading TIFF structures (TIFF 6.0) in either byte
// order: the 8-byte header, the chain of image file directories (IFDs),
// sub-directories reached through pointer tags, the data of single tags and
// the JPEG thumbnail of an Exif IFD1. Also the data-type table, the writers of
// the header and of raw tag data, and the fraction <-> text conversions.
//
// Directories never load their tags' data: a directory keeps one small
// TTiffTagInfo per entry and a tag object reads its bytes when it is made.
// Damage inside a structure is recorded in TTiffLoadErrors, not raised.
#pragma once

#include "platform/Export.h"
TAVO_API_BEGIN

#include <array>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "exif/Tavo.Exif.BaseUtils.h"
#include "exif/Tavo.Exif.Consts.h"
#include "exif/Tavo.Exif.TagTable.h"

namespace Tavo::Exif {

// ---------------------------------------------------------------- data types

// TTiffDataType is declared with the tag table (Tavo.Exif.TagTable.h).
inline constexpr std::uint16_t TiffLastDataType = ttIfd;

// The TIFF header: byte-order mark, 42 and the first directory's offset.
// No directory or value can start inside it.
inline constexpr std::int64_t TiffHeaderSize = 8;

inline constexpr bool IsValidTiffDataType(std::uint16_t Code) {
    return Code >= ttByte && Code <= ttIfd;
}

// The element size in bytes of each type code, indexed by the code. Codes
// outside 1..13 have no size and answer 0 instead of reading past the table.
class TTiffElementSizeTable {
public:
    constexpr std::int32_t operator[](std::uint16_t Code) const {
        return IsValidTiffDataType(Code) ? FSizes[Code] : 0;
    }

private:
    static constexpr std::array<std::int32_t, 14> FSizes{0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
};

inline constexpr TTiffElementSizeTable TiffElementSize{};

// A set of type codes: bit n stands for code n. Bits 0, 14 and 15 are never set.
class TTiffDataTypes {
public:
    constexpr TTiffDataTypes() = default;
    constexpr TTiffDataTypes(std::initializer_list<TTiffDataType> Types) {
        for (TTiffDataType Type : Types)
            Include(Type);
    }
    static constexpr TTiffDataTypes FromMask(std::uint16_t Mask) {
        TTiffDataTypes Result;
        Result.FMask = Mask & ValidBits;
        return Result;
    }
    // Every valid type, 1 to 13.
    static constexpr TTiffDataTypes All() { return FromMask(ValidBits); }

    constexpr bool Contains(std::uint16_t Code) const { return Code < 16 && ((FMask >> Code) & 1U) != 0; }
    constexpr void Include(std::uint16_t Code) { FMask = static_cast<std::uint16_t>(FMask | BitOf(Code)); }
    constexpr void Exclude(std::uint16_t Code) { FMask = static_cast<std::uint16_t>(FMask & ~BitOf(Code)); }
    constexpr bool Empty() const { return FMask == 0; }
    constexpr std::uint16_t Mask() const { return FMask; }

    friend constexpr TTiffDataTypes operator|(TTiffDataTypes A, TTiffDataTypes B) {
        return FromMask(static_cast<std::uint16_t>(A.FMask | B.FMask));
    }
    friend constexpr TTiffDataTypes operator&(TTiffDataTypes A, TTiffDataTypes B) {
        return FromMask(static_cast<std::uint16_t>(A.FMask & B.FMask));
    }
    friend constexpr bool operator==(TTiffDataTypes, TTiffDataTypes) = default;

private:
    static constexpr std::uint16_t ValidBits = 0x3FFE;
    static constexpr std::uint16_t BitOf(std::uint16_t Code) {
        return IsValidTiffDataType(Code) ? static_cast<std::uint16_t>(1U << Code) : 0;
    }
    std::uint16_t FMask = 0;
};

static_assert(sizeof(TTiffDataTypes) == 2);

// ---------------------------------------------------------------- entries and load errors

// The size of a directory entry in a file: tag, type, count, and the value
// or its offset.
inline constexpr std::int64_t TiffEntrySize = 12;

// One directory entry as the parser found it (not its on-disk layout).
struct TTiffTagInfo {
    // Position of the 12-byte entry, relative to the TIFF header's first byte.
    std::uint32_t HeaderOffset = 0;
    // Position of the data relative to the TIFF header: the entry's own value
    // field when the data fits in 4 bytes, else the stored offset plus the
    // directory's offset delta.
    std::uint32_t DataOffset = 0;
    std::uint16_t ID = 0;
    // The type code as stored; may be outside 1..13.
    TTiffDataType DataType = static_cast<TTiffDataType>(0);
    // As stored; -1 when the data lies outside the stream.
    std::int32_t ElementCount = 0;

    // A valid type code and a size that is neither negative nor beyond what a
    // signed 32-bit number holds.
    bool IsWellFormed() const;
    // ElementCount x element size for a well-formed entry, else 0.
    std::int32_t DataSize() const;
};

enum TTiffLoadError : std::uint8_t {
    tlBadDirectoryOffset = 0, // the directory starts outside the stream; it has no entries
    tlBadTagCount = 1,        // the count exceeded the stream, or two malformed entries followed each other
    tlBadTagEntry = 2,        // an entry had a bad type, a negative size or data outside the stream
};

// A set of TTiffLoadError in one byte.
class TTiffLoadErrors {
public:
    constexpr TTiffLoadErrors() = default;
    constexpr TTiffLoadErrors(std::initializer_list<TTiffLoadError> Errors) {
        for (TTiffLoadError Error : Errors)
            Include(Error);
    }
    constexpr bool Contains(TTiffLoadError Error) const { return (FBits & BitOf(Error)) != 0; }
    constexpr void Include(TTiffLoadError Error) { FBits = static_cast<std::uint8_t>(FBits | BitOf(Error)); }
    constexpr void Exclude(TTiffLoadError Error) { FBits = static_cast<std::uint8_t>(FBits & ~BitOf(Error)); }
    constexpr void Clear() { FBits = 0; }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr std::uint8_t Bits() const { return FBits; }
    friend constexpr bool operator==(TTiffLoadErrors, TTiffLoadErrors) = default;

private:
    static constexpr std::uint8_t BitOf(TTiffLoadError Error) {
        return static_cast<std::uint8_t>(1U << Error);
    }
    std::uint8_t FBits = 0;
};

static_assert(sizeof(TTiffLoadErrors) == 1);

// ---------------------------------------------------------------- fractions

// An unsigned fraction as stored in a RATIONAL element. A denominator of 0
// means missing or invalid.
struct TTiffFraction {
    std::uint32_t Numerator = 0;
    std::uint32_t Denominator = 0;

    bool Missing() const { return Denominator == 0; }
    friend bool operator==(const TTiffFraction&, const TTiffFraction&) = default;
};

// "12/5" gives 12/5, "7" gives 7/1; any part that is not an integer from 0 to
// 4294967295 gives 0/0.
TTiffFraction TryStrToFraction(std::string_view Text);
// 0 denominator: empty text; denominator 1: the numerator alone; otherwise
// "%d/%d" with both parts read as signed 32-bit numbers.
std::string FractionToStr(TTiffFraction Fraction);

// ---------------------------------------------------------------- errors

class EInvalidTiffData : public ETavoExifException {
public:
    EInvalidTiffData() : ETavoExifException(std::string(SInvalidTiffData)) {}
    explicit EInvalidTiffData(std::string Message) : ETavoExifException(std::move(Message)) {}
};

class ETagAlreadyExists : public EInvalidTiffData {
public:
    explicit ETagAlreadyExists(std::uint16_t ID);
};

// ---------------------------------------------------------------- for-each support

// Adapts an enumerator with MoveNext and Current to range-for. P is a raw or
// shared pointer to the enumerator; a shared pointer keeps it alive during
// the loop.
template <class P> class TForEachIterator {
public:
    explicit TForEachIterator(P Enumerator) : FEnumerator(std::move(Enumerator)) { Advance(); }
    auto operator*() const { return FEnumerator->Current(); }
    TForEachIterator& operator++() {
        Advance();
        return *this;
    }
    bool operator==(std::default_sentinel_t) const { return FEnumerator == nullptr; }

private:
    void Advance() {
        if (FEnumerator != nullptr && !FEnumerator->MoveNext())
            FEnumerator = nullptr;
    }
    P FEnumerator;
};

// ---------------------------------------------------------------- interfaces

class ITiffTag;
class ITiffDirectory;
class IFoundTiffDirectory;
class ITiffTagEnumerator;
class ITiffParser;
class TTiffParser;

using ITiffTagPtr = std::shared_ptr<ITiffTag>;
using ITiffDirectoryPtr = std::shared_ptr<ITiffDirectory>;
using IFoundTiffDirectoryPtr = std::shared_ptr<IFoundTiffDirectory>;
using ITiffTagEnumeratorPtr = std::shared_ptr<ITiffTagEnumerator>;
using ITiffParserPtr = std::shared_ptr<ITiffParser>;

// One tag with its data in machine byte order. Implemented by tags found in a
// file (TFoundTiffTag) and by the in-memory Exif tags.
class ITiffTag : public virtual IMetadataBlock {
public:
    virtual TTiffDataType DataType() = 0;
    // The directory or section that holds the tag, or none.
    virtual ITiffDirectoryPtr Parent() = 0;
    virtual std::int32_t ElementCount() = 0;
    virtual std::uint16_t ID() = 0;
    // Where the data lay in its TIFF structure, relative to the header.
    virtual std::int64_t DataOffset() = 0;
};

// Tags of a directory in file order. GetCurrent before the first MoveNext is
// a programming error.
class ITiffTagEnumerator : public virtual IInterface {
public:
    virtual ITiffTagPtr GetCurrent() = 0;
    virtual bool MoveNext() = 0;

    ITiffTagPtr Current() { return GetCurrent(); }
    // Range-for over an enumerator the caller keeps alive.
    TForEachIterator<ITiffTagEnumerator*> begin() { return TForEachIterator<ITiffTagEnumerator*>(this); }
    std::default_sentinel_t end() { return {}; }
};

// A directory of tags: one found in a file, or an Exif section.
class ITiffDirectory : public virtual IInterface {
public:
    virtual ITiffTagEnumeratorPtr GetEnumerator() = 0;
    // Position in the main chain (0, 1, ...), the ID of the pointer tag of a
    // sub-directory, or -1 for a maker-note directory.
    virtual std::int32_t Index() = 0;
    virtual ITiffDirectoryPtr Parent() = 0;
    virtual std::int32_t TagCount() = 0;
    // Linear scan in file order that stops at the first ID >= the one sought,
    // so tags out of ascending order may be missed (as TIFF requires order).
    virtual bool FindTag(std::uint16_t ID, ITiffTagPtr& Tag) = 0;
    // FindTag's scan plus: the type is in ValidTypes and the element count
    // lies in [MinCount, MaxCount].
    virtual bool TagExists(std::uint16_t ID, TTiffDataTypes ValidTypes, std::int32_t MinCount = 1,
                           std::int32_t MaxCount = std::numeric_limits<std::int32_t>::max()) = 0;

    // Range-for over the tags: for (ITiffTagPtr Tag : Directory) ...
    TForEachIterator<ITiffTagEnumeratorPtr> begin() {
        return TForEachIterator<ITiffTagEnumeratorPtr>(GetEnumerator());
    }
    std::default_sentinel_t end() { return {}; }
};

// A directory read from a TIFF structure. It keeps its parser, and so the
// parser's stream, alive.
class IFoundTiffDirectory : public virtual ITiffDirectory {
public:
    virtual TTiffLoadErrors LoadErrors() = 0;
    virtual ITiffParserPtr Parser() = 0;
    virtual const std::vector<TTiffTagInfo>& TagInfo() = 0;
    // The entry count the directory states (0 when its offset lies outside
    // the stream). More than TagCount when the reader stopped early: the
    // count did not fit the stream, or two malformed entries followed each
    // other.
    virtual std::int32_t StatedTagCount() = 0;
    // No valid next-directory offset followed this directory in the chain.
    virtual bool IsLastDirectory() = 0;
    // IFD1 of an Exif block that holds a JPEG thumbnail and no strips or tiles.
    virtual bool IsExifThumbnailDirectory() = 0;
    // Loads the JPEG that tag 513 points at into Dest: the bytes up to and
    // including its end-of-image marker (or to the stream's end when it has
    // none). False instead of raising; the stream position is not restored.
    virtual bool TryLoadExifThumbnail(IStreamPersist& Dest) = 0;
};

// Walks the main directory chain. Made by ITiffParser::GetEnumerator; a
// plain object owned by the caller. Range-for works on it directly:
//   for (IFoundTiffDirectoryPtr Directory : Parser->GetEnumerator()) ...
// The walk remembers the offsets it has visited and ends when one repeats;
// the directory whose next offset repeats still has one following it.
class TTiffParserEnumerator {
public:
    TTiffParserEnumerator(std::shared_ptr<TTiffParser> Parser, std::int64_t FirstOffset,
                          std::int64_t MaxOffset);

    bool MoveNext();
    IFoundTiffDirectoryPtr Current() const { return FCurrent; }

    TForEachIterator<TTiffParserEnumerator*> begin() {
        return TForEachIterator<TTiffParserEnumerator*>(this);
    }
    std::default_sentinel_t end() { return {}; }

private:
    std::shared_ptr<TTiffParser> FParser;
    IFoundTiffDirectoryPtr FCurrent;
    std::int64_t FPendingOffset;
    std::int64_t FMaxOffset;
    std::int32_t FIndex = 0;
    std::set<std::int64_t> FVisited;
};

class ITiffParser : public virtual IInterface {
public:
    // Stream position of the TIFF header; every offset is relative to it.
    virtual std::int64_t BasePosition() = 0;
    virtual TTiffByteOrder ByteOrder() = 0;
    virtual TTiffParserEnumerator GetEnumerator() = 0;
    virtual TStream& Stream() = 0;
    // Reads Info.DataSize() bytes of the entry's data into Buffer, converted to
    // machine byte order. Buffer must hold DataSize() bytes. EReadError when
    // the stream runs short.
    virtual void LoadTagData(const TTiffTagInfo& Info, void* Buffer) = 0;
    // Reads the sub-directory a pointer tag leads to. False when the tag is
    // not a pointer or the directory is rejected (load errors and at most 2
    // entries).
    virtual bool ParseSubDirectory(ITiffTag& OffsetTag, IFoundTiffDirectoryPtr& Directory) = 0;
    virtual bool ParseSubDirectory(const IFoundTiffDirectoryPtr& Parent, const TTiffTagInfo& OffsetTag,
                                   IFoundTiffDirectoryPtr& Directory) = 0;
    // The directory a pointer tag leads to, whether ParseSubDirectory would
    // accept it or not, so a caller can tell what a rejected one held; null
    // when the tag is no sub-directory pointer.
    virtual IFoundTiffDirectoryPtr ReadSubDirectory(ITiffTag& OffsetTag) = 0;

    // LoadTagData into a new buffer of exactly DataSize() bytes.
    std::vector<std::uint8_t> LoadTagData(const TTiffTagInfo& Info);
};

// ---------------------------------------------------------------- implementations

class TTiffParser : public ITiffParser, public std::enable_shared_from_this<TTiffParser> {
public:
    // Use ParseTiff or ParseTiffDirectory to make one.
    TTiffParser(TStream& Stream, std::unique_ptr<TStream> OwnedStream, TTiffByteOrder ByteOrder,
                std::int64_t BasePosition, std::int32_t FirstDirectoryOffset);

    std::int64_t BasePosition() override { return FBasePosition; }
    TTiffByteOrder ByteOrder() override { return FByteOrder; }
    TTiffParserEnumerator GetEnumerator() override;
    TStream& Stream() override { return FStream; }
    using ITiffParser::LoadTagData;
    void LoadTagData(const TTiffTagInfo& Info, void* Buffer) override;
    bool ParseSubDirectory(ITiffTag& OffsetTag, IFoundTiffDirectoryPtr& Directory) override;
    bool ParseSubDirectory(const IFoundTiffDirectoryPtr& Parent, const TTiffTagInfo& OffsetTag,
                           IFoundTiffDirectoryPtr& Directory) override;
    IFoundTiffDirectoryPtr ReadSubDirectory(ITiffTag& OffsetTag) override;

    std::int32_t FirstDirectoryOffset() const { return FFirstDirectoryOffset; }
    // The largest acceptable next-directory offset: stream size - base - 4.
    std::int64_t MaxOffset() const { return FMaxOffset; }

private:
    bool ParseSubDirectoryAt(std::uint32_t Offset, std::uint16_t PointerID, ITiffDirectoryPtr Parent,
                             IFoundTiffDirectoryPtr& Directory);
    // The offset a pointer tag holds; false when it is no pointer.
    static bool TryGetPointerOffset(ITiffTag& OffsetTag, std::uint32_t& Offset);

    std::unique_ptr<TStream> FOwnedStream;
    TStream& FStream;
    TTiffByteOrder FByteOrder;
    std::int64_t FBasePosition;
    std::int64_t FMaxOffset;
    std::int32_t FFirstDirectoryOffset;
};

class TFoundTiffDirectory : public IFoundTiffDirectory,
                            public std::enable_shared_from_this<TFoundTiffDirectory> {
public:
    // Reads the directory at Offset (+ base position) at once. OffsetDelta is
    // added to every out-of-line data offset (maker notes whose offsets are
    // relative to something other than the TIFF header).
    TFoundTiffDirectory(std::shared_ptr<TTiffParser> Parser, ITiffDirectoryPtr Parent, std::int32_t Index,
                        std::int64_t Offset, std::int64_t OffsetDelta);

    ITiffTagEnumeratorPtr GetEnumerator() override;
    std::int32_t Index() override { return FIndex; }
    ITiffDirectoryPtr Parent() override { return FParent; }
    std::int32_t TagCount() override { return static_cast<std::int32_t>(FTagInfo.size()); }
    bool FindTag(std::uint16_t ID, ITiffTagPtr& Tag) override;
    bool TagExists(std::uint16_t ID, TTiffDataTypes ValidTypes, std::int32_t MinCount = 1,
                   std::int32_t MaxCount = std::numeric_limits<std::int32_t>::max()) override;

    TTiffLoadErrors LoadErrors() override { return FLoadErrors; }
    ITiffParserPtr Parser() override { return FParser; }
    const std::vector<TTiffTagInfo>& TagInfo() override { return FTagInfo; }
    std::int32_t StatedTagCount() override { return FStatedTagCount; }
    bool IsLastDirectory() override { return !FMoreFollows; }
    bool IsExifThumbnailDirectory() override;
    bool TryLoadExifThumbnail(IStreamPersist& Dest) override;

    // False when the reader stopped before the last entry, so the stream does
    // not stand at the next-directory offset.
    bool ReadToEnd() const { return FReadToEnd; }
    void SetMoreFollows(bool Value) { FMoreFollows = Value; }
    // The entry index of the first tag with ID, found by the early-stop scan; -1 if none.
    std::int32_t FindTagIndex(std::uint16_t ID) const;
    const std::shared_ptr<TTiffParser>& ParserObject() const { return FParser; }

private:
    std::shared_ptr<TTiffParser> FParser;
    ITiffDirectoryPtr FParent;
    std::int32_t FIndex;
    std::vector<TTiffTagInfo> FTagInfo;
    TTiffLoadErrors FLoadErrors;
    std::int32_t FStatedTagCount = 0;
    bool FMoreFollows = false;
    bool FReadToEnd = false;
};

class TFoundTiffTag : public TMetadataBlock, public virtual ITiffTag {
public:
    // Entry Index of Directory; its data is read at once and then frozen.
    TFoundTiffTag(const std::shared_ptr<TFoundTiffDirectory>& Directory, std::int32_t Index);
    // A stand-alone tag. Source, when given, writes the data and the element
    // count becomes data size div element size; without a source the tag
    // holds one zero element.
    TFoundTiffTag(std::uint16_t ID, TTiffDataType DataType, IStreamPersist* Source = nullptr);

    TTiffDataType DataType() override { return FInfo.DataType; }
    ITiffDirectoryPtr Parent() override { return FDirectory; }
    std::int32_t ElementCount() override { return FInfo.ElementCount; }
    std::uint16_t ID() override { return FInfo.ID; }
    std::int64_t DataOffset() override { return FInfo.DataOffset; }
    const TTiffTagInfo& Info() const { return FInfo; }

protected:
    bool HasIPTCBlockID() override;
    bool HasXMPBlockID() override;

private:
    std::shared_ptr<TFoundTiffDirectory> FDirectory;
    TTiffTagInfo FInfo;
};

// ---------------------------------------------------------------- free functions

// Reads the TIFF header at Stream's position (the base position). Raises
// EInvalidTiffData when it is bad. The first form leaves the stream with the
// caller, who keeps it alive as long as the parser or anything made from it.
ITiffParserPtr ParseTiff(TStream& Stream);
ITiffParserPtr ParseTiff(std::unique_ptr<TStream> Stream);

// One directory at Offset from BasePosition, with Index -1 and no parent, for
// the private directories of maker notes.
IFoundTiffDirectoryPtr ParseTiffDirectory(TCustomMemoryStream& Stream, TTiffByteOrder ByteOrder,
                                          std::int64_t BasePosition, std::int64_t Offset,
                                          std::int64_t OffsetDelta);

// "II" or "MM" followed by 42 in either order; the order comes from the 42
// alone. The stream moves past the 4 bytes only on success with MoveOnSuccess.
bool HasTiffHeader(TStream& Stream, TTiffByteOrder& ByteOrder, bool MoveOnSuccess = false);

// A single LONG or IFD element that leads to a directory. LONG tags that
// hold offsets or sizes of image data are not pointers.
bool IsSubDirectoryPointer(std::uint16_t ID, std::uint16_t DataType, std::int32_t ElementCount);

void WriteTiffHeader(TStream& Stream, TTiffByteOrder ByteOrder,
                     std::uint32_t FirstDirectoryOffset = TiffHeaderSize);
// Turns Size bytes of DataType elements between big-endian and machine order,
// in place (the same call turns them back). Doubles turn as a whole; every
// other wide type in 16- or 32-bit units, so a rational turns as numerator
// and denominator, each on its own. Single bytes and unknown types stay.
void SwapTiffElements(std::uint16_t DataType, std::uint8_t* Bytes, std::int64_t Size);
// Writes ElementCount elements from Source (machine order) in ByteOrder. A
// value of 3 bytes or fewer is padded with zero bytes to 4.
void WriteTiffTagData(std::uint16_t DataType, std::int32_t ElementCount, const void* Source,
                      TTiffByteOrder ByteOrder, TStream& Stream);

// ---------------------------------------------------------------- rewriting

// Prepares one directory to be written anew (Tavo.Exif.TiffUtils.Rewriter.h,
// internal to the library).
class TTiffDirectoryRewriter;
// The callback that adds one metadata block as one tag (XMP, IPTC).
class TSimpleTiffRewriteCallbackImpl;

// How metadata objects take part in rewriting a directory.
class ITiffRewriteCallback : public virtual IInterface {
public:
    // Called once while a rewriter is built: the only moment at which tags
    // may be added to it.
    virtual void AddTagsToWrite(TTiffDirectoryRewriter& Rewriter) = 0;
    // Called for each tag of the source directory that would be carried
    // over; clearing Rewrite drops it.
    virtual void RewritingOldTag(ITiffDirectory& Source, std::uint16_t TagID, TTiffDataType DataType,
                                 bool& Rewrite) = 0;
};

} // namespace Tavo::Exif

TAVO_API_END
