// Maker-note tags named per maker in the key scheme other tools use, the
// arrays that are split into fields, and finding both by group and name.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ExifDataTestSupport.h"
#include "MakerNoteFixtures.h"

namespace Tavo::Test {
namespace {

using namespace Exif;

const std::int64_t FromExifHeader = -static_cast<std::int64_t>(NoteOffset);

const Bytes NikonType3Signature =
    Concat({B(std::string_view("Nikon\0\2\0\0\0", 10)), B({'M', 'M', 0, 42, 0, 0, 0, 8})});

// ---------------------------------------------------------------- one table per maker

struct TMakerCase {
    const char* Name;
    std::string Make;
    std::string Model;
    Bytes Signature;
    bool NoteBigEndian;
    std::int64_t Base;
    std::vector<TValue> Values;
    std::string_view Group;
    // Each entry's name; empty for entries the table does not name.
    std::vector<std::pair<std::uint16_t, std::string_view>> Names;
    friend void PrintTo(const TMakerCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

class MakerNoteTagNaming : public ::testing::TestWithParam<TMakerCase> {};

TEST_P(MakerNoteTagNaming, EveryEntryHasItsMakersGroupAndName) {
    const TMakerCase& Case = GetParam();
    TExifData Data;
    LoadBlock(Data, ExifBlock(false, Case.Make, Case.Model,
                              NoteWithValues(Case.Signature, Case.Values, Case.NoteBigEndian, Case.Base)));
    ASSERT_EQ(Data[skMakerNote].Count(), static_cast<int>(Case.Values.size())) << Data.MakerNoteClass()->Name;
    EXPECT_EQ(MakerNoteGroup(Data), Case.Group);
    for (const auto& [ID, Name] : Case.Names) {
        SCOPED_TRACE(ID);
        const TExifTag* Tag = Data[skMakerNote].Find(ID);
        ASSERT_NE(Tag, nullptr);
        EXPECT_EQ(MakerNoteTagName(Case.Group, ID), Name);
        if (Name.empty())
            continue;
        // Found by group and name, the name in any case; another group's
        // name finds nothing in this note.
        EXPECT_EQ(FindMakerNoteTag(Data, Case.Group, Name), Tag);
        std::string Lower(Name);
        std::transform(Lower.begin(), Lower.end(), Lower.begin(), [](unsigned char C) { return std::tolower(C); });
        EXPECT_EQ(FindMakerNoteTag(Data, Case.Group, Lower), Tag);
        EXPECT_EQ(FindMakerNoteTag(Data, Case.Group == "Canon" ? "Sony1" : "Canon", Name), nullptr);
    }
    EXPECT_EQ(FindMakerNoteTag(Data, Case.Group, "NoSuchTag"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    MakerNotes, MakerNoteTagNaming,
    ::testing::Values(
        TMakerCase{"Canon", "Canon", "Canon EOS 40D", Bytes(), false, FromExifHeader,
                   {{0x0003, ttShort, 2, Shorts({1, 2}, false)},
                    {0x0006, ttAscii, 12, Text("IMG:EOS 40D")},
                    {0x0010, ttLong, 1, U32(0x80000190, false)}},
                   "Canon",
                   {{0x0003, ""}, {0x0006, "ImageType"}, {0x0010, "ModelID"}}},
        TMakerCase{"Nikon3", "NIKON CORPORATION", "NIKON D300", NikonType3Signature, true, 10,
                   {{0x0002, ttShort, 2, Shorts({0, 200}, true)},
                    {0x001d, ttAscii, 8, Text("4012345")},
                    {0x00a7, ttLong, 1, U32(241575, true)},
                    {0x00fe, ttShort, 1, Shorts({7}, true)}},
                   "Nikon3",
                   {{0x0002, "ISOSpeed"}, {0x001d, "SerialNumber"}, {0x00a7, "ShutterCount"}, {0x00fe, ""}}},
        TMakerCase{"Nikon2", "NIKON", "E950", B(std::string_view("Nikon\0\1\0", 8)), false, FromExifHeader,
                   {{0x0003, ttShort, 1, Shorts({2}, false)}, {0x000b, ttShort, 1, Shorts({0}, false)}},
                   "Nikon2",
                   {{0x0003, "Quality"}, {0x000b, "AuxiliaryLens"}}},
        TMakerCase{"Nikon1", "NIKON", "D1", Bytes(), false, FromExifHeader,
                   {{0x0002, ttShort, 2, Shorts({0, 200}, false)}, {0x0085, ttRational, 1, Concat({U32(1, false), U32(2, false)})}},
                   "Nikon1",
                   {{0x0002, "ISOSpeed"}, {0x0085, "FocusDistance"}}},
        TMakerCase{"Panasonic", "Panasonic", "DMC-FZ30", B(std::string_view("Panasonic\0\0\0", 12)), false,
                   FromExifHeader,
                   {{0x0001, ttShort, 1, Shorts({2}, false)}, {0x0025, ttUndefined, 16, B("F540905030051ABC")}},
                   "Panasonic",
                   {{0x0001, "Quality"}, {0x0025, "InternalSerialNumber"}}},
        TMakerCase{"Pentax", "PENTAX Corporation", "PENTAX K10D", B(std::string_view("AOC\0MM", 6)), true,
                   FromExifHeader,
                   {{0x0005, ttLong, 1, U32(0x12c1e, true)}, {0x0014, ttShort, 1, Shorts({10}, true)}},
                   "Pentax",
                   {{0x0005, "ModelID"}, {0x0014, "ISO"}}},
        TMakerCase{"Sony1", "SONY", "DSLR-A700", B(std::string_view("SONY DSC \0\0\0", 12)), false,
                   FromExifHeader,
                   {{0x0102, ttLong, 1, U32(2, false)}, {0xb001, ttShort, 1, Shorts({269}, false)}},
                   "Sony1",
                   {{0x0102, "Quality"}, {0xb001, "SonyModelID"}}},
        // Offsets count from the note's first byte.
        TMakerCase{"Fujifilm", "FUJIFILM", "FinePix E500", Concat({B("FUJIFILM"), LE32(12)}), false, 0,
                   {{0x0000, ttUndefined, 4, B("0130")},
                    {0x1000, ttAscii, 8, B({'N', 'O', 'R', 'M', 'A', 'L', ' ', 0})},
                    {0x1210, ttShort, 1, Shorts({16}, false)}},
                   "Fujifilm",
                   {{0x0000, "Version"}, {0x1000, "Quality"}, {0x1210, "FinePixColor"}}},
        TMakerCase{"Minolta", "KONICA MINOLTA", "DiMAGE Z3", Bytes(), false, FromExifHeader,
                   {{0x0000, ttUndefined, 4, B("MLT0")}, {0x0040, ttLong, 1, U32(1953682, false)},
                    {0x0104, ttSRational, 1, Concat({U32(1, false), U32(3, false)})}},
                   "Minolta",
                   {{0x0000, "Version"}, {0x0040, "CompressedImageSize"}, {0x0104, "FlashExposureComp"}}},
        TMakerCase{"Olympus", "OLYMPUS OPTICAL CO.,LTD", "C8080WZ", B(std::string_view("OLYMP\0\1\0", 8)), false,
                   FromExifHeader,
                   {{0x0200, ttLong, 3, Concat({U32(0, false), U32(1, false), U32(0, false)})},
                    {0x0209, ttUndefined, 32, Concat({B("OLYMPUS DIGITAL CAMERA"), Bytes(10, 0)})}},
                   "Olympus",
                   {{0x0200, "SpecialMode"}, {0x0209, "CameraID"}}},
        // Offsets count from the note's first byte; the note names its order.
        TMakerCase{"Olympus2", "OLYMPUS IMAGING CORP.", "E-M5", B(std::string_view("OLYMPUS\0MM\3\0", 12)), true, 0,
                   {{0x0104, ttUndefined, 4, B("0100")}, {0x0404, ttAscii, 10, Text("BHP123456")}},
                   "Olympus2",
                   {{0x0104, "BodyFirmwareVersion"}, {0x0404, "SerialNumber"}}},
        TMakerCase{"Sony2", "SONY", "ILCE-7M3", Bytes(), false, FromExifHeader,
                   {{0x0102, ttLong, 1, U32(2, false)}, {0xb027, ttLong, 1, U32(32784, false)}},
                   "Sony2",
                   {{0x0102, "Quality"}, {0xb027, "LensID"}}},
        TMakerCase{"Casio", "CASIO", "QV-3000EX", Bytes(), false, FromExifHeader,
                   {{0x0001, ttShort, 1, Shorts({1}, false)}, {0x0014, ttShort, 1, Shorts({100}, false)}},
                   "Casio",
                   {{0x0001, "RecordingMode"}, {0x0014, "ISO"}}},
        TMakerCase{"Casio2", "CASIO COMPUTER CO.,LTD.", "EX-Z750", B(std::string_view("QVC\0\0\0", 6)), true,
                   FromExifHeader,
                   {{0x0008, ttShort, 1, Shorts({2}, true)}, {0x2001, ttAscii, 8, Text("Michael")}},
                   "Casio2",
                   {{0x0008, "QualityMode"}, {0x2001, "FirstName"}}},
        TMakerCase{"Sigma", "SIGMA", "SIGMA SD14", B(std::string_view("SIGMA\0\0\0\1\0", 10)), false,
                   FromExifHeader,
                   {{0x0002, ttAscii, 9, Text("01234567")}, {0x0016, ttAscii, 2, Text("8")}},
                   "Sigma",
                   {{0x0002, "SerialNumber"}, {0x0016, "Quality"}}},
        // Offsets count from the note's first byte; the note names its order.
        TMakerCase{"Apple", "Apple", "iPhone 12", B(std::string_view("Apple iOS\0\0\1MM", 14)), true, 0,
                   {{0x0001, ttSLong, 1, U32(14, true)}, {0x000b, ttAscii, 12, Text("8A3F-22C0-1")},
                    {0x0002, ttUndefined, 8, B("bplist00")}},
                   "Apple",
                   {{0x0001, "MakerNoteVersion"}, {0x000b, "BurstUUID"}, {0x0002, ""}}},
        TMakerCase{"Samsung2", "SAMSUNG", "NX300", Bytes(), false, FromExifHeader,
                   {{0x0001, ttUndefined, 4, B("0100")}, {0xa002, ttAscii, 8, Text("K1234AB")},
                    {0xa003, ttLong, 1, U32(9, false)}},
                   "Samsung2",
                   {{0x0001, "Version"}, {0xa002, ""}, {0xa003, "LensType"}}},
        TMakerCase{"Ricoh", "RICOH", "Caplio GX100", B(std::string_view("Ricoh\0\0\0", 8)), false, FromExifHeader,
                   {{0x0001, ttAscii, 8, Text("Rev0116")}, {0x1001, ttShort, 1, Shorts({3}, false)},
                    {0x1003, ttShort, 1, Shorts({1}, false)}},
                   "Ricoh",
                   {{0x0001, "MakerNoteType"}, {0x1001, "ExposureProgram"}, {0x1003, "WhiteBalance"}}},
        // Kodak's directory layout, in either byte order.
        TMakerCase{"KodakBigEndian", "EASTMAN KODAK COMPANY", "KODAK C340 ZOOM DIGITAL CAMERA", Bytes(), true,
                   FromExifHeader,
                   {{0x0001, ttShort, 1, Shorts({5}, true)}, {0xff00, ttLong, 1, U32(0, true)}},
                   "Kodak",
                   {{0x0001, ""}, {0xff00, "CameraInfo"}}},
        TMakerCase{"KodakLittleEndian", "EASTMAN KODAK COMPANY", "KODAK Z612 ZOOM DIGITAL CAMERA", Bytes(), false,
                   FromExifHeader,
                   {{0x0001, ttShort, 1, Shorts({5}, false)}, {0xfc00, ttLong, 1, U32(0, false)}},
                   "Kodak",
                   {{0x0001, ""}, {0xfc00, "SubIFD0"}}},
        // A maker without a table: entries keep their numbers only.
        TMakerCase{"UnknownMaker", "Maker", "X", Bytes(), false, FromExifHeader,
                   {{0x0001, ttShort, 1, Shorts({1}, false)}},
                   "",
                   {{0x0001, ""}}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Ricoh's text notes and the notes Pentax made for Ricoh, and Kodak's binary
// layouts, are not read as Ricoh's and Kodak's directories.
TEST(MakerNoteClasses, RicohAndKodakDirectoriesAreTakenByTheirLayoutOnly) {
    const Bytes Entries = NoteWithValues(Bytes(), {{0x0001, ttShort, 1, Shorts({5}, false)},
                                                   {0x0002, ttShort, 1, Shorts({6}, false)}},
                                         false, FromExifHeader);
    for (const auto& [Make, Note] :
         {std::pair<std::string, Bytes>{"RICOH", Concat({B("Rev0103;Rr1120;"), Bytes(20, 0)})},
          {"RICOH", Concat({B(std::string_view("RICOH\0II", 8)), Entries})},
          {"EASTMAN KODAK COMPANY", Concat({B("KDK INFO"), Bytes(60, 0)})},
          {"EASTMAN KODAK COMPANY", Concat({B("IIII"), Bytes(60, 0)})}}) {
        SCOPED_TRACE(std::string(Note.begin(), Note.begin() + 8));
        TExifData Data;
        LoadBlock(Data, ExifBlock(false, Make, "X", Note));
        EXPECT_NE(Data.MakerNoteClass(), &TRicohMakerNote::Class);
        EXPECT_NE(Data.MakerNoteClass(), &TKodakMakerNote::Class);
    }
    // The same directory under another make is not Kodak's.
    TExifData Other;
    LoadBlock(Other, ExifBlock(false, "Maker", "X", Entries));
    EXPECT_NE(Other.MakerNoteClass(), &TKodakMakerNote::Class);
}

TEST(MakerNoteTagTables, EveryTableIsSortedByIDWithoutRepeats) {
    std::vector<std::string_view> Groups{"Canon",    "Nikon1",   "Nikon2",  "Nikon3",    "Panasonic", "Pentax",
                                         "Sony1",    "Fujifilm", "Minolta", "Olympus",   "Olympus2",  "OlympusEq",
                                         "OlympusCs", "OlympusRd", "OlympusRd2", "OlympusIp", "OlympusFi",
                                         "Apple",    "Samsung2", "Sony2",    "Casio",    "Casio2",  "Sigma"};
    for (const TMakerNoteArray& Array : MakerNoteArrays())
        Groups.push_back(Array.FieldGroup);
    for (const std::string_view Group : Groups) {
        SCOPED_TRACE(Group);
        const auto Tags = MakerNoteTagNames(Group);
        ASSERT_FALSE(Tags.empty());
        for (std::size_t I = 1; I < Tags.size(); ++I)
            EXPECT_LT(Tags[I - 1].ID, Tags[I].ID) << Tags[I].Name;
    }
    // Every array's field group has a table, and fields say how they are read.
    for (const TMakerNoteArray& Array : MakerNoteArrays())
        for (const TMakerNoteTagName& Field : MakerNoteTagNames(Array.FieldGroup)) {
            EXPECT_NE(TiffElementSize[Field.DataType], 0) << Array.FieldGroup << '.' << Field.Name;
            EXPECT_GT(Field.Count, 0) << Array.FieldGroup << '.' << Field.Name;
        }
}

// A Fujifilm note counts its offsets from its own first byte: an offset
// schema, which says how far a writer moved the note away from the Exif
// header, does not move them.
TEST(MakerNoteLayouts, FujifilmOffsetsCountFromTheNoteWhereverItLies) {
    const Bytes Note =
        NoteWithValues(Concat({B("FUJIFILM"), LE32(12)}), {{0x1000, ttAscii, 8, Text("NORMAL ")}}, false, 0);
    for (const std::optional<std::int32_t> Schema : {std::optional<std::int32_t>(), std::optional<std::int32_t>(64)}) {
        TExifData Data;
        LoadBlock(Data, ExifBlock(true, "FUJIFILM", "X", Note, ttUndefined, Schema));
        ASSERT_EQ(Data.MakerNoteClass(), &TFujifilmMakerNote::Class);
        EXPECT_EQ(Data.MakerNote().OffsetBaseKind(), obMakerNoteStart);
        EXPECT_EQ(Data.MakerNote().ByteOrder(), boLittleEndian);
        const TExifTag* Quality = FindMakerNoteTag(Data, "Fujifilm", "Quality");
        ASSERT_NE(Quality, nullptr);
        EXPECT_EQ(Quality->AsString(), "NORMAL ");
    }
    // A directory offset that points outside the note is no Fujifilm note.
    TExifData Data;
    LoadBlock(Data, ExifBlock(false, "FUJIFILM", "X", Concat({B("FUJIFILM"), LE32(4000), Bytes(20, 0)})));
    EXPECT_NE(Data.MakerNoteClass(), &TFujifilmMakerNote::Class);
}

// An "OLYMPUS" note names its byte order and counts offsets from its first
// byte; an "OLYMP" note follows the block and counts from the Exif header.
TEST(MakerNoteLayouts, OlympusNotesOfBothLayoutsReadTheirValues) {
    for (const bool BigEndian : {true, false}) {
        SCOPED_TRACE(BigEndian);
        const Bytes Signature = B(BigEndian ? std::string_view("OLYMPUS\0MM\3\0", 12)
                                            : std::string_view("OLYMPUS\0II\3\0", 12));
        TExifData Data;
        LoadBlock(Data, ExifBlock(!BigEndian, "OLYMPUS IMAGING CORP.", "E-M5",
                                  NoteWithValues(Signature, {{0x0404, ttAscii, 10, Text("BHP123456")}}, BigEndian, 0)));
        ASSERT_EQ(Data.MakerNoteClass(), &TOlympus2MakerNote::Class);
        EXPECT_EQ(Data.MakerNote().ByteOrder(), BigEndian ? boBigEndian : boLittleEndian);
        const TExifTag* Serial = FindMakerNoteTag(Data, "Olympus2", "SerialNumber");
        ASSERT_NE(Serial, nullptr);
        EXPECT_EQ(Serial->AsString(), "BHP123456");
    }
    TExifData Data;
    LoadBlock(Data, ExifBlock(true, "OLYMPUS OPTICAL CO.,LTD", "C8080WZ",
                              NoteWithValues(B(std::string_view("OLYMP\0\1\0", 8)),
                                             {{0x0404, ttAscii, 10, Text("BHP123456")}}, true, FromExifHeader)));
    ASSERT_EQ(Data.MakerNoteClass(), &TOlympusMakerNote::Class);
    const TExifTag* Serial = FindMakerNoteTag(Data, "Olympus", "SerialNumber");
    ASSERT_NE(Serial, nullptr);
    EXPECT_EQ(Serial->AsString(), "BHP123456");
}

// Minolta values may lie after the note's bytes, where its offsets (from
// the Exif header) point; they are read from the block the note came from.
TEST(MakerNoteLayouts, MinoltaValuesAfterTheNoteAreRead) {
    // The note holds its directory only; the value lies 40 bytes after it.
    const std::uint32_t ValueAt = NoteOffset + 2 + 12 + 4 + 40;
    const Bytes Note = Directory({{0x0020, ttUndefined, 8, U32(ValueAt, false)}}, false);
    Bytes Block = ExifBlock(false, "KONICA MINOLTA", "DiMAGE Z3", Note);
    PutBytes(Block, ValueAt, B("WB-INFO!"));
    TExifData Data;
    LoadBlock(Data, Block);
    ASSERT_EQ(Data.MakerNoteClass(), &TMinoltaMakerNote::Class);
    const TExifTag* Info = FindMakerNoteTag(Data, "Minolta", "WBInfoA100");
    ASSERT_NE(Info, nullptr);
    EXPECT_EQ(Bytes(Info->Data(), Info->Data() + Info->DataSize()), B("WB-INFO!"));
}

// ---------------------------------------------------------------- arrays split into fields

// Element I of a test array holds 1000 + I, so each field shows where it was
// read from.
std::vector<std::uint32_t> Counting(std::size_t Count) {
    std::vector<std::uint32_t> Values;
    for (std::size_t I = 0; I < Count; ++I)
        Values.push_back(static_cast<std::uint32_t>(1000 + I));
    return Values;
}

TEST(MakerNoteFields, CanonArraysSplitIntoFieldsAtTheirIndexes) {
    std::vector<std::uint32_t> FileInfo = Counting(26);
    FileInfo[1] = 0x5678; // the file number spans elements 1 and 2
    FileInfo[2] = 0x0012;
    FileInfo[3] = 0xFFFF; // BracketMode is signed
    TExifData Data;
    LoadBlock(Data, ExifBlock(false, "Canon", "Canon EOS 40D",
                              NoteWithValues(Bytes(),
                                             {{0x0001, ttShort, 46, Shorts(Counting(46), false)},
                                              {0x0004, ttShort, 34, Shorts(Counting(34), false)},
                                              {0x0093, ttShort, 26, Shorts(FileInfo, false)},
                                              {0x0035, ttLong, 4,
                                               Concat({U32(16, false), U32(static_cast<std::uint32_t>(-60), false),
                                                       U32(0, false), U32(1, false)})},
                                              {0x00a0, ttShort, 14, Shorts({28, 0, 3, 0, 0, 0, 0, 0, 0, 0xFFFE, 0, 0, 0, 0}, false)}},
                                             false, FromExifHeader)));
    TExifSection& Note = Data[skMakerNote];
    ASSERT_EQ(Note.Count(), 5);

    const std::vector<TMakerNoteField> Settings = MakerNoteFields("Canon", *Note.Find(0x0001));
    ASSERT_FALSE(Settings.empty());
    EXPECT_EQ(Settings.front().Group, "CanonCs");
    EXPECT_EQ(Settings.front().ID, 1);
    EXPECT_EQ(Settings.front().Name, "Macro");
    EXPECT_EQ(Settings.front().DataType, ttShort);
    EXPECT_EQ(Settings.front().Count, 1);
    EXPECT_EQ(Settings.front().Value, "1001");
    const auto Lens = FindMakerNoteField(Data, "CanonCs", "lens");
    ASSERT_TRUE(Lens.has_value());
    EXPECT_EQ(Lens->ID, 0x0017);
    EXPECT_EQ(Lens->Count, 3);
    EXPECT_EQ(Lens->Value, "1023,1024,1025");
    // Index 0 (the array's size) and unnamed indexes are no fields.
    for (const TMakerNoteField& Field : Settings) {
        EXPECT_NE(Field.ID, 0);
        EXPECT_NE(Field.ID, 6);
    }

    const auto Aperture = FindMakerNoteField(Data, "CanonSi", "ApertureValue");
    ASSERT_TRUE(Aperture.has_value());
    EXPECT_EQ(Aperture->ID, 0x0015);
    EXPECT_EQ(Aperture->Value, "1021");

    const auto FileNumber = FindMakerNoteField(Data, "CanonFi", "FileNumber");
    ASSERT_TRUE(FileNumber.has_value());
    EXPECT_EQ(FileNumber->DataType, ttLong);
    EXPECT_EQ(FileNumber->Value, std::to_string(0x125678));
    const auto Bracket = FindMakerNoteField(Data, "CanonFi", "BracketMode");
    ASSERT_TRUE(Bracket.has_value());
    EXPECT_EQ(Bracket->Value, "-1");

    // SLONG and SSHORT fields keep their sign.
    const auto TimeZone = FindMakerNoteField(Data, "CanonTi", "TimeZone");
    ASSERT_TRUE(TimeZone.has_value());
    EXPECT_EQ(TimeZone->DataType, ttSLong);
    EXPECT_EQ(TimeZone->Value, "-60");
    const auto Temperature = FindMakerNoteField(Data, "CanonPr", "ColorTemperature");
    ASSERT_TRUE(Temperature.has_value());
    EXPECT_EQ(Temperature->Value, "-2");
    // 14 elements hold the fields up to index 13.
    EXPECT_TRUE(FindMakerNoteField(Data, "CanonPr", "WBShiftGM").has_value());

    // Arrays of another note's group, and names no array has, find nothing.
    EXPECT_FALSE(FindMakerNoteField(Data, "NikonLd2", "LensIDNumber").has_value());
    EXPECT_FALSE(FindMakerNoteField(Data, "CanonCs", "NoSuchField").has_value());
    EXPECT_TRUE(MakerNoteFields("Nikon3", *Note.Find(0x0001)).empty());
}

TEST(MakerNoteFields, AShortArrayGivesOnlyTheFieldsItHolds) {
    TExifData Data;
    // 24 elements: Lens (23 to 25) does not fit, LensType (22) does.
    LoadBlock(Data, ExifBlock(false, "Canon", "Canon PowerShot",
                              NoteWithValues(Bytes(), {{0x0001, ttShort, 24, Shorts(Counting(24), false)}}, false,
                                             FromExifHeader)));
    const std::vector<TMakerNoteField> Fields = MakerNoteFields("Canon", *Data[skMakerNote].Find(0x0001));
    ASSERT_FALSE(Fields.empty());
    EXPECT_EQ(Fields.back().Name, "LensType");
    EXPECT_FALSE(FindMakerNoteField(Data, "CanonCs", "Lens").has_value());
}

struct TLensDataCase {
    const char* Version;
    std::string_view Group; // empty: not split
    friend void PrintTo(const TLensDataCase& Case, std::ostream* Out) { *Out << Case.Version; }
};

class NikonLensData : public ::testing::TestWithParam<TLensDataCase> {};

TEST_P(NikonLensData, UnencryptedVersionsSplitIntoTheirFields) {
    const TLensDataCase& Case = GetParam();
    Bytes Lens = B(Case.Version);
    for (int I = 4; I < 20; ++I)
        Lens.push_back(static_cast<std::uint8_t>(100 + I));
    TExifData Data;
    LoadBlock(Data, ExifBlock(false, "NIKON CORPORATION", "NIKON D300",
                              NoteWithValues(NikonType3Signature, {{0x0098, ttUndefined, 20, Lens}}, true, 10)));
    const std::vector<TMakerNoteField> Fields = MakerNoteFields("Nikon3", *Data[skMakerNote].Find(0x0098));
    if (Case.Group.empty()) {
        EXPECT_TRUE(Fields.empty());
        return;
    }
    ASSERT_FALSE(Fields.empty());
    EXPECT_EQ(Fields.front().Group, Case.Group);
    EXPECT_EQ(Fields.front().Name, "Version");
    EXPECT_EQ(Fields.front().DataType, ttUndefined);
    EXPECT_EQ(Fields.front().Value, BinToHexString(Lens.data(), 4));
    const auto LensID = FindMakerNoteField(Data, Case.Group, "LensIDNumber");
    ASSERT_TRUE(LensID.has_value());
    EXPECT_EQ(LensID->DataType, ttByte);
    EXPECT_EQ(LensID->Value, std::to_string(Lens[LensID->ID]));
}

INSTANTIATE_TEST_SUITE_P(MakerNotes, NikonLensData,
                         ::testing::Values(TLensDataCase{"0100", "NikonLd1"}, TLensDataCase{"0101", "NikonLd2"},
                                           // Encrypted with the serial number and shutter count.
                                           TLensDataCase{"0204", ""}),
                         [](const auto& Info) { return std::string(Info.param.Version); });

// Numbers wider than a byte inside a byte array are stored in the note's
// byte order: the world time's time zone reads the same from either note.
TEST(MakerNoteFields, WideFieldsOfAByteArrayFollowTheNotesByteOrder) {
    for (const bool BigEndian : {true, false}) {
        SCOPED_TRACE(BigEndian);
        const Bytes Signature = Concat({B(std::string_view("Nikon\0\2\0\0\0", 10)),
                                        BigEndian ? B({'M', 'M', 0, 42, 0, 0, 0, 8}) : B({'I', 'I', 42, 0, 8, 0, 0, 0})});
        const Bytes WorldTime = Concat({U16(static_cast<std::uint16_t>(-180), BigEndian), B({1, 2})});
        TExifData Data;
        LoadBlock(Data, ExifBlock(false, "NIKON CORPORATION", "NIKON D300",
                                  NoteWithValues(Signature, {{0x0024, ttUndefined, 4, WorldTime}}, BigEndian, 10)));
        const std::vector<TMakerNoteField> Fields = MakerNoteFields("Nikon3", *Data[skMakerNote].Find(0x0024));
        ASSERT_EQ(Fields.size(), 3u);
        EXPECT_EQ(Fields[0].Group, "NikonWt");
        EXPECT_EQ(Fields[0].Name, "Timezone");
        EXPECT_EQ(Fields[0].DataType, ttSShort);
        EXPECT_EQ(Fields[0].Value, "-180");
        EXPECT_EQ(Fields[1].Value, "1");
        EXPECT_EQ(Fields[2].Name, "DateDisplayFormat");
        EXPECT_EQ(Fields[2].Value, "2");
    }
}

// Olympus keeps its equipment and camera settings in directories of their
// own, which an entry points at with an offset counted like the note's.
TEST(MakerNoteFields, OlympusDirectoriesListTheirEntries) {
    const Bytes Signature = B(std::string_view("OLYMPUS\0II\3\0", 12));
    const std::uint32_t SubAt = 12 + 2 + 2 * 12 + 4; // after the note's own directory of two entries
    const std::uint32_t SubEnd = SubAt + 2 + 3 * 12 + 4;
    const Bytes Sub = Directory({{0x0100, ttAscii, 12, U32(SubEnd, false)},
                                 {0x0201, ttByte, 4, B({0, 2, 16, 0})},
                                 {0x0999, ttShort, 1, U16(7, false)}},
                                false);
    const Bytes Note = Concat({Signature,
                               Directory({{0x2010, ttIfd, 1, U32(SubAt, false)},
                                          {0x2020, ttIfd, 1, U32(50000, false)}}, // leads nowhere
                                         false),
                               Sub, Text("E-M5MarkII ")});
    TExifData Data;
    LoadBlock(Data, ExifBlock(false, "OLYMPUS IMAGING CORP.", "E-M5MarkII", Note));
    ASSERT_EQ(Data.MakerNoteClass(), &TOlympus2MakerNote::Class);
    const std::vector<TMakerNoteField> Equipment = MakerNoteFields("Olympus2", *Data[skMakerNote].Find(0x2010));
    ASSERT_EQ(Equipment.size(), 3u);
    EXPECT_EQ(Equipment[0].Group, "OlympusEq");
    EXPECT_EQ(Equipment[0].ID, 0x0100);
    EXPECT_EQ(Equipment[0].Name, "CameraType");
    EXPECT_EQ(Equipment[0].DataType, ttAscii);
    EXPECT_EQ(Equipment[0].Value.substr(0, 10), "E-M5MarkII");
    EXPECT_EQ(Equipment[1].Name, "LensType");
    EXPECT_EQ(Equipment[1].Value, "0,2,16,0");
    EXPECT_EQ(Equipment[2].Name, ""); // listed though unnamed
    EXPECT_EQ(Equipment[2].Value, "7");
    const auto Lens = FindMakerNoteField(Data, "OlympusEq", "lenstype");
    ASSERT_TRUE(Lens.has_value());
    EXPECT_EQ(Lens->Count, 4);
    EXPECT_TRUE(MakerNoteFields("Olympus2", *Data[skMakerNote].Find(0x2020)).empty());
    EXPECT_FALSE(FindMakerNoteField(Data, "OlympusCs", "FocusMode").has_value());
}

struct TOlympusDirectoryCase {
    std::uint16_t Entry;
    std::string_view Group;
    std::uint16_t FirstID;
    std::string_view FirstName;
    std::uint16_t SecondID;
    std::string_view SecondName;
    bool BigEndian;
    friend void PrintTo(const TOlympusDirectoryCase& Case, std::ostream* Out) { *Out << Case.Group; }
};

class OlympusDirectories : public ::testing::TestWithParam<TOlympusDirectoryCase> {};

// Raw development, image processing and focus info are directories of their
// own too, listed under their groups.
TEST_P(OlympusDirectories, ListTheirEntriesUnderTheirGroup) {
    const TOlympusDirectoryCase& Case = GetParam();
    const bool BE = Case.BigEndian;
    const Bytes Signature = B(std::string_view(BE ? "OLYMPUS\0MM\3\0" : "OLYMPUS\0II\3\0", 12));
    const std::uint32_t SubAt = 12 + 2 + 1 * 12 + 4;
    const Bytes Sub = Directory({{Case.FirstID, ttShort, 1, U16(3, BE)}, {Case.SecondID, ttLong, 1, U32(9, BE)}}, BE);
    const Bytes Note = Concat({Signature, Directory({{Case.Entry, ttIfd, 1, U32(SubAt, BE)}}, BE), Sub});
    TExifData Data;
    LoadBlock(Data, ExifBlock(false, "OLYMPUS IMAGING CORP.", "E-M1", Note));
    ASSERT_EQ(Data.MakerNoteClass(), &TOlympus2MakerNote::Class);
    const TExifTag* Tag = Data[skMakerNote].Find(Case.Entry);
    ASSERT_NE(Tag, nullptr);
    const std::vector<TMakerNoteField> Fields = MakerNoteFields("Olympus2", *Tag);
    ASSERT_EQ(Fields.size(), 2u);
    EXPECT_EQ(Fields[0].Group, Case.Group);
    EXPECT_EQ(Fields[0].ID, Case.FirstID);
    EXPECT_EQ(Fields[0].Name, Case.FirstName);
    EXPECT_EQ(Fields[0].Value, "3");
    EXPECT_EQ(Fields[1].Name, Case.SecondName);
    EXPECT_EQ(Fields[1].Value, "9");
    const auto Found = FindMakerNoteField(Data, Case.Group, Case.SecondName);
    ASSERT_TRUE(Found.has_value());
    EXPECT_EQ(Found->ID, Case.SecondID);
}

INSTANTIATE_TEST_SUITE_P(
    Olympus2, OlympusDirectories,
    ::testing::Values(
        TOlympusDirectoryCase{0x2030, "OlympusRd", 0x0100, "ExposureBiasValue", 0x010b, "EditStatus", false},
        TOlympusDirectoryCase{0x2031, "OlympusRd2", 0x0101, "WhiteBalance", 0x0119, "AutoGradation", true},
        TOlympusDirectoryCase{0x2040, "OlympusIp", 0x0611, "ValidBits", 0x1200, "FaceDetect", false},
        TOlympusDirectoryCase{0x2050, "OlympusFi", 0x0305, "FocusDistance", 0x1600, "ImageStabilization", true},
        TOlympusDirectoryCase{0x3000, "OlympusRi", 0x0000, "RawInfoVersion", 0x0612, "CropLeft", false},
        TOlympusDirectoryCase{0x2300, "OlympusFe3", 0x0099, "", 0x0100, "BodyFirmwareVersion", true}),
    [](const auto& Info) { return std::string(Info.param.Group); });

// Minolta's camera settings are big-endian numbers in an entry of bytes,
// whatever the note's own order: LONGs in the old and new layouts, SHORTs in
// those of the 5D and 7D; a field's tag number is its element's index.
TEST(MakerNoteFields, MinoltaCameraSettingsAreBigEndianElements) {
    std::vector<std::uint32_t> Shorts100 = Counting(100);
    Bytes Longs;
    for (const std::uint32_t Value : Counting(50))
        Longs = Concat({Longs, U32(Value, true)});
    for (const bool NoteBigEndian : {false, true}) {
        SCOPED_TRACE(NoteBigEndian);
        TExifData Data;
        LoadBlock(Data, ExifBlock(NoteBigEndian, "Minolta Co., Ltd.", "DiMAGE A1",
                                  NoteWithValues(Bytes(),
                                                 {{0x0001, ttUndefined, 200, Longs},
                                                  {0x0003, ttUndefined, 200, Longs},
                                                  {0x0004, ttUndefined, 200, Shorts(Shorts100, true)},
                                                  {0x0114, ttUndefined, 200, Shorts(Shorts100, true)}},
                                                 NoteBigEndian, FromExifHeader)));
        ASSERT_EQ(Data.MakerNoteClass(), &TMinoltaMakerNote::Class);
        const std::vector<TMakerNoteField> New = MakerNoteFields("Minolta", *Data[skMakerNote].Find(0x0003));
        ASSERT_FALSE(New.empty());
        EXPECT_EQ(New.front().Group, "MinoltaCsNew");
        EXPECT_EQ(New.front().ID, 1);
        EXPECT_EQ(New.front().Name, "ExposureMode");
        EXPECT_EQ(New.front().DataType, ttLong);
        EXPECT_EQ(New.front().Value, "1001");
        for (const auto& [Group, Name, ID] :
             {std::tuple{"MinoltaCsOld", "FNumber", 0x000a}, {"MinoltaCsNew", "FocalLength", 0x0012},
              {"MinoltaCs7D", "ISOSpeed", 0x001c}, {"MinoltaCs5D", "Quality", 0x000d}}) {
            SCOPED_TRACE(Group);
            const auto Field = FindMakerNoteField(Data, Group, Name);
            ASSERT_TRUE(Field.has_value());
            EXPECT_EQ(Field->ID, ID);
            EXPECT_EQ(Field->Value, std::to_string(1000 + ID));
        }
    }
}

// Sony's camera settings come in two layouts, told apart by their size;
// another size is not split.
TEST(MakerNoteFields, SonyCameraSettingsSplitByTheirSize) {
    for (const auto& [Size, Group] : {std::pair<std::uint32_t, std::string_view>{280, "Sony2Cs"},
                                      {364, "Sony2Cs"}, {332, "Sony2Cs2"}, {300, ""}}) {
        SCOPED_TRACE(Size);
        TExifData Data;
        LoadBlock(Data, ExifBlock(false, "SONY", "DSLR-A700",
                                  NoteWithValues(Bytes(), {{0x0114, ttUndefined, Size, Shorts(Counting(Size / 2), true)}},
                                                 false, FromExifHeader)));
        ASSERT_EQ(Data.MakerNoteClass(), &TSony2MakerNote::Class);
        const std::vector<TMakerNoteField> Fields = MakerNoteFields("Sony2", *Data[skMakerNote].Find(0x0114));
        if (Group.empty()) {
            EXPECT_TRUE(Fields.empty());
            continue;
        }
        ASSERT_FALSE(Fields.empty());
        EXPECT_EQ(Fields.front().Group, Group);
        const auto Focus = FindMakerNoteField(Data, Group, "FocusMode");
        ASSERT_TRUE(Focus.has_value());
        EXPECT_EQ(Focus->Value, std::to_string(1000 + Focus->ID));
    }
}

TEST(MakerNoteFields, SamsungPictureWizardSplitsIntoItsFields) {
    TExifData Data;
    LoadBlock(Data, ExifBlock(false, "SAMSUNG", "NX300",
                              NoteWithValues(Bytes(), {{0x0021, ttShort, 5, Shorts({2, 4, 5, 6, 3}, false)}}, false,
                                             FromExifHeader)));
    ASSERT_EQ(Data.MakerNoteClass(), &TSamsung2MakerNote::Class);
    const std::vector<TMakerNoteField> Fields = MakerNoteFields("Samsung2", *Data[skMakerNote].Find(0x0021));
    ASSERT_EQ(Fields.size(), 5u);
    EXPECT_EQ(Fields[0].Group, "SamsungPictureWizard");
    EXPECT_EQ(Fields[0].ID, 0);
    EXPECT_EQ(Fields[0].Name, "Mode");
    EXPECT_EQ(Fields[0].Value, "2");
    const auto Contrast = FindMakerNoteField(Data, "SamsungPictureWizard", "Contrast");
    ASSERT_TRUE(Contrast.has_value());
    EXPECT_EQ(Contrast->Value, "3");
}

// The Apple signature needs its byte-order mark; Samsung's make must be
// written in capitals (the older Techwin notes are no directory).
TEST(MakerNoteClasses, AppleAndSamsungAreTakenOnlyWithTheirMarks) {
    const Bytes Directory1 = Directory({{0x0001, ttLong, 1, U32(1, true)}}, true);
    TExifData Apple;
    LoadBlock(Apple, ExifBlock(false, "Apple", "iPhone", Concat({B(std::string_view("Apple iOS\0\0\1XX", 14)), Directory1})));
    EXPECT_NE(Apple.MakerNoteClass(), &TAppleMakerNote::Class);
    TExifData Techwin;
    LoadBlock(Techwin, ExifBlock(false, "Samsung Techwin", "Digimax i50",
                                 NoteWithValues(Bytes(), {{0x0001, ttLong, 1, U32(1, false)}}, false, FromExifHeader)));
    EXPECT_NE(Techwin.MakerNoteClass(), &TSamsung2MakerNote::Class);
}

// ---------------------------------------------------------------- value texts

struct TValueTextCase {
    std::string_view Group;
    std::uint16_t ID;
    std::string_view Value;
    std::string_view Text;
    friend void PrintTo(const TValueTextCase& Case, std::ostream* Out) {
        *Out << Case.Group << ' ' << Case.ID << ' ' << Case.Value;
    }
};

class MakerNoteValueTexts : public ::testing::TestWithParam<TValueTextCase> {};

TEST_P(MakerNoteValueTexts, ReadAsPeersShowThem) {
    const TValueTextCase& Case = GetParam();
    EXPECT_EQ(MakerNoteValueText(Case.Group, Case.ID, Case.Value), Case.Text);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, MakerNoteValueTexts,
    ::testing::Values(TValueTextCase{"CanonCs", 0x0001, "2", "Off"}, TValueTextCase{"CanonCs", 0x0001, "1", "On"},
                      TValueTextCase{"CanonCs", 0x0003, "5", "Superfine"},
                      TValueTextCase{"CanonCs", 0x0004, "1", "Auto"},
                      TValueTextCase{"CanonCs", 0x0005, "0", "Single / timer"},
                      TValueTextCase{"CanonCs", 0x0007, "4", "Single"},
                      TValueTextCase{"CanonCs", 0x000a, "0", "Large"},
                      TValueTextCase{"CanonCs", 0x000b, "1", "Manual"},
                      TValueTextCase{"CanonCs", 0x000d, "65535", "Low"},
                      TValueTextCase{"CanonCs", 0x0011, "5", "Center-weighted average"},
                      TValueTextCase{"CanonCs", 0x0014, "1", "Program (P)"},
                      TValueTextCase{"CanonSi", 0x0007, "0", "Auto"},
                      TValueTextCase{"Nikon3", 0x0022, "65535", "Auto"},
                      TValueTextCase{"Fujifilm", 0x1020, "1", "On"},
                      TValueTextCase{"Fujifilm", 0x1210, "16", "Chrome"},
                      TValueTextCase{"Panasonic", 0x001a, "2", "On, Mode 1"},
                      TValueTextCase{"Panasonic", 0x0031, "2", "Enabled but Not Used"},
                      TValueTextCase{"Minolta", 0x0101, "9", "Natural"},
                      TValueTextCase{"NikonAf", 0x0000, "0", "Single Area"},
                      // Nikon's enciphered blocks (version 02xx) say so; older
                      // versions are read as they are.
                      TValueTextCase{"Nikon3", 0x0098, "3032303364F38B", SEncipheredMakerNoteBlock},
                      TValueTextCase{"Nikon3", 0x0091, "30323130AB", SEncipheredMakerNoteBlock},
                      TValueTextCase{"Nikon3", 0x0097, "3032303900", SEncipheredMakerNoteBlock},
                      TValueTextCase{"Nikon3", 0x0098, "30313031AB", ""},
                      TValueTextCase{"Nikon3", 0x0099, "3032303100", ""},
                      // Values a table does not hold, values that are not one
                      // number and fields without a table have no text.
                      TValueTextCase{"CanonCs", 0x0001, "7", ""}, TValueTextCase{"CanonCs", 0x0001, "2,2", ""},
                      TValueTextCase{"CanonCs", 0x0001, "", ""}, TValueTextCase{"CanonCs", 0x0024, "2272", ""},
                      // The same number in another group means nothing there.
                      TValueTextCase{"CanonSi", 0x0001, "2", "104"}, TValueTextCase{"Canon", 0x0001, "2", ""}));

INSTANTIATE_TEST_SUITE_P(
    CanonExposureUnits, MakerNoteValueTexts,
    ::testing::Values(TValueTextCase{"CanonSi", 0x0015, "149", "F5"}, TValueTextCase{"CanonSi", 0x0004, "96", "F2.8"},
                      // 3 EV and a third (fraction 12/32), 5 EV and two thirds (20/32).
                      TValueTextCase{"CanonCs", 0x001a, "108", "F3.2"},
                      TValueTextCase{"CanonCs", 0x001b, "180", "F7.1"},
                      TValueTextCase{"CanonSi", 0x0005, "287", "1/501 s"},
                      TValueTextCase{"CanonSi", 0x0016, "256", "1/256 s"},
                      // A negative EV (stored as an unsigned SHORT) is seconds.
                      TValueTextCase{"CanonSi", 0x0016, "65472", "4 s"},
                      TValueTextCase{"CanonSi", 0x0002, "160", "100"}, TValueTextCase{"CanonSi", 0x0002, "192", "200"},
                      TValueTextCase{"CanonSi", 0x0001, "0", "100"}));

TEST(MakerNoteValueTexts, EveryInterpretedTagIsNamedInItsGroup) {
    for (const auto& [Group, ID] : MakerNoteInterpretedTags())
        EXPECT_FALSE(MakerNoteTagName(Group, ID).empty()) << Group << ' ' << ID;
}

TEST(MakerNoteValueTexts, AFieldReadFromANoteHasItsText) {
    std::vector<std::uint32_t> Settings(46, 0);
    Settings[1] = 2;  // Macro off
    Settings[3] = 3;  // Quality fine
    Settings[26] = 149; // MaxAperture
    TExifData Data;
    LoadBlock(Data, ExifBlock(false, "Canon", "Canon PowerShot S40",
                              NoteWithValues(Bytes(), {{0x0001, ttShort, 46, Shorts(Settings, false)}}, false,
                                             FromExifHeader)));
    for (const auto& [Name, Text] : {std::pair{"Macro", "Off"}, {"Quality", "Fine"}, {"MaxAperture", "F5"}}) {
        const std::optional<TMakerNoteField> Field = FindMakerNoteField(Data, "CanonCs", Name);
        ASSERT_TRUE(Field.has_value()) << Name;
        EXPECT_EQ(MakerNoteValueText(Field->Group, Field->ID, Field->Value), Text) << Name;
    }
}

} // namespace
} // namespace Tavo::Test
