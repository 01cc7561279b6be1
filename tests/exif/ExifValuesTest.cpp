// Value objects of the Exif data object: flash, versions, resolutions, ISO
// speed ratings and GPS coordinates.
#include <gtest/gtest.h>

#include <cstring>

#include "ExifDataTestSupport.h"

namespace Tavo::Test {
namespace {

using namespace Exif;
using namespace Exif::TagIDs;

// A missing tag gives an empty result, so a comparison fails with readable output instead of a
// null access. An existing tag without data looks the same, so tests check the pointer itself
// where that matters.
Bytes TagBytes(TExifTag* Tag) {
    if (Tag == nullptr)
        return {};
    return Bytes(Tag->Data(), Tag->Data() + Tag->DataSize());
}

// The value of a field of an XMP structure, or nothing when it is absent.
std::optional<std::string> XMPField(TCustomExifData& Data, std::string_view Name, const std::string& Field) {
    TXMPSchema* Schema = nullptr;
    TXMPProperty* Property = nullptr;
    TXMPProperty* Sub = nullptr;
    // The three lookups run in order and stop at the first failure, so Schema and Property are
    // used just after the call that filled them has succeeded.
    if (!Data.XMPPacket().FindSchema(KnownXMPNamespaceURI(xsExif), Schema) ||
        !Schema->FindProperty(Name, Property) || !Property->FindSubProperty(Field, Sub))
        return std::nullopt;
    return Sub->ReadValue();
}

// This tells whether the property exists at all, whatever its value, and so can prove a removal
// that a comparison of values could not.
bool HasXMP(TCustomExifData& Data, TXMPKnownNamespace Namespace, std::string_view Name) {
    TXMPSchema* Schema = nullptr;
    TXMPProperty* Property = nullptr;
    return Data.XMPPacket().FindSchema(KnownXMPNamespaceURI(Namespace), Schema) &&
           Schema->FindProperty(Name, Property);
}

// Each part is stored under the next index, so two parts give a tag with two elements and no
// seconds. The letter goes to TagID - 1, because a coordinate's reference tag directly precedes
// it: latitude is tag 2 and its reference tag 1.
void SetLatitude(TExifData& Data, std::uint16_t TagID, std::initializer_list<TTiffFraction> Parts,
                 std::string_view Ref) {
    std::int32_t Index = 0;
    for (TTiffFraction Part : Parts)
        Data[skGPS].SetFractionValue(TagID, Index++, Part);
    Data[skGPS].SetStringValue(static_cast<std::uint16_t>(TagID - 1), Ref);
}

// ---------------------------------------------------------------- flash

TEST(ExifValues, FlashBitsReadAsTheirProperties) {
    TExifData Data;
    // 0x19 is 001 1001: bit 0 says fired, bits 3 and 4 give mode 3, which is automatic, and the
    // clear bits 5 and 6 mean that a flash is present and there is no red-eye reduction.
    Data[skExif].SetWordValue(ttFlash, 0, 0x19);
    // The reference is taken once and used after each later change of the tag, so the getters must
    // read the current tag value and may not cache it.
    TExifFlashInfo& Flash = Data.Flash();
    EXPECT_TRUE(Flash.Fired());
    EXPECT_EQ(Flash.Mode(), efAuto);
    EXPECT_TRUE(Flash.Present());
    EXPECT_FALSE(Flash.RedEyeReduction());
    EXPECT_EQ(Flash.StrobeLight(), esNoDetectionFunction);

    // Bits 1 and 2 are both set, which gives 3, a detected return light. Bit 6 adds red-eye
    // reduction.
    Data[skExif].SetWordValue(ttFlash, 0, 0x5F); // 101 1111
    EXPECT_EQ(Flash.StrobeLight(), esDetected);
    EXPECT_EQ(Flash.Mode(), efAuto);
    EXPECT_TRUE(Flash.RedEyeReduction());
    // Bits 1 and 2 now give 2, light not detected. Bits 3 and 4 are clear, so the mode is unknown,
    // and bit 5 says that there is no flash, although bit 0 is set.
    Data[skExif].SetWordValue(ttFlash, 0, 0x25); // bits 0, 2, 5
    EXPECT_EQ(Flash.StrobeLight(), esUndetected);
    EXPECT_EQ(Flash.Mode(), efUnknown);
    EXPECT_FALSE(Flash.Present());
    // The return field holds 1 here, a value without a meaning of its own, so it reads like 0.
    Data[skExif].SetWordValue(ttFlash, 0, 0x02); // bit 1 alone means nothing
    EXPECT_EQ(Flash.StrobeLight(), esNoDetectionFunction);
}

// One setter call writes the whole structure with its five fields, not just the field that belongs
// to the changed bit. Each setter must also leave the other bits of the tag as they are.
TEST(ExifValues, FlashSetterWritesTheXMPStructure) {
    TExifData Data;
    Data.SetXMPWritePolicy(xwAlwaysUpdate);
    Data[skExif].SetWordValue(ttFlash, 0, 0x19);
    Data.Flash().SetPresent(false);
    std::uint16_t Value = 0;
    ASSERT_TRUE(Data[skExif].TryGetWordValue(ttFlash, 0, Value));
    // Bit 5 means that no flash is present, so SetPresent(false) sets it: 0x19 + 0x20 = 0x39. The
    // XMP field Function has the same inverted sense and therefore reads True.
    EXPECT_EQ(Value, 0x39);
    EXPECT_EQ(XMPField(Data, "Flash", "Fired"), "True");
    EXPECT_EQ(XMPField(Data, "Flash", "Function"), "True");
    EXPECT_EQ(XMPField(Data, "Flash", "Mode"), "3");
    EXPECT_EQ(XMPField(Data, "Flash", "RedEyeMode"), "False");
    EXPECT_EQ(XMPField(Data, "Flash", "Return"), "0");

    Data.Flash().SetStrobeLight(esUndetected);
    EXPECT_EQ(XMPField(Data, "Flash", "Return"), "2");
    Data.Flash().SetMode(efCompulsoryFire);
    ASSERT_TRUE(Data[skExif].TryGetWordValue(ttFlash, 0, Value));
    // The undetected light first turned 0x39 into 0x3D. The mode change then clears bits 3 and 4,
    // leaving 0x25, and sets bit 3 for mode 1, which gives 0x2D.
    EXPECT_EQ(Value, 0x2D);
    EXPECT_EQ(XMPField(Data, "Flash", "Mode"), "1");
}

// The tag is written under each of the three policies; the policy decides just what happens to the
// XMP copy.
TEST(ExifValues, FlashXMPFollowsThePacketPolicy) {
    TExifData Data; // update only what exists
    Data.Flash().SetFired(true);
    EXPECT_FALSE(HasXMP(Data, xsExif, "Flash"));
    Data.SetXMPWritePolicy(xwAlwaysUpdate);
    Data.Flash().SetRedEyeReduction(true);
    ASSERT_TRUE(HasXMP(Data, xsExif, "Flash"));
    // Under this policy a write removes the property. The fired bit is still set, so the value is
    // 1 and not 0, and the tag itself has to stay.
    Data.SetXMPWritePolicy(xwRemove);
    Data.Flash().SetRedEyeReduction(false);
    EXPECT_FALSE(HasXMP(Data, xsExif, "Flash"));
    EXPECT_NE(Data[skExif].Find(ttFlash), nullptr);
}

// A flash value of 0 is not stored: when the last bit goes, the tag and the XMP structure go with
// it.
TEST(ExifValues, ClearingEveryFlashBitRemovesTagAndXMP) {
    TExifData Data;
    Data.SetXMPWritePolicy(xwAlwaysUpdate);
    Data.Flash().SetFired(true);
    ASSERT_TRUE(HasXMP(Data, xsExif, "Flash"));
    Data.Flash().SetFired(false);
    EXPECT_EQ(Data[skExif].Find(ttFlash), nullptr);
    EXPECT_FALSE(HasXMP(Data, xsExif, "Flash"));
}

TEST(ExifValues, FlashEnergyAndAssign) {
    TExifData Source, Dest;
    Source.SetXMPWritePolicy(xwAlwaysUpdate);
    Dest.SetXMPWritePolicy(xwAlwaysUpdate);
    // The energy lives in a tag and an XMP property of its own, apart from the flash bits, so
    // copying and clearing have to treat both pairs.
    Source.Flash().SetEnergy({12, 5});
    Source.Flash().SetMode(efCompulsoryFire);
    EXPECT_EQ(XMPValue(Source, xsExif, "FlashEnergy"), "12/5");
    int Events = 0;
    Dest.SetOnChange([&](Platform::TObject*) { ++Events; });
    Dest.SetFlash(&Source.Flash());
    // The copy writes two tags, yet the handler must run once, so the single changes may not each
    // raise an event.
    EXPECT_EQ(Events, 1) << "one change event for the whole copy";
    EXPECT_EQ(Dest.Flash().Energy(), (TTiffFraction{12, 5}));
    EXPECT_EQ(Dest.Flash().Mode(), efCompulsoryFire);
    EXPECT_EQ(XMPValue(Dest, xsExif, "FlashEnergy"), "12/5");

    // Assigning null removes both tags together with their XMP properties. Dest still uses the
    // policy that writes XMP, so a clearing that stored empty values would be noticed.
    Dest.Flash().Assign(nullptr);
    EXPECT_EQ(Dest[skExif].Find(ttFlash), nullptr);
    EXPECT_EQ(Dest[skExif].Find(ttFlashEnergy), nullptr);
    EXPECT_FALSE(HasXMP(Dest, xsExif, "FlashEnergy"));
    EXPECT_FALSE(HasXMP(Dest, xsExif, "Flash"));
}

// ---------------------------------------------------------------- versions

TEST(ExifValues, VersionsReadCharacterDigitsAndRawBytes) {
    TExifData Data;
    // Exif versions are four characters with the major version in the first two, so 0230 reads as
    // major 2, minor 3 and release 0. The text puts minor and release together after the point.
    const std::uint8_t ExifBytes[] = {'0', '2', '3', '0'};
    Data[skExif].Add(ttExifVersion, ttUndefined, 4)->SetRawValue(ExifBytes);
    EXPECT_EQ(Data.ExifVersion().Major(), 2);
    EXPECT_EQ(Data.ExifVersion().Minor(), 3);
    EXPECT_EQ(Data.ExifVersion().Release(), 0);
    EXPECT_EQ(Data.ExifVersion().AsString(), "2.30");

    // GPS versions are raw numbers and start with the major version at byte 0, so 2, 2, 0, 0 reads
    // as 2.20 although no leading digit is stored.
    const std::uint8_t GPSBytes[] = {2, 2, 0, 0};
    Data[skGPS].Add(ttGPSVersionID, ttByte, 4)->SetRawValue(GPSBytes);
    EXPECT_EQ(Data.GPSVersion().AsString(), "2.20");
    // A missing version tag reads as an empty text and as major 0; neither call raises an error.
    EXPECT_EQ(Data.FlashPixVersion().AsString(), "");
    EXPECT_EQ(Data.InteropVersion().Major(), 0);
}

// Setting one part creates the tag just long enough to hold that part, and the bytes before it
// stay 0.
TEST(ExifValues, VersionCreatedFromNothing) {
    TExifData Data;
    Data.ExifVersion().SetMinor(3);
    TExifTag* Tag = Data[skExif].Find(ttExifVersion);
    ASSERT_NE(Tag, nullptr);
    EXPECT_EQ(Tag->DataType(), ttUndefined);
    // The minor digit of an Exif version has index 2, after the leading digit and the major one,
    // so three bytes are needed. The skipped ones are the number 0, not the character '0'.
    EXPECT_EQ(TagBytes(Tag), (Bytes{0, 0, '3'}));

    Data.GPSVersion().SetRelease(1);
    Tag = Data[skGPS].Find(ttGPSVersionID);
    ASSERT_NE(Tag, nullptr);
    EXPECT_EQ(Tag->DataType(), ttByte);
    // A GPS version has no leading digit, which puts the release at index 2, and it is stored as a
    // number rather than a character.
    EXPECT_EQ(TagBytes(Tag), (Bytes{0, 0, 1}));
    Data.InteropVersion().SetMajor(1);
    EXPECT_EQ(TagBytes(Data[skInterop].Find(ttInteropVersion)), (Bytes{0, '1'}));
}

TEST(ExifValues, VersionAssignCopiesDigitsOrRemoves) {
    TExifData Source, Dest;
    const std::uint8_t GPSBytes[] = {2, 3, 1, 0};
    Source[skGPS].Add(ttGPSVersionID, ttByte, 4)->SetRawValue(GPSBytes);
    // A GPS version into an Exif version: the digits become characters.
    Dest.SetExifVersion(&Source.GPSVersion());
    // The digits 2, 3 and 1 move up by one place, because an Exif version has a leading byte
    // before the major digit, and are turned into characters.
    EXPECT_EQ(TagBytes(Dest[skExif].Find(ttExifVersion)), (Bytes{0, '2', '3', '1'}));
    EXPECT_EQ(Dest.ExifVersion().AsString(), "2.31");

    // Source has no FlashPix version, so its major part is 0. Such a source counts as no version,
    // and the tag is removed instead of being filled with zeros.
    Dest.ExifVersion().Assign(&Source.FlashPixVersion()); // major 0
    EXPECT_EQ(Dest[skExif].Find(ttExifVersion), nullptr);
    Dest.ExifVersion().SetMajor(2);
    Dest.ExifVersion().Assign(nullptr);
    EXPECT_EQ(Dest[skExif].Find(ttExifVersion), nullptr);
    // A flash object is also a value object, but of another kind, so it is refused.
    EXPECT_THROW(Dest.ExifVersion().Assign(&Source.Flash()), Platform::EConvertError);
}

// ---------------------------------------------------------------- resolutions

TEST(ExifValues, ResolutionTexts) {
    TExifData Data;
    Data[skMain].SetFractionValue(ttXResolution, 0, {72, 1});
    Data[skMain].SetFractionValue(ttYResolution, 0, {72, 1});
    Data[skMain].SetWordValue(ttResolutionUnit, 0, 2);
    EXPECT_FALSE(Data.Resolution().MissingOrInvalid());
    EXPECT_EQ(Data.Resolution().ToString(), "72\" x 72\"");
    Data.Resolution().SetUnit(1);
    EXPECT_EQ(Data.Resolution().ToString(), "72 x 72");
    Data.Resolution().SetUnit(3);
    // 236/2 is shown divided out as 118, while Y keeps its earlier value 72.
    Data.Resolution().SetX({236, 2});
    EXPECT_EQ(Data.Resolution().ToString(), "118cm x 72cm");
    // One missing axis is enough to make the whole resolution invalid, and the text is then empty
    // instead of showing half a value.
    Data[skMain].Remove(ttYResolution);
    EXPECT_TRUE(Data.Resolution().MissingOrInvalid());
    EXPECT_EQ(Data.Resolution().ToString(), "");
    Data[skMain].Remove(ttResolutionUnit);
    EXPECT_EQ(Data.Resolution().Unit(), 1) << "an absent unit reads as none";
}

TEST(ExifValues, ResolutionWritesMirrorXMP) {
    TExifData Data;
    Data.SetXMPWritePolicy(xwAlwaysUpdate);
    Data.FocalPlaneResolution().SetX({3000, 7});
    Data.FocalPlaneResolution().SetUnit(3);
    EXPECT_EQ(XMPValue(Data, xsExif, "FocalPlaneXResolution"), "3000/7");
    EXPECT_EQ(XMPValue(Data, xsExif, "FocalPlaneResolutionUnit"), "3");
    // Unit 1 removes the XMP property but keeps the tag, so the two sides differ on purpose for
    // this value.
    Data.FocalPlaneResolution().SetUnit(1);
    EXPECT_FALSE(HasXMP(Data, xsExif, "FocalPlaneResolutionUnit"));
    EXPECT_NE(Data[skExif].Find(ttFocalPlaneResolutionUnit), nullptr);
    // The fraction 0/0 stands for no value; setting it removes the tag and its XMP property.
    Data.FocalPlaneResolution().SetX({0, 0});
    EXPECT_EQ(Data[skExif].Find(ttFocalPlaneXResolution), nullptr);
    EXPECT_FALSE(HasXMP(Data, xsExif, "FocalPlaneXResolution"));

    // Main image and thumbnail use the same tag ID in different sections, so the write must reach
    // the thumbnail section and leave the main one alone.
    Data.ThumbnailResolution().SetX({72, 1});
    EXPECT_NE(Data[skThumbnail].Find(ttXResolution), nullptr);
    EXPECT_EQ(Data[skMain].Find(ttXResolution), nullptr);
    EXPECT_FALSE(HasXMP(Data, xsTIFF, "XResolution")) << "the thumbnail has no XMP";
}

TEST(ExifValues, ResolutionAssign) {
    TExifData Source, Dest;
    Dest.SetXMPWritePolicy(xwAlwaysUpdate);
    Source[skMain].SetFractionValue(ttXResolution, 0, {300, 1});
    // X and Y differ by one, so a copy that mixed up the axes would be caught.
    Source[skMain].SetFractionValue(ttYResolution, 0, {301, 1});
    Source[skMain].SetWordValue(ttResolutionUnit, 0, 2);
    Dest.SetThumbnailResolution(&Source.Resolution());
    EXPECT_EQ(Dest.ThumbnailResolution().ToString(), "300\" x 301\"");
    Dest.SetResolution(&Source.Resolution());
    // A fraction with the denominator 1 is written as a plain whole number, unlike 3000/7 in the
    // test above.
    EXPECT_EQ(XMPValue(Dest, xsTIFF, "YResolution"), "301");
    EXPECT_EQ(XMPValue(Dest, xsTIFF, "ResolutionUnit"), "2");

    // An X tag of the wrong type counts as missing: the copy clears.
    Source[skMain].Remove(ttXResolution);
    Source[skMain].SetWordValue(ttXResolution, 0, 300);
    ASSERT_TRUE(Source.Resolution().MissingOrInvalid());
    // Source still has valid Y and unit tags, but one bad axis makes the source invalid as a
    // whole, so all three tags and properties go from Dest.
    Dest.SetResolution(&Source.Resolution());
    for (std::uint16_t ID : {ttXResolution, ttYResolution, ttResolutionUnit})
        EXPECT_EQ(Dest[skMain].Find(ID), nullptr) << ID;
    for (const char* Name : {"XResolution", "YResolution", "ResolutionUnit"})
        EXPECT_FALSE(HasXMP(Dest, xsTIFF, Name)) << Name;
    // The copy made for the thumbnail earlier lives in its own section and is untouched by the
    // clearing.
    EXPECT_NE(Dest[skThumbnail].Find(ttXResolution), nullptr);
    EXPECT_THROW(Dest.Resolution().Assign(&Source.ExifVersion()), Platform::EConvertError);
}

// ---------------------------------------------------------------- ISO speed ratings

TEST(ExifValues, ISOSpeedRatingsTextAndCount) {
    TExifData Data;
    Data.SetXMPWritePolicy(xwAlwaysUpdate);
    // The text is split at the comma into one SHORT element per number, and XMP is updated in the
    // same call.
    Data.ISOSpeedRatings().SetAsString("100,200");
    TExifTag* Tag = Data[skExif].Find(ttISOSpeedRatings);
    ASSERT_NE(Tag, nullptr);
    EXPECT_EQ(Tag->DataType(), ttShort);
    std::uint16_t Second = 0;
    ASSERT_TRUE(Data[skExif].TryGetWordValue(ttISOSpeedRatings, 1, Second));
    EXPECT_EQ(Second, 200);
    EXPECT_EQ(Data.ISOSpeedRatings().Count(), 2);
    EXPECT_EQ(Data.ISOSpeedRatings().ToString(), "100,200");
    EXPECT_TRUE(HasXMP(Data, xsExif, "ISOSpeedRatings"));
    // 70000 is above 65535, the largest SHORT. The first number is valid, so the old list survives
    // just because nothing is stored before the whole text has been checked.
    EXPECT_THROW(Data.ISOSpeedRatings().SetAsString("100,70000"), Platform::ERangeError);
    EXPECT_EQ(Data.ISOSpeedRatings().AsString(), "100,200");

    // A count of 0 removes the tag and its XMP copy. Growing from nothing creates the tag again,
    // with the new elements set to 0 and without any trace of 100 and 200.
    Data.ISOSpeedRatings().SetCount(0);
    EXPECT_EQ(Data[skExif].Find(ttISOSpeedRatings), nullptr);
    EXPECT_FALSE(HasXMP(Data, xsExif, "ISOSpeedRatings"));
    Data.ISOSpeedRatings().SetCount(2);
    EXPECT_EQ(Data.ISOSpeedRatings().AsString(), "0,0");
}

// LONG ratings count as unreadable, so text and count act as if there were no tag. Resizing works
// on the tag that is there: it keeps the LONG type and the elements already stored.
TEST(ExifValues, ISOSpeedRatingsOfTypeLongAreNotReadButResized) {
    TExifData Data;
    const std::uint32_t Values[] = {100, 200};
    Data[skExif].Add(ttISOSpeedRatings, ttLong, 2)->SetRawValue(Values);
    EXPECT_EQ(Data.ISOSpeedRatings().AsString(), "");
    EXPECT_EQ(Data.ISOSpeedRatings().Count(), 0);
    Data.ISOSpeedRatings().SetCount(3);
    TExifTag* Tag = Data[skExif].Find(ttISOSpeedRatings);
    EXPECT_EQ(Tag->DataType(), ttLong);
    EXPECT_EQ(Tag->ElementCount(), 3);
    std::uint32_t First = 0;
    ASSERT_TRUE(Data[skExif].TryGetLongWordValue(ttISOSpeedRatings, 0, First));
    EXPECT_EQ(First, 100u);
}

TEST(ExifValues, ISOSpeedRatingsAssignCopiesAsShort) {
    TExifData Source, Dest;
    Dest.SetXMPWritePolicy(xwAlwaysUpdate);
    Source.ISOSpeedRatings().SetAsString("400,800,1600");
    Dest.SetISOSpeedRatings(&Source.ISOSpeedRatings());
    EXPECT_EQ(Dest.ISOSpeedRatings().AsString(), "400,800,1600");
    EXPECT_TRUE(HasXMP(Dest, xsExif, "ISOSpeedRatings"));

    // An SBYTE tag is read, and copied element by element as SHORT values.
    const std::int8_t Small[] = {50, 100};
    Source[skExif].Remove(ttISOSpeedRatings);
    Source[skExif].Add(ttISOSpeedRatings, ttSByte, 2)->SetRawValue(Small);
    EXPECT_EQ(Source.ISOSpeedRatings().AsString(), "50,100");
    // Dest holds three ratings from the first copy. It now has to end with two, so the copy must
    // shorten the list and not merely overwrite its start.
    Dest.SetISOSpeedRatings(&Source.ISOSpeedRatings());
    TExifTag* Tag = Dest[skExif].Find(ttISOSpeedRatings);
    ASSERT_NE(Tag, nullptr);
    EXPECT_EQ(Tag->DataType(), ttShort);
    EXPECT_EQ(Dest.ISOSpeedRatings().AsString(), "50,100");

    // Without a readable source tag the destination is cleared.
    Source[skExif].Find(ttISOSpeedRatings)->UpdateData(ttLong, 1);
    Dest.SetISOSpeedRatings(&Source.ISOSpeedRatings());
    EXPECT_EQ(Dest[skExif].Find(ttISOSpeedRatings), nullptr);
    EXPECT_FALSE(HasXMP(Dest, xsExif, "ISOSpeedRatings"));

    // Here source and destination are the same object, so clearing the destination before reading
    // the source would lose the value.
    Dest.ISOSpeedRatings().SetAsString("64");
    Dest.SetISOSpeedRatings(&Dest.ISOSpeedRatings());
    EXPECT_EQ(Dest.ISOSpeedRatings().AsString(), "64");
}

// ---------------------------------------------------------------- GPS coordinates

TEST(ExifValues, LatitudeTexts) {
    struct TCase {
        TTiffFraction Degrees, Minutes, Seconds;
        const char* Ref;
        const char* Expected;
    };
    // Seconds of 0/0 count as missing and are left out. Other seconds are shown as their fraction,
    // but 61/2 minutes as 30.5. Without valid degrees or minutes the whole text is empty, while an
    // empty letter just leaves out the letter.
    const TCase Cases[] = {
        {{51, 1}, {30, 1}, {0, 0}, "N", "51,30N"},   {{51, 1}, {30, 1}, {2588, 100}, "N", "51,30,2588/100N"},
        {{51, 1}, {61, 2}, {0, 0}, "S", "51,30.5S"}, {{51, 1}, {0, 0}, {0, 0}, "N", ""},
        {{0, 0}, {30, 1}, {1, 1}, "N", ""},          {{51, 1}, {30, 1}, {1, 1}, "", "51,30,1"},
    };
    for (const TCase& Case : Cases) {
        TExifData Data;
        SetLatitude(Data, ttGPSLatitude, {Case.Degrees, Case.Minutes, Case.Seconds}, Case.Ref);
        EXPECT_EQ(Data.GPSLatitude().AsString(), Case.Expected) << Case.Expected;
    }
    TExifData Data;
    // Just two elements are stored here, so the seconds are missing from the tag itself and read
    // as 0/0. The lower-case letter is returned in upper case.
    SetLatitude(Data, ttGPSLatitude, {{51, 1}, {30, 1}}, "n");
    EXPECT_EQ(Data.GPSLatitude().Direction(), 'N');
    EXPECT_EQ(Data.GPSLatitude().Seconds(), (TTiffFraction{0, 0}));
    // A coordinate without tags gives the zero character as its direction.
    EXPECT_EQ(Data.GPSLongitude().Direction(), '\0');
}

TEST(ExifValues, DirectionChangeUpdatesTheXMPText) {
    TExifData Data;
    SetLatitude(Data, ttGPSLatitude, {{51, 1}, {30, 1}, {2588, 100}}, "N");
    // The property is put into the packet first because the object's default policy updates
    // existing properties but creates none; without this line there would be no XMP text to follow
    // the change.
    Data.XMPPacket().DoUpdateProperty(xwAlwaysUpdate, xsExif, "GPSLatitude", xpSimple, "51,30,2588/100N");
    ASSERT_EQ(Data.XMPWritePolicy(), xwUpdateIfExists);
    // The letter is stored in upper case and with a terminating zero, so the tag holds two bytes.
    Data.GPSLatitude().SetDirection('s');
    EXPECT_EQ(Data[skGPS].GetStringValue(ttGPSLatitudeRef), "S");
    EXPECT_EQ(TagBytes(Data[skGPS].Find(ttGPSLatitudeRef)), (Bytes{'S', 0}));
    // XMP writes fractions of a coordinate as decimal minutes.
    EXPECT_EQ(XMPValue(Data, xsExif, "GPSLatitude"), "51,30.431333S");

    // The zero character removes the reference tag. The XMP text holds coordinate and letter in
    // one string, so it is removed as a whole.
    Data.GPSLatitude().SetDirection('\0');
    EXPECT_EQ(Data[skGPS].Find(ttGPSLatitudeRef), nullptr);
    EXPECT_FALSE(HasXMP(Data, xsExif, "GPSLatitude"));

    // Without a coordinate only the letter is stored.
    Data.SetXMPWritePolicy(xwAlwaysUpdate);
    Data.GPSDestLongitude().SetDirection('W');
    EXPECT_EQ(Data.GPSDestLongitude().Direction(), 'W');
    EXPECT_FALSE(HasXMP(Data, xsExif, "GPSDestLongitude"));
}

TEST(ExifValues, CoordinateAssign) {
    TExifData Source, Dest;
    Dest.SetXMPWritePolicy(xwAlwaysUpdate);
    // The source is the destination latitude and the target the plain latitude: two different
    // tags, but both of them latitudes, which makes the copy allowed.
    SetLatitude(Source, ttGPSDestLatitude, {{10, 1}, {20, 1}, {30, 1}}, "S");
    Dest.SetGPSLatitude(&Source.GPSDestLatitude());
    EXPECT_EQ(Dest.GPSLatitude().AsString(), "10,20,30S");
    EXPECT_EQ(Dest[skGPS].Find(ttGPSDestLatitude), nullptr) << "the copy keeps the destination's tag ID";
    EXPECT_EQ(XMPValue(Dest, xsExif, "GPSLatitude"), "10,20,30S");

    // The longitude has no tag either, but its kind is checked before its content. It is therefore
    // refused and does not clear the target as the empty latitude does below.
    EXPECT_THROW(Dest.SetGPSLatitude(&Source.GPSLongitude()), Platform::EConvertError);
    EXPECT_EQ(Dest.GPSLatitude().AsString(), "10,20,30S") << "a refused copy changes nothing";

    // A source of the right kind without a tag clears the target: the coordinate, its letter and
    // the XMP text.
    Dest.SetGPSLatitude(&Source.GPSLatitude()); // the source has no tag
    EXPECT_EQ(Dest[skGPS].Find(ttGPSLatitude), nullptr);
    EXPECT_EQ(Dest[skGPS].Find(ttGPSLatitudeRef), nullptr);
    EXPECT_FALSE(HasXMP(Dest, xsExif, "GPSLatitude"));
}

// ---------------------------------------------------------------- real files

TEST(ExifValues, CorpusValuesReadAsTheCamerasWroteThem) {
    TAVO_REQUIRE_CORPUS();
    TExifData Nikon;
    ASSERT_TRUE(Nikon.LoadFromGraphic((CorpusDir() / "DSCN0010.jpg").string()));
    // The seconds are kept as the unreduced fraction stored in the file; their value is 2.814.
    EXPECT_EQ(Nikon.GPSLatitude().AsString(), "43,28,281400000/100000000N");
    EXPECT_EQ(Nikon.GPSLatitude().Direction(), 'N');
    EXPECT_EQ(Nikon.GPSLongitude().AsString(), "11,53,645599999/100000000E");
    EXPECT_EQ(Nikon.GPSLongitude().Degrees(), (TTiffFraction{11, 1}));
    EXPECT_EQ(Nikon.GPSDestLatitude().AsString(), "");
    EXPECT_EQ(Nikon.GPSVersion().AsString(), "") << "the file has no GPS version tag";
    EXPECT_EQ(Nikon.ExifVersion().AsString(), "2.20");
    EXPECT_EQ(Nikon.FlashPixVersion().AsString(), "1.00");
    EXPECT_EQ(Nikon.ISOSpeedRatings().AsString(), "64");
    // 16 sets bit 4 alone, so bits 3 and 4 give mode 2, and the clear bit 0 means that the flash
    // did not fire.
    EXPECT_EQ(Nikon.Flash().Mode(), efCompulsorySuppression); // flash value 16
    EXPECT_FALSE(Nikon.Flash().Fired());
    EXPECT_EQ(Nikon.Resolution().ToString(), "300\" x 300\"");
    EXPECT_EQ(Nikon.ThumbnailResolution().ToString(), "72\" x 72\"");

    TExifData Other;
    ASSERT_TRUE(Other.LoadFromGraphic((CorpusDir() / "45-gps_ifd.jpg").string()));
    EXPECT_EQ(Other.ExifVersion().AsString(), "2.30");
    EXPECT_EQ(Other.FlashPixVersion().AsString(), "1.00");
    // With the value 0 all bits are clear, so Fired is false just as it would be without the tag.
    EXPECT_FALSE(Other.Flash().Fired()); // flash value 0
    EXPECT_EQ(Other.Resolution().ToString(), "72\" x 72\"");
    // Its GPS pointer has a count of 0 and leads to the Exif directory: no
    // coordinate tags are there.
    EXPECT_EQ(Other.GPSLatitude().AsString(), "");
    EXPECT_EQ(Other.GPSLongitude().Direction(), '\0');
}

} // namespace
} // namespace Tavo::Test
