// The Exif data object: change notification, options, pixel dimensions and
// the maker-note state.
#include <gtest/gtest.h>

#include "ExifDataTestSupport.h"

namespace Tavo::Test {
namespace {

using namespace Exif;
using namespace Exif::TagIDs;

TEST(ExifData, NewObjectHasTheDocumentedDefaults) {
    TExifData Data;
    EXPECT_TRUE(Data.Empty());
    EXPECT_EQ(Data.XMPWritePolicy(), xwUpdateIfExists);
    EXPECT_TRUE(Data.EnforceASCII());
    EXPECT_TRUE(Data.EnsureEnumsInRange());
    EXPECT_FALSE(Data.AlwaysWritePreciseTimes());
    EXPECT_TRUE(Data.RemovePaddingTagsOnSave());
    EXPECT_EQ(Data.ByteOrder(), boLittleEndian);
    EXPECT_EQ(Data.MakerNoteClass(), &TUnrecognizedMakerNote::Class);
    EXPECT_FALSE(Data.Modified());
    EXPECT_EQ(Data.EmbeddedIPTC().Name(), "IPTCData");
    EXPECT_EQ(Data.XMPPacket().Name(), "XMPPacket");
    EXPECT_TRUE(Data.XMPPacket().IsSubComponent());
    // Only the writing class may change the layout of a loaded block.
    EXPECT_EQ(&Data.GetSectionClass(), &TExtendableExifSection::SectionClass);
    TCustomExifData Plain;
    EXPECT_EQ(&Plain.GetSectionClass(), &TExifSection::SectionClass);
    EXPECT_THROW(Plain.SetCameraMake("Canon"), EIllegalEditOfExifData);
}

TEST(ExifData, ChangesInsideABracketFireOneEventAtTheEnd) {
    TExifData Data;
    int Events = 0;
    Data.SetOnChange([&](Platform::TObject* Sender) {
        EXPECT_EQ(Sender, &Data);
        ++Events;
    });
    Data.BeginUpdate();
    Data.SetCameraMake("Canon");
    Data.SetCameraModel("EOS");
    Data.SetOrientation(toTopLeft);
    EXPECT_EQ(Events, 0);
    EXPECT_TRUE(Data.ChangedWhileUpdating());
    Data.EndUpdate();
    EXPECT_EQ(Events, 1);
    EXPECT_TRUE(Data.Modified());

    Data.BeginUpdate();
    Data.BeginUpdate();
    Data.SetSoftware("x");
    Data.EndUpdate();
    EXPECT_EQ(Events, 1) << "still inside the outer bracket";
    Data.EndUpdate();
    EXPECT_EQ(Events, 2);

    Data.BeginUpdate();
    Data.EndUpdate();
    EXPECT_EQ(Events, 2) << "a bracket without changes fires nothing";

    Data.SetCameraMake("Nikon");
    EXPECT_EQ(Events, 3) << "outside a bracket every change fires";
}

TEST(ExifData, ModifiedTrueNotifiesAndFalseIsSilent) {
    TExifData Data;
    int Events = 0;
    Data.SetOnChange([&](Platform::TObject*) { ++Events; });
    Data.SetModified(true);
    EXPECT_EQ(Events, 1);
    EXPECT_TRUE(Data.Modified());
    Data.SetModified(false);
    EXPECT_EQ(Events, 1);
    EXPECT_FALSE(Data.Modified());
}

TEST(ExifData, EditsOfTheXMPPacketAreChangesButParsingItIsNot) {
    // A JPEG whose XMP segment waits to be parsed.
    const std::string Text =
        "<?xpacket begin=\"\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:format=\"image/jpeg\"/></rdf:RDF>"
        "</x:xmpmeta><?xpacket end=\"w\"?>";
    const Bytes File = SmallJPEGFile(8, 8);
    const Bytes WithXMP =
        Concat({Bytes(File.begin(), File.begin() + 2),
                Segment(jmApp1, Concat({B("http://ns.adobe.com/xap/1.0/"), B({0}), B(Text)})),
                Bytes(File.begin() + 2, File.end())});
    TExifData Data;
    ASSERT_TRUE(Data.LoadFromGraphic(*StreamOf(WithXMP)));
    int Events = 0;
    Data.SetOnChange([&](Platform::TObject*) { ++Events; });
    EXPECT_EQ(XMPValue(Data, xsDublinCore, "format"), "image/jpeg");
    EXPECT_EQ(Events, 0);
    EXPECT_FALSE(Data.Modified());

    Data.XMPPacket().UpdateProperty(xsDublinCore, "format", xpSimple, "image/png");
    EXPECT_EQ(Events, 1);
    EXPECT_TRUE(Data.Modified());
    Data.XMPPacket().SetRawXML(Text);
    EXPECT_EQ(Events, 2) << "new packet text is an edit too";
}

TEST(ExifData, ClearEmptiesSectionsAndThumbnailAndOptionallyTheXMPPacket) {
    TExifData Data;
    Data.SetXMPWritePolicy(xwAlwaysUpdate);
    Data.SetCameraMake("Canon");
    Data.SetGPSSatellites("5");
    Data.SetThumbnail(SmallJPEG(8, 8).get());
    ASSERT_FALSE(Data.XMPPacket().Empty());
    int Events = 0;
    Data.SetOnChange([&](Platform::TObject*) { ++Events; });

    Data.Clear(false);
    EXPECT_EQ(Events, 1) << "one event for the whole clear";
    EXPECT_TRUE(Data.Empty());
    EXPECT_FALSE(Data.HasThumbnail());
    EXPECT_FALSE(Data.XMPPacket().Empty()) << "Clear(false) keeps the packet";
    EXPECT_EQ(Data.XMPWritePolicy(), xwAlwaysUpdate) << "options are not touched";

    Data.Clear(true);
    EXPECT_TRUE(Data.XMPPacket().Empty());
}

TEST(ExifData, EnumeratorVisitsTheSixSectionsInKindOrder) {
    TExifData Data;
    std::vector<TExifSectionKind> Kinds;
    auto Enumerator = Data.GetEnumerator();
    while (Enumerator.MoveNext())
        Kinds.push_back(Enumerator.Current()->Kind());
    EXPECT_EQ(Kinds,
              (std::vector<TExifSectionKind>{skMain, skExif, skInterop, skGPS, skThumbnail, skMakerNote}));
    int Count = 0;
    for (TExifSection* Section : Data)
        EXPECT_EQ(Section->Kind(), Kinds[static_cast<std::size_t>(Count++)]);
    EXPECT_EQ(Count, 6);
}

struct TWordOrLongCase {
    const char* Name;
    std::optional<std::uint16_t> ExistingShort; // a single SHORT already there
    std::uint32_t Value;
    TTiffDataType ExpectedType;
};

class SetWordOrLong : public ::testing::TestWithParam<TWordOrLongCase> {};

TEST_P(SetWordOrLong, KeepsASingleShortWhileTheValueFits) {
    const auto& Case = GetParam();
    TExifData Data;
    if (Case.ExistingShort)
        Data[skExif].SetWordValue(ttExifImageWidth, 0, *Case.ExistingShort);
    Data.SetPixelXDimension(TWordOrLongValue::From(Case.Value));
    const TExifTag* Tag = Data[skExif].Find(ttExifImageWidth);
    ASSERT_NE(Tag, nullptr);
    EXPECT_EQ(Tag->DataType(), Case.ExpectedType);
    EXPECT_EQ(Tag->ElementCount(), 1);
    EXPECT_EQ(Data.PixelXDimension().Value, Case.Value);
    EXPECT_FALSE(Data.PixelXDimension().Missing);
}

INSTANTIATE_TEST_SUITE_P(ExifData, SetWordOrLong,
                         ::testing::Values(TWordOrLongCase{"NewTagIsLong", std::nullopt, 4000, ttLong},
                                           TWordOrLongCase{"ShortStaysShort", 640, 4000, ttShort},
                                           TWordOrLongCase{"ShortGrowsToLong", 640, 70000, ttLong}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(ExifData, SetWordOrLongMirrorsXMPAndMissingRemovesBoth) {
    TExifData Data;
    Data.SetXMPWritePolicy(xwAlwaysUpdate);
    Data.SetPixelYDimension(TWordOrLongValue::From(3000));
    EXPECT_EQ(XMPValue(Data, xsExif, "PixelYDimension"), "3000");
    Data.SetPixelYDimension(TWordOrLongValue::MissingValue());
    EXPECT_EQ(Data[skExif].Find(ttExifImageHeight), nullptr);
    EXPECT_TRUE(Data.PixelYDimension().Missing);
    EXPECT_EQ(XMPValue(Data, xsExif, "PixelYDimension"), std::nullopt);
}

TEST(ExifData, OffsetSchemaReadsTag59933) {
    TExifData Data;
    EXPECT_TRUE(Data.OffsetSchema().Missing);
    const std::int32_t Shift = -16;
    Data[skExif].SetTagData(ttOffsetSchema, ttSLong, 1, &Shift);
    EXPECT_FALSE(Data.OffsetSchema().Missing);
    EXPECT_EQ(Data.OffsetSchema().AsSignedInt64(), -16);
}

TEST(ExifData, GPSXMPNameKnowsTheMirroredTags) {
    std::string Name;
    EXPECT_TRUE(GPSXMPName(ttGPSLatitude, Name));
    EXPECT_EQ(Name, "GPSLatitude");
    EXPECT_TRUE(GPSXMPName(ttGPSDifferential, Name));
    EXPECT_EQ(Name, "GPSDifferential");
    EXPECT_TRUE(GPSXMPName(ttGPSDestDistanceRef, Name));
    EXPECT_EQ(Name, "GPSDestDistanceRef");
    EXPECT_FALSE(GPSXMPName(ttGPSDateStamp, Name));
    EXPECT_FALSE(GPSXMPName(ttGPSLatitudeRef, Name));
}

TEST(ExifData, OptionsStreamWithTheComponentAndDataRoundTrips) {
    TExifData Source;
    Source.SetEnsureEnumsInRange(false);
    Source.SetXMPWritePolicy(xwRemove);
    Source.SetRemovePaddingTagsOnSave(false);
    Source.SetCameraMake("Canon");
    Source.SetOrientation(toRightTop);
    Platform::TMemoryStream Stream;
    Platform::WriteComponentProperties(Stream, Source);
    Stream.SetPosition(0);

    TExifData Target;
    Platform::ReadComponentProperties(Stream, Target);
    EXPECT_FALSE(Target.EnsureEnumsInRange());
    EXPECT_EQ(Target.XMPWritePolicy(), xwRemove);
    EXPECT_FALSE(Target.RemovePaddingTagsOnSave());
    EXPECT_EQ(Target.CameraMake(), "Canon");
    EXPECT_EQ(Target.Orientation(), toRightTop);
    EXPECT_FALSE(Target.Modified());
}

// ---------------------------------------------------------------- maker-note classes

struct TDetectionCase {
    const char* Name;
    std::string Make;
    std::string Model;
    Bytes Note;
    const TMakerNoteClass* Expected;
    TTiffByteOrder BlockOrder;
    TTiffByteOrder ExpectedOrder;
    std::int32_t ExpectedHeader;
};

class MakerNoteDetection : public ::testing::TestWithParam<TDetectionCase> {};

TEST_P(MakerNoteDetection, PicksTheClassByTheDetectionOrder) {
    const auto& Case = GetParam();
    TExifData Data;
    Data.SetByteOrder(Case.BlockOrder);
    if (!Case.Make.empty())
        Data.SetCameraMake(Case.Make);
    if (!Case.Model.empty())
        Data.SetCameraModel(Case.Model);
    TExifTag* Tag = Data[skExif].Add(ttMakerNote, ttUndefined, static_cast<std::int32_t>(Case.Note.size()));
    Tag->SetRawValue(Case.Note.data());
    const TMakerNoteClass* Class = DetectMakerNoteClass(*Tag);
    EXPECT_EQ(Class, Case.Expected) << Class->Name;
    if (Class == &THeaderlessMakerNote::Class)
        return;
    Data.SetMakerNoteClass(Class);
    TExifMakerNote& Note = Data.MakerNote();
    EXPECT_EQ(Note.NoteClass(), Class);
    EXPECT_EQ(Note.ByteOrder(), Case.ExpectedOrder);
    EXPECT_EQ(Note.HeaderSize(), Case.ExpectedHeader);
}

INSTANTIATE_TEST_SUITE_P(
    ExifData, MakerNoteDetection,
    ::testing::Values(
        TDetectionCase{"Panasonic", "", "", Padded(B(std::string_view("Panasonic\0\0\0", 12)), 300),
                       &TPanasonicMakerNote::Class, boBigEndian, boLittleEndian, 12},
        TDetectionCase{"PanasonicTooShort", "", "", Padded(B(std::string_view("Panasonic\0\0\0", 12)), 12),
                       &THeaderlessMakerNote::Class, boLittleEndian, boLittleEndian, 0},
        TDetectionCase{
            "NikonType3BigEndian", "NIKON CORPORATION", "",
            Padded(Concat({B(std::string_view("Nikon\0\2\0\0\0", 10)), B({'M', 'M', 0, 42, 0, 0, 0, 8})}),
                   40),
            &TNikonType3MakerNote::Class, boLittleEndian, boBigEndian, 18},
        TDetectionCase{"NikonType1", "", "", Padded(B(std::string_view("Nikon\0\1\0", 8)), 20),
                       &TNikonType1MakerNote::Class, boBigEndian, boBigEndian, 8},
        TDetectionCase{"NikonType2ByMake", "NIKON CORPORATION", "", Padded(B({0, 1}), 20),
                       &TNikonType2MakerNote::Class, boBigEndian, boBigEndian, 0},
        TDetectionCase{"CanonReadLittleEndian", "Canon", "", Padded(B({0, 1}), 20), &TCanonMakerNote::Class,
                       boBigEndian, boLittleEndian, 0},
        TDetectionCase{"CanonMakeMustMatchExactly", "Canon Inc.", "", Padded(B({0, 1}), 20),
                       &THeaderlessMakerNote::Class, boLittleEndian, boLittleEndian, 0},
        TDetectionCase{"SonyA100BigEndian", "SONY", "DSLR-A100", Padded(B("SONY DSC "), 30),
                       &TSonyMakerNote::Class, boLittleEndian, boBigEndian, 12},
        TDetectionCase{"SonyOtherModel", "SONY", "DSC-W1", Padded(B("SONY DSC "), 30), &TSonyMakerNote::Class,
                       boBigEndian, boLittleEndian, 12},
        TDetectionCase{"Pentax", "", "", Padded(B(std::string_view("AOC\0", 4)), 20),
                       &TPentaxMakerNote::Class, boBigEndian, boBigEndian, 4}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(ExifData, AMakerNoteOfTypeLongIsOnlyEverHeaderless) {
    TExifData Data;
    Data.SetCameraMake("Canon");
    TExifTag* Tag = Data[skExif].Add(ttMakerNote, ttLong, 4);
    EXPECT_EQ(DetectMakerNoteClass(*Tag), &THeaderlessMakerNote::Class);
}

TEST(ExifData, AHeaderlessNoteWithoutTagsFallsBackToUnrecognized) {
    TExifData Data;
    Data[skExif].Add(ttMakerNote, ttUndefined, 20);
    Data.SetMakerNoteClass(&THeaderlessMakerNote::Class);
    TExifMakerNote& Note = Data.MakerNote();
    EXPECT_EQ(Note.NoteClass(), &TUnrecognizedMakerNote::Class);
    EXPECT_EQ(Data.MakerNoteClass(), &TUnrecognizedMakerNote::Class);
}

TEST(ExifData, ChangingTheMakerNoteTagResetsTheClass) {
    TExifData Data;
    Data.SetCameraMake("Canon");
    TExifTag* Tag = Data[skExif].Add(ttMakerNote, ttUndefined, 20);
    Data.SetMakerNoteClass(&TCanonMakerNote::Class);
    Data.MakerNote();
    Tag->SetElementCount(30);
    EXPECT_EQ(Data.MakerNoteClass(), &TUnrecognizedMakerNote::Class);
}

TEST(ExifData, AClassThatNoLongerFitsItsTagRaises) {
    TExifData Data;
    Data.SetMakerNoteClass(&TCanonMakerNote::Class);
    EXPECT_THROW(Data.MakerNote(), EInvalidMakerNoteFormat);
    EXPECT_THROW(Data.Sections(skMakerNote), EInvalidMakerNoteFormat);
}

TEST(ExifData, RegisteredClassesKeepTheirOrder) {
    // Detection walks them from the last: signature tests before the
    // make-based ones (Sony without a signature, Casio, Minolta, Nikon type
    // 2, Canon).
    const std::vector<const TMakerNoteClass*> Expected{
        &TSamsung2MakerNote::Class,   &TKodakMakerNote::Class,
        &TSony2MakerNote::Class,      &TCasioMakerNote::Class,      &TMinoltaMakerNote::Class,
        &TNikonType2MakerNote::Class, &TCanonMakerNote::Class,      &TPentaxMakerNote::Class,
        &TSonyMakerNote::Class,       &TNikonType1MakerNote::Class, &TNikonType3MakerNote::Class,
        &TPanasonicMakerNote::Class,  &TFujifilmMakerNote::Class,   &TOlympusMakerNote::Class,
        &TOlympus2MakerNote::Class,   &TCasio2MakerNote::Class,     &TSigmaMakerNote::Class,
        &TAppleMakerNote::Class,      &TRicohMakerNote::Class};
    EXPECT_EQ(MakerNoteClasses(), Expected);
    EXPECT_TRUE(TCanonMakerNote::Class.InheritsFrom(&THeaderlessMakerNote::Class));
    EXPECT_FALSE(TSonyMakerNote::Class.InheritsFrom(&THeaderlessMakerNote::Class));
}

} // namespace
} // namespace Tavo::Test
