// Metadata edited from text, as a person types it: the value text each type
// of tag takes (numbers, fractions, lists, hexadecimal bytes), checked
// against the count and length the tag table gives the tag.
#pragma once

#include "platform/Export.h"
TAVO_API_BEGIN

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exif/Tavo.Exif.BaseUtils.Blocks.h"
#include "exif/Tavo.Exif.ByteView.h"
#include "exif/Tavo.Exif.TagTable.h"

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

} // namespace Tavo::Exif

TAVO_API_END
