/*
 * Turns text typed for an Exif tag into stored bytes and reads some tags back as text, with small
 * helpers for XMP property values at the end. SetTagText is the main path: it checks that the tag
 * may be edited, then hands the text to a setter from TypedTagTable, to the Windows text or letter
 * handling, to a plain string write, or to ParseTagElements for numbers and raw bytes. RemoveTag
 * uses the same table, passing an empty string, so each setter in it must accept empty text. Text
 * that cannot be parsed ends in an EInvalidTagValue exception.
 */
#include "exif/Tavo.Exif.Edit.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "exif/Tavo.Exif.Consts.h"
#include "exif/Tavo.Exif.Data.h"
#include "exif/Tavo.Exif.TagIDs.h"
#include "exif/Tavo.Exif.TagNames.h"
#include "platform/SysUtils.h"

namespace Tavo::Exif {

using Platform::Format;

namespace {

// Description completes the error message, so callers pass a noun phrase such as "one of T, M".
// Because the function never returns, code after a call to it can rely on the value having been
// accepted.
[[noreturn]] void RefuseValue(std::string_view Text, const std::string& Description) {
    throw EInvalidTagValue(Format(SValueTextIsNot, {std::string(Text), Description}));
}

// An empty Part counts as digits, which lets ParseFractionText accept ".5" and "5."; it checks
// separately that the two sides are not both empty.
bool IsDigits(std::string_view Part) {
    return std::all_of(Part.begin(), Part.end(), [](char C) { return C >= '0' && C <= '9'; });
}

// Two hexadecimal digits.
bool ParseHexByte(std::string_view Digits, std::uint8_t& Byte) {
    unsigned Value = 0;
    const auto [End, Error] = std::from_chars(Digits.data(), Digits.data() + Digits.size(), Value, 16);
    // The end pointer must reach the end of Digits, since from_chars stops quietly at the first
    // foreign character: "4G" would otherwise read as 4.
    if (Error != std::errc() || End != Digits.data() + Digits.size() || Value > 0xFF)
        return false;
    Byte = static_cast<std::uint8_t>(Value);
    return true;
}

// Number may already have been written when the result is false, so use it only on success. The
// isfinite test is needed because from_chars also accepts words such as "inf" and "nan".
bool ParseDecimal(std::string_view Item, double& Number) {
    const auto [End, Error] = std::from_chars(Item.data(), Item.data() + Item.size(), Number);
    return !Item.empty() && Error == std::errc() && End == Item.data() + Item.size() && std::isfinite(Number);
}

} // namespace

// Only the space character is trimmed; tabs and line breaks stay and make a later number parse
// fail. The result is a view into the caller's buffer, not a copy.
std::string_view TrimBlanks(std::string_view Text) {
    while (!Text.empty() && Text.front() == ' ')
        Text.remove_prefix(1);
    while (!Text.empty() && Text.back() == ' ')
        Text.remove_suffix(1);
    return Text;
}

// Splits at commas and always gives one item more than there are commas, so the result is never
// empty: "" gives one empty item and "51, 30," gives "51", "30" and "". Empty items are kept so
// that the number parsers refuse them. The items point into Text, which must outlive them and stay
// unmodified.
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

// Succeeds only if the whole text is one number within Min and Max, both included. Value is
// written before the range is tested, so after a false result it may hold an out-of-range number
// and must not be used.
bool ParseWholeNumber(std::string_view Text, std::int64_t Min, std::int64_t Max, std::int64_t& Value) {
    // from_chars does not accept a leading plus sign, so it is dropped first.
    if (!Text.empty() && Text.front() == '+')
        Text.remove_prefix(1);
    if (Text.empty())
        return false;
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    return Error == std::errc() && End == Text.data() + Text.size() && Value >= Min && Value <= Max;
}

// The throwing form of ParseWholeNumber; the message names the permitted range.
std::int64_t WholeNumberValue(std::string_view Text, std::int64_t Min, std::int64_t Max) {
    std::int64_t Value = 0;
    if (!ParseWholeNumber(Text, Min, Max, Value))
        RefuseValue(Text, Format(SWholeNumberRange, {Min, Max}));
    return Value;
}

// Reads "a/b" as it stands, without reducing it, or turns a decimal into a fraction over a power
// of ten: "25.88" becomes 2588/100. Both parts must fit the 32-bit fields of the rational type,
// signed or unsigned as Signed says. The outputs are meaningful only when the result is true.
bool ParseFractionText(std::string_view Text, bool Signed, std::int64_t& Numerator, std::int64_t& Denominator) {
    const std::int64_t Max = Signed ? std::numeric_limits<std::int32_t>::max()
                                    : std::numeric_limits<std::uint32_t>::max();
    const std::int64_t Min = Signed ? std::numeric_limits<std::int32_t>::min() : 0;
    const std::size_t Slash = Text.find('/');
    // In the a/b form the denominator starts at 1, so a zero or negative one is refused; a minus
    // sign may stand only before the numerator, and only for the signed type, as Min is 0
    // otherwise.
    if (Slash != std::string_view::npos)
        return ParseWholeNumber(Text.substr(0, Slash), Min, Max, Numerator) &&
               ParseWholeNumber(Text.substr(Slash + 1), 1, Max, Denominator);
    bool Negative = false;
    if (!Text.empty() && (Text.front() == '-' || Text.front() == '+')) {
        Negative = Text.front() == '-';
        Text.remove_prefix(1);
    }
    // Without a point, find gives npos: substr(0, npos) then takes the whole text as Whole, and
    // Fraction must be set to empty explicitly because Point + 1 would wrap round to 0.
    const std::size_t Point = Text.find('.');
    const std::string_view Whole = Text.substr(0, Point);
    std::string_view Fraction = Point == std::string_view::npos ? std::string_view() : Text.substr(Point + 1);
    if ((Whole.empty() && Fraction.empty()) || !IsDigits(Whole) || !IsDigits(Fraction) || Whole.size() > 10 ||
        (Negative && !Signed))
        return false;
    // Trailing zeros add nothing but size: "2.50" becomes 25/10 rather than 250/100, which leaves
    // more room for digits that matter.
    while (!Fraction.empty() && Fraction.back() == '0')
        Fraction.remove_suffix(1);
    // The most decimal places that keep both parts within 32 bits.
    for (std::size_t Places = std::min<std::size_t>(Fraction.size(), 9);; --Places) {
        // Each pass rebuilds the number with one decimal place fewer. Nine places is the upper
        // limit because a scale of 10^10 exceeds both 32-bit maxima. For example, unsigned
        // "123456.123456" is too large with six and five places, and with four gives
        // 1234561235/10000.
        std::int64_t Value = 0;
        std::int64_t Scale = 1;
        for (char C : Whole)
            Value = Value * 10 + (C - '0');
        for (std::size_t I = 0; I < Places; ++I) {
            Value = Value * 10 + (Fraction[I] - '0');
            Scale *= 10;
        }
        // Rounds half up on the first dropped digit. This comes before the range test, since the
        // extra one can push Value past Max.
        if (Places < Fraction.size() && Fraction[Places] >= '5')
            ++Value;
        if (Value <= Max && Scale <= Max) {
            Numerator = Negative ? -Value : Value;
            Denominator = Scale;
            return Numerator >= Min;
        }
        // Even the rounded whole part does not fit, so no fraction can hold the number. Leaving
        // here also stops the unsigned Places from being decremented below zero.
        if (Places == 0)
            return false;
    }
}

// These phrases complete the message of RefuseValue. The ranges repeat the limits in
// AppendTagElement, so a change to one needs the same change in the other. The default wording
// suits ttUndefined, which ParseTagElements reads as hexadecimal.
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

// Parses one list item and appends it in the binary form of Type. Nothing is appended when the
// item is refused, as the comma expressions run the write only after a successful parse. Types
// without a case here, ttUndefined and ttAscii among them, give false.
bool AppendTagElement(TByteWriter& Bytes, TTiffDataType Type, std::string_view Item) {
    std::int64_t Value = 0;
    std::int64_t Denominator = 0;
    switch (Type) {
    case ttByte:
        return ParseWholeNumber(Item, 0, 0xFF, Value) && (Bytes.Byte(static_cast<std::uint8_t>(Value)), true);
    // The cast to an unsigned type keeps the two's complement bits: -1 is stored as 0xFF here, and
    // ttSShort and ttSRational below work the same way.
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
        // A rational is two 32-bit words, numerator first. A negative numerator keeps its bits
        // through the cast, so -1/2 is written as 0xFFFFFFFF and 2.
        Bytes.LongWord(static_cast<std::uint32_t>(Value)).LongWord(static_cast<std::uint32_t>(Denominator));
        return true;
    case ttFloat:
    case ttDouble: {
        double Number = 0;
        if (!ParseDecimal(Item, Number))
            return false;
        // A float is narrowed first and its bit pattern written as a 32-bit word, giving four
        // bytes where a double takes eight.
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

// Returns the encoded bytes with the number of elements, not bytes; the two agree only for
// one-byte types. Numbers are written in the machine's byte order, whatever order the Exif block
// has. A returned Count is at least 1, because empty text is refused on both paths.
TTagElements ParseTagElements(TTiffDataType Type, std::string_view Text) {
    TByteWriter Bytes(MachineByteOrder);
    std::int32_t Count = 0;
    if (Type == ttUndefined) {
        const std::string_view Hex = TrimBlanks(Text);
        // Digits are taken in strict pairs, so "0AFF" gives two bytes, while an odd digit count or
        // a blank between the pairs ("0A FF") is refused.
        for (std::size_t I = 0; I < Hex.size(); I += 2) {
            std::uint8_t Byte = 0;
            if (I + 1 >= Hex.size() || !ParseHexByte(Hex.substr(I, 2), Byte))
                RefuseValue(Text, TagValueDescription(Type));
            Bytes.Byte(Byte);
        }
        Count = static_cast<std::int32_t>(Bytes.Size());
        // Empty or blank text never enters the loop above, so it has to be refused here.
        if (Count == 0)
            RefuseValue(Text, TagValueDescription(Type));
        return {Bytes.Take(), Count};
    }
    // One bad item refuses the whole list, and the message quotes the full text rather than the
    // item.
    for (std::string_view Item : ValueListItems(Text)) {
        if (!AppendTagElement(Bytes, Type, Item))
            RefuseValue(Text, TagValueDescription(Type));
        ++Count;
    }
    return {Bytes.Take(), Count};
}

// Checks the count only where the tag table has an entry with a fixed count; a null Entry or a
// Count of 0 accepts any number of elements.
void CheckElementCount(const TExifTagName* Entry, std::string_view Text, std::int32_t Count) {
    if (Entry != nullptr && Entry->Count > 0 && static_cast<std::uint32_t>(Count) != Entry->Count)
        throw EInvalidTagValue(
            Format(SValueTextCount, {std::int64_t{Entry->Count}, std::string(Text), std::int64_t{Count}}));
}

// The table's count for text includes the terminating NUL, hence the + 1: a tag with Count 20
// takes exactly 19 characters, and the message reports that 19. Length is measured in bytes, and
// tags without a fixed count pass unchecked.
void CheckTextLength(const TExifTagName* Entry, std::string_view Text) {
    if (Entry != nullptr && Entry->DataType == ttAscii && Entry->Count > 0 && Text.size() + 1 != Entry->Count)
        throw EInvalidTagValue(Format(SValueTextLength, {std::int64_t{Entry->Count} - 1, std::string(Text),
                                                         static_cast<std::int64_t>(Text.size())}));
}

namespace {

// Evaluated at compile time by the assertion below. The comparison by ID is strict, so two rows
// with the same section and ID also fail the build, and the search in XMPMirrorsOf can match one
// row at most.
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

// A row in the mirror table takes precedence. Otherwise a tag flagged tfMirroredToXMP has one
// mirror, in the xsExif namespace under its own tag name, provided the entry found really belongs
// to Section. An empty result means the tag has no mirror.
TXMPMirrors XMPMirrorsOf(TExifSectionKind Section, std::uint16_t ID) {
    for (const TExifTagMirrors& Row : ExifTagMirrorTable)
        if (Row.Section == Section && Row.ID == ID)
            return Row.Mirrors;
    const TExifTagName* Entry = FindExifTagName(Section, ID);
    if (Entry != nullptr && Entry->Section == Section && Entry->Has(tfMirroredToXMP))
        return {{{xsExif, Entry->Name}}};
    return {};
}

// ---------------------------------------------------------------- typed setters

namespace {

using namespace TagIDs;

// Mirror Index of the tag in Data's main packet: an edit by name sets the
// main packet's copy of these two even where the extended XMP holds one.
void UpdateMainPacketMirror(TExifData& Data, TExifSectionKind Section, std::uint16_t ID, std::size_t Index,
                            const std::string& Value) {
    // Index is not checked here: the caller must know that the tag has a mirror at that position.
    // SetArtist uses the second one and SetUserComment the first.
    const TXMPMirror Mirror = XMPMirrorsOf(Section, ID)[Index];
    const std::string Name(Mirror.Name);
    Data.XMPPacket().UpdateProperty(Mirror.Namespace, Name,
                                    StandardXMPPropertyKind(KnownXMPNamespaceURI(Mirror.Namespace), Name), Value);
}

// Empty text gives the enumeration's zero value. Otherwise the number is cast directly, so the
// enumerators must have the same numbers as the stored tag values, and Min and Max must stay
// within them.
template <class TEnum> TEnum EnumValue(const std::string& Value, int Min, int Max) {
    return Value.empty() ? TEnum{} : static_cast<TEnum>(WholeNumberValue(Value, Min, Max));
}

// The position in Letters (from 1) of a one-letter value, any case.
std::uint8_t LetterValue(const std::string& Value, std::string_view Letters) {
    // Zero is kept for "no value", which is why positions start at 1. With "KMN", "k" gives 1 and
    // "n" gives 3. Callers cast the result to an enumeration, so the order of Letters must follow
    // the order of its enumerators.
    if (Value.empty())
        return 0;
    const std::size_t Position =
        Value.size() == 1 ? Letters.find(static_cast<char>(std::toupper(static_cast<unsigned char>(Value[0]))))
                          : std::string_view::npos;
    if (Position == std::string_view::npos) {
        std::string Choices;
        for (char Letter : Letters)
            Choices += (Choices.empty() ? "" : ", ") + std::string(1, Letter);
        RefuseValue(Value, "one of " + Choices);
    }
    return static_cast<std::uint8_t>(Position + 1);
}

// Zero is refused as a dimension; only empty text stands for a missing value.
void SetPixelDimension(TExifData& Data, std::uint16_t ID, const std::string& Value) {
    Data.SetWordOrLong(ID, Value.empty() ? TWordOrLongValue::MissingValue()
                                         : TWordOrLongValue::From(static_cast<std::uint32_t>(
                                               WholeNumberValue(Value, 1, 0xFFFFFFFF))));
}

// The Artist tag itself is written (ASCII, as Exif has it); the author
// property then keeps the Windows author and the XMP creator in step.
void SetArtist(TExifData& Data, const std::string& Value) {
    TExifSection& Main = *Data.Sections(skMain);
    if (Value.empty()) {
        // With a Windows author present, only the Artist tag and its second XMP mirror are dropped
        // and ttWindowsAuthor is left in place. Without one, the author property as a whole can be
        // cleared.
        if (Main.Find(ttWindowsAuthor) == nullptr) {
            Data.SetAuthor("");
            return;
        }
        Main.Remove(ttArtist);
        UpdateMainPacketMirror(Data, skMain, ttArtist, 1, "");
        return;
    }
    Main.SetStringValue(ttArtist, Value);
    Data.SetAuthor(Value);
}

// A coordinate as its text form writes it, "51,30,2588/100N" (degrees,
// minutes, seconds, each a fraction or decimal, then the reference letter),
// or as signed decimal degrees ("-0.1276"), a negative number lying south or
// west.
void SetCoordinate(TGPSCoordinate& Coordinate, TExifData& Data, const std::string& Value,
                   std::string_view Letters) {
    // Empty text clears the coordinate through its own object instead of storing an empty value.
    if (Value.empty()) {
        Coordinate.Assign(nullptr);
        return;
    }
    // A copy is needed because the reference letter and a minus sign are cut out of it below,
    // while Value stays whole for the error messages.
    std::string Text(TrimBlanks(Value));
    char Letter = '\0';
    if (!Text.empty() && std::isalpha(static_cast<unsigned char>(Text.back()))) {
        Letter = static_cast<char>(std::toupper(static_cast<unsigned char>(Text.back())));
        if (Letters.find(Letter) == std::string_view::npos)
            RefuseValue(Value, std::string("a coordinate ending in ") + Letters[0] + " or " + Letters[1]);
        Text.pop_back();
    }
    const std::vector<std::string_view> Items = ValueListItems(Text);
    TByteWriter Bytes(MachineByteOrder);
    const auto Bad = [&] {
        RefuseValue(Value, "degrees, minutes and seconds (\"51,30,25.88N\") or decimal degrees (\"-0.1276\")");
    };
    // A minus sign counts only for a single number without a letter. With "EW", "-0.1276" becomes
    // "0.1276" and W. In other forms the sign stays in the text, and the unsigned rational parser
    // refuses it.
    if (Items.size() == 1 && Letter == '\0' && !Items[0].empty() && Items[0].front() == '-') {
        Letter = Letters[1];
        Text.erase(0, Text.find('-') + 1);
    } else if (Letter == '\0') {
        // A bare positive value keeps the direction the coordinate already has, and falls back to
        // the first letter, N or E, if there is none.
        Letter = Coordinate.Direction() != '\0' ? Coordinate.Direction() : Letters[0];
    }
    // Split again because Items points into Text, which the erase above may have changed.
    // "51,30,25.88" gives 51/1, 30/1 and 2588/100.
    const std::vector<std::string_view> Parts = ValueListItems(Text);
    if (Parts.size() > 3)
        Bad();
    for (std::string_view Part : Parts)
        if (!AppendTagElement(Bytes, ttRational, Part))
            Bad();
    // Exif gives a coordinate three elements: missing minutes and seconds are 0.
    for (std::size_t Missing = Parts.size(); Missing < 3; ++Missing)
        Bytes.LongWord(0).LongWord(1);
    // The tags are touched only from here on, after every part has been parsed, so refused text
    // leaves the old coordinate as it was.
    TExifSection& GPS = *Data.Sections(skGPS);
    TExifTag* Tag = GPS.Find(Coordinate.TagID());
    if (Tag == nullptr)
        Tag = GPS.Add(Coordinate.TagID(), ttRational, 3);
    // Type and count are given again so that a tag found with another layout also ends up as three
    // rationals, 24 bytes in all.
    Tag->UpdateData(ttRational, 3, Bytes.Bytes().data());
    Coordinate.SetDirection(Letter);
}

constexpr std::string_view NorthSouth = "NS";
constexpr std::string_view EastWest = "EW";

// "UserComment" keeps the Exif character-code header: ASCII text under
// "ASCII", anything else as UTF-16 under "UNICODE" (Exif 2.32, 4.6.5), in
// the byte order of the Exif block, as the library and other readers take it.
void SetUserComment(TExifData& Data, const std::string& Value) {
    // The XMP copy is updated for empty and non-empty text alike, before the tag is removed or
    // written, so the two do not drift apart.
    TExifSection& ExifSection = *Data.Sections(skExif);
    UpdateMainPacketMirror(Data, skExif, ttUserComment, 0, Value);
    if (Value.empty()) {
        ExifSection.Remove(ttUserComment);
        return;
    }
    const std::vector<std::uint8_t> Bytes = UserCommentBytes(Value, Data.ByteOrder());
    const auto Count = static_cast<std::int32_t>(Bytes.size());
    TExifTag* Tag = ExifSection.Find(ttUserComment);
    if (Tag == nullptr)
        Tag = ExifSection.Add(ttUserComment, ttUndefined, Count);
    Tag->UpdateData(ttUndefined, Count, Bytes.data());
}

// Each row joins a section and tag ID to the setter that takes its text, and optionally to a
// companion tag that belongs to the same value, such as the N/S reference of a latitude. Lookups
// return the first match, so a tag should have one row only. Setters receive "" when RemoveTag
// deletes the tag.
constexpr TTypedTag TypedTagTable[] = {
    {skMain, ttImageDescription, [](TExifData& D, const std::string& V) { D.SetImageDescription(V); }},
    {skMain, ttMake, [](TExifData& D, const std::string& V) { D.SetCameraMake(V); }},
    {skMain, ttModel, [](TExifData& D, const std::string& V) { D.SetCameraModel(V); }},
    {skMain, ttOrientation,
     [](TExifData& D, const std::string& V) {
         D.SetOrientation(EnumValue<TTiffOrientation>(V, 1, 8));
     }},
    {skMain, ttSoftware, [](TExifData& D, const std::string& V) { D.SetSoftware(V); }},
    {skMain, ttArtist, SetArtist,
     ttWindowsAuthor},
    {skMain, ttUserRating,
     [](TExifData& D, const std::string& V) {
         D.SetUserRating(EnumValue<TWindowsStarRating>(V, 1, 5));
     }},
    {skMain, ttCopyright, [](TExifData& D, const std::string& V) { D.SetCopyright(V); }},
    {skMain, ttWindowsTitle, [](TExifData& D, const std::string& V) { D.SetTitle(V); }},
    {skMain, ttWindowsKeywords, [](TExifData& D, const std::string& V) { D.SetKeywords(V); }},
    {skMain, ttWindowsSubject, [](TExifData& D, const std::string& V) { D.SetSubject(V); }},
    {skExif, ttSpectralSensitivity,
     [](TExifData& D, const std::string& V) { D.SetSpectralSensitivity(V); }},
    {skExif, ttUserComment, SetUserComment},
    {skExif, ttSubsecTime, [](TExifData& D, const std::string& V) { D.SetSubsecTime(V); }},
    {skExif, ttSubsecTimeOriginal,
     [](TExifData& D, const std::string& V) { D.SetSubsecTimeOriginal(V); }},
    {skExif, ttSubsecTimeDigitized,
     [](TExifData& D, const std::string& V) { D.SetSubsecTimeDigitized(V); }},
    {skExif, ttExifImageWidth,
     [](TExifData& D, const std::string& V) { SetPixelDimension(D, ttExifImageWidth, V); }},
    {skExif, ttExifImageHeight,
     [](TExifData& D, const std::string& V) { SetPixelDimension(D, ttExifImageHeight, V); }},
    {skExif, ttRelatedSoundFile,
     [](TExifData& D, const std::string& V) { D.SetRelatedSoundFile(V); }},
    {skExif, ttFileSource,
     [](TExifData& D, const std::string& V) {
         D.SetFileSource(EnumValue<TExifFileSource>(V, 1, 3));
     }},
    {skExif, ttSceneType,
     [](TExifData& D, const std::string& V) {
         D.SetSceneType(EnumValue<TExifSceneType>(V, 1, 1));
     }},
    {skExif, ttImageUniqueID, [](TExifData& D, const std::string& V) { D.SetImageUniqueID(V); }},
    {skExif, ttCameraOwnerName,
     [](TExifData& D, const std::string& V) { D.SetCameraOwnerName(V); }},
    {skExif, ttBodySerialNumber,
     [](TExifData& D, const std::string& V) { D.SetBodySerialNumber(V); }},
    {skExif, ttLensMake, [](TExifData& D, const std::string& V) { D.SetLensMake(V); }},
    {skExif, ttLensModel, [](TExifData& D, const std::string& V) { D.SetLensModel(V); }},
    {skExif, ttLensSerialNumber,
     [](TExifData& D, const std::string& V) { D.SetLensSerialNumber(V); }},
    {skInterop, ttInteropIndex,
     [](TExifData& D, const std::string& V) { D.SetInteropTypeName(V); }},
    {skGPS, ttGPSLatitude,
     [](TExifData& D, const std::string& V) {
         SetCoordinate(D.GPSLatitude(), D, V, NorthSouth);
     }, ttGPSLatitudeRef},
    {skGPS, ttGPSLongitude,
     [](TExifData& D, const std::string& V) {
         SetCoordinate(D.GPSLongitude(), D, V, EastWest);
     }, ttGPSLongitudeRef},
    {skGPS, ttGPSAltitudeRef,
     [](TExifData& D, const std::string& V) {
         // The text holds 0 or 1 while the enumeration is one higher, so "0" becomes 1 and "1"
         // becomes 2; empty text is passed on as alTagMissing.
         D.SetGPSAltitudeRef(V.empty() ? alTagMissing
                                       : static_cast<TGPSAltitudeRef>(WholeNumberValue(V, 0, 1) + 1));
     }},
    {skGPS, ttGPSSatellites, [](TExifData& D, const std::string& V) { D.SetGPSSatellites(V); }},
    {skGPS, ttGPSStatus,
     [](TExifData& D, const std::string& V) {
         D.SetGPSStatus(static_cast<TGPSStatus>(LetterValue(V, "AV")));
     }},
    {skGPS, ttGPSMeasureMode,
     [](TExifData& D, const std::string& V) {
         // The letters here are the digits 2 and 3, and their positions count: "2" gives 1 and "3"
         // gives 2.
         D.SetGPSMeasureMode(static_cast<TGPSMeasureMode>(LetterValue(V, "23")));
     }},
    {skGPS, ttGPSSpeedRef,
     [](TExifData& D, const std::string& V) {
         D.SetGPSSpeedRef(static_cast<TGPSSpeedRef>(LetterValue(V, "KMN")));
     }},
    {skGPS, ttGPSTrackRef,
     [](TExifData& D, const std::string& V) {
         D.SetGPSTrackRef(static_cast<TGPSDirectionRef>(LetterValue(V, "TM")));
     }},
    {skGPS, ttGPSImgDirectionRef,
     [](TExifData& D, const std::string& V) {
         D.SetGPSImgDirectionRef(static_cast<TGPSDirectionRef>(LetterValue(V, "TM")));
     }},
    {skGPS, ttGPSMapDatum, [](TExifData& D, const std::string& V) { D.SetGPSMapDatum(V); }},
    {skGPS, ttGPSDestLatitude,
     [](TExifData& D, const std::string& V) {
         SetCoordinate(D.GPSDestLatitude(), D, V, NorthSouth);
     }, ttGPSDestLatitudeRef},
    {skGPS, ttGPSDestLongitude,
     [](TExifData& D, const std::string& V) {
         SetCoordinate(D.GPSDestLongitude(), D, V, EastWest);
     }, ttGPSDestLongitudeRef},
    {skGPS, ttGPSDestBearingRef,
     [](TExifData& D, const std::string& V) {
         D.SetGPSDestBearingRef(static_cast<TGPSDirectionRef>(LetterValue(V, "TM")));
     }},
    {skGPS, ttGPSDestDistanceRef,
     [](TExifData& D, const std::string& V) {
         D.SetGPSDestDistanceRef(static_cast<TGPSDistanceRef>(LetterValue(V, "KMN")));
     }},
    {skGPS, ttGPSDateStamp, [](TExifData& D, const std::string& V) { D.SetGPSDateStamp(V); }},
};

} // namespace

// The span refers to a constant table with static lifetime, so it and pointers to its rows stay
// valid for the whole run.
std::span<const TTypedTag> TypedTags() {
    return TypedTagTable;
}

const TTypedTag* FindTypedTag(TExifSectionKind Section, std::uint16_t ID) {
    const auto Found = std::find_if(std::begin(TypedTagTable), std::end(TypedTagTable), [&](const TTypedTag& Tag) {
        return Tag.Section == Section && Tag.ID == ID;
    });
    return Found == std::end(TypedTagTable) ? nullptr : Found;
}

// Finds the row for which ID is the companion: ttGPSLatitudeRef leads to the row of ttGPSLatitude.
// Such a tag has no setter of its own but must change together with the main value.
const TTypedTag* FindTypedTagWithCompanion(TExifSectionKind Section, std::uint16_t ID) {
    const auto Found = std::find_if(std::begin(TypedTagTable), std::end(TypedTagTable), [&](const TTypedTag& Tag) {
        return Tag.Section == Section && Tag.Companion == ID;
    });
    return Found == std::end(TypedTagTable) ? nullptr : Found;
}

// A range test, so it also covers Windows text tags without a typed row, such as ttWindowsAuthor,
// which appears in the table only as the companion of ttArtist.
bool IsWindowsTextTag(TExifSectionKind Section, std::uint16_t ID) {
    return Section == skMain && ID >= ttWindowsTitle && ID <= ttWindowsSubject;
}

// Structural tags can be neither set nor deleted, with one exception: the maker note may be
// deleted, though not set.
void CheckTagEditable(TExifSectionKind Section, std::uint16_t ID, bool Delete) {
    if (IsStructuralTag(Section, ID) && !(Delete && ID == ttMakerNote))
        throw EInvalidTagValue(Format(STagHoldsStructure, {std::string(Delete ? "deleted" : "set")}));
}

namespace {

// The GPS tags whose value is one letter of a few, which SetTagText takes in
// either case; the references of a coordinate are set here when given alone.
struct TLetterChoice {
    std::uint16_t ID;
    std::string_view Letters;
};
// The tags with a typed row, from ttGPSStatus on, are set by that row first, so in SetTagText this
// table matters only for the four coordinate references. StoredTagText uses all the entries. Keep
// the letters equal to those in TypedTagTable.
constexpr TLetterChoice LetterChoices[] = {
    {ttGPSLatitudeRef, NorthSouth},     {ttGPSLongitudeRef, EastWest}, {ttGPSDestLatitudeRef, NorthSouth},
    {ttGPSDestLongitudeRef, EastWest},  {ttGPSStatus, "AV"},           {ttGPSMeasureMode, "23"},
    {ttGPSSpeedRef, "KMN"},             {ttGPSTrackRef, "TM"},         {ttGPSImgDirectionRef, "TM"},
    {ttGPSDestBearingRef, "TM"},        {ttGPSDestDistanceRef, "KMN"},
};

const TLetterChoice* FindLetterChoice(TExifSectionKind Section, std::uint16_t ID) {
    if (Section != skGPS)
        return nullptr;
    const auto* Found = std::ranges::find(LetterChoices, ID, &TLetterChoice::ID);
    return Found == std::end(LetterChoices) ? nullptr : Found;
}

} // namespace

// Gives the text in the case in which it is stored: "n" becomes "N" for a letter tag, and other
// text comes back unchanged. It does not check that the letter is a permitted one.
std::string StoredTagText(TExifSectionKind Section, std::uint16_t ID, std::string_view Text) {
    std::string Stored(Text);
    if (Stored.size() == 1 && FindLetterChoice(Section, ID) != nullptr)
        Stored[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(Stored[0])));
    return Stored;
}

bool TakesText(TExifData& Data, TExifSectionKind Section, std::uint16_t ID) {
    const TExifTagName* Entry = FindExifTagName(Section, ID);
    const TExifTag* Existing = Data.Sections(Section)->Find(ID);
    // A tag the table gives as text stays text, whatever type the file gave it.
    return (Existing != nullptr && Existing->DataType() == ttAscii) || (Entry != nullptr && Entry->DataType == ttAscii);
}

// Sets a tag from text, trying the most specific handling first. The order of the branches
// matters: a typed setter may also update other tags or XMP, which a plain write further down
// would miss. Parsing and count checks come before the write, so a refused number list changes
// nothing.
void SetTagText(TExifData& Data, TExifSectionKind Section, std::uint16_t ID, std::string_view Text) {
    CheckTagEditable(Section, ID, false);
    const std::string Value(Text);
    const TExifTagName* Entry = FindExifTagName(Section, ID);
    TExifSection& Tags = *Data.Sections(Section);
    const TExifTag* Existing = Tags.Find(ID);
    // Without a stored tag or a table entry there is no type to encode the text by.
    if (Existing == nullptr && Entry == nullptr)
        throw EInvalidTagValue(std::string(STagWithoutType));
    // The type already stored in the file wins over the table's, so an edit keeps a tag's existing
    // numeric type.
    const auto Type = static_cast<TTiffDataType>(Existing != nullptr ? Existing->DataType() : Entry->DataType);
    const bool IsText = TakesText(Data, Section, ID);
    if (IsText)
        CheckTextLength(Entry, Value);
    if (const TTypedTag* Typed = FindTypedTag(Section, ID))
        Typed->Set(Data, Value);
    else if (IsWindowsTextTag(Section, ID))
        Tags.SetWindowsStringValue(ID, Value);
    else if (const TLetterChoice* Choice = IsText ? FindLetterChoice(Section, ID) : nullptr) {
        LetterValue(Value, Choice->Letters); // refuses any other letter
        const std::string Letter = StoredTagText(Section, ID, Value);
        const TTypedTag* Coordinate = FindTypedTagWithCompanion(Section, ID);
        // A reference letter is part of its coordinate, so a complete coordinate is rewritten
        // whole: "51/1,30/1,2588/100N" with the new letter S goes back through SetCoordinate
        // ending in S. If no complete coordinate can be read, the letter is stored alone.
        std::string CoordinateText = Coordinate != nullptr ? TypedTagText(Data, *Coordinate) : std::string();
        if (!CoordinateText.empty()) {
            CoordinateText.back() = Letter.front();
            Coordinate->Set(Data, CoordinateText);
        } else
            Tags.SetStringValue(ID, Letter);
    } else if (IsText)
        Tags.SetStringValue(ID, Value);
    else {
        // Types that point to a directory or lie outside the range from ttByte to ttDouble cannot
        // be written from a list of values.
        if (Type == ttIfd || Type < ttByte || Type > ttDouble)
            throw EInvalidTagValue(Format(STagHoldsStructure, {std::string("set")}));
        const TTagElements Elements = ParseTagElements(Type, Value);
        CheckElementCount(Entry, Value, Elements.Count);
        TExifTag* Tag = Tags.Find(ID);
        if (Tag == nullptr)
            Tag = Tags.Add(ID, Type, Elements.Count);
        Tag->UpdateData(Type, Elements.Count, Elements.Bytes.data());
    }
}

// A typed tag is cleared through its setter with empty text, so whatever that setter keeps in step
// is handled too; for ttArtist this means the XMP mirror. The length check of SetTagText does not
// apply here.
void RemoveTag(TExifData& Data, TExifSectionKind Section, std::uint16_t ID) {
    CheckTagEditable(Section, ID, true);
    if (const TTypedTag* Typed = FindTypedTag(Section, ID))
        Typed->Set(Data, "");
    else
        Data.Sections(Section)->Remove(ID);
}

// Reads a typed tag as text in the form its setter takes. An empty result covers both a missing
// tag and one whose stored form has no such text, so it does not prove that the tag is absent.
std::string TypedTagText(TExifData& Data, const TTypedTag& Typed) {
    TExifSection& Section = *Data.Sections(Typed.Section);
    const TExifTag* Found = Section.Find(Typed.ID);
    if (Found == nullptr)
        return {};
    const TExifTag& Tag = *Found;
    if (IsWindowsTextTag(Typed.Section, Typed.ID))
        return Section.GetWindowsStringValue(Typed.ID);
    if (Tag.DataType() == ttAscii)
        return Section.GetStringValue(Typed.ID);
    if (Typed.Section == skExif && Typed.ID == ttUserComment) {
        // The explicit length of 8 is needed because the header contains NULs, at which a view
        // made from the bare literal would end. Comments under another header, UTF-16 ones
        // included, give an empty result.
        constexpr std::string_view ASCIIHeader{"ASCII\0\0\0", 8};
        const std::string_view Bytes(reinterpret_cast<const char*>(Tag.Data()), static_cast<std::size_t>(Tag.DataSize()));
        if (!Bytes.starts_with(ASCIIHeader))
            return {};
        const std::string_view Text = Bytes.substr(ASCIIHeader.size());
        // The text ends at the first NUL, if there is one; otherwise find gives npos and the rest
        // is taken whole.
        return std::string(Text.substr(0, Text.find('\0')));
    }
    // Three rationals plus a companion tag mark a coordinate. The fractions are written out
    // unreduced, as in "51/1,30/1,2588/100N", so SetCoordinate stores the same numerators and
    // denominators again.
    if (Tag.DataType() == ttRational && Tag.ElementCount() == 3 && Typed.Companion != TTypedTag::NoTag) {
        std::string Text;
        for (std::int32_t Index = 0; Index < 3; ++Index) {
            const TTiffFraction Part = Section.GetFractionValue(Typed.ID, Index, {0, 0});
            // One zero denominator voids the whole coordinate, since ParseFractionText would
            // refuse such a part when the text is set again.
            if (Part.Denominator == 0)
                return {};
            Text += (Index == 0 ? "" : ",") + std::to_string(Part.Numerator) + "/" + std::to_string(Part.Denominator);
        }
        const std::string Letter = Section.GetStringValue(static_cast<std::uint16_t>(Typed.Companion));
        // Without exactly one reference letter the coordinate counts as incomplete; SetTagText
        // relies on this when it replaces the last character.
        return Letter.size() == 1 ? Text + Letter : std::string();
    }
    std::uint32_t Value = 0;
    // Only a single whole number has a plain text form here; several elements give an empty
    // result.
    if (Tag.ElementCount() == 1 && Section.TryGetLongWordValue(Typed.ID, 0, Value))
        return std::to_string(Value);
    return {};
}


// ---------------------------------------------------------------- XMP properties

TXMPProperty& FindOrAddStandardProperty(TXMPSchema& Schema, std::string_view URI, const std::string& Name) {
    TXMPProperty* Property = nullptr;
    if (!Schema.FindProperty(Name, Property)) {
        Property = Schema.AddProperty(Name);
        Property->SetKind(StandardXMPPropertyKind(URI, Name));
    }
    return *Property;
}

// The property's kind decides the layout, so it must be set beforehand, as
// FindOrAddStandardProperty does for new ones. Simple properties and language alternatives need
// exactly one value; arrays take any number, and an empty list leaves no items.
void WriteXMPValues(TXMPProperty& Property, const std::vector<std::string>& Values) {
    switch (Property.Kind()) {
    case xpStructure:
        Platform::RaiseAssertion("a structure takes no values");
    case xpSimple:
    case xpAltArray:
        Platform::Assert(Values.size() == 1, "one value for a simple property");
        // A language alternative takes the value as its default item.
        Property.WriteValue(Values.front());
        break;
    default:
        // Each value is one item, commas and semicolons included.
        Property.SetSubPropertyCount(0);
        for (const std::string& Value : Values)
            Property.AddSubProperty("")->WriteValue(Value);
        break;
    }
}

// The counterpart of WriteXMPValues: a simple property or language alternative always gives one
// value, even if that is empty, while other kinds give one per item, in order, and possibly none.
std::vector<std::string> ReadXMPValues(TXMPProperty& Property) {
    std::vector<std::string> Values;
    // A language alternative reads as its default item.
    if (Property.Kind() == xpSimple || Property.Kind() == xpAltArray)
        Values.push_back(Property.ReadValue());
    else
        for (TXMPProperty& Item : Property)
            Values.push_back(Item.ReadValue());
    return Values;
}

} // namespace Tavo::Exif
