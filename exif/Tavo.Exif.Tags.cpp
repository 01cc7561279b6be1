#include "exif/Tavo.Exif.Tags.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "platform/Text.h"

namespace Tavo::Exif {

using namespace TagIDs;
using Platform::EConvertError;
using Platform::ERangeError;

namespace {

template <class T> T ReadElement(const std::uint8_t* Data, std::size_t Offset) {
    T Value;
    std::memcpy(&Value, Data + Offset, sizeof Value);
    return Value;
}

template <class T> void WriteElement(std::uint8_t* Data, std::size_t Offset, T Value) {
    std::memcpy(Data + Offset, &Value, sizeof Value);
}

const std::uint8_t* NonNull(const std::vector<std::uint8_t>& Bytes) {
    static const std::uint8_t Empty = 0;
    return Bytes.empty() ? &Empty : Bytes.data();
}

// Element size x count, refused when the size would not fit the signed 32-bit
// sizes of TIFF tags (and so could never be written or read back).
std::int32_t CheckedDataSize(std::uint16_t DataType, std::int32_t ElementCount) {
    const std::int64_t Size = std::int64_t{TiffElementSize[DataType]} * std::max(ElementCount, 0);
    if (Size > std::numeric_limits<std::int32_t>::max())
        throw ERangeError();
    return static_cast<std::int32_t>(Size);
}

// The integer types whose values survive a change of type or count.
bool IsPreservableIntegerType(std::uint16_t DataType) {
    switch (DataType) {
    case ttByte:
    case ttShort:
    case ttLong:
    case ttSByte:
    case ttSShort:
        return true;
    default:
        return false;
    }
}

// Element Index of an integer type, zero-extended.
std::uint32_t ReadUnsignedCell(const std::uint8_t* Data, std::int32_t ElementSize, std::int32_t Index) {
    const auto Offset = static_cast<std::size_t>(Index) * static_cast<std::size_t>(ElementSize);
    switch (ElementSize) {
    case 1:
        return Data[Offset];
    case 2:
        return ReadElement<std::uint16_t>(Data, Offset);
    default:
        return ReadElement<std::uint32_t>(Data, Offset);
    }
}

// Stores the low bytes of Cell as element Index.
void WriteUnsignedCell(std::uint8_t* Data, std::int32_t ElementSize, std::int32_t Index, std::uint32_t Cell) {
    const auto Offset = static_cast<std::size_t>(Index) * static_cast<std::size_t>(ElementSize);
    switch (ElementSize) {
    case 1:
        Data[Offset] = static_cast<std::uint8_t>(Cell);
        break;
    case 2:
        WriteElement(Data, Offset, static_cast<std::uint16_t>(Cell));
        break;
    default:
        WriteElement(Data, Offset, Cell);
        break;
    }
}

// UTF-16 little-endian code units followed by one 16-bit zero, as Windows
// stores the XP* text tags.
std::vector<std::uint8_t> WindowsStringBytes(std::string_view Text) {
    const std::u16string Units = Platform::Utf8ToUtf16(Text);
    std::vector<std::uint8_t> Bytes;
    Bytes.reserve(2 * (Units.size() + 1));
    for (const char16_t Unit : Units) {
        Bytes.push_back(static_cast<std::uint8_t>(Unit & 0xFF));
        Bytes.push_back(static_cast<std::uint8_t>(Unit >> 8));
    }
    Bytes.push_back(0);
    Bytes.push_back(0);
    return Bytes;
}

// ElementCount div 2 - 1 code units: the last unit is taken for the terminator.
std::string WindowsStringText(const std::uint8_t* Data, std::int32_t ElementCount) {
    const std::int32_t Units = ElementCount / 2 - 1;
    if (Units <= 0)
        return {};
    std::u16string Text(static_cast<std::size_t>(Units), u'\0');
    for (std::int32_t I = 0; I < Units; ++I)
        Text[static_cast<std::size_t>(I)] =
            static_cast<char16_t>(Data[2 * I] | (static_cast<unsigned>(Data[2 * I + 1]) << 8));
    return Platform::Utf16ToUtf8(Text);
}

int HexDigitValue(char16_t Digit) {
    if (Digit >= u'0' && Digit <= u'9')
        return Digit - u'0';
    if (Digit >= u'a' && Digit <= u'f')
        return Digit - u'a' + 10;
    if (Digit >= u'A' && Digit <= u'F')
        return Digit - u'A' + 10;
    return -1;
}

// Pairs of hexadecimal digits into (length div 2) bytes. Conversion stops at
// the first pair that is not hexadecimal; the bytes after it stay zero.
std::vector<std::uint8_t> HexTextToBytes(std::string_view Text) {
    const std::u16string Units = Platform::Utf8ToUtf16(Text);
    std::vector<std::uint8_t> Bytes(Units.size() / 2, 0);
    for (std::size_t I = 0; I < Bytes.size(); ++I) {
        const int High = HexDigitValue(Units[2 * I]);
        const int Low = HexDigitValue(Units[2 * I + 1]);
        if (High < 0 || Low < 0)
            break;
        Bytes[I] = static_cast<std::uint8_t>(High * 16 + Low);
    }
    return Bytes;
}

// TIFF 6.0: a RATIONAL is two unsigned, an SRATIONAL two signed 32-bit
// numbers. Each is shown as what it is, so the text reads back to the same
// bytes: empty for a zero denominator, the numerator alone over 1.
std::string FractionText(std::uint32_t Numerator, std::uint32_t Denominator, bool Signed) {
    if (Denominator == 0)
        return {};
    const auto Part = [Signed](std::uint32_t Value) {
        return Signed ? Platform::IntToStr(static_cast<std::int32_t>(Value)) : Platform::IntToStr(Value);
    };
    return Denominator == 1 ? Part(Numerator) : Part(Numerator) + "/" + Part(Denominator);
}

// "n/d" or "n" (over 1) with signed 32-bit parts; anything else gives 0/0,
// as the unsigned reading does.
TTiffFraction TryStrToSignedFraction(std::string_view Text) {
    const auto Slash = Text.find('/');
    std::int32_t Numerator = 0;
    std::int32_t Denominator = 1;
    const bool OK = Slash == std::string_view::npos
                        ? Platform::TryStrToInt(Text, Numerator)
                        : Platform::TryStrToInt(Text.substr(0, Slash), Numerator) &&
                              Platform::TryStrToInt(Text.substr(Slash + 1), Denominator);
    if (!OK)
        return {};
    return {static_cast<std::uint32_t>(Numerator), static_cast<std::uint32_t>(Denominator)};
}

// The runtime's 15 significant digits, or, where they would read back as
// another double (or none: the largest values round up past the type's
// range), the shortest text that reads back exactly.
std::string DoubleText(double Value) {
    std::string Text = Platform::FloatToStr(Value);
    double Back = 0;
    if (std::isnan(Value) || (Platform::TryStrToFloat(Text, Back) && Back == Value))
        return Text;
    char Buffer[32];
    const auto End = std::to_chars(Buffer, Buffer + sizeof Buffer, Value).ptr;
    Text.assign(Buffer, End);
    // In the runtime's style: "E+308", "E-5".
    const auto E = Text.find('e');
    if (E != std::string::npos) {
        Text[E] = 'E';
        const auto Digits = E + 2;
        while (Digits + 1 < Text.size() && Text[Digits] == '0')
            Text.erase(Digits, 1);
    }
    return Text;
}

// A float from text: values just past the largest float, which its own
// 15-digit text may give, are what rounding to float makes of them.
float FloatFromText(const std::string& Item) {
    const double Value = Platform::StrToFloat(Item);
    // Beyond half a unit in the last place above FLT_MAX a float overflows.
    const double Limit = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
    if (std::isfinite(Value) && std::fabs(Value) > FLT_MAX) {
        // Narrowing a finite double beyond the float range is undefined.
        if (std::fabs(Value) >= Limit)
            throw ERangeError();
        return Value > 0 ? FLT_MAX : -FLT_MAX;
    }
    return static_cast<float>(Value);
}

std::int32_t IntegerInRange(std::string_view Item, std::int32_t Min, std::int32_t Max) {
    const std::int32_t Value = Platform::StrToInt(Item);
    if (Value < Min || Value > Max)
        throw ERangeError();
    return Value;
}

// One text item as one element of DataType, appended to Bytes.
void AppendElementFromText(std::uint16_t DataType, const std::string& Item,
                           std::vector<std::uint8_t>& Bytes) {
    auto Append = [&Bytes](const auto Value) {
        const auto Offset = Bytes.size();
        Bytes.resize(Offset + sizeof Value);
        WriteElement(Bytes.data(), Offset, Value);
    };
    switch (DataType) {
    case ttByte:
        Append(static_cast<std::uint8_t>(IntegerInRange(Item, 0, 255)));
        break;
    case ttShort:
        Append(static_cast<std::uint16_t>(IntegerInRange(Item, 0, 65535)));
        break;
    case ttLong: {
        const std::int64_t Value = Platform::StrToInt64(Item);
        if (Value < 0 || Value > 4294967295LL)
            throw ERangeError();
        Append(static_cast<std::uint32_t>(Value));
        break;
    }
    case ttSByte:
        Append(static_cast<std::int8_t>(IntegerInRange(Item, -128, 127)));
        break;
    case ttSShort:
        Append(static_cast<std::int16_t>(IntegerInRange(Item, -32768, 32767)));
        break;
    case ttSLong:
    case ttIfd:
        Append(Platform::StrToInt(Item));
        break;
    case ttRational:
    case ttSRational: {
        const TTiffFraction Fraction =
            DataType == ttSRational ? TryStrToSignedFraction(Item) : TryStrToFraction(Item);
        Append(Fraction.Numerator);
        Append(Fraction.Denominator);
        break;
    }
    case ttFloat:
        Append(FloatFromText(Item));
        break;
    case ttDouble:
        Append(Platform::StrToFloat(Item));
        break;
    default:
        throw EConvertError("Tag type " + std::to_string(DataType) + " has no text form");
    }
}

} // namespace

// ---------------------------------------------------------------- free functions

bool ContainsOnlyASCII(std::string_view Text) {
    // Every byte of a UTF-8 sequence for a character above U+007F is >= 0x80.
    return std::all_of(Text.begin(), Text.end(), [](char C) { return static_cast<unsigned char>(C) <= 127; });
}

bool IsMetadataTag(std::uint16_t ID, std::uint16_t DataType) {
    switch (ID) {
    case ttImageDescription:
    case ttMake:
    case ttModel:
    case ttOrientation:
    case ttXResolution:
    case ttYResolution:
    case ttResolutionUnit:
    case ttSoftware:
    case ttDateTime:
    case ttArtist:
    case ttWhitePoint:
    case ttPrimaryChromaticities:
    case ttYCbCrCoefficients:
    case ttYCbCrPositioning:
    case ttReferenceBlackWhite:
    case ttCopyright:
    case ttIPTC:
    case ttExifOffset:
    case ttGPSOffset:
    case ttPrintIM:
        return true;
    case ttUserRating:
    case ttWindowsTitle:
    case ttWindowsComments:
    case ttWindowsAuthor:
    case ttWindowsKeywords:
    case ttWindowsSubject:
    case ttPadding:
        return DataType == ttByte;
    default:
        return false;
    }
}

TExifSection& CheckExtendable(TExifSection& Section) {
    if (dynamic_cast<TExtendableExifSection*>(&Section) == nullptr)
        throw EIllegalEditOfExifData();
    return Section;
}

TExifUpdateBracket::TExifUpdateBracket(TExifSectionOwner* Owner) : FOwner(Owner) {
    if (FOwner != nullptr)
        FOwner->BeginUpdate();
}

TExifUpdateBracket::~TExifUpdateBracket() {
    if (FOwner != nullptr)
        FOwner->EndUpdate();
}

// ---------------------------------------------------------------- TExifTag

TExifTag::TExifTag(TExifSection* Section, std::uint16_t ID, std::uint16_t DataType, std::int32_t ElementCount)
    : FDataType(DataType), FID(ID), FSection(Section) {
    FElementCount = std::max(ElementCount, 0);
    FData.assign(static_cast<std::size_t>(CheckedDataSize(DataType, FElementCount)), 0);
    FLoadedDataSize = DataSize();
    FDataStream.Open(Data(), DataSize());
}

TExifTag::TExifTag(TExifSection* Section, IFoundTiffDirectory& Directory, std::int32_t Index)
    : FDataType(ttUndefined), FID(0), FSection(Section) {
    const std::vector<TTiffTagInfo>& Entries = Directory.TagInfo();
    Platform::Assert(Index >= 0 && static_cast<std::size_t>(Index) < Entries.size(),
                     "Tag index out of range");
    const TTiffTagInfo& Entry = Entries[static_cast<std::size_t>(Index)];
    FID = Entry.ID;
    // A malformed entry (bad type, impossible size, data outside the block)
    // becomes an empty UNDEFINED tag; the directory's load errors say why.
    if (Entry.IsWellFormed()) {
        FDataType = Entry.DataType;
        FElementCount = Entry.ElementCount;
        FData.assign(static_cast<std::size_t>(Entry.DataSize()), 0);
        if (!FData.empty())
            Directory.Parser()->LoadTagData(Entry, FData.data());
    }
    FLoadedDataOffset = Entry.DataOffset;
    FLoadedDataSize = DataSize();
    FDataStream.Open(Data(), DataSize());
}

TExifTag::~TExifTag() {
    if (FSection != nullptr)
        FSection->TagDeleting(*this);
}

const std::uint8_t* TExifTag::EmptyBytes() {
    static const std::uint8_t Empty = 0;
    return &Empty;
}

ITiffDirectoryPtr TExifTag::Parent() {
    return FSection != nullptr ? FSection->AsInterface<ITiffDirectory>() : nullptr;
}

bool TExifTag::IsIPTCBlock(bool CheckID) {
    FDataStream.SetPosition(0);
    if (CheckID && FID != ttIPTC)
        return false;
    return HasIPTCPayload(FDataStream);
}

void TExifTag::ReplaceData(std::vector<std::uint8_t> NewData) {
    FData = std::move(NewData);
    FDataStream.Open(Data(), DataSize());
}

void TExifTag::CheckChange(std::uint16_t NewID, std::uint16_t NewDataType, std::int32_t NewCount,
                           bool NewDataGiven) {
    if (FSection != nullptr)
        FSection->CheckTagChange(*this, NewID, NewDataType, NewCount, NewDataGiven);
}

void TExifTag::Changed(TExifTagChangeKind Kind) {
    if (Kind != ckID)
        FAsStringCache.clear();
    if (FSection != nullptr)
        FSection->TagChanged(*this, Kind);
}

void TExifTag::UpdateData(std::uint16_t NewDataType, std::int32_t NewElementCount, const void* NewData) {
    NewElementCount = std::max(NewElementCount, 0);
    if (NewData == nullptr && NewDataType == FDataType && NewElementCount == FElementCount)
        return;
    const std::int32_t OldSize = DataSize();
    const std::int32_t NewSize = CheckedDataSize(NewDataType, NewElementCount);
    CheckChange(FID, NewDataType, NewElementCount, NewData != nullptr);

    // The new buffer is built beside the old one, so NewData may even point
    // into the tag's own bytes.
    std::vector<std::uint8_t> Bytes(static_cast<std::size_t>(NewSize), 0);
    const std::int32_t OldElementSize = TiffElementSize[FDataType];
    const std::int32_t NewElementSize = TiffElementSize[NewDataType];
    if (NewData != nullptr) {
        std::copy_n(static_cast<const std::uint8_t*>(NewData), Bytes.size(), Bytes.begin());
    } else if (OldElementSize == NewElementSize) {
        // Same element layout: the leading elements stay as they are.
        std::copy_n(FData.begin(), std::min(OldSize, NewSize), Bytes.begin());
    } else if (OldSize != NewSize && IsPreservableIntegerType(FDataType) &&
               IsPreservableIntegerType(NewDataType) && FElementCount > 0 && NewElementCount > 0) {
        // Integer values move to the new width; narrowing keeps the low bits.
        const std::int32_t Kept = std::min(FElementCount, NewElementCount);
        for (std::int32_t I = 0; I < Kept; ++I)
            WriteUnsignedCell(Bytes.data(), NewElementSize, I,
                              ReadUnsignedCell(FData.data(), OldElementSize, I));
    }
    ReplaceData(std::move(Bytes));
    FDataType = NewDataType;
    FElementCount = NewElementCount;
    Changed(OldSize == NewSize ? ckValue : ckSize);
}

void TExifTag::SetElementCount(std::int32_t Value) {
    if (Value != FElementCount)
        UpdateData(FDataType, Value);
}

void TExifTag::SetID(std::uint16_t Value) {
    if (Value == FID)
        return;
    CheckChange(Value, FDataType, FElementCount, false);
    FID = Value;
    Changed(ckID);
}

void TExifTag::SetRawValue(const void* Source) {
    CheckChange(FID, FDataType, FElementCount, true);
    if (!FData.empty())
        std::memmove(FData.data(), Source, FData.size());
    Changed(ckValue);
}

void TExifTag::Assign(const TExifTag* Source) {
    if (Source == nullptr) {
        SetElementCount(0);
        return;
    }
    if (Source == this)
        return;
    if (FSection == nullptr || Source->FSection != FSection)
        SetID(Source->FID);
    UpdateData(Source->FDataType, Source->FElementCount, Source->Data());
}

bool TExifTag::IsPadding() const {
    return FID == ttPadding && FDataType == ttUndefined && FElementCount >= 2 &&
           ReadElement<std::uint16_t>(FData.data(), 0) == ttPadding;
}

bool TExifTag::IsWindowsString() const {
    return FDataType == ttByte && FSection != nullptr && FSection->Kind() == skMain &&
           FID >= ttWindowsTitle && FID <= ttWindowsSubject;
}

// ---------------------------------------------------------------- text form

std::string TExifTag::AsString() const {
    if (FAsStringCache.empty() && FElementCount > 0)
        FAsStringCache = BuildText();
    return FAsStringCache;
}

std::string TExifTag::BuildText() const {
    if (FData.empty())
        return {};
    switch (FDataType) {
    case ttAscii:
        // The last byte is taken to be the terminating zero.
        return Platform::AnsiToUtf8(
            std::string_view(reinterpret_cast<const char*>(FData.data()), FData.size() - 1));
    case ttUndefined:
        return BinToHexString(FData.data(), FData.size());
    default:
        break;
    }
    if (IsWindowsString())
        return WindowsStringText(FData.data(), FElementCount);
    if (FElementCount == 1)
        return ElementText(0);
    std::vector<std::string> Items;
    Items.reserve(static_cast<std::size_t>(FElementCount));
    for (std::int32_t I = 0; I < FElementCount; ++I)
        Items.push_back(ElementText(I));
    return Platform::JoinCommaText(Items);
}

std::string TExifTag::ElementText(std::int32_t Index) const {
    const auto Offset =
        static_cast<std::size_t>(Index) * static_cast<std::size_t>(TiffElementSize[FDataType]);
    const std::uint8_t* Bytes = FData.data();
    switch (FDataType) {
    case ttByte:
        return Platform::IntToStr(Bytes[Offset]);
    case ttAscii:
        return std::string(1, static_cast<char>(Bytes[Offset]));
    case ttShort:
        return Platform::IntToStr(ReadElement<std::uint16_t>(Bytes, Offset));
    case ttLong:
        return Platform::IntToStr(ReadElement<std::uint32_t>(Bytes, Offset));
    case ttRational:
    case ttSRational:
        return FractionText(ReadElement<std::uint32_t>(Bytes, Offset),
                            ReadElement<std::uint32_t>(Bytes, Offset + 4), FDataType == ttSRational);
    case ttSByte:
        return Platform::IntToStr(ReadElement<std::int8_t>(Bytes, Offset));
    case ttSShort:
        return Platform::IntToStr(ReadElement<std::int16_t>(Bytes, Offset));
    case ttSLong:
    case ttIfd:
        return Platform::IntToStr(ReadElement<std::int32_t>(Bytes, Offset));
    case ttFloat:
        return Platform::FloatToStr(ReadElement<float>(Bytes, Offset));
    case ttDouble:
        return DoubleText(ReadElement<double>(Bytes, Offset));
    default:
        return {};
    }
}

std::vector<std::uint8_t> TExifTag::ParseText(std::string_view Value, std::int32_t& Count) const {
    const std::vector<std::string> Items = Platform::SplitCommaText(Value);
    std::vector<std::uint8_t> Bytes;
    for (const std::string& Item : Items)
        AppendElementFromText(FDataType, Item, Bytes);
    Count = static_cast<std::int32_t>(Items.size());
    return Bytes;
}

void TExifTag::SetAsString(std::string_view Value) {
    if (Value.empty()) {
        SetElementCount(0);
    } else if (FDataType == ttAscii) {
        if (FSection != nullptr && FSection->EnforceASCII() && !ContainsOnlyASCII(Value))
            throw ENotOnlyASCIIError();
        std::string Ansi = Platform::Utf8ToAnsi(Value);
        Ansi.push_back('\0');
        UpdateData(ttAscii, static_cast<std::int32_t>(Ansi.size()), Ansi.data());
    } else if (FDataType == ttUndefined) {
        const std::vector<std::uint8_t> Bytes = HexTextToBytes(Value);
        UpdateData(ttUndefined, static_cast<std::int32_t>(Bytes.size()), NonNull(Bytes));
    } else if (IsWindowsString()) {
        const std::vector<std::uint8_t> Bytes = WindowsStringBytes(Value);
        UpdateData(ttByte, static_cast<std::int32_t>(Bytes.size()), Bytes.data());
    } else {
        std::int32_t Count = 0;
        const std::vector<std::uint8_t> Bytes = ParseText(Value, Count);
        UpdateData(FDataType, Count, NonNull(Bytes));
    }
    FAsStringCache.assign(Value);
}

// ---------------------------------------------------------------- writing

void TExifTag::WriteEntry(TStream& Stream, TTiffByteOrder ByteOrder, std::uint32_t DataOffset) const {
    WriteWord(Stream, FID, ByteOrder);
    WriteWord(Stream, FDataType, ByteOrder);
    WriteLongWord(Stream, static_cast<std::uint32_t>(FElementCount), ByteOrder);
    if (DataSize() > 4) {
        WriteLongWord(Stream, DataOffset, ByteOrder);
        return;
    }
    // The value itself, left-aligned in the 4-byte field.
    std::int32_t Written = 0;
    switch (TiffElementSize[FDataType]) {
    case 1:
        Stream.WriteBuffer(Data(), DataSize());
        Written = DataSize();
        break;
    case 2:
        for (std::int32_t I = 0; I < FElementCount; ++I)
            WriteWord(Stream, ReadElement<std::uint16_t>(FData.data(), 2 * static_cast<std::size_t>(I)),
                      ByteOrder);
        Written = DataSize();
        break;
    case 4:
        if (DataSize() == 4) {
            WriteLongWord(Stream, ReadElement<std::uint32_t>(FData.data(), 0), ByteOrder);
            Written = 4;
        }
        break;
    default:
        break;
    }
    for (; Written < 4; ++Written)
        WriteByte(Stream, 0);
}

void TExifTag::WriteOffsettedData(TStream& Stream, TTiffByteOrder ByteOrder) const {
    if (DataSize() <= 4)
        return;
    WriteTiffTagData(FDataType, FElementCount, FData.data(), ByteOrder, Stream);
}

// ---------------------------------------------------------------- TExifSection

const TExifSection::TSectionClass TExifSection::SectionClass{
    [](TExifSectionOwner* Owner, TExifSectionKind Kind) {
        return std::make_unique<TExifSection>(Owner, Kind);
    }};

const TExifSection::TSectionClass TExtendableExifSection::SectionClass{
    [](TExifSectionOwner* Owner, TExifSectionKind Kind) -> std::unique_ptr<TExifSection> {
        return std::make_unique<TExtendableExifSection>(Owner, Kind);
    }};

TExifSection::TExifSection(TExifSectionOwner* Owner, TExifSectionKind Kind) : FKind(Kind), FOwner(Owner) {}

TExifSection::~TExifSection() {
    for (auto& Tag : FTags)
        Tag->FSection = nullptr;
}

bool TExifSection::Find(std::uint16_t ID, TExifTag*& Tag) const {
    std::int32_t Index = 0;
    const bool Found = FindIndex(ID, Index);
    Tag = Found ? FTags[static_cast<std::size_t>(Index)].get() : nullptr;
    return Found;
}

TExifTag* TExifSection::Find(std::uint16_t ID) const {
    TExifTag* Tag = nullptr;
    Find(ID, Tag);
    return Tag;
}

bool TExifSection::FindIndex(std::uint16_t ID, std::int32_t& Index) const {
    for (std::size_t I = 0; I < FTags.size(); ++I) {
        const std::uint16_t TagID = FTags[I]->FID;
        if (TagID >= ID) {
            Index = static_cast<std::int32_t>(I);
            return TagID == ID;
        }
    }
    return false;
}

std::size_t TExifSection::InsertPosition(std::uint16_t ID) const {
    std::size_t Position = 0;
    while (Position < FTags.size() && FTags[Position]->FID <= ID)
        ++Position;
    return Position;
}

TExifTag* TExifSection::Add(std::uint16_t ID, std::uint16_t DataType, std::int32_t ElementCount) {
    CheckExtendable(*this);
    std::size_t Position = 0;
    for (; Position < FTags.size(); ++Position) {
        if (FTags[Position]->FID == ID)
            throw ETagAlreadyExists(ID);
        if (FTags[Position]->FID > ID)
            break;
    }
    auto Tag = std::make_unique<TExifTag>(this, ID, DataType, ElementCount);
    TExifTag* Result = Tag.get();
    FTags.insert(FTags.begin() + static_cast<std::ptrdiff_t>(Position), std::move(Tag));
    Changed();
    return Result;
}

TExifTag* TExifSection::SetTagData(std::uint16_t ID, std::uint16_t DataType, std::int32_t ElementCount,
                                   const void* Data) {
    TExifTag* Tag = Find(ID);
    if (Tag == nullptr)
        Tag = Add(ID, DataType, ElementCount);
    Tag->UpdateData(DataType, ElementCount, Data);
    return Tag;
}

void TExifSection::MakerNoteChanging(const TExifTag& Tag) {
    if (FKind == skExif && Tag.FID == ttMakerNote && FOwner != nullptr)
        FOwner->ResetMakerNote();
}

void TExifSection::DeleteTagAt(std::size_t Index) {
    std::unique_ptr<TExifTag> Tag = std::move(FTags[Index]);
    FTags.erase(FTags.begin() + static_cast<std::ptrdiff_t>(Index));
    Tag->FSection = nullptr;
    MakerNoteChanging(*Tag);
    Tag.reset();
    Changed();
}

void TExifSection::Delete(std::int32_t Index) {
    if (Index < 0 || Index >= Count())
        throw ERangeError("Tag index " + std::to_string(Index) + " out of range");
    DeleteTagAt(static_cast<std::size_t>(Index));
}

bool TExifSection::Remove(std::uint16_t ID) {
    std::int32_t Index = 0;
    if (!FindIndex(ID, Index))
        return false;
    DeleteTagAt(static_cast<std::size_t>(Index));
    return true;
}

void TExifSection::Remove(std::initializer_list<std::uint16_t> IDs) {
    Remove(std::vector<std::uint16_t>(IDs));
}

void TExifSection::Remove(const std::vector<std::uint16_t>& IDs) {
    TExifUpdateBracket Bracket(FOwner);
    for (std::size_t I = FTags.size(); I-- > 0;)
        if (std::find(IDs.begin(), IDs.end(), FTags[I]->FID) != IDs.end())
            DeleteTagAt(I);
}

bool TExifSection::RemovePaddingTag() {
    for (std::size_t I = 0; I < FTags.size(); ++I)
        if (FTags[I]->IsPadding()) {
            DeleteTagAt(I);
            return true;
        }
    return false;
}

void TExifSection::Clear() {
    FLoadErrors.Clear();
    TExifUpdateBracket Bracket(FOwner);
    for (std::size_t I = FTags.size(); I-- > 0;)
        DeleteTagAt(I);
}

void TExifSection::Load(IFoundTiffDirectory& Directory, bool IsTiffFile) {
    Clear();
    FLoadErrors = Directory.LoadErrors();
    const std::vector<TTiffTagInfo>& Entries = Directory.TagInfo();
    FFirstTagHeaderOffset = Entries.empty() ? 0 : Entries.front().HeaderOffset;
    // In a TIFF file IFD0 also describes the image itself (strips, sizes,
    // compression); only its metadata tags belong to the Exif model.
    const bool FilterMetadata = IsTiffFile && FKind == skMain;
    // Tags join the section only once all are read, so a read error leaves it empty.
    std::vector<std::unique_ptr<TExifTag>> Loaded;
    Loaded.reserve(Entries.size());
    for (std::size_t I = 0; I < Entries.size(); ++I)
        if (!FilterMetadata || IsMetadataTag(Entries[I].ID, Entries[I].DataType))
            Loaded.push_back(std::make_unique<TExifTag>(nullptr, Directory, static_cast<std::int32_t>(I)));
    std::stable_sort(Loaded.begin(), Loaded.end(),
                     [](const auto& A, const auto& B) { return A->FID < B->FID; });
    for (auto& Tag : Loaded)
        Tag->FSection = this;
    FTags = std::move(Loaded);
    FModified = false;
}

void TExifSection::Assign(const TExifSection* Source) {
    if (Source == this)
        return;
    TExifUpdateBracket Bracket(FOwner);
    Clear();
    if (Source == nullptr)
        return;
    for (const auto& Tag : Source->FTags)
        SetTagData(Tag->FID, Tag->FDataType, Tag->FElementCount, Tag->Data());
}

bool TExifSection::EnforceASCII() const {
    return FOwner != nullptr && FOwner->EnforceASCII();
}

void TExifSection::Changed() {
    FModified = true;
    if (FOwner != nullptr)
        FOwner->Changed(this);
}

void TExifSection::CheckTagChange(TExifTag& Tag, std::uint16_t NewID, std::uint16_t NewDataType,
                                  std::int32_t NewCount, bool /*NewDataGiven*/) {
    if (NewID != Tag.FID) {
        CheckExtendable(*this);
        TExifTag* Other = nullptr;
        if (Find(NewID, Other) && Other != &Tag)
            throw ETagAlreadyExists(NewID);
    }
    // Values of up to 4 bytes live in the directory entry itself; larger ones
    // may change in place but only grow in a section that may be relaid out.
    const std::int64_t NewSize = std::int64_t{TiffElementSize[NewDataType]} * std::max(NewCount, 0);
    if (NewSize > 4 && NewSize > Tag.FLoadedDataSize)
        CheckExtendable(*this);
    MakerNoteChanging(Tag);
}

void TExifSection::TagChanged(TExifTag& Tag, TExifTagChangeKind Kind) {
    if (Kind == ckID) {
        const auto Current =
            std::find_if(FTags.begin(), FTags.end(), [&Tag](const auto& T) { return T.get() == &Tag; });
        if (Current != FTags.end()) {
            std::unique_ptr<TExifTag> Moving = std::move(*Current);
            FTags.erase(Current);
            const std::size_t Position = InsertPosition(Moving->FID);
            FTags.insert(FTags.begin() + static_cast<std::ptrdiff_t>(Position), std::move(Moving));
        }
    }
    Changed();
}

void TExifSection::TagDeleting(TExifTag& Tag) {
    const auto Current =
        std::find_if(FTags.begin(), FTags.end(), [&Tag](const auto& T) { return T.get() == &Tag; });
    Tag.FSection = nullptr;
    if (Current == FTags.end())
        return;
    // The tag is being destroyed by whoever freed it: drop ownership only.
    static_cast<void>(Current->release());
    FTags.erase(Current);
    MakerNoteChanging(Tag);
    Changed();
}

// ---------------------------------------------------------------- typed access

const TExifTag* TExifSection::FindWithElement(std::uint16_t ID, std::int32_t Index) const {
    const TExifTag* Tag = Find(ID);
    if (Tag == nullptr || Index < 0 || Index >= Tag->FElementCount)
        return nullptr;
    return Tag;
}

bool TExifSection::TryGetByteValue(std::uint16_t ID, std::int32_t Index, std::uint8_t& Value) const {
    const TExifTag* Tag = FindWithElement(ID, Index);
    if (Tag == nullptr)
        return false;
    switch (Tag->FDataType) {
    case ttByte:
    case ttSByte:
    case ttUndefined:
        Value = Tag->FData[static_cast<std::size_t>(Index)];
        return true;
    default:
        return false;
    }
}

bool TExifSection::TryGetWordValue(std::uint16_t ID, std::int32_t Index, std::uint16_t& Value) const {
    const TExifTag* Tag = FindWithElement(ID, Index);
    if (Tag == nullptr)
        return false;
    switch (Tag->FDataType) {
    case ttByte:
    case ttSByte:
    case ttShort:
    case ttSShort:
        Value = static_cast<std::uint16_t>(
            ReadUnsignedCell(Tag->FData.data(), TiffElementSize[Tag->FDataType], Index));
        return true;
    default:
        return false;
    }
}

bool TExifSection::TryGetLongWordValue(std::uint16_t ID, std::int32_t Index, std::uint32_t& Value) const {
    const TExifTag* Tag = FindWithElement(ID, Index);
    if (Tag == nullptr)
        return false;
    switch (Tag->FDataType) {
    case ttByte:
    case ttSByte:
    case ttShort:
    case ttSShort:
    case ttLong:
    case ttSLong:
        Value = ReadUnsignedCell(Tag->FData.data(), TiffElementSize[Tag->FDataType], Index);
        return true;
    default:
        return false;
    }
}

TTiffFraction TExifSection::GetFractionValue(std::uint16_t ID, std::int32_t Index,
                                             TTiffFraction Default) const {
    const TExifTag* Tag = Find(ID);
    if (Tag == nullptr || Index < 0 || Index >= Tag->FElementCount ||
        (Tag->FDataType != ttRational && Tag->FDataType != ttSRational))
        return Default;
    const auto Offset = static_cast<std::size_t>(Index) * 8;
    return {ReadElement<std::uint32_t>(Tag->FData.data(), Offset),
            ReadElement<std::uint32_t>(Tag->FData.data(), Offset + 4)};
}

bool TExifSection::TryGetStringValue(std::uint16_t ID, std::string& Value) const {
    const TExifTag* Tag = Find(ID);
    if (Tag == nullptr || Tag->FDataType != ttAscii || Tag->FElementCount <= 0)
        return false;
    std::size_t Length = Tag->FData.size();
    // A terminating zero, or a trailing blank some cameras write instead.
    if (Tag->FData[Length - 1] <= ' ')
        --Length;
    Value = Platform::AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(Tag->FData.data()), Length));
    return true;
}

std::string TExifSection::GetStringValue(std::uint16_t ID, std::string_view Default) const {
    std::string Value;
    return TryGetStringValue(ID, Value) ? Value : std::string(Default);
}

bool TExifSection::TryGetWindowsStringValue(std::uint16_t ID, std::string& Value) const {
    const TExifTag* Tag = Find(ID);
    if (Tag == nullptr || Tag->FDataType != ttByte || Tag->FElementCount <= 1)
        return false;
    Value = WindowsStringText(Tag->FData.data(), Tag->FElementCount);
    return true;
}

std::string TExifSection::GetWindowsStringValue(std::uint16_t ID, std::string_view Default) const {
    std::string Value;
    return TryGetWindowsStringValue(ID, Value) ? Value : std::string(Default);
}

TExifTag* TExifSection::SetElement(std::uint16_t ID, std::uint16_t DataType, std::int32_t Index,
                                   const void* Value) {
    Platform::Assert(Index >= 0, "Element index must not be negative");
    if (Index == std::numeric_limits<std::int32_t>::max())
        throw ERangeError();
    TExifTag* Tag = Find(ID);
    if (Tag != nullptr)
        Tag->UpdateData(DataType, std::max(Tag->FElementCount, Index + 1));
    else
        Tag = Add(ID, DataType, Index + 1);
    const auto ElementSize = static_cast<std::size_t>(TiffElementSize[DataType]);
    std::uint8_t* Element = Tag->FData.data() + static_cast<std::size_t>(Index) * ElementSize;
    if (std::memcmp(Element, Value, ElementSize) != 0) {
        std::memcpy(Element, Value, ElementSize);
        Tag->Changed(ckValue);
    }
    return Tag;
}

TExifTag* TExifSection::SetByteValue(std::uint16_t ID, std::int32_t Index, std::uint8_t Value) {
    return SetElement(ID, ttByte, Index, &Value);
}

TExifTag* TExifSection::SetWordValue(std::uint16_t ID, std::int32_t Index, std::uint16_t Value) {
    return SetElement(ID, ttShort, Index, &Value);
}

TExifTag* TExifSection::SetLongWordValue(std::uint16_t ID, std::int32_t Index, std::uint32_t Value) {
    return SetElement(ID, ttLong, Index, &Value);
}

void TExifSection::SetFractionValue(std::uint16_t ID, std::int32_t Index, TTiffFraction Value,
                                    TTiffDataType DataType) {
    if (Index >= 0 && Value.Numerator == 0 && Value.Denominator == 0) {
        // A missing value: trailing elements go, nothing is stored past the end.
        TExifTag* Tag = Find(ID);
        if (Tag == nullptr || Index >= Tag->FElementCount)
            return;
        if (Index == Tag->FElementCount - 1) {
            if (Index == 0)
                Remove(ID);
            else
                Tag->SetElementCount(Index);
            return;
        }
    }
    const std::uint32_t Parts[2] = {Value.Numerator, Value.Denominator};
    SetElement(ID, DataType, Index, Parts);
}

void TExifSection::SetStringValue(std::uint16_t ID, std::string_view Value) {
    if (Value.empty()) {
        Remove(ID);
        return;
    }
    if (EnforceASCII() && !ContainsOnlyASCII(Value))
        throw ENotOnlyASCIIError();
    std::string Ansi = Platform::Utf8ToAnsi(Value);
    Ansi.push_back('\0');
    const auto Count = static_cast<std::int32_t>(Ansi.size());
    TExifTag* Tag = Find(ID);
    if (Tag == nullptr)
        Tag = Add(ID, ttAscii, Count);
    Tag->UpdateData(ttAscii, Count, Ansi.data());
}

void TExifSection::SetWindowsStringValue(std::uint16_t ID, std::string_view Value) {
    if (Value.empty()) {
        Remove(ID);
        return;
    }
    const std::vector<std::uint8_t> Bytes = WindowsStringBytes(Value);
    const auto Count = static_cast<std::int32_t>(Bytes.size());
    TExifTag* Tag = Find(ID);
    if (Tag == nullptr)
        Tag = Add(ID, ttByte, Count);
    Tag->UpdateData(ttByte, Count, Bytes.data());
}

// ---------------------------------------------------------------- ITiffDirectory

std::int32_t TExifSection::Index() {
    switch (FKind) {
    case skMain:
        return 0;
    case skExif:
        return ttExifOffset;
    case skInterop:
        return ttInteropOffset;
    case skGPS:
        return ttGPSOffset;
    case skThumbnail:
        return 1;
    case skMakerNote:
    default:
        return -1;
    }
}

ITiffDirectoryPtr TExifSection::Parent() {
    if (FOwner == nullptr)
        return nullptr;
    TExifSection* ParentSection = nullptr;
    switch (FKind) {
    case skExif:
    case skGPS:
        ParentSection = FOwner->Sections(skMain);
        break;
    case skInterop:
    case skMakerNote:
        ParentSection = FOwner->Sections(skExif);
        break;
    default:
        break;
    }
    return ParentSection != nullptr ? ParentSection->AsInterface<ITiffDirectory>() : nullptr;
}

bool TExifSection::FindTag(std::uint16_t ID, ITiffTagPtr& Tag) {
    Tag = nullptr;
    TExifTag* Found = Find(ID);
    if (Found == nullptr)
        return false;
    Tag = Found->AsInterface<ITiffTag>();
    return true;
}

bool TExifSection::TagExists(std::uint16_t ID, TTiffDataTypes ValidTypes, std::int32_t MinCount,
                             std::int32_t MaxCount) {
    const TExifTag* Tag = Find(ID);
    return Tag != nullptr && ValidTypes.Contains(Tag->FDataType) && Tag->FElementCount >= MinCount &&
           Tag->FElementCount <= MaxCount;
}

// ---------------------------------------------------------------- TEnumerator

bool TExifSection::TEnumerator::MoveNext() {
    const auto& Tags = FSection.FTags;
    // Step past the current tag only while it is still in place: when it was
    // removed, the tag that followed it now stands at the same index.
    if (FCurrent != nullptr && FIndex < Tags.size() && Tags[FIndex].get() == FCurrent)
        ++FIndex;
    if (FIndex >= Tags.size())
        return false;
    FCurrent = Tags[FIndex].get();
    return true;
}

ITiffTagPtr TExifSection::TEnumerator::GetCurrent() {
    return FCurrent != nullptr ? FCurrent->AsInterface<ITiffTag>() : nullptr;
}

} // namespace Tavo::Exif
