// Typed properties of TCustomExifData. Getters read the tags as they are now;
// setters write the tag first and then bring the matching XMP property in
// line under the packet's write policy.
#include <algorithm>
#include <cstring>
#include <vector>

#include "exif/Tavo.Exif.Data.h"
#include "exif/Tavo.Exif.Edit.h"
#include "platform/SysUtils.h"
#include "platform/Text.h"

namespace Tavo::Exif {

using namespace TagIDs;

namespace {

// The length 8 is given because the header holds a zero byte: built from the bare literal, the
// view would stop at that zero and never equal the 8 bytes UserCommentText compares.
constexpr std::string_view UnicodeCommentHeader{"UNICODE\0", 8};
constexpr std::string_view ASCIICommentHeader{"ASCII\0\0\0", 8};
constexpr std::int32_t CommentHeaderSize = 8;

// In each of these strings a letter's position plus one is the ordinal of its enumeration value,
// and 0 is left for a missing or unknown letter. GPSLetter and SetGPSLetter both rely on it, so
// the order of the letters must stay that of the enumerations.
constexpr std::string_view StatusLetters = "AV";
constexpr std::string_view MeasureModeLetters = "23";
constexpr std::string_view SpeedLetters = "KMN";
constexpr std::string_view DirectionLetters = "TM";
constexpr std::string_view DistanceLetters = "KMN";

// Windows Explorer's percentage for each star count, as it writes them.
constexpr const char* MicrosoftRatings[] = {"", "1", "25", "50", "75", "99"};

// The byte order of a UNICODE user comment's UTF-16 text: a byte-order mark
// when there is one; else the block's, as Exif has every value in it and
// exiv2 reads it, unless the other order gives more characters of the first
// 256 (what a writer that used its own little-endian order in a big-endian
// block left, as Windows and earlier versions of this library did).
TTiffByteOrder UnicodeCommentOrder(TByteView Text, TTiffByteOrder BlockOrder, std::int64_t& Start) {
    // Start tells the caller how many bytes of Text to skip: 2 after a byte-order mark, else 0.
    Start = 0;
    if (Text.Size() >= 2 &&
        ((Text.Byte(0) == 0xFE && Text.Byte(1) == 0xFF) || (Text.Byte(0) == 0xFF && Text.Byte(1) == 0xFE))) {
        Start = 2;
        return Text.Byte(0) == 0xFE ? boBigEndian : boLittleEndian;
    }
    std::int64_t HighZeroInBlockOrder = 0;
    std::int64_t HighZeroOtherwise = 0;
    // Offset of the more significant byte in each pair under the block's order; 1 - HighByte is
    // its offset under the other order. "Hi" left as 48 00 69 00 in a big-endian block counts no
    // zero high bytes in the block's order and two in the other, so little-endian is returned.
    const std::int64_t HighByte = BlockOrder == boBigEndian ? 0 : 1;
    // The bound leaves an odd last byte out of the count.
    for (std::int64_t I = 0; I + 1 < Text.Size(); I += 2) {
        HighZeroInBlockOrder += Text.Byte(I + HighByte) == 0 ? 1 : 0;
        HighZeroOtherwise += Text.Byte(I + 1 - HighByte) == 0 ? 1 : 0;
    }
    // A tie keeps the block's order. That covers empty text and text in which neither byte of any
    // pair is zero.
    if (HighZeroOtherwise > HighZeroInBlockOrder)
        return BlockOrder == boBigEndian ? boLittleEndian : boBigEndian;
    return BlockOrder;
}

// The user comment's text after its 8-byte character-code header (Exif 2.32,
// 4.6.5): trailing blanks, zeros and control characters are dropped.
std::string UserCommentText(const TExifTag& Tag, TTiffByteOrder BlockOrder) {
    const auto* Bytes = Tag.Data();
    // Reads 8 bytes without a check, so the tag must hold at least that many; Comments() makes
    // sure of it before it calls.
    const std::string_view Header(reinterpret_cast<const char*>(Bytes), CommentHeaderSize);
    const std::size_t Size = static_cast<std::size_t>(Tag.DataSize());
    if (Header == UnicodeCommentHeader) {
        const TByteView All = Tag.View();
        std::int64_t Start = 0;
        // The order is judged on the text alone, as the header's own bytes would upset the count
        // of zeros.
        const TTiffByteOrder Order = UnicodeCommentOrder(
            All.Sub(CommentHeaderSize, All.Size() - CommentHeaderSize), BlockOrder, Start);
        const TByteView Units = All.WithByteOrder(Order);
        std::u16string Text;
        for (std::size_t I = CommentHeaderSize + static_cast<std::size_t>(Start); I + 1 < Size; I += 2)
            Text.push_back(static_cast<char16_t>(Units.Word(static_cast<std::int64_t>(I))));
        // 33 is the first code after the space. Only the end is trimmed; blanks at the start of
        // the text stay.
        while (!Text.empty() && Text.back() < 33)
            Text.pop_back();
        return Platform::Utf16ToUtf8(Text);
    }
    if (Header == ASCIICommentHeader) {
        std::string Text(reinterpret_cast<const char*>(Bytes) + CommentHeaderSize, Size - CommentHeaderSize);
        // Without the cast, a byte from 0x80 up would be negative where char is signed, pass as
        // smaller than 33, and accented letters at the end would be lost.
        while (!Text.empty() && static_cast<unsigned char>(Text.back()) < 33)
            Text.pop_back();
        // Writers do put bytes above 127 under the ASCII header, so the text is converted as ANSI
        // instead of being taken for UTF-8.
        return Platform::AnsiToUtf8(Text);
    }
    // Any other header gives no text, Exif's JIS code included.
    return {};
}

} // namespace

// ---------------------------------------------------------------- helpers

std::vector<std::uint8_t> UnicodeUserComment(std::string_view Value, TTiffByteOrder Order) {
    // Order should be that of the block the tag goes into, because UnicodeCommentOrder falls back
    // on the block's order when the text itself does not settle it.
    TByteWriter Bytes(Order);
    Bytes.Append(UnicodeCommentHeader).UTF16(Value);
    return Bytes.Take();
}

// Picks the shorter form where it can: "Hi" becomes the 8-byte ASCII header and two letters, while
// a single character outside ASCII turns the whole text into UTF-16 under the UNICODE header.
std::vector<std::uint8_t> UserCommentBytes(std::string_view Value, TTiffByteOrder Order) {
    if (!ContainsOnlyASCII(Value))
        return UnicodeUserComment(Value, Order);
    TByteWriter Bytes(Order);
    Bytes.Append(ASCIICommentHeader).Append(Value);
    return Bytes.Take();
}

// The packet is chosen anew for each property, since one mirror of a tag may live in the main
// packet and another in the extended XMP.
void TCustomExifData::XMPUpdate(TXMPKnownNamespace Schema, const std::string& Name, TXMPPropertyKind Kind,
                                std::string_view Value) {
    MirrorPacket(Schema, Name).UpdateProperty(Schema, Name, Kind, std::string(Value));
}

void TCustomExifData::XMPUpdate(TXMPKnownNamespace Schema, const std::string& Name, std::int64_t Value) {
    MirrorPacket(Schema, Name).UpdateProperty(Schema, Name, Value);
}

// Values holds either one text for all the mirrors of the tag or one for each, in the order
// XMPMirrorsOf lists them. SetUserRating uses the second form, as its two properties count stars
// differently. A tag without mirrors changes nothing.
void TCustomExifData::UpdateMirrors(TExifSectionKind Section, std::uint16_t ID,
                                    std::initializer_list<std::string_view> Values) {
    const TXMPMirrors Mirrors = XMPMirrorsOf(Section, ID);
    // The list may have unused entries at its end; the first one that does not exist ends the
    // walk.
    for (std::size_t Index = 0; Index < Mirrors.size() && Mirrors[Index].Exists(); ++Index) {
        const TXMPMirror& Mirror = Mirrors[Index];
        Platform::Assert(Values.size() == 1 || Index < Values.size(), "a value for each XMP mirror");
        const std::string Name(Mirror.Name);
        // The property kind comes from the schema's standard definition of the name, so callers
        // pass plain text whatever the kind.
        XMPUpdate(Mirror.Namespace, Name, StandardXMPPropertyKind(KnownXMPNamespaceURI(Mirror.Namespace), Name),
                  Values.size() == 1 ? *Values.begin() : Values.begin()[Index]);
    }
}

void TCustomExifData::RemoveMirrors(TExifSectionKind Section, std::uint16_t ID) {
    for (const TXMPMirror& Mirror : XMPMirrorsOf(Section, ID))
        if (Mirror.Exists())
            FXMPPacket->RemoveProperty(Mirror.Namespace, std::string(Mirror.Name));
}

// A mirrored property that lives in the extended XMP (and not in the main
// packet) is kept in step where it is, under the main packet's policy.
TXMPPacket& TCustomExifData::MirrorPacket(TXMPKnownNamespace Schema, const std::string& Name) {
    // Without extended segments there is nothing to search, and the main packet takes the update.
    if (!FExtendedXMP->HasSegments())
        return *FXMPPacket;
    const std::string& URI = KnownXMPNamespaceURI(Schema);
    TXMPSchema* Found = nullptr;
    TXMPProperty* Property = nullptr;
    // The main packet is asked first and wins when both packets hold the property.
    if (FXMPPacket->FindSchema(URI, Found) && Found->FindProperty(Name, Property))
        return *FXMPPacket;
    TXMPPacket& Extension = FExtendedXMP->Packet();
    // A property found in neither packet also goes to the main one, so an update never starts a
    // new property in the extended XMP.
    if (!Extension.FindSchema(URI, Found) || !Found->FindProperty(Name, Property))
        return *FXMPPacket;
    // The extension is a packet with a policy of its own. It is set on each call, so a change of
    // the main packet's policy since the last update counts here too.
    Extension.SetUpdatePolicy(FXMPPacket->UpdatePolicy());
    return Extension;
}

std::string TCustomExifData::Text(TExifSectionKind Kind, std::uint16_t ID) const {
    return RawSection(Kind).GetStringValue(ID);
}

// Writes the tag alone. A caller whose tag has XMP mirrors must call UpdateMirrors after it, as
// SetExifText and SetGPSText do.
void TCustomExifData::SetText(TExifSectionKind Kind, std::uint16_t ID, std::string_view Value) {
    RawSection(Kind).SetStringValue(ID, Value);
}

void TCustomExifData::SetExifText(std::uint16_t ID, std::string_view Value) {
    SetText(skExif, ID, Value);
    UpdateMirrors(skExif, ID, {Value});
}

void TCustomExifData::SetGPSText(std::uint16_t ID, std::string_view Value) {
    SetText(skGPS, ID, Value);
    UpdateMirrors(skGPS, ID, {Value});
}

// ---------------------------------------------------------------- text of IFD0

std::string TCustomExifData::ImageDescription() const {
    return Text(skMain, ttImageDescription);
}

void TCustomExifData::SetImageDescription(std::string_view Value) {
    SetText(skMain, ttImageDescription, Value);
    // The Windows subject (40095) feeds the same XMP property and keeps it.
    const bool SubjectKeepsIt = Value.empty() && XMPWritePolicy() != xwRemove &&
                                RawSection(skMain).TagExists(ttWindowsSubject, TTiffDataTypes::All());
    // Only clearing is held back: a description with text reaches the mirrors whether or not a
    // subject exists, and under xwRemove the update runs even for an empty one. What counts is
    // that the subject tag is present, in any data type, not what it says.
    if (!SubjectKeepsIt)
        UpdateMirrors(skMain, ttImageDescription, {Value});
}

std::string TCustomExifData::CameraMake() const {
    return Text(skMain, ttMake);
}

void TCustomExifData::SetCameraMake(std::string_view Value) {
    SetText(skMain, ttMake, Value);
    UpdateMirrors(skMain, ttMake, {Value});
}

std::string TCustomExifData::CameraModel() const {
    return Text(skMain, ttModel);
}

void TCustomExifData::SetCameraModel(std::string_view Value) {
    SetText(skMain, ttModel, Value);
    UpdateMirrors(skMain, ttModel, {Value});
}

std::string TCustomExifData::Software() const {
    return Text(skMain, ttSoftware);
}

void TCustomExifData::SetSoftware(std::string_view Value) {
    SetText(skMain, ttSoftware, Value);
    UpdateMirrors(skMain, ttSoftware, {Value});
}

std::string TCustomExifData::Copyright() const {
    return Text(skMain, ttCopyright);
}

void TCustomExifData::SetCopyright(std::string_view Value) {
    SetText(skMain, ttCopyright, Value);
    UpdateMirrors(skMain, ttCopyright, {Value});
}

// ---------------------------------------------------------------- text of the Exif sub-directory

std::string TCustomExifData::SpectralSensitivity() const {
    return Text(skExif, ttSpectralSensitivity);
}
void TCustomExifData::SetSpectralSensitivity(std::string_view Value) {
    SetExifText(ttSpectralSensitivity, Value);
}
std::string TCustomExifData::SubsecTime() const {
    return Text(skExif, ttSubsecTime);
}
void TCustomExifData::SetSubsecTime(std::string_view Value) {
    SetExifText(ttSubsecTime, Value);
}
std::string TCustomExifData::SubsecTimeOriginal() const {
    return Text(skExif, ttSubsecTimeOriginal);
}
void TCustomExifData::SetSubsecTimeOriginal(std::string_view Value) {
    SetExifText(ttSubsecTimeOriginal, Value);
}
std::string TCustomExifData::SubsecTimeDigitized() const {
    return Text(skExif, ttSubsecTimeDigitized);
}
void TCustomExifData::SetSubsecTimeDigitized(std::string_view Value) {
    SetExifText(ttSubsecTimeDigitized, Value);
}
std::string TCustomExifData::RelatedSoundFile() const {
    return Text(skExif, ttRelatedSoundFile);
}
void TCustomExifData::SetRelatedSoundFile(std::string_view Value) {
    SetExifText(ttRelatedSoundFile, Value);
}
std::string TCustomExifData::ImageUniqueID() const {
    return Text(skExif, ttImageUniqueID);
}
void TCustomExifData::SetImageUniqueID(std::string_view Value) {
    SetExifText(ttImageUniqueID, Value);
}
std::string TCustomExifData::CameraOwnerName() const {
    return Text(skExif, ttCameraOwnerName);
}
void TCustomExifData::SetCameraOwnerName(std::string_view Value) {
    SetExifText(ttCameraOwnerName, Value);
}
std::string TCustomExifData::BodySerialNumber() const {
    return Text(skExif, ttBodySerialNumber);
}
void TCustomExifData::SetBodySerialNumber(std::string_view Value) {
    SetExifText(ttBodySerialNumber, Value);
}
std::string TCustomExifData::LensMake() const {
    return Text(skExif, ttLensMake);
}
void TCustomExifData::SetLensMake(std::string_view Value) {
    SetExifText(ttLensMake, Value);
}
std::string TCustomExifData::LensModel() const {
    return Text(skExif, ttLensModel);
}
void TCustomExifData::SetLensModel(std::string_view Value) {
    SetExifText(ttLensModel, Value);
}
std::string TCustomExifData::LensSerialNumber() const {
    return Text(skExif, ttLensSerialNumber);
}
void TCustomExifData::SetLensSerialNumber(std::string_view Value) {
    SetExifText(ttLensSerialNumber, Value);
}

// ---------------------------------------------------------------- Windows strings

std::string TCustomExifData::Title() const {
    return RawSection(skMain).GetWindowsStringValue(ttWindowsTitle);
}

void TCustomExifData::SetTitle(std::string_view Value) {
    RawSection(skMain).SetWindowsStringValue(ttWindowsTitle, Value);
    UpdateMirrors(skMain, ttWindowsTitle, {Value});
}

std::string TCustomExifData::Keywords() const {
    return RawSection(skMain).GetWindowsStringValue(ttWindowsKeywords);
}

void TCustomExifData::SetKeywords(std::string_view Value) {
    RawSection(skMain).SetWindowsStringValue(ttWindowsKeywords, Value);
    UpdateMirrors(skMain, ttWindowsKeywords, {Value});
}

std::string TCustomExifData::Subject() const {
    return RawSection(skMain).GetWindowsStringValue(ttWindowsSubject);
}

// The subject and the image description share an XMP property, so when both are set with text, the
// later call decides what the property is given.
void TCustomExifData::SetSubject(std::string_view Value) {
    RawSection(skMain).SetWindowsStringValue(ttWindowsSubject, Value);
    UpdateMirrors(skMain, ttWindowsSubject, {Value});
}

std::string TCustomExifData::Author() const {
    std::string Result = RawSection(skMain).GetWindowsStringValue(ttWindowsAuthor);
    // The Windows tag comes first because it can hold names ASCII cannot; the artist tag is read
    // only when that gives no text.
    if (Result.empty())
        Result = Text(skMain, ttArtist);
    return Result;
}

// Text that ASCII cannot hold goes to the Windows tag only; an existing
// artist tag is kept in step but never created.
void TCustomExifData::SetAuthor(std::string_view Value) {
    // The mirrors are updated before the tags here, because the branches below return early and
    // each of them needs the update. They are looked up under the artist tag even when only the
    // Windows tag gets written.
    UpdateMirrors(skMain, ttArtist, {Value});
    TExifSection& Main = RawSection(skMain);
    if (Value.empty()) {
        // Both tags must go: Author() reads one after the other and would still find the name in
        // whichever was left.
        Main.Remove({ttArtist, ttWindowsAuthor});
        return;
    }
    if (!ContainsOnlyASCII(Value)) {
        // An artist tag left in place would go on naming the former author to programs that read
        // only that tag.
        Main.Remove(ttArtist);
        Main.SetWindowsStringValue(ttWindowsAuthor, Value);
        return;
    }
    TExifTag* Artist = Main.Find(ttArtist);
    if (Artist == nullptr) {
        Main.SetWindowsStringValue(ttWindowsAuthor, Value);
        return;
    }
    std::vector<std::uint8_t> Bytes(Value.begin(), Value.end());
    // The closing zero is part of an Exif ASCII value and is counted in its size: "Ann" is stored
    // as 4 elements.
    Bytes.push_back(0);
    Artist->UpdateData(ttAscii, static_cast<std::int32_t>(Bytes.size()), Bytes.data());
    // An existing Windows tag has to follow, as Author() prefers it and would otherwise return the
    // old name. Where only the artist tag exists, no Windows tag is added.
    if (Main.Find(ttWindowsAuthor) != nullptr)
        Main.SetWindowsStringValue(ttWindowsAuthor, Value);
}

std::string TCustomExifData::Comments() const {
    std::string Result = RawSection(skMain).GetWindowsStringValue(ttWindowsComments);
    if (!Result.empty())
        return Result;
    const TExifTag* Tag = RawSection(skExif).Find(ttUserComment);
    // Ten elements are the 8-byte header and one UTF-16 unit. With both accepted types one byte
    // wide, the test also guarantees the 8 bytes UserCommentText reads unchecked.
    if (Tag == nullptr || (Tag->DataType() != ttByte && Tag->DataType() != ttUndefined) ||
        Tag->ElementCount() < 10)
        return {};
    return UserCommentText(*Tag, ByteOrder());
}

// The user comment is rewritten as UTF-16 when it exists, typed UNDEFINED as
// Exif 2.32 gives it; it is not created. A section that may not grow empties
// it instead.
void TCustomExifData::SetComments(std::string_view Value) {
    // Done first because two paths below return early. The mirrors are those of the user comment,
    // although the text goes mainly to the Windows tag.
    UpdateMirrors(skExif, ttUserComment, {Value});
    TExifSection& Main = RawSection(skMain);
    TExifSection& Exif = RawSection(skExif);
    if (Value.empty()) {
        Main.Remove(ttWindowsComments);
        Exif.Remove(ttUserComment);
        return;
    }
    // This tag is written whether or not a user comment exists, and Comments() reads it first, so
    // the new text is found even when the user comment below is emptied.
    Main.SetWindowsStringValue(ttWindowsComments, Value);
    TExifTag* Comment = Exif.Find(ttUserComment);
    if (Comment == nullptr)
        return;
    const std::vector<std::uint8_t> Bytes = UnicodeUserComment(Value, ByteOrder());
    const auto NewSize = static_cast<std::int32_t>(Bytes.size());
    // The kind of section matters only when the new bytes outgrow the loaded ones: 28 bytes over
    // 20 need an extendable section, while 18 over 20 are written in either kind.
    if (NewSize > Comment->LoadedDataSize() && dynamic_cast<TExtendableExifSection*>(&Exif) == nullptr)
        Comment->SetElementCount(0);
    else
        Comment->UpdateData(ttUndefined, NewSize, Bytes.data());
}

// ---------------------------------------------------------------- GPS and interoperability text

std::string TCustomExifData::GPSSatellites() const {
    return Text(skGPS, ttGPSSatellites);
}
void TCustomExifData::SetGPSSatellites(std::string_view Value) {
    SetGPSText(ttGPSSatellites, Value);
}
std::string TCustomExifData::GPSMapDatum() const {
    return Text(skGPS, ttGPSMapDatum);
}
void TCustomExifData::SetGPSMapDatum(std::string_view Value) {
    SetGPSText(ttGPSMapDatum, Value);
}
std::string TCustomExifData::GPSDateStamp() const {
    return Text(skGPS, ttGPSDateStamp);
}
void TCustomExifData::SetGPSDateStamp(std::string_view Value) {
    SetGPSText(ttGPSDateStamp, Value);
}
std::string TCustomExifData::InteropTypeName() const {
    return Text(skInterop, ttInteropIndex);
}
// Writes the tag alone; unlike the GPS texts above, it touches no XMP property.
void TCustomExifData::SetInteropTypeName(std::string_view Value) {
    SetText(skInterop, ttInteropIndex, Value);
}

// ---------------------------------------------------------------- orientation

TTiffOrientation TCustomExifData::OrientationOf(TExifSectionKind Kind) const {
    std::uint16_t Value = 0;
    if (!RawSection(Kind).TryGetWordValue(ttOrientation, 0, Value))
        return toUndefined;
    // With the range check on, a stored 9 reads as toUndefined, since TIFF orientations end at 8.
    // With it off, the 9 is cast as it is, and callers must expect values the enumeration does not
    // name.
    if (FEnsureEnumsInRange && Value > toLeftBottom)
        return toUndefined;
    return static_cast<TTiffOrientation>(Value);
}

TTiffOrientation TCustomExifData::Orientation() const {
    return OrientationOf(skMain);
}

void TCustomExifData::SetOrientation(TTiffOrientation Value) {
    if (Value == toUndefined)
        RawSection(skMain).Remove(ttOrientation);
    else
        RawSection(skMain).SetWordValue(ttOrientation, 0, Value);
    // XMP gets the number as text, "6" for orientation 6, and an empty text when the tag was
    // removed.
    UpdateMirrors(skMain, ttOrientation, {Value == toUndefined ? std::string() : std::to_string(Value)});
}

TTiffOrientation TCustomExifData::ThumbnailOrientation() const {
    return OrientationOf(skThumbnail);
}

// The thumbnail's orientation lives in its own directory and is not mirrored, so the XMP
// orientation keeps describing the main picture.
void TCustomExifData::SetThumbnailOrientation(TTiffOrientation Value) {
    if (Value == toUndefined)
        RawSection(skThumbnail).Remove(ttOrientation);
    else
        RawSection(skThumbnail).SetWordValue(ttOrientation, 0, Value);
}

// ---------------------------------------------------------------- one-byte enumerations

std::uint8_t TCustomExifData::ExifByteEnum(std::uint16_t ID, std::uint8_t Last) const {
    // Last is the highest valid ordinal. A missing tag, a stored 0 and, with the range check on, a
    // value above Last all give 0, so the caller cannot tell them apart.
    std::uint8_t Value = 0;
    if (!RawSection(skExif).TryGetByteValue(ID, 0, Value))
        return 0;
    return FEnsureEnumsInRange && Value > Last ? 0 : Value;
}

// One UNDEFINED byte equal to the ordinal; 0 removes tag and XMP property.
void TCustomExifData::SetExifByteEnum(std::uint16_t ID, std::uint8_t Value) {
    TExifSection& Exif = RawSection(skExif);
    if (Value == 0) {
        Exif.Remove(ID);
        RemoveMirrors(skExif, ID);
        return;
    }
    TExifTag* Tag = Exif.Find(ID);
    // An existing tag is retyped to UNDEFINED and keeps its element count, but gets at least one
    // element, so that Data()[0] below exists: a count of 4 stays 4 and a count of 0 becomes 1.
    if (Tag == nullptr)
        Tag = Exif.Add(ID, ttUndefined, 1);
    else
        Tag->UpdateData(ttUndefined, std::max(Tag->ElementCount(), 1));
    // The value already stored is no change.
    if (Tag->Data()[0] != Value) {
        // SetRawValue is given no length, so it gets a copy of the tag's whole data; the bytes
        // after the first keep their values.
        std::vector<std::uint8_t> Bytes(Tag->Data(), Tag->Data() + Tag->DataSize());
        Bytes[0] = Value;
        Tag->SetRawValue(Bytes.data());
    }
    // Runs even when the byte was already right, which brings a differing XMP property back in
    // line.
    UpdateMirrors(skExif, ID, {std::to_string(Value)});
}

TExifFileSource TCustomExifData::FileSource() const {
    return static_cast<TExifFileSource>(ExifByteEnum(ttFileSource, fsDigitalCamera));
}

void TCustomExifData::SetFileSource(TExifFileSource Value) {
    SetExifByteEnum(ttFileSource, Value);
}

TExifSceneType TCustomExifData::SceneType() const {
    return static_cast<TExifSceneType>(ExifByteEnum(ttSceneType, esDirectlyPhotographed));
}

void TCustomExifData::SetSceneType(TExifSceneType Value) {
    SetExifByteEnum(ttSceneType, Value);
}

// ---------------------------------------------------------------- star rating

TWindowsStarRating TCustomExifData::UserRating() {
    std::uint16_t Value = 0;
    if (RawSection(skMain).TryGetWordValue(ttUserRating, 0, Value)) {
        // A tag that is present decides the result: when its value is out of range, the XMP rating
        // is not tried.
        if (FEnsureEnumsInRange && Value > urFiveStars)
            return urUndefined;
        return static_cast<TWindowsStarRating>(Value);
    }
    // Reading adds nothing to the packet.
    TXMPSchema* Schema = nullptr;
    TXMPProperty* Rating = nullptr;
    std::int32_t Stars = 0;
    // A missing schema, a missing property and text that is not a whole number all read as no
    // rating.
    if (!FXMPPacket->FindSchema(KnownXMPNamespaceURI(xsXMPBasic), Schema) ||
        !Schema->FindProperty("Rating", Rating) || !Platform::TryStrToInt(Rating->ReadValue(), Stars))
        return urUndefined;
    // Unlike the tag's unsigned word, the XMP number can be negative, so the lower bound is tested
    // as well: with the range check on, -1 gives urUndefined.
    if (!FEnsureEnumsInRange || (Stars >= urUndefined && Stars <= urFiveStars))
        return static_cast<TWindowsStarRating>(Stars);
    return urUndefined;
}

void TCustomExifData::SetUserRating(TWindowsStarRating Value) {
    if (Value == urUndefined)
        RawSection(skMain).Remove(ttUserRating);
    else
        RawSection(skMain).SetWordValue(ttUserRating, 0, Value);
    // Guards the index into MicrosoftRatings. A value above five stars still goes to the tag and
    // to the second XMP property, while the first gets an empty text.
    const bool Known = Value <= urFiveStars;
    // The two texts must stand in the order of the tag's mirrors: the percentage first, then the
    // star count. Four stars give "75" and "4".
    UpdateMirrors(skMain, ttUserRating,
                  {Known ? MicrosoftRatings[Value] : "", Value == urUndefined ? std::string() : std::to_string(Value)});
}

// ---------------------------------------------------------------- GPS references

std::uint8_t TCustomExifData::GPSLetter(std::uint16_t ID, std::string_view Letters) const {
    std::string Value;
    if (!RawSection(skGPS).TryGetStringValue(ID, Value) || Value.empty())
        return 0;
    // Only the first character counts and its case does not: "km" looked up in "KMN" gives K at
    // position 0 and so ordinal 1.
    char Letter = Value.front();
    if (Letter >= 'a' && Letter <= 'z')
        Letter = static_cast<char>(Letter - 'a' + 'A');
    // A letter outside the list gives 0 whether or not the range check is on, as there is no
    // ordinal it could stand for.
    const std::size_t Position = Letters.find(Letter);
    return Position == std::string_view::npos ? 0 : static_cast<std::uint8_t>(Position + 1);
}

void TCustomExifData::SetGPSLetter(std::uint16_t ID, std::string_view Letters, std::uint8_t Ordinal) {
    // Ordinals 0 and those past the list are caught before Letters[Ordinal - 1] is read, and give
    // an empty text. Ordinal 2 in "TM" gives "M".
    const std::string Letter =
        Ordinal == 0 || Ordinal > Letters.size() ? std::string() : std::string(1, Letters[Ordinal - 1]);
    SetGPSText(ID, Letter);
}

TGPSStatus TCustomExifData::GPSStatus() const {
    return static_cast<TGPSStatus>(GPSLetter(ttGPSStatus, StatusLetters));
}
void TCustomExifData::SetGPSStatus(TGPSStatus Value) {
    SetGPSLetter(ttGPSStatus, StatusLetters, Value);
}
TGPSMeasureMode TCustomExifData::GPSMeasureMode() const {
    // The stored characters are digits but not the ordinals: "2" is first in the list and gives
    // ordinal 1, "3" gives 2.
    return static_cast<TGPSMeasureMode>(GPSLetter(ttGPSMeasureMode, MeasureModeLetters));
}
void TCustomExifData::SetGPSMeasureMode(TGPSMeasureMode Value) {
    SetGPSLetter(ttGPSMeasureMode, MeasureModeLetters, Value);
}
TGPSSpeedRef TCustomExifData::GPSSpeedRef() const {
    return static_cast<TGPSSpeedRef>(GPSLetter(ttGPSSpeedRef, SpeedLetters));
}
void TCustomExifData::SetGPSSpeedRef(TGPSSpeedRef Value) {
    SetGPSLetter(ttGPSSpeedRef, SpeedLetters, Value);
}
TGPSDirectionRef TCustomExifData::GPSTrackRef() const {
    return static_cast<TGPSDirectionRef>(GPSLetter(ttGPSTrackRef, DirectionLetters));
}
void TCustomExifData::SetGPSTrackRef(TGPSDirectionRef Value) {
    SetGPSLetter(ttGPSTrackRef, DirectionLetters, Value);
}
TGPSDirectionRef TCustomExifData::GPSImgDirectionRef() const {
    return static_cast<TGPSDirectionRef>(GPSLetter(ttGPSImgDirectionRef, DirectionLetters));
}
void TCustomExifData::SetGPSImgDirectionRef(TGPSDirectionRef Value) {
    SetGPSLetter(ttGPSImgDirectionRef, DirectionLetters, Value);
}
TGPSDirectionRef TCustomExifData::GPSDestBearingRef() const {
    return static_cast<TGPSDirectionRef>(GPSLetter(ttGPSDestBearingRef, DirectionLetters));
}
void TCustomExifData::SetGPSDestBearingRef(TGPSDirectionRef Value) {
    SetGPSLetter(ttGPSDestBearingRef, DirectionLetters, Value);
}
TGPSDistanceRef TCustomExifData::GPSDestDistanceRef() const {
    return static_cast<TGPSDistanceRef>(GPSLetter(ttGPSDestDistanceRef, DistanceLetters));
}
void TCustomExifData::SetGPSDestDistanceRef(TGPSDistanceRef Value) {
    SetGPSLetter(ttGPSDestDistanceRef, DistanceLetters, Value);
}

TGPSAltitudeRef TCustomExifData::GPSAltitudeRef() const {
    std::uint8_t Value = 0;
    if (!RawSection(skGPS).TryGetByteValue(ttGPSAltitudeRef, 0, Value))
        return alTagMissing;
    // A stored 0 is a real value, above sea level in Exif, so ordinals are shifted by one to keep
    // it apart from a missing tag. The sum is an int: in a byte, 255 + 1 would wrap to 0.
    const int Ordinal = Value + 1;
    if (FEnsureEnumsInRange && Ordinal > alBelowSeaLevel)
        return alTagMissing;
    return static_cast<TGPSAltitudeRef>(Ordinal);
}

void TCustomExifData::SetGPSAltitudeRef(TGPSAltitudeRef Value) {
    // Handled before the subtraction below, which has no byte to give for a missing tag.
    if (Value == alTagMissing) {
        RawSection(skGPS).Remove(ttGPSAltitudeRef);
        RemoveMirrors(skGPS, ttGPSAltitudeRef);
        return;
    }
    // Undoes the shift made in GPSAltitudeRef(). Tag and XMP both get this byte, not the ordinal:
    // ordinal 2 is stored as 1 and mirrored as "1".
    const auto Byte = static_cast<std::uint8_t>(Value - 1);
    RawSection(skGPS).SetByteValue(ttGPSAltitudeRef, 0, Byte);
    UpdateMirrors(skGPS, ttGPSAltitudeRef, {std::to_string(Byte)});
}

} // namespace Tavo::Exif
