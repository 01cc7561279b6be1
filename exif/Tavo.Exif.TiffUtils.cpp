#include "exif/Tavo.Exif.TiffUtils.h"

#include <algorithm>

#include "exif/Tavo.Exif.StreamHelper.h"
#include "exif/Tavo.Exif.TagIDs.h"
#include "platform/SysUtils.h"

namespace Tavo::Exif {

using Platform::soBeginning;
using Platform::soCurrent;

// ---------------------------------------------------------------- entries

bool TTiffTagInfo::IsWellFormed() const {
    // Must come first: the type is used as an index into TiffElementSize below.
    if (!IsValidTiffDataType(DataType))
        return false;
    // 64-bit product: a huge count must not wrap round to a small size.
    const std::int64_t Size = static_cast<std::int64_t>(ElementCount) * TiffElementSize[DataType];
    // A count of 536870912 with 8-byte elements gives 4294967296 here and is refused; in 32 bits
    // it would have wrapped to 0 and passed. The count of -1 that ReadEntry sets on bad entries
    // fails the lower bound.
    return Size >= 0 && Size <= std::numeric_limits<std::int32_t>::max();
}

// A malformed entry has size 0, so code that sizes a buffer or a read by this value does nothing
// for it.
std::int32_t TTiffTagInfo::DataSize() const {
    // The product cannot overflow, because IsWellFormed has already held it to the 32-bit range.
    return IsWellFormed() ? ElementCount * TiffElementSize[DataType] : 0;
}

// ---------------------------------------------------------------- fractions

namespace {

// Parses in 64 bits so that the whole unsigned range up to 4294967295 is accepted and a negative
// number can be told apart. Value is untouched on failure.
bool TryStrToLongWord(std::string_view Text, std::uint32_t& Value) {
    std::int64_t Parsed = 0;
    if (!Platform::TryStrToInt64(Text, Parsed) || Parsed < 0 || Parsed > 0xFFFFFFFFLL)
        return false;
    Value = static_cast<std::uint32_t>(Parsed);
    return true;
}

} // namespace

// "1/250" gives 1 and 250, and a plain "5" gives 5 over 1. Text that does not parse gives a
// default fraction, not an error.
TTiffFraction TryStrToFraction(std::string_view Text) {
    TTiffFraction Result;
    const auto Slash = Text.find('/');
    bool OK;
    if (Slash == std::string_view::npos) {
        OK = TryStrToLongWord(Text, Result.Numerator);
        Result.Denominator = 1;
    } else {
        OK = TryStrToLongWord(Text.substr(0, Slash), Result.Numerator) &&
             TryStrToLongWord(Text.substr(Slash + 1), Result.Denominator);
    }
    // Result may be half filled by now: "3/-1" has stored the numerator 3 before the denominator
    // is refused. A fresh fraction drops that remnant.
    return OK ? Result : TTiffFraction{};
}

// A zero denominator has no value to show and gives an empty string. A denominator of 1 is left
// out, which TryStrToFraction reads back as the same fraction.
std::string FractionToStr(TTiffFraction Fraction) {
    if (Fraction.Denominator == 0)
        return {};
    if (Fraction.Denominator == 1)
        return std::to_string(Fraction.Numerator);
    return Platform::Format("%d/%d",
                            {static_cast<std::int64_t>(static_cast<std::int32_t>(Fraction.Numerator)),
                             static_cast<std::int64_t>(static_cast<std::int32_t>(Fraction.Denominator))});
}

// ---------------------------------------------------------------- errors

ETagAlreadyExists::ETagAlreadyExists(std::uint16_t ID)
    : EInvalidTiffData(Platform::Format(STagAlreadyExists, {static_cast<std::int64_t>(ID)})) {}

// ---------------------------------------------------------------- header and pointers

bool HasTiffHeader(TStream& Stream, TTiffByteOrder& ByteOrder, bool MoveOnSuccess) {
    std::uint8_t Header[4];
    if (!TryReadBuffer(Stream, Header, 4))
        return false;
    // The four bytes are the order mark and the number after it; on success the stream stands at
    // the first directory's offset, which MakeParser reads next.
    const bool OK = TryGetTiffByteOrder(TByteView(Header, 4), ByteOrder);
    // The stream goes back to the header when the test fails or the caller only wanted to look.
    if (!OK || !MoveOnSuccess)
        Stream.Seek(-4, soCurrent);
    return OK;
}

bool IsSubDirectoryPointer(std::uint16_t ID, std::uint16_t DataType, std::int32_t ElementCount) {
    // LONG tags that hold offsets or sizes of image data, never directories.
    static constexpr auto ImageDataTags = FlaggedTagIDs<tfImageData>();
    if (ElementCount != 1)
        return false;
    if (DataType == ttIfd)
        return true;
    return DataType == ttLong &&
           std::find(ImageDataTags.begin(), ImageDataTags.end(), ID) == ImageDataTags.end();
}

// ---------------------------------------------------------------- writing

void WriteTiffHeader(TStream& Stream, TTiffByteOrder ByteOrder, std::uint32_t FirstDirectoryOffset) {
    // The header is 8 bytes: two for the order mark, two for the number 42 and four for the
    // offset.
    Stream.WriteBuffer(ByteOrder == boBigEndian ? "MM" : "II", 2);
    WriteWord(Stream, 42, ByteOrder);
    WriteLongWord(Stream, FirstDirectoryOffset, ByteOrder);
}

namespace {

// An incomplete unit at the end is left as it is. With Size 4 and 10 bytes, bytes 0-3 and 4-7 are
// reversed and the last two stay.
template <std::size_t Size> void SwapUnits(std::uint8_t* Buffer, std::int64_t ByteCount) {
    for (std::int64_t I = 0; I + static_cast<std::int64_t>(Size) <= ByteCount; I += Size)
        std::reverse(Buffer + I, Buffer + I + Size);
}

} // namespace

// Swapping twice restores the input, so the same routine serves reading and writing. Bytes must be
// writable, and DataType must be a valid index into TiffElementSize.
void SwapTiffElements(std::uint16_t DataType, std::uint8_t* Bytes, std::int64_t Size) {
    const std::int32_t ElementSize = TiffElementSize[DataType];
    // DOUBLE is a single 8-byte number. A rational also takes 8 bytes but consists of two 32-bit
    // numbers, so it must fall through to the 4-byte case or its numerator and denominator would
    // change places.
    if (DataType == ttDouble)
        SwapUnits<8>(Bytes, Size);
    else if (ElementSize == 2)
        SwapUnits<2>(Bytes, Size);
    else if (ElementSize >= 4)
        SwapUnits<4>(Bytes, Size);
}

// Source must hold ElementCount whole elements in little-endian order, which is why only
// big-endian output is swapped. It is not read when the count is zero or negative.
void WriteTiffTagData(std::uint16_t DataType, std::int32_t ElementCount, const void* Source,
                      TTiffByteOrder ByteOrder, TStream& Stream) {
    const std::int64_t Size = ElementCount > 0 ? ElementCount * std::int64_t{TiffElementSize[DataType]} : 0;
    if (Size > 0 && ByteOrder == boBigEndian && TiffElementSize[DataType] > 1) {
        // Swapped in a copy, since Source belongs to the caller and is const.
        std::vector<std::uint8_t> Swapped(static_cast<const std::uint8_t*>(Source),
                                          static_cast<const std::uint8_t*>(Source) + Size);
        SwapTiffElements(DataType, Swapped.data(), Size);
        Stream.WriteBuffer(Swapped.data(), Size);
    } else if (Size > 0) {
        Stream.WriteBuffer(Source, Size);
    }
    // An entry's value field is four bytes wide, so shorter data is filled up: one SHORT is
    // followed by two zero bytes, and an empty tag writes four.
    if (Size < 4) {
        static constexpr std::uint8_t Zeros[4] = {};
        Stream.WriteBuffer(Zeros, 4 - Size);
    }
}

// ---------------------------------------------------------------- directory reader

namespace {

struct TDirectoryContents {
    std::vector<TTiffTagInfo> Tags;
    TTiffLoadErrors Errors;
    std::int32_t StatedCount = 0; // the entry count as the directory states it
    bool ReadToEnd = false;       // the stream stands at the next-directory offset
};

// Reads the 12-byte entry at the stream's position. Out-of-line data that
// does not lie wholly inside the stream marks the entry with count -1.
TTiffTagInfo ReadEntry(TStream& Stream, TTiffByteOrder ByteOrder, std::int64_t Base, std::int64_t Delta,
                       std::int64_t StreamSize) {
    TTiffTagInfo Info;
    // Relative to the TIFF header, not to the start of the stream; LoadTagData adds the base
    // again.
    Info.HeaderOffset = static_cast<std::uint32_t>(Stream.Position() - Base);
    Info.ID = ReadWord(Stream, ByteOrder);
    Info.DataType = static_cast<TTiffDataType>(ReadWord(Stream, ByteOrder));
    Info.ElementCount = ReadLongInt(Stream, ByteOrder);
    // Malformed entries come this way too, as their DataSize is 0. They keep the type and count
    // they were read with, and ReadDirectory detects them with IsWellFormed.
    if (Info.DataSize() <= 4) {
        // The value lies in the entry itself, after 8 bytes of ID, type and count. Pointing
        // DataOffset there lets LoadTagData treat inline and out-of-line data alike.
        Info.DataOffset = Info.HeaderOffset + 8;
        // Steps over the value field so that the stream stands at the next entry, as it does after
        // the offset is read below.
        Stream.Seek(4, soCurrent);
        return Info;
    }
    // The offset is unsigned; the delta may be negative (maker notes).
    const std::int64_t Offset = static_cast<std::int64_t>(ReadLongWord(Stream, ByteOrder)) + Delta;
    // The offset is checked with the delta applied and stored that way, so later loads need not
    // know the delta. Failing the test makes the entry malformed, and LoadTagData then reads
    // nothing for it.
    const bool Inside = Offset >= TiffHeaderSize && Offset <= std::numeric_limits<std::uint32_t>::max() &&
                        Base + Offset >= 0 && RangeFits(Base + Offset, Info.DataSize(), 1, StreamSize);
    if (Inside)
        Info.DataOffset = static_cast<std::uint32_t>(Offset);
    else
        Info.ElementCount = -1;
    return Info;
}

TDirectoryContents ReadDirectory(TStream& Stream, TTiffByteOrder ByteOrder, std::int64_t Base,
                                 std::int64_t Offset, std::int64_t Delta) {
    TDirectoryContents Result;
    const std::int64_t StreamSize = Stream.Size();
    std::int64_t Start = 0;
    if (__builtin_add_overflow(Base, Offset, &Start) || !RangeFits(Start, 2, 1, StreamSize)) {
        Result.Errors.Include(tlBadDirectoryOffset);
        return Result;
    }
    const std::int64_t MaxCount = (StreamSize - Start - 2) / TiffEntrySize;
    Stream.SetPosition(Start);
    std::int64_t Count = ReadWord(Stream, ByteOrder);
    Result.StatedCount = static_cast<std::int32_t>(Count);
    if (Count > MaxCount) {
        Count = MaxCount;
        Result.Errors.Include(tlBadTagCount);
    }
    Result.Tags.reserve(static_cast<std::size_t>(Count));
    for (std::int64_t I = 0; I < Count; ++I) {
        const TTiffTagInfo Info = ReadEntry(Stream, ByteOrder, Base, Delta, StreamSize);
        if (!Info.IsWellFormed()) {
            const bool PreviousWellFormed = I == 0 || Result.Tags.back().IsWellFormed();
            if (!PreviousWellFormed) {
                // Two bad entries in a row: the count is not to be trusted.
                Result.Errors.Include(tlBadTagCount);
                return Result;
            }
            Result.Errors.Include(tlBadTagEntry);
            if (I == 0 && Result.Errors.Contains(tlBadTagCount))
                return Result; // a clipped count and a bad first entry: this is no directory
        }
        Result.Tags.push_back(Info);
    }
    Result.ReadToEnd = true;
    return Result;
}

} // namespace

// ---------------------------------------------------------------- TTiffParser

std::vector<std::uint8_t> ITiffParser::LoadTagData(const TTiffTagInfo& Info) {
    // An empty or malformed entry gives an empty vector, whatever its element count says.
    std::vector<std::uint8_t> Buffer(static_cast<std::size_t>(Info.DataSize()));
    if (!Buffer.empty())
        LoadTagData(Info, Buffer.data());
    return Buffer;
}

// Without OwnedStream, the caller must keep Stream alive as long as the parser. FMaxOffset is the
// last offset with four bytes behind it: a 100-byte stream with its header at 12 gives 84, which
// is position 96.
TTiffParser::TTiffParser(TStream& Stream, std::unique_ptr<TStream> OwnedStream, TTiffByteOrder ByteOrder,
                         std::int64_t BasePosition, std::int32_t FirstDirectoryOffset)
    : FOwnedStream(std::move(OwnedStream)), FStream(Stream), FByteOrder(ByteOrder),
      FBasePosition(BasePosition), FMaxOffset(Stream.Size() - BasePosition - 4),
      FFirstDirectoryOffset(FirstDirectoryOffset) {}

// The enumerator shares ownership of the parser, so the parser must itself be held by a
// shared_ptr. A new enumerator starts again at the first directory.
TTiffParserEnumerator TTiffParser::GetEnumerator() {
    return TTiffParserEnumerator(shared_from_this(), FFirstDirectoryOffset, FMaxOffset);
}

// Buffer must have room for Info.DataSize() bytes. The stream is left behind the data read, and
// the elements arrive in machine order.
void TTiffParser::LoadTagData(const TTiffTagInfo& Info, void* Buffer) {
    const std::int32_t Size = Info.DataSize();
    if (Size == 0)
        return;
    FStream.SetPosition(FBasePosition + Info.DataOffset);
    auto* Bytes = static_cast<std::uint8_t*>(Buffer);
    FStream.ReadBuffer(Bytes, Size);
    if (FByteOrder == boBigEndian)
        SwapTiffElements(Info.DataType, Bytes, Size);
}

bool TTiffParser::TryGetPointerOffset(ITiffTag& OffsetTag, std::uint32_t& Offset) {
    if (!IsSubDirectoryPointer(OffsetTag.ID(), OffsetTag.DataType(), OffsetTag.ElementCount()))
        return false;
    // The tag's data is already in machine order; a pointer is one LONG or IFD.
    const TByteView Data = ViewOf(OffsetTag.GetData(), MachineByteOrder);
    if (!Data.Contains(0, 4))
        return false;
    Offset = Data.LongWord(0);
    return true;
}

bool TTiffParser::ParseSubDirectory(ITiffTag& OffsetTag, IFoundTiffDirectoryPtr& Directory) {
    Directory.reset();
    std::uint32_t Offset = 0;
    if (!TryGetPointerOffset(OffsetTag, Offset))
        return false;
    return ParseSubDirectoryAt(Offset, OffsetTag.ID(), OffsetTag.Parent(), Directory);
}

IFoundTiffDirectoryPtr TTiffParser::ReadSubDirectory(ITiffTag& OffsetTag) {
    std::uint32_t Offset = 0;
    if (!TryGetPointerOffset(OffsetTag, Offset))
        return nullptr;
    return std::make_shared<TFoundTiffDirectory>(shared_from_this(), OffsetTag.Parent(), OffsetTag.ID(), Offset,
                                                 0);
}

// Takes the entry alone and reads the pointer straight from the file, so no tag object is needed;
// the rewriter calls this form.
bool TTiffParser::ParseSubDirectory(const IFoundTiffDirectoryPtr& Parent, const TTiffTagInfo& OffsetTag,
                                    IFoundTiffDirectoryPtr& Directory) {
    Directory.reset();
    if (!IsSubDirectoryPointer(OffsetTag.ID, OffsetTag.DataType, OffsetTag.ElementCount))
        return false;
    std::uint32_t Offset = 0;
    // The check above admits only one LONG or IFD, so exactly the four bytes of Offset are filled.
    LoadTagData(OffsetTag, &Offset);
    return ParseSubDirectoryAt(Offset, OffsetTag.ID, Parent, Directory);
}

// The pointer's tag ID becomes the FIndex of the new directory. With load errors, two entries are
// too few and three are enough; a bad offset leaves none and is refused. A directory without
// errors is accepted even when empty.
bool TTiffParser::ParseSubDirectoryAt(std::uint32_t Offset, std::uint16_t PointerID, ITiffDirectoryPtr Parent,
                                      IFoundTiffDirectoryPtr& Directory) {
    auto Found =
        std::make_shared<TFoundTiffDirectory>(shared_from_this(), std::move(Parent), PointerID, Offset, 0);
    // A damaged directory is still worth having when it kept a few entries.
    if (!Found->LoadErrors().Empty() && Found->TagCount() <= 2)
        return false;
    Directory = std::move(Found);
    return true;
}

// ---------------------------------------------------------------- chain walk

TTiffParserEnumerator::TTiffParserEnumerator(std::shared_ptr<TTiffParser> Parser, std::int64_t FirstOffset,
                                             std::int64_t MaxOffset)
    : FParser(std::move(Parser)), FPendingOffset(FirstOffset), FMaxOffset(MaxOffset) {}

bool TTiffParserEnumerator::MoveNext() {
    if (FPendingOffset == 0)
        return false;
    FVisited.insert(FPendingOffset);
    auto Directory = std::make_shared<TFoundTiffDirectory>(FParser, nullptr, FIndex, FPendingOffset, 0);
    FCurrent = Directory;
    // A directory that starts outside the stream has no next-offset field.
    std::int32_t Next = 0;
    const bool HasNext = !Directory->LoadErrors().Contains(tlBadDirectoryOffset) &&
                         TryReadLongInt(FParser->Stream(), FParser->ByteOrder(), Next) && Next != 0 &&
                         Next <= FMaxOffset;
    // A valid offset that leads back to a directory already read still
    // counts as one following this directory; only the walk ends there, so a
    // loop cannot run for ever.
    Directory->SetMoreFollows(HasNext);
    if (HasNext && !FVisited.contains(Next)) {
        ++FIndex;
        FPendingOffset = Next;
    } else {
        FPendingOffset = 0;
    }
    return true;
}

// ---------------------------------------------------------------- TFoundTiffDirectory

namespace {

// Walks the entries by index and keeps the directory alive meanwhile. It starts before the first
// entry, so MoveNext must succeed once before GetCurrent is called.
class TFoundTiffTagEnumerator : public ITiffTagEnumerator {
public:
    explicit TFoundTiffTagEnumerator(std::shared_ptr<TFoundTiffDirectory> Directory)
        : FDirectory(std::move(Directory)) {}

    ITiffTagPtr GetCurrent() override {
        Platform::Assert(FIndex >= 0 && FIndex < FDirectory->TagCount(), "No current tag");
        // A new object is built at each call and loads its data from the file again, so callers
        // should keep the result.
        return std::make_shared<TFoundTiffTag>(FDirectory, FIndex);
    }
    bool MoveNext() override {
        // At the end the index stays on the last entry, and further calls keep returning false.
        if (FIndex + 1 >= FDirectory->TagCount())
            return false;
        ++FIndex;
        return true;
    }

private:
    std::shared_ptr<TFoundTiffDirectory> FDirectory;
    std::int32_t FIndex = -1;
};

} // namespace

TFoundTiffDirectory::TFoundTiffDirectory(std::shared_ptr<TTiffParser> Parser, ITiffDirectoryPtr Parent,
                                         std::int32_t Index, std::int64_t Offset, std::int64_t OffsetDelta)
    : FParser(std::move(Parser)), FParent(std::move(Parent)), FIndex(Index) {
    Platform::Assert(FParser != nullptr, "Directory without parser");
    TDirectoryContents Contents =
        ReadDirectory(FParser->Stream(), FParser->ByteOrder(), FParser->BasePosition(), Offset, OffsetDelta);
    FTagInfo = std::move(Contents.Tags);
    FLoadErrors = Contents.Errors;
    FStatedTagCount = Contents.StatedCount;
    FReadToEnd = Contents.ReadToEnd;
}

ITiffTagEnumeratorPtr TFoundTiffDirectory::GetEnumerator() {
    return std::make_shared<TFoundTiffTagEnumerator>(shared_from_this());
}

// Relies on the ascending ID order that TIFF prescribes. Among 256, 259 and 274, a search for 257
// stops at 259 and returns -1. Of two equal IDs the first is found.
std::int32_t TFoundTiffDirectory::FindTagIndex(std::uint16_t ID) const {
    for (std::size_t I = 0; I < FTagInfo.size(); ++I) {
        if (FTagInfo[I].ID >= ID)
            return FTagInfo[I].ID == ID ? static_cast<std::int32_t>(I) : -1;
    }
    return -1;
}

// A hit loads the tag's data; TagExists or FindTagIndex answer from the entries without touching
// the stream.
bool TFoundTiffDirectory::FindTag(std::uint16_t ID, ITiffTagPtr& Tag) {
    const std::int32_t Index = FindTagIndex(ID);
    if (Index < 0) {
        Tag.reset();
        return false;
    }
    Tag = std::make_shared<TFoundTiffTag>(shared_from_this(), Index);
    return true;
}

bool TFoundTiffDirectory::TagExists(std::uint16_t ID, TTiffDataTypes ValidTypes, std::int32_t MinCount,
                                    std::int32_t MaxCount) {
    const std::int32_t Index = FindTagIndex(ID);
    if (Index < 0)
        return false;
    // An entry marked with count -1 fails a MinCount of zero or more.
    const TTiffTagInfo& Info = FTagInfo[static_cast<std::size_t>(Index)];
    return ValidTypes.Contains(Info.DataType) && Info.ElementCount >= MinCount &&
           Info.ElementCount <= MaxCount;
}

bool TFoundTiffDirectory::IsExifThumbnailDirectory() {
    using namespace TagIDs;
    // The thumbnail directory is the second and last of the chain. Strip or tile offsets of
    // whatever type mark it as an ordinary image instead.
    return FIndex == 1 && IsLastDirectory() &&
           TagExists(ttJPEGInterchangeFormat, {ttShort, ttLong, ttIfd}, 1, 1) &&
           !TagExists(ttStripOffsets, TTiffDataTypes::All()) &&
           !TagExists(ttTileOffsets, TTiffDataTypes::All());
}

namespace {

// The thumbnail offset (tag 513) when it is one SHORT, LONG or IFD element.
bool TryGetThumbnailOffset(TFoundTiffDirectory& Directory, std::uint32_t& Offset) {
    const std::int32_t Index = Directory.FindTagIndex(TagIDs::ttJPEGInterchangeFormat);
    if (Index < 0)
        return false;
    const TTiffTagInfo& Info = Directory.TagInfo()[static_cast<std::size_t>(Index)];
    if (!TTiffDataTypes{ttShort, ttLong, ttIfd}.Contains(Info.DataType) || Info.ElementCount != 1)
        return false;
    // LoadTagData writes only two bytes for a SHORT, so it gets a 16-bit variable that is then
    // widened.
    if (Info.DataType == ttShort) {
        std::uint16_t Short = 0;
        Directory.ParserObject()->LoadTagData(Info, &Short);
        Offset = Short;
    } else {
        Directory.ParserObject()->LoadTagData(Info, &Offset);
    }
    return true;
}

} // namespace

// Dest is loaded only after the start, the JPEG header and the length have passed their checks.
bool TFoundTiffDirectory::TryLoadExifThumbnail(IStreamPersist& Dest) {
    try {
        std::uint32_t Offset = 0;
        if (!TryGetThumbnailOffset(*this, Offset))
            return false;
        TStream& Stream = FParser->Stream();
        const std::int64_t Start = FParser->BasePosition() + Offset;
        if (!RangeFits(Start, 2, 1, Stream.Size()))
            return false;
        Stream.SetPosition(Start);
        if (!HasJPEGHeader(Stream))
            return false;
        // The length comes from the JPEG data itself (tag 514 is not trusted).
        const std::int64_t Length = GetJPEGDataSize(Stream, false);
        // From here on the stream has to stand at the JPEG's first byte: Left is compared with the
        // full length, and both ways of loading begin at the current position.
        const std::int64_t Left = BytesLeft(Stream);
        if (Length <= 0 || Length > Left)
            return false;
        // Dest is given no length. It may read the file's stream directly only if the JPEG runs to
        // the very end; otherwise a copy keeps the bytes behind it out of reach.
        if (Length == Left) {
            Dest.LoadFromStream(Stream);
        } else {
            Platform::TMemoryStream Thumbnail;
            Thumbnail.CopyFrom(Stream, Length);
            Thumbnail.SetPosition(0);
            Dest.LoadFromStream(Thumbnail);
        }
        return true;
    } catch (const std::exception&) {
        // A read or load that throws counts as having no usable thumbnail, so callers need only
        // test the result.
        return false;
    }
}

// ---------------------------------------------------------------- TFoundTiffTag

TFoundTiffTag::TFoundTiffTag(const std::shared_ptr<TFoundTiffDirectory>& Directory, std::int32_t Index)
    : FDirectory(Directory) {
    Platform::Assert(Directory != nullptr && Index >= 0 && Index < Directory->TagCount(),
                     "Tag needs a directory and an entry index");
    FInfo = Directory->TagInfo()[static_cast<std::size_t>(Index)];
    // DataSize was checked against the stream when the entry was read.
    Data().SetSize(FInfo.DataSize());
    // A malformed entry ends up as a tag without data, though its info keeps the count from the
    // directory.
    if (FInfo.DataSize() > 0)
        Directory->ParserObject()->LoadTagData(FInfo, Data().Memory());
    Data().SetReadOnly(true);
}

// Makes a tag that belongs to no directory. Its count follows from the bytes Source saves; without
// a Source it gets room for one element.
TFoundTiffTag::TFoundTiffTag(std::uint16_t ID, TTiffDataType DataType, IStreamPersist* Source) {
    Platform::Assert(IsValidTiffDataType(DataType), "Invalid TIFF data type");
    FInfo.ID = ID;
    FInfo.DataType = DataType;
    const std::int32_t ElementSize = TiffElementSize[DataType];
    if (Source != nullptr) {
        Source->SaveToStream(Data());
        // Only whole elements count: 10 bytes saved as LONG make 2 elements, and the last two
        // bytes stay outside the count.
        const std::int64_t Count = Data().Size() / ElementSize;
        if (Count > std::numeric_limits<std::int32_t>::max())
            throw Platform::ERangeError(
                Platform::Format(STagDataTooLarge, {Count, std::int64_t{ElementSize}}));
        FInfo.ElementCount = static_cast<std::int32_t>(Count);
    } else {
        Data().SetSize(ElementSize);
        FInfo.ElementCount = 1;
    }
    // Saving leaves the position behind the data, so it is rewound for the first reader.
    Data().SetPosition(0);
}

// Decided by the tag ID alone; the data is not looked at.
bool TFoundTiffTag::HasIPTCBlockID() {
    return FInfo.ID == TagIDs::ttIPTC;
}

bool TFoundTiffTag::HasXMPBlockID() {
    return FInfo.ID == TagIDs::ttXMP;
}

// ---------------------------------------------------------------- entry points

namespace {

std::shared_ptr<TTiffParser> MakeParser(TStream& Stream, std::unique_ptr<TStream> OwnedStream) {
    // Taken before the header is read, as the offsets in the file count from its first byte.
    const std::int64_t Base = Stream.Position();
    TTiffByteOrder ByteOrder = boLittleEndian;
    std::int32_t FirstOffset = 0;
    if (!HasTiffHeader(Stream, ByteOrder, true))
        throw EInvalidTiffData();
    if (!TryReadLongInt(Stream, ByteOrder, FirstOffset))
        throw EInvalidTiffData();
    // A first offset of 0 is accepted and gives a parser whose chain is empty.
    return std::make_shared<TTiffParser>(Stream, std::move(OwnedStream), ByteOrder, Base, FirstOffset);
}

} // namespace

// The TIFF header is expected at the stream's current position, and the stream must outlive the
// parser.
ITiffParserPtr ParseTiff(TStream& Stream) {
    return MakeParser(Stream, nullptr);
}

ITiffParserPtr ParseTiff(std::unique_ptr<TStream> Stream) {
    Platform::Assert(Stream != nullptr, "ParseTiff needs a stream");
    // Taken before the move: the order in which arguments are evaluated is not fixed, so
    // dereferencing Stream in the call itself could meet an emptied pointer.
    TStream& Ref = *Stream;
    return MakeParser(Ref, std::move(Stream));
}

// For a directory without a TIFF header of its own, so the caller supplies byte order and base.
// The result is not null even when reading failed; LoadErrors tells. The directory keeps the
// parser alive, but Stream remains the caller's to keep.
IFoundTiffDirectoryPtr ParseTiffDirectory(TCustomMemoryStream& Stream, TTiffByteOrder ByteOrder,
                                          std::int64_t BasePosition, std::int64_t Offset,
                                          std::int64_t OffsetDelta) {
    // With a first offset of 0, enumerating this parser's chain yields nothing.
    auto Parser = std::make_shared<TTiffParser>(Stream, nullptr, ByteOrder, BasePosition, 0);
    return std::make_shared<TFoundTiffDirectory>(Parser, nullptr, -1, Offset, OffsetDelta);
}

} // namespace Tavo::Exif
