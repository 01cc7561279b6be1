#include "exif/Tavo.Exif.Edit.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

#include "exif/Tavo.Exif.Consts.h"
#include "exif/Tavo.Exif.TagNames.h"
#include "platform/SysUtils.h"

namespace Tavo::Exif {

using Platform::Format;

namespace {

[[noreturn]] void RefuseValue(std::string_view Text, const std::string& Description) {
    throw EInvalidTagValue(Format(SValueTextIsNot, {std::string(Text), Description}));
}

bool IsDigits(std::string_view Part) {
    return std::all_of(Part.begin(), Part.end(), [](char C) { return C >= '0' && C <= '9'; });
}

// Two hexadecimal digits.
bool ParseHexByte(std::string_view Digits, std::uint8_t& Byte) {
    unsigned Value = 0;
    const auto [End, Error] = std::from_chars(Digits.data(), Digits.data() + Digits.size(), Value, 16);
    if (Error != std::errc() || End != Digits.data() + Digits.size() || Value > 0xFF)
        return false;
    Byte = static_cast<std::uint8_t>(Value);
    return true;
}

bool ParseDecimal(std::string_view Item, double& Number) {
    const auto [End, Error] = std::from_chars(Item.data(), Item.data() + Item.size(), Number);
    return !Item.empty() && Error == std::errc() && End == Item.data() + Item.size() && std::isfinite(Number);
}

} // namespace

std::string_view TrimBlanks(std::string_view Text) {
    while (!Text.empty() && Text.front() == ' ')
        Text.remove_prefix(1);
    while (!Text.empty() && Text.back() == ' ')
        Text.remove_suffix(1);
    return Text;
}

std::vector<std::string_view> ValueListItems(std::string_view Text) {
    std::vector<std::string_view> Items;
    std::size_t Start = 0;
    while (true) {
        const std::size_t Comma = Text.find(',', Start);
        Items.push_back(TrimBlanks(Text.substr(Start, Comma == std::string_view::npos ? Text.npos : Comma - Start)));
        if (Comma == std::string_view::npos)
            return Items;
        Start = Comma + 1;
    }
}

bool ParseWholeNumber(std::string_view Text, std::int64_t Min, std::int64_t Max, std::int64_t& Value) {
    if (!Text.empty() && Text.front() == '+')
        Text.remove_prefix(1);
    if (Text.empty())
        return false;
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    return Error == std::errc() && End == Text.data() + Text.size() && Value >= Min && Value <= Max;
}

std::int64_t WholeNumberValue(std::string_view Text, std::int64_t Min, std::int64_t Max) {
    std::int64_t Value = 0;
    if (!ParseWholeNumber(Text, Min, Max, Value))
        RefuseValue(Text, Format(SWholeNumberRange, {Min, Max}));
    return Value;
}

bool ParseFractionText(std::string_view Text, bool Signed, std::int64_t& Numerator, std::int64_t& Denominator) {
    const std::int64_t Max = Signed ? std::numeric_limits<std::int32_t>::max()
                                    : std::numeric_limits<std::uint32_t>::max();
    const std::int64_t Min = Signed ? std::numeric_limits<std::int32_t>::min() : 0;
    const std::size_t Slash = Text.find('/');
    if (Slash != std::string_view::npos)
        return ParseWholeNumber(Text.substr(0, Slash), Min, Max, Numerator) &&
               ParseWholeNumber(Text.substr(Slash + 1), 1, Max, Denominator);
    bool Negative = false;
    if (!Text.empty() && (Text.front() == '-' || Text.front() == '+')) {
        Negative = Text.front() == '-';
        Text.remove_prefix(1);
    }
    const std::size_t Point = Text.find('.');
    const std::string_view Whole = Text.substr(0, Point);
    std::string_view Fraction = Point == std::string_view::npos ? std::string_view() : Text.substr(Point + 1);
    if ((Whole.empty() && Fraction.empty()) || !IsDigits(Whole) || !IsDigits(Fraction) || Whole.size() > 10 ||
        (Negative && !Signed))
        return false;
    while (!Fraction.empty() && Fraction.back() == '0')
        Fraction.remove_suffix(1);
    // The most decimal places that keep both parts within 32 bits.
    for (std::size_t Places = std::min<std::size_t>(Fraction.size(), 9);; --Places) {
        std::int64_t Value = 0;
        std::int64_t Scale = 1;
        for (char C : Whole)
            Value = Value * 10 + (C - '0');
        for (std::size_t I = 0; I < Places; ++I) {
            Value = Value * 10 + (Fraction[I] - '0');
            Scale *= 10;
        }
        if (Places < Fraction.size() && Fraction[Places] >= '5')
            ++Value;
        if (Value <= Max && Scale <= Max) {
            Numerator = Negative ? -Value : Value;
            Denominator = Scale;
            return Numerator >= Min;
        }
        if (Places == 0)
            return false;
    }
}

std::string TagValueDescription(TTiffDataType Type) {
    switch (Type) {
    case ttByte:
        return "a list of whole numbers from 0 to 255";
    case ttSByte:
        return "a list of whole numbers from -128 to 127";
    case ttShort:
        return "a list of whole numbers from 0 to 65535";
    case ttSShort:
        return "a list of whole numbers from -32768 to 32767";
    case ttLong:
        return "a list of whole numbers from 0 to 4294967295";
    case ttSLong:
        return "a list of whole numbers from -2147483648 to 2147483647";
    case ttRational:
        return "a list of fractions a/b or decimal numbers, none negative";
    case ttSRational:
        return "a list of fractions a/b or decimal numbers";
    case ttFloat:
    case ttDouble:
        return "a list of decimal numbers";
    default:
        return "hexadecimal digits, two per byte";
    }
}

bool AppendTagElement(TByteWriter& Bytes, TTiffDataType Type, std::string_view Item) {
    std::int64_t Value = 0;
    std::int64_t Denominator = 0;
    switch (Type) {
    case ttByte:
        return ParseWholeNumber(Item, 0, 0xFF, Value) && (Bytes.Byte(static_cast<std::uint8_t>(Value)), true);
    case ttSByte:
        return ParseWholeNumber(Item, -128, 127, Value) && (Bytes.Byte(static_cast<std::uint8_t>(Value)), true);
    case ttShort:
        return ParseWholeNumber(Item, 0, 0xFFFF, Value) && (Bytes.Word(static_cast<std::uint16_t>(Value)), true);
    case ttSShort:
        return ParseWholeNumber(Item, -32768, 32767, Value) && (Bytes.Word(static_cast<std::uint16_t>(Value)), true);
    case ttLong:
        return ParseWholeNumber(Item, 0, 0xFFFFFFFF, Value) &&
               (Bytes.LongWord(static_cast<std::uint32_t>(Value)), true);
    case ttSLong:
        return ParseWholeNumber(Item, std::numeric_limits<std::int32_t>::min(),
                                std::numeric_limits<std::int32_t>::max(), Value) &&
               (Bytes.LongInt(static_cast<std::int32_t>(Value)), true);
    case ttRational:
    case ttSRational:
        if (!ParseFractionText(Item, Type == ttSRational, Value, Denominator))
            return false;
        Bytes.LongWord(static_cast<std::uint32_t>(Value)).LongWord(static_cast<std::uint32_t>(Denominator));
        return true;
    case ttFloat:
    case ttDouble: {
        double Number = 0;
        if (!ParseDecimal(Item, Number))
            return false;
        if (Type == ttFloat)
            Bytes.LongWord(std::bit_cast<std::uint32_t>(static_cast<float>(Number)));
        else
            Bytes.Double(Number);
        return true;
    }
    default:
        return false;
    }
}

TTagElements ParseTagElements(TTiffDataType Type, std::string_view Text) {
    TByteWriter Bytes(MachineByteOrder);
    std::int32_t Count = 0;
    if (Type == ttUndefined) {
        const std::string_view Hex = TrimBlanks(Text);
        for (std::size_t I = 0; I < Hex.size(); I += 2) {
            std::uint8_t Byte = 0;
            if (I + 1 >= Hex.size() || !ParseHexByte(Hex.substr(I, 2), Byte))
                RefuseValue(Text, TagValueDescription(Type));
            Bytes.Byte(Byte);
        }
        Count = static_cast<std::int32_t>(Bytes.Size());
        if (Count == 0)
            RefuseValue(Text, TagValueDescription(Type));
        return {Bytes.Take(), Count};
    }
    for (std::string_view Item : ValueListItems(Text)) {
        if (!AppendTagElement(Bytes, Type, Item))
            RefuseValue(Text, TagValueDescription(Type));
        ++Count;
    }
    return {Bytes.Take(), Count};
}

void CheckElementCount(const TExifTagName* Entry, std::string_view Text, std::int32_t Count) {
    if (Entry != nullptr && Entry->Count > 0 && static_cast<std::uint32_t>(Count) != Entry->Count)
        throw EInvalidTagValue(
            Format(SValueTextCount, {std::int64_t{Entry->Count}, std::string(Text), std::int64_t{Count}}));
}

void CheckTextLength(const TExifTagName* Entry, std::string_view Text) {
    if (Entry != nullptr && Entry->DataType == ttAscii && Entry->Count > 0 && Text.size() + 1 != Entry->Count)
        throw EInvalidTagValue(Format(SValueTextLength, {std::int64_t{Entry->Count} - 1, std::string(Text),
                                                         static_cast<std::int64_t>(Text.size())}));
}

namespace {

constexpr bool MirrorTableSorted() {
    for (std::size_t I = 1; I < std::size(ExifTagMirrorTable); ++I) {
        const TExifTagMirrors& A = ExifTagMirrorTable[I - 1];
        const TExifTagMirrors& B = ExifTagMirrorTable[I];
        if (A.Section > B.Section || (A.Section == B.Section && A.ID >= B.ID))
            return false;
    }
    return true;
}
static_assert(MirrorTableSorted(), "the mirror table must be sorted by section, then by ID");

} // namespace

TXMPMirrors XMPMirrorsOf(TExifSectionKind Section, std::uint16_t ID) {
    for (const TExifTagMirrors& Row : ExifTagMirrorTable)
        if (Row.Section == Section && Row.ID == ID)
            return Row.Mirrors;
    const TExifTagName* Entry = FindExifTagName(Section, ID);
    if (Entry != nullptr && Entry->Section == Section && Entry->Has(tfMirroredToXMP))
        return {{{xsExif, Entry->Name}}};
    return {};
}

} // namespace Tavo::Exif
