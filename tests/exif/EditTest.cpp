// Metadata edited from text (Tavo.Exif.Edit.h): the value text of each tag
// type, the XMP property kinds and the user comment encoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ExifDataTestSupport.h"
#include "exif/Tavo.Exif.Edit.h"
#include "exif/Tavo.Exif.TagNames.h"

namespace Tavo::Test {
namespace {

using namespace Exif;

// ---------------------------------------------------------------- value texts

struct TElementCase {
    TTiffDataType Type;
    std::string Text;
    std::vector<std::uint8_t> Bytes; // machine order (little-endian)
    std::int32_t Count;
};

class TagElements : public ::testing::TestWithParam<TElementCase> {};

TEST_P(TagElements, ParseToTheTagsBytes) {
    const TElementCase& Case = GetParam();
    const TTagElements Elements = ParseTagElements(Case.Type, Case.Text);
    EXPECT_EQ(Elements.Bytes, Case.Bytes);
    EXPECT_EQ(Elements.Count, Case.Count);
}

INSTANTIATE_TEST_SUITE_P(
    EveryType, TagElements,
    ::testing::Values(TElementCase{ttByte, "0, 255,+7", {0, 255, 7}, 3},
                      TElementCase{ttSByte, "-128,127", {0x80, 0x7F}, 2},
                      TElementCase{ttShort, "65535,1", {0xFF, 0xFF, 1, 0}, 2},
                      TElementCase{ttSShort, "-2", {0xFE, 0xFF}, 1},
                      TElementCase{ttLong, "4294967295", {0xFF, 0xFF, 0xFF, 0xFF}, 1},
                      TElementCase{ttSLong, "-1", {0xFF, 0xFF, 0xFF, 0xFF}, 1},
                      TElementCase{ttRational, "1/250", {1, 0, 0, 0, 250, 0, 0, 0}, 1},
                      // A decimal is made exact over a power of ten, trailing zeros dropped.
                      TElementCase{ttRational, "2.80", {28, 0, 0, 0, 10, 0, 0, 0}, 1},
                      TElementCase{ttSRational, "-0.5", {0xFB, 0xFF, 0xFF, 0xFF, 10, 0, 0, 0}, 1},
                      // Digits beyond what 32 bits hold are rounded off.
                      TElementCase{ttRational, "0.1234567895", {0x16, 0xCD, 0x5B, 0x07, 0x00, 0xCA, 0x9A, 0x3B}, 1},
                      TElementCase{ttFloat, "1.5", {0, 0, 0xC0, 0x3F}, 1},
                      TElementCase{ttDouble, "-2", {0, 0, 0, 0, 0, 0, 0, 0xC0}, 1},
                      TElementCase{ttUndefined, " 0aFF10 ", {0x0A, 0xFF, 0x10}, 3}));

struct TRefusedCase {
    TTiffDataType Type;
    std::string Text;
    std::string Message;
};

class RefusedElements : public ::testing::TestWithParam<TRefusedCase> {};

TEST_P(RefusedElements, SayWhatTheTextIsNot) {
    const TRefusedCase& Case = GetParam();
    try {
        ParseTagElements(Case.Type, Case.Text);
        FAIL() << "accepted " << Case.Text;
    } catch (const EInvalidTagValue& Error) {
        EXPECT_EQ(Error.Message(), Case.Message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryType, RefusedElements,
    ::testing::Values(
        TRefusedCase{ttByte, "256", "\"256\" is not a list of whole numbers from 0 to 255"},
        TRefusedCase{ttShort, "1,,2", "\"1,,2\" is not a list of whole numbers from 0 to 65535"},
        TRefusedCase{ttLong, "-1", "\"-1\" is not a list of whole numbers from 0 to 4294967295"},
        TRefusedCase{ttRational, "-1/2", "\"-1/2\" is not a list of fractions a/b or decimal numbers, none negative"},
        TRefusedCase{ttRational, "1/0", "\"1/0\" is not a list of fractions a/b or decimal numbers, none negative"},
        TRefusedCase{ttSRational, "12345678901", "\"12345678901\" is not a list of fractions a/b or decimal numbers"},
        TRefusedCase{ttDouble, "nan", "\"nan\" is not a list of decimal numbers"},
        TRefusedCase{ttUndefined, "abc", "\"abc\" is not hexadecimal digits, two per byte"},
        TRefusedCase{ttUndefined, " ", "\" \" is not hexadecimal digits, two per byte"},
        TRefusedCase{ttAscii, "x", "\"x\" is not hexadecimal digits, two per byte"}));

TEST(EditValueTexts, WholeNumbersAreRefusedOutsideTheirRange) {
    EXPECT_EQ(WholeNumberValue("+8", 1, 8), 8);
    try {
        WholeNumberValue("9", 1, 8);
        FAIL();
    } catch (const EInvalidTagValue& Error) {
        EXPECT_EQ(Error.Message(), "\"9\" is not a whole number from 1 to 8");
    }
}

TEST(EditValueTexts, CountAndLengthFollowTheTagTable) {
    const TExifTagName* Version = FindExifTagByName("ExifVersion");
    const TExifTagName* Date = FindExifTagByName("DateTimeOriginal");
    const TExifTagName* Artist = FindExifTagByName("Artist");
    ASSERT_TRUE(Version && Date && Artist);
    EXPECT_NO_THROW(CheckElementCount(Version, "30323330", 4));
    EXPECT_NO_THROW(CheckElementCount(nullptr, "1,2,3", 3));
    try {
        CheckElementCount(Version, "3032", 2);
        FAIL();
    } catch (const EInvalidTagValue& Error) {
        EXPECT_EQ(Error.Message(), "takes 4 values, \"3032\" has 2");
    }
    EXPECT_NO_THROW(CheckTextLength(Date, "2020:01:02 03:04:05"));
    EXPECT_NO_THROW(CheckTextLength(Artist, "any length"));
    try {
        CheckTextLength(Date, "2020:01:02");
        FAIL();
    } catch (const EInvalidTagValue& Error) {
        EXPECT_EQ(Error.Message(), "takes a text of 19 characters, \"2020:01:02\" has 10");
    }
}

// ---------------------------------------------------------------- XMP kinds and the user comment

TEST(EditXMPKinds, ArraysOfTheStandardSchemasAndSimpleOtherwise) {
    const struct {
        TXMPKnownNamespace Namespace;
        std::string Name;
        TXMPPropertyKind Kind;
    } Cases[] = {{xsDublinCore, "creator", xpSeqArray},   {xsDublinCore, "subject", xpBagArray},
                 {xsDublinCore, "title", xpAltArray},     {xsExif, "UserComment", xpAltArray},
                 {xsXMPRights, "UsageTerms", xpAltArray}, {xsXMPBasic, "Rating", xpSimple},
                 {xsTIFF, "Artist", xpSimple},            {xsDublinCore, "Creator", xpSimple}};
    for (const auto& Case : Cases)
        EXPECT_EQ(StandardXMPPropertyKind(KnownXMPNamespaceURI(Case.Namespace), Case.Name), Case.Kind) << Case.Name;
    EXPECT_EQ(StandardXMPPropertyKind("http://example.com/other/", "creator"), xpSimple);
}

TEST(EditUserComment, ASCIITextKeepsItsHeaderAndOtherTextIsUTF16InTheBlocksOrder) {
    EXPECT_EQ(UserCommentBytes("Hi", boBigEndian), (Bytes{'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'H', 'i'}));
    EXPECT_EQ(UserCommentBytes("\xC3\xA9", boBigEndian), (Bytes{'U', 'N', 'I', 'C', 'O', 'D', 'E', 0, 0x00, 0xE9}));
    EXPECT_EQ(UserCommentBytes("\xC3\xA9", boLittleEndian),
              (Bytes{'U', 'N', 'I', 'C', 'O', 'D', 'E', 0, 0xE9, 0x00}));
}


// ---------------------------------------------------------------- XMP mirrors

TEST(EditXMPMirrors, TheTableTheTagFlagsOrNone) {
    using namespace Exif::TagIDs;
    const struct {
        TExifSectionKind Section;
        std::uint16_t ID;
        std::vector<std::string> Names; // prefix:Name
    } Cases[] = {
        {skMain, ttSoftware, {"xmp:CreatorTool", "tiff:Software"}},
        {skMain, ttArtist, {"dc:creator", "tiff:Artist"}},
        {skMain, ttUserRating, {"MicrosoftPhoto:Rating", "xmp:Rating"}},
        {skMain, ttWindowsKeywords, {"dc:subject", "MicrosoftPhoto:LastKeywordXMP"}},
        {skExif, ttUserComment, {"exif:UserComment"}},
        // Flagged in the tag table: the listing name in the Exif schema.
        {skGPS, ttGPSLatitude, {"exif:GPSLatitude"}},
        {skExif, ttExifImageWidth, {"exif:PixelXDimension"}},
        // IFD1 shares IFD0's names, not its mirrors.
        {skThumbnail, ttOrientation, {}},
        {skMain, ttOrientation, {"tiff:Orientation"}},
        {skGPS, ttGPSDateStamp, {}},
        {skExif, ttLensModel, {}},
    };
    for (const auto& Case : Cases) {
        std::vector<std::string> Names;
        for (const TXMPMirror& Mirror : XMPMirrorsOf(Case.Section, Case.ID))
            if (Mirror.Exists())
                Names.push_back(KnownXMPNamespacePrefix(Mirror.Namespace) + ":" + std::string(Mirror.Name));
        EXPECT_EQ(Names, Case.Names) << Case.ID;
    }
}

// Each typed setter writes the mirrors the table gives its tag, of the
// standard kind, and no other property.
TEST(EditXMPMirrors, TheSettersWriteTheTablesMirrors) {
    using namespace Exif::TagIDs;
    const struct {
        TExifSectionKind Section;
        std::uint16_t ID;
        void (*Set)(TExifData&);
    } Cases[] = {
        {skMain, ttImageDescription, [](TExifData& D) { D.SetImageDescription("x"); }},
        {skMain, ttMake, [](TExifData& D) { D.SetCameraMake("x"); }},
        {skMain, ttModel, [](TExifData& D) { D.SetCameraModel("x"); }},
        {skMain, ttOrientation, [](TExifData& D) { D.SetOrientation(toBottomRight); }},
        {skMain, ttSoftware, [](TExifData& D) { D.SetSoftware("x"); }},
        {skMain, ttArtist, [](TExifData& D) { D.SetAuthor("x"); }},
        {skMain, ttUserRating, [](TExifData& D) { D.SetUserRating(urThreeStars); }},
        {skMain, ttCopyright, [](TExifData& D) { D.SetCopyright("x"); }},
        {skMain, ttWindowsTitle, [](TExifData& D) { D.SetTitle("x"); }},
        {skMain, ttWindowsKeywords, [](TExifData& D) { D.SetKeywords("x"); }},
        {skMain, ttWindowsSubject, [](TExifData& D) { D.SetSubject("x"); }},
        {skExif, ttSpectralSensitivity, [](TExifData& D) { D.SetSpectralSensitivity("x"); }},
        {skExif, ttUserComment, [](TExifData& D) { D.SetComments("x"); }},
        {skExif, ttRelatedSoundFile, [](TExifData& D) { D.SetRelatedSoundFile("x"); }},
        {skExif, ttFileSource, [](TExifData& D) { D.SetFileSource(fsDigitalCamera); }},
        {skExif, ttSceneType, [](TExifData& D) { D.SetSceneType(esDirectlyPhotographed); }},
        {skExif, ttImageUniqueID, [](TExifData& D) { D.SetImageUniqueID("x"); }},
        {skGPS, ttGPSSatellites, [](TExifData& D) { D.SetGPSSatellites("x"); }},
        {skGPS, ttGPSAltitudeRef, [](TExifData& D) { D.SetGPSAltitudeRef(alBelowSeaLevel); }},
        {skGPS, ttGPSStatus, [](TExifData& D) { D.SetGPSStatus(stMeasurementActive); }},
    };
    for (const auto& Case : Cases) {
        TExifData Data;
        Data.SetXMPWritePolicy(xwAlwaysUpdate);
        Case.Set(Data);
        std::vector<std::string> Written;
        for (TXMPSchema& Schema : Data.XMPPacket())
            for (TXMPProperty& Property : Schema) {
                EXPECT_EQ(Property.Kind(), StandardXMPPropertyKind(Schema.NamespaceInfo().URI(), Property.Name()));
                Written.push_back(Schema.NamespaceInfo().URI() + Property.Name());
            }
        std::vector<std::string> Expected;
        for (const TXMPMirror& Mirror : XMPMirrorsOf(Case.Section, Case.ID))
            if (Mirror.Exists())
                Expected.push_back(KnownXMPNamespaceURI(Mirror.Namespace) + std::string(Mirror.Name));
        std::sort(Written.begin(), Written.end());
        std::sort(Expected.begin(), Expected.end());
        EXPECT_FALSE(Expected.empty()) << Case.ID;
        EXPECT_EQ(Written, Expected) << Case.ID;
    }
}

TEST(EditXMPMirrors, LowerCaseTwinsOfTIFFAndXMPBasicSimpleProperties) {
    EXPECT_EQ(XMPLowerCaseTwin(xsTIFF, "Make", xpSimple), "make");
    EXPECT_EQ(XMPLowerCaseTwin(xsXMPBasic, "CreatorTool", xpSimple), "creatortool");
    EXPECT_EQ(XMPLowerCaseTwin(xsTIFF, "make", xpSimple), "");
    EXPECT_EQ(XMPLowerCaseTwin(xsDublinCore, "Title", xpSimple), "");
    EXPECT_EQ(XMPLowerCaseTwin(xsTIFF, "Artist", xpSeqArray), "");
}

// ---------------------------------------------------------------- setting tags from text

// The XMP value of a simple property, or of a language alternative's default item.
std::string MirrorValue(TExifData& Data, TXMPKnownNamespace Namespace, const std::string& Name) {
    TXMPSchema* Schema = nullptr;
    TXMPProperty* Property = nullptr;
    if (!Data.XMPPacket().FindSchema(KnownXMPNamespaceURI(Namespace), Schema) || !Schema->FindProperty(Name, Property))
        return "(none)";
    return Property->ReadValue();
}

struct TSetTextCase {
    std::string Name; // listing name
    std::string Text;
    std::string Listed; // the tag's text form after the set
    TXMPKnownNamespace Namespace = xsNone;
    std::string Property;
    std::string Mirrored;
};

class SetTagTextCases : public ::testing::TestWithParam<TSetTextCase> {};

// What `set Name=Text` does to the tag and its first mirror.
TEST_P(SetTagTextCases, WritesTheTagAndItsMirror) {
    const TSetTextCase& Case = GetParam();
    const TExifTagName* Entry = FindExifTagByName(Case.Name);
    ASSERT_NE(Entry, nullptr) << Case.Name;
    TExifData Data;
    Data.SetXMPWritePolicy(xwAlwaysUpdate);
    SetTagText(Data, Entry->Section, Entry->ID, Case.Text);
    const TExifTag* Tag = Data[Entry->Section].Find(Entry->ID);
    ASSERT_NE(Tag, nullptr) << Case.Name;
    EXPECT_EQ(Tag->AsString(), Case.Listed) << Case.Name;
    if (Case.Namespace != xsNone) {
        EXPECT_EQ(MirrorValue(Data, Case.Namespace, Case.Property), Case.Mirrored) << Case.Name;
    }
    RemoveTag(Data, Entry->Section, Entry->ID);
    EXPECT_EQ(Data[Entry->Section].Find(Entry->ID), nullptr) << Case.Name;
    if (Case.Namespace != xsNone) {
        EXPECT_EQ(MirrorValue(Data, Case.Namespace, Case.Property), "(none)") << Case.Name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    TypedAndPlain, SetTagTextCases,
    ::testing::Values(
        TSetTextCase{"Artist", "Ann", "Ann", xsTIFF, "Artist", "Ann"},
        TSetTextCase{"Make", "Canon", "Canon", xsTIFF, "Make", "Canon"},
        TSetTextCase{"Orientation", "6", "6", xsTIFF, "Orientation", "6"},
        TSetTextCase{"Rating", "+4", "4", xsXMPBasic, "Rating", "4"},
        TSetTextCase{"XPTitle", "T\xC3\xAFtle", "T\xC3\xAFtle", xsDublinCore, "title", "T\xC3\xAFtle"},
        TSetTextCase{"UserComment", "plain", "4153434949000000706C61696E", xsExif, "UserComment", "plain"},
        TSetTextCase{"GPSLatitude", "-12.5", "125/10,0,0", xsExif, "GPSLatitude", "12,30S"},
        TSetTextCase{"GPSAltitudeRef", "1", "1", xsExif, "GPSAltitudeRef", "1"},
        TSetTextCase{"FNumber", "2.8", "28/10", xsNone, "", ""},
        TSetTextCase{"ISOSpeedRatings", "100, 200", "100,200", xsNone, "", ""},
        TSetTextCase{"DateTimeOriginal", "2020:01:02 03:04:05", "2020:01:02 03:04:05", xsNone, "", ""}));

TEST(EditSetTagText, RefusesWhatTheTagDoesNotTake) {
    using namespace Exif::TagIDs;
    const struct {
        TExifSectionKind Section;
        std::uint16_t ID;
        std::string Text;
        std::string Message;
    } Cases[] = {
        {skMain, ttOrientation, "9", "\"9\" is not a whole number from 1 to 8"},
        {skGPS, ttGPSStatus, "X", "\"X\" is not one of A, V"},
        {skGPS, ttGPSLatitude, "1,2E", "\"1,2E\" is not a coordinate ending in N or S"},
        {skExif, 0x9003, "2020", "takes a text of 19 characters, \"2020\" has 4"},
        {skExif, 0xA432, "1,2", "takes 4 values, \"1,2\" has 2"},
        {skExif, 0x829D, "f/2", "\"f/2\" is not a list of fractions a/b or decimal numbers, none negative"},
        {skMain, ttExifOffset, "100", "the tag holds the file's structure and cannot be set"},
        {skMain, 0x1234, "1", "the file has no such tag, and a tag without a name has no known type to create it with"},
    };
    for (const auto& Case : Cases) {
        TExifData Data;
        try {
            SetTagText(Data, Case.Section, Case.ID, Case.Text);
            ADD_FAILURE() << "accepted " << Case.Text;
        } catch (const EInvalidTagValue& Error) {
            EXPECT_EQ(Error.Message(), Case.Message);
        }
    }
    TExifData Data;
    EXPECT_THROW(RemoveTag(Data, skExif, 0xA005), EInvalidTagValue) << "the interoperability pointer";
    EXPECT_NO_THROW(RemoveTag(Data, skExif, ttMakerNote)) << "the maker note may go";
}

TEST(EditSetTagText, TypedTagTextIsWhatTheSetterTakes) {
    TExifData Data;
    for (const auto& [Name, Text] : std::vector<std::pair<std::string, std::string>>{
             {"Artist", "Ann"}, {"Orientation", "3"}, {"GPSLongitude", "1/1,2/1,3/1W"}, {"UserComment", "hi"}}) {
        const TExifTagName* Entry = FindExifTagByName(Name);
        ASSERT_NE(Entry, nullptr);
        SetTagText(Data, Entry->Section, Entry->ID, Text);
        const TTypedTag* Typed = FindTypedTag(Entry->Section, Entry->ID);
        ASSERT_NE(Typed, nullptr) << Name;
        EXPECT_EQ(TypedTagText(Data, *Typed), Text) << Name;
    }
}

// ---------------------------------------------------------------- XMP properties from text

TEST(EditXMPValues, ANewPropertyTakesItsStandardKindAndReadsBack) {
    TXMPPacket Packet;
    const std::string& DC = KnownXMPNamespaceURI(xsDublinCore);
    TXMPSchema& Schema = *Packet.FindOrAddSchema(DC);
    TXMPProperty& Subject = FindOrAddStandardProperty(Schema, DC, "subject");
    EXPECT_EQ(Subject.Kind(), xpBagArray);
    WriteXMPValues(Subject, {"a, b", "c"});
    EXPECT_EQ(ReadXMPValues(Subject), (std::vector<std::string>{"a, b", "c"}));
    WriteXMPValues(Subject, {"d"});
    EXPECT_EQ(ReadXMPValues(Subject), (std::vector<std::string>{"d"})) << "the items are replaced";
    TXMPProperty& Title = FindOrAddStandardProperty(Schema, DC, "title");
    EXPECT_EQ(Title.Kind(), xpAltArray);
    WriteXMPValues(Title, {"T"});
    EXPECT_EQ(ReadXMPValues(Title), (std::vector<std::string>{"T"}));
    EXPECT_EQ(&FindOrAddStandardProperty(Schema, DC, "title"), &Title) << "an existing property is found";
    TXMPProperty& Format = FindOrAddStandardProperty(Schema, DC, "format");
    EXPECT_EQ(Format.Kind(), xpSimple);
}

} // namespace
} // namespace Tavo::Test
