// Metadata edited from text, as a person types it: the value text each type
// of tag takes (numbers, fractions, lists, hexadecimal bytes), checked
// against the count and length the tag table gives the tag; and the XMP
// properties the typed setters of the Exif data object keep in step with
// their tags (the mirrors), one table for the setters and for callers that
// need to know what a setter touches; and the setters an edit by name goes
// through, so that "set Artist to this text" writes the tag, its XMP mirrors
// and the tags kept in step with it, as the command line's edits do.
#pragma once

#include "platform/Export.h"
TAVO_API_BEGIN

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "exif/Tavo.Exif.BaseUtils.Blocks.h"
#include "exif/Tavo.Exif.ByteView.h"
#include "exif/Tavo.Exif.TagIDs.h"
#include "exif/Tavo.Exif.TagTable.h"
#include "exif/Tavo.Exif.XMPUtils.h"

namespace Tavo::Exif {

// A value text that is not of the kind its tag takes. The message says what
// the text is not ("\"x\" is not a list of ..."); a caller that knows the
// name the user gave puts it in front.
class EInvalidTagValue : public ETavoExifException {
public:
    using ETavoExifException::ETavoExifException;
};

// ---------------------------------------------------------------- value texts

// Text without the blanks before and after it.
std::string_view TrimBlanks(std::string_view Text);
// The items of a list as a tag's text form writes it ("1,2,3"), each without
// the blanks around it; text without a comma is one item.
std::vector<std::string_view> ValueListItems(std::string_view Text);
// A whole number from Min to Max (decimal, an optional sign).
bool ParseWholeNumber(std::string_view Text, std::int64_t Min, std::int64_t Max, std::int64_t& Value);
// The same, raising EInvalidTagValue that names the range.
std::int64_t WholeNumberValue(std::string_view Text, std::int64_t Min, std::int64_t Max);
// "a/b", or a decimal number made exact with a power of ten as denominator
// (digits beyond what 32 bits can hold are rounded off); both parts fit 32
// bits, signed or not.
bool ParseFractionText(std::string_view Text, bool Signed, std::int64_t& Numerator, std::int64_t& Denominator);
// What the text of a tag of Type must be, as the messages say it.
std::string TagValueDescription(TTiffDataType Type);
// Adds one element of Type read from Item (a number, a fraction) to Bytes;
// false when Item is not one (Bytes is then as it was).
bool AppendTagElement(TByteWriter& Bytes, TTiffDataType Type, std::string_view Item);

// The elements of a number tag in the machine order tags keep them in, or
// the bytes of an UNDEFINED one (hexadecimal digits, two per byte).
struct TTagElements {
    std::vector<std::uint8_t> Bytes;
    std::int32_t Count = 0;
};
// Raises EInvalidTagValue for text that is not a value of Type (ASCII and
// IFD pointers have no element text).
TTagElements ParseTagElements(TTiffDataType Type, std::string_view Text);
// A tag of a fixed count (Entry's, null for a tag the table does not hold)
// takes that many elements; EInvalidTagValue otherwise.
void CheckElementCount(const TExifTagName* Entry, std::string_view Text, std::int32_t Count);
// ASCII tags of a fixed count (dates, references) hold exactly that many
// characters and the terminating zero; EInvalidTagValue otherwise.
void CheckTextLength(const TExifTagName* Entry, std::string_view Text);

// ---------------------------------------------------------------- XMP mirrors

// An XMP property of a built-in namespace; its kind is the standard one
// (StandardXMPPropertyKind). Namespace xsNone: none.
struct TXMPMirror {
    TXMPKnownNamespace Namespace = xsNone;
    std::string_view Name;

    bool Exists() const { return Namespace != xsNone; }
};
using TXMPMirrors = std::array<TXMPMirror, 2>;

// The tags whose typed setters (TCustomExifData) keep XMP properties in step
// with them, each with its properties in the order the setter writes them.
// Tags flagged tfMirroredToXMP in the tag table (GPS, pixel dimensions) are
// mirrored under their listing name in the Exif schema instead. A setter
// keeps a property's lower-case twin in step too (XMPLowerCaseTwin).
struct TExifTagMirrors {
    TExifSectionKind Section;
    TagIDs::TTagID ID;
    TXMPMirrors Mirrors;
};
inline constexpr TExifTagMirrors ExifTagMirrorTable[] = {
    {skMain, TagIDs::ttImageDescription, {{{xsDublinCore, "description"}}}},
    {skMain, TagIDs::ttMake, {{{xsTIFF, "Make"}}}},
    {skMain, TagIDs::ttModel, {{{xsTIFF, "Model"}}}},
    {skMain, TagIDs::ttOrientation, {{{xsTIFF, "Orientation"}}}},
    {skMain, TagIDs::ttSoftware, {{{xsXMPBasic, "CreatorTool"}, {xsTIFF, "Software"}}}},
    // Set with the Windows author (TCustomExifData::SetAuthor) too.
    {skMain, TagIDs::ttArtist, {{{xsDublinCore, "creator"}, {xsTIFF, "Artist"}}}},
    {skMain, TagIDs::ttUserRating, {{{xsMicrosoftPhoto, "Rating"}, {xsXMPBasic, "Rating"}}}},
    {skMain, TagIDs::ttCopyright, {{{xsDublinCore, "rights"}}}},
    {skMain, TagIDs::ttWindowsTitle, {{{xsDublinCore, "title"}}}},
    {skMain, TagIDs::ttWindowsKeywords, {{{xsDublinCore, "subject"}, {xsMicrosoftPhoto, "LastKeywordXMP"}}}},
    {skMain, TagIDs::ttWindowsSubject, {{{xsDublinCore, "description"}}}},
    {skExif, TagIDs::ttSpectralSensitivity, {{{xsExif, "SpectralSensitivity"}}}},
    // Set with the Windows comment (TCustomExifData::SetComments) too.
    {skExif, TagIDs::ttUserComment, {{{xsExif, "UserComment"}}}},
    {skExif, TagIDs::ttRelatedSoundFile, {{{xsExif, "RelatedSoundFile"}}}},
    {skExif, TagIDs::ttFileSource, {{{xsExif, "FileSource"}}}},
    {skExif, TagIDs::ttSceneType, {{{xsExif, "SceneType"}}}},
    {skExif, TagIDs::ttImageUniqueID, {{{xsExif, "ImageUniqueID"}}}},
};

// The XMP properties the typed setter of tag ID of Section keeps in step:
// its row of ExifTagMirrorTable, else, for a tag flagged tfMirroredToXMP,
// its listing name in the Exif schema; none for every other tag.
TXMPMirrors XMPMirrorsOf(TExifSectionKind Section, std::uint16_t ID);

// ---------------------------------------------------------------- dates

// One of the three dates of Exif with its counterparts: XMP properties
// (the first is the one the Metadata Working Group's guidelines pair with
// it, written whenever the file has an XMP packet; the second is updated
// where present), the IPTC date and time datasets of record 2 (0: none),
// and the Exif tag of its time zone.
struct TDateMirror {
    TExifSectionKind Section;
    std::uint16_t ID;
    std::string_view Name;
    std::array<std::pair<TXMPKnownNamespace, std::string_view>, 2> XMP;
    std::uint8_t IPTCDate;
    std::uint8_t IPTCTime;
    std::string_view OffsetName;
};
inline constexpr TDateMirror DateMirrors[] = {
    {skMain, TagIDs::ttDateTime, "DateTime", {{{xsXMPBasic, "ModifyDate"}, {xsTIFF, "DateTime"}}}, 0, 0,
     "OffsetTime"},
    {skExif, TagIDs::ttDateTimeOriginal, "DateTimeOriginal",
     {{{xsPhotoshop, "DateCreated"}, {xsExif, "DateTimeOriginal"}}}, 55, 60, "OffsetTimeOriginal"},
    {skExif, TagIDs::ttDateTimeDigitized, "DateTimeDigitized",
     {{{xsXMPBasic, "CreateDate"}, {xsExif, "DateTimeDigitized"}}}, 62, 63, "OffsetTimeDigitized"},
};
// XMP's date of the metadata itself, which no Exif date mirrors.
inline constexpr std::pair<TXMPKnownNamespace, std::string_view> XMPMetadataDate{xsXMPBasic, "MetadataDate"};

// ---------------------------------------------------------------- setting tags from text

class TExifData;

// A tag set through a typed property of the Exif data object, which parses
// the text and keeps the tag's XMP mirrors in step. Set with empty text
// removes the tag and its mirrors.
struct TTypedTag {
    TExifSectionKind Section;
    TagIDs::TTagID ID;
    void (*Set)(TExifData& Data, const std::string& Text);
    // A second tag the property keeps in step (a coordinate's reference
    // letter, the Windows author beside the artist), or NoTag.
    std::uint32_t Companion = NoTag;

    static constexpr std::uint32_t NoTag = 0x10000;
};
// Every tag with a typed setter, IFD0 first and then by section as the
// kinds go.
std::span<const TTypedTag> TypedTags();
// The typed setter of tag ID of Section, or nullptr.
const TTypedTag* FindTypedTag(TExifSectionKind Section, std::uint16_t ID);
// The typed tag whose companion is tag ID of Section (the coordinate a
// reference letter belongs to), or nullptr.
const TTypedTag* FindTypedTagWithCompanion(TExifSectionKind Section, std::uint16_t ID);
// The Windows text tags of IFD0 (XPTitle to XPSubject): UTF-16 in BYTE tags.
bool IsWindowsTextTag(TExifSectionKind Section, std::uint16_t ID);

// Whether SetTagText takes tag ID of Section as text: the file's tag is
// ASCII, or the table gives it as ASCII.
bool TakesText(TExifData& Data, TExifSectionKind Section, std::uint16_t ID);
// Raises EInvalidTagValue when tag ID of Section may not be set (Delete
// false) or removed by an edit: it locates or lays out other data. The
// maker note may be removed.
void CheckTagEditable(TExifSectionKind Section, std::uint16_t ID, bool Delete);
// Sets tag ID of Section from Text as a person types it: through its typed
// setter where it has one (the XMP mirrors and companion tag with it), as
// UTF-16 for a Windows text tag, as text for an ASCII tag (of the length
// the table gives it), otherwise as the elements of the tag's type (the
// file's tag's, else the table's; ParseTagElements) and count. Raises
// EInvalidTagValue for text the tag does not take, a tag that may not be
// set, and a tag neither Data nor the table has a type for.
void SetTagText(TExifData& Data, TExifSectionKind Section, std::uint16_t ID, std::string_view Text);
// The text SetTagText stores for Text: a one-letter choice of the GPS
// directory (GPSStatus, GPSMeasureMode, the speed, track, direction and
// distance references) is taken in either case and stored in upper case,
// the only case its readers know; any other text is stored as given. A
// coordinate's reference letter set alone goes through the coordinate's
// setter when the coordinate is there, so that its XMP mirror follows.
std::string StoredTagText(TExifSectionKind Section, std::uint16_t ID, std::string_view Text);
// Removes tag ID of Section, with its XMP mirrors and companion tag where it
// has a typed setter. EInvalidTagValue for a tag that may not be removed.
void RemoveTag(TExifData& Data, TExifSectionKind Section, std::uint16_t ID);
// The value of a typed tag of Data as its setter takes it (text, a whole
// number, or a coordinate's fractions and reference letter); empty when it
// has none, or no such form (a user comment in another code than ASCII).
std::string TypedTagText(TExifData& Data, const TTypedTag& Typed);

// ---------------------------------------------------------------- setting XMP properties from text

class TXMPProperty;
class TXMPSchema;

// Property Name of Schema, added when missing with the kind XMP gives Name
// in namespace URI (the URI Schema was found by; StandardXMPPropertyKind).
TXMPProperty& FindOrAddStandardProperty(TXMPSchema& Schema, std::string_view URI, const std::string& Name);
// Writes Values into Property: the one value of a simple property or of a
// language alternative (its default item), one item each of another array.
// A structure takes no text (EAssertionFailed: callers check the kind).
void WriteXMPValues(TXMPProperty& Property, const std::vector<std::string>& Values);
// The values of Property as WriteXMPValues takes them.
std::vector<std::string> ReadXMPValues(TXMPProperty& Property);

} // namespace Tavo::Exif

TAVO_API_END
