#include "exif/Tavo.Exif.BaseUtils.Adobe.h"

#include <algorithm>
#include <limits>

#include "exif/Tavo.Exif.Consts.h"
#include "exif/Tavo.Exif.StreamHelper.h"

namespace Tavo::Exif {

using Platform::soCurrent;

EInvalidPSDHeader::EInvalidPSDHeader() : ETavoExifException(std::string(SInvalidPSDHeader)) {}

// ---------------------------------------------------------------- TAdobeBlock

// On disk, all numbers big-endian: signature (4), type ID (2), name as a
// Pascal string padded to an even length, data size (4, signed), data padded
// to an even length.

TAdobeBlock::TAdobeBlock() {
    Clear();
}

TAdobeBlock::TAdobeBlock(TStream& Stream) {
    LoadFromStream(Stream);
}

TAdobeBlock::TAdobeBlock(std::string_view ASignature, std::uint16_t ATypeID, std::string_view AName,
                         IStreamPersist* DataSource)
    : TMetadataBlock(DataSource), FTypeID(ATypeID), FName(AName) {
    SetSignature(ASignature);
}

void TAdobeBlock::Clear() {
    Data().Clear();
    SetSignature("");
    FTypeID = 0;
    FName.clear();
    FLoadedCleanly = true;
}

void TAdobeBlock::SetSignature(std::string_view Value) {
    FSignature.assign(4, ' ');
    const std::size_t Copied = std::min<std::size_t>(Value.size(), 4);
    FSignature.replace(0, Copied, Value.substr(0, Copied));
    if (Copied < 4)
        FSignature[Copied] = '\0';
}

std::size_t TAdobeBlock::WrittenNameLength() const {
    return std::min<std::size_t>(FName.size(), 255);
}

std::int64_t TAdobeBlock::GetTotalSize() {
    const auto NameLength = static_cast<std::int64_t>(WrittenNameLength());
    const std::int64_t DataSize = Data().Size();
    return 11 + NameLength + DataSize + (NameLength % 2 == 0 ? 1 : 0) + (DataSize % 2 != 0 ? 1 : 0);
}

void TAdobeBlock::LoadFromStream(TStream& Stream) {
    Clear();
    FLoadedCleanly = false;
    std::uint8_t Head[7];
    if (!TryReadBuffer(Stream, Head, 7))
        return;
    FSignature.assign(reinterpret_cast<const char*>(Head), 4);
    const TByteView Fields(Head, sizeof Head, boBigEndian);
    FTypeID = Fields.Word(4);
    const std::uint8_t NameLength = Fields.Byte(6);
    std::string Name(NameLength, '\0');
    if (NameLength > 0 && !TryReadBuffer(Stream, Name.data(), NameLength))
        return;
    FName = std::move(Name);
    std::uint8_t Pad;
    if (NameLength % 2 == 0 && !TryReadBuffer(Stream, &Pad, 1))
        return;
    std::int32_t DataSize = 0;
    if (!TryReadLongInt(Stream, boBigEndian, DataSize) || DataSize < 0)
        return;
    if (DataSize > 0) {
        if (!TryReadBlock(Stream, DataSize, Data()))
            return;
        Data().SetPosition(0);
        if (DataSize % 2 != 0 && !TryReadBuffer(Stream, &Pad, 1))
            return;
    }
    FLoadedCleanly = true;
}

void TAdobeBlock::SaveToStream(TStream& Stream) {
    std::uint8_t Signature[4] = {};
    for (std::size_t I = 0; I < 4 && I < FSignature.size() && FSignature[I] != '\0'; ++I)
        Signature[I] = static_cast<std::uint8_t>(FSignature[I]);
    Stream.WriteBuffer(Signature, 4);
    WriteWord(Stream, FTypeID, boBigEndian);

    const std::size_t NameLength = WrittenNameLength();
    WriteByte(Stream, static_cast<std::uint8_t>(NameLength));
    Stream.WriteBuffer(FName.data(), static_cast<std::int64_t>(NameLength));
    if (NameLength % 2 == 0)
        WriteByte(Stream, 0);

    const std::int64_t DataSize = Data().Size();
    Platform::Assert(DataSize <= std::numeric_limits<std::int32_t>::max(),
                     "Adobe resource block data too large");
    WriteLongInt(Stream, static_cast<std::int32_t>(DataSize), boBigEndian);
    Stream.WriteBuffer(Data().Memory(), DataSize);
    if (DataSize % 2 != 0)
        WriteByte(Stream, 0);
}

// ---------------------------------------------------------------- enumerator

TAdobeResBlockEnumerator::TAdobeResBlockEnumerator(TStream* AStream, std::shared_ptr<void> KeepAlive)
    : FStream(AStream), FKeepAlive(std::move(KeepAlive)) {
    if (FStream != nullptr) {
        FNextPosition = FStream->Position();
        FEndPosition = FStream->Size();
    }
}

TAdobeResBlockEnumerator::TAdobeResBlockEnumerator(std::unique_ptr<TStream> AStream)
    : TAdobeResBlockEnumerator(AStream.get()) {
    FOwnedStream = std::move(AStream);
}

// The smallest block takes 12 bytes; a trailing 12 bytes are not walked.
bool TAdobeResBlockEnumerator::MoveNext() {
    FCurrent.reset();
    if (FStream != nullptr && FEndPosition - FNextPosition > 12) {
        FStream->SetPosition(FNextPosition);
        auto Block = std::make_shared<TAdobeBlock>(*FStream);
        // After a damaged block the next one cannot be found: the walk ends.
        FNextPosition = Block->GetLoadedCleanly() ? FStream->Position() : FEndPosition;
        FCurrent = std::move(Block);
        return true;
    }
    FreeOwnedStream();
    return false;
}

void TAdobeResBlockEnumerator::FreeOwnedStream() {
    if (FOwnedStream) {
        FOwnedStream.reset();
        FStream = nullptr;
    }
}

// ---------------------------------------------------------------- Photoshop files

namespace {

// A section length of the PSD file head: big-endian, never negative.
std::int32_t ReadSectionLength(TStream& Stream) {
    std::int32_t Length = 0;
    if (!TryReadLongInt(Stream, boBigEndian, Length) || Length < 0)
        throw EInvalidPSDHeader();
    return Length;
}

// A section whose bytes are read or skipped must lie within the stream.
std::int32_t ReadContainedSectionLength(TStream& Stream) {
    const std::int32_t Length = ReadSectionLength(Stream);
    if (BytesLeft(Stream) < Length)
        throw EInvalidPSDHeader();
    return Length;
}

} // namespace

TAdobeResBlockParser::TAdobeResBlockParser(TStream& AStream, TPSDInfo& Info)
    : TAdobeResBlockEnumerator(&AStream) {
    ReadHeader(Info);
}

TAdobeResBlockParser::TAdobeResBlockParser(std::unique_ptr<TStream> AStream, TPSDInfo& Info)
    : TAdobeResBlockEnumerator(std::move(AStream)) {
    Platform::Assert(FStream != nullptr, "ParsePSDHeader needs a stream");
    ReadHeader(Info);
}

void TAdobeResBlockParser::ReadHeader(TPSDInfo& Info) {
    TStream& Stream = *FStream;
    Info = TPSDInfo();
    if (TryReadHeader(Stream, PSBSignature))
        Info.Version = 2;
    else if (!TryReadHeader(Stream, PSDSignature))
        throw EInvalidPSDHeader();
    Info.Channels = ReadWord(Stream, boBigEndian);
    Info.Height = ReadLongWord(Stream, boBigEndian);
    Info.Width = ReadLongWord(Stream, boBigEndian);
    Info.Depth = ReadWord(Stream, boBigEndian);
    Info.ColorMode = ReadWord(Stream, boBigEndian);

    const std::int32_t ColorModeLength = ReadContainedSectionLength(Stream);
    Info.ColorModeData.resize(static_cast<std::size_t>(ColorModeLength));
    Stream.ReadBuffer(Info.ColorModeData.data(), ColorModeLength);

    const std::int32_t ResourcesLength = ReadContainedSectionLength(Stream);
    Info.ResourceSectionSize = static_cast<std::uint32_t>(ResourcesLength) + 4;
    FNextPosition = Stream.Position();
    FEndPosition = std::min(FEndPosition, FNextPosition + ResourcesLength);
    Stream.Seek(ResourcesLength, soCurrent);

    // The layer section is only measured, not read. PSB gives its length
    // in 8 bytes.
    if (Info.Version == 2) {
        const auto High = static_cast<std::uint64_t>(ReadSectionLength(Stream));
        std::uint32_t Low = 0;
        if (!TryReadLongWord(Stream, boBigEndian, Low))
            throw EInvalidPSDHeader();
        Info.LayersSectionSize = (High << 32) + Low + 8;
    } else {
        Info.LayersSectionSize = static_cast<std::uint32_t>(ReadSectionLength(Stream)) + 4;
    }
}

bool HasPSDHeader(TStream& Stream) {
    return TryReadHeader(Stream, PSDSignature, true) || TryReadHeader(Stream, PSBSignature, true);
}

IAdobeResBlockParserPtr ParsePSDHeader(TStream& Stream, TPSDInfo& Info) {
    return std::make_shared<TAdobeResBlockParser>(Stream, Info);
}

IAdobeResBlockParserPtr ParsePSDHeader(std::unique_ptr<TStream> Stream, TPSDInfo& Info) {
    return std::make_shared<TAdobeResBlockParser>(std::move(Stream), Info);
}

// ---------------------------------------------------------------- builders

bool IsIPTCDigestBlock(IAdobeResBlock& Block) {
    return Block.GetTypeID() == AdobeIPTCDigestResourceID && Block.GetSignature() == AdobeBlockSignature;
}

bool IsEmptyIPTCBlock(IAdobeResBlock& Block) {
    return Block.GetTypeID() == AdobeIPTCResourceID && Block.GetSignature() == AdobeBlockSignature &&
           Block.GetData().Size() == 0;
}

IAdobeResBlockPtr CreateAdobeBlock(std::uint16_t TypeID, IStreamPersist* DataSource) {
    return std::make_shared<TAdobeBlock>(AdobeBlockSignature, TypeID, "", DataSource);
}

IJPEGSegmentPtr CreateAdobeApp13Segment(const std::vector<IAdobeResBlockPtr>& Blocks) {
    auto Segment = std::make_shared<TUserJPEGSegment>(jmApp13);
    auto& Data = Segment->Data();
    Data.WriteBuffer(PhotoshopSignature.data(), static_cast<std::int64_t>(PhotoshopSignature.size()));
    for (const auto& Block : Blocks) {
        if (!Block)
            throw Platform::EIntfCastError();
        Block->SaveToStream(Data);
    }
    Data.SetPosition(0);
    return Segment;
}

IJPEGSegmentPtr CreateAdobeApp13Segment(const std::vector<std::shared_ptr<IInterface>>* Blocks) {
    std::vector<IAdobeResBlockPtr> Converted;
    if (Blocks != nullptr) {
        for (const auto& Item : *Blocks) {
            auto Block = std::dynamic_pointer_cast<IAdobeResBlock>(Item);
            if (!Block)
                throw Platform::EIntfCastError();
            Converted.push_back(std::move(Block));
        }
    }
    return CreateAdobeApp13Segment(Converted);
}

} // namespace Tavo::Exif
