#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "TestSupport.h"
#include "TiffFixtures.h"
#include "app/core/MetadataListing.h"
#include "exif/Tavo.Exif.Containers.h"
#include "exif/Tavo.Exif.Data.h"
#include "exif/Tavo.Exif.IPTC.h"
#include "exif/Tavo.Exif.TagIDs.h"
#include "exif/Tavo.Exif.TiffWriter.h"
#include "exif/Tavo.Exif.XMPUtils.h"

using namespace Tavo::Exif;
using namespace Tavo::Test;
using Tavo::Platform::TMemoryStream;

namespace {

// ---------------------------------------------------------------- building TIFF files

struct TEntry {
    std::uint16_t ID;
    std::uint16_t Type;
    std::uint32_t Count;
    Bytes Data; // in the file's order; more than 4 bytes go out of line
};

// A TIFF file laid out piece by piece: data first, directories after it,
// each at an even offset, so that fixtures can point anywhere.
class TTiffBuilder {
public:
    explicit TTiffBuilder(TTiffByteOrder Order) : FOrder(Order), FFile(Header(Order, 0)) {}

    TTiffByteOrder Order() const { return FOrder; }

    std::uint32_t Add(const Bytes& Data) {
        if (FFile.size() % 2 != 0)
            FFile.push_back(0);
        const std::uint32_t At = SizeOf(FFile);
        FFile.insert(FFile.end(), Data.begin(), Data.end());
        return At;
    }

    std::uint32_t AddDirectory(const std::vector<TEntry>& Entries, std::uint32_t Next = 0) {
        // Values first, then the entries that point at them.
        std::vector<Bytes> Fields;
        for (const TEntry& Entry : Entries) {
            if (Entry.Data.size() > 4) {
                Bytes Field;
                Put32(Field, FOrder, Add(Entry.Data));
                Fields.push_back(Field);
            } else {
                Bytes Field = Entry.Data;
                Field.resize(4, 0);
                Fields.push_back(Field);
            }
        }
        Bytes Directory;
        Put16(Directory, FOrder, static_cast<std::uint16_t>(Entries.size()));
        for (std::size_t I = 0; I < Entries.size(); ++I) {
            Put16(Directory, FOrder, Entries[I].ID);
            Put16(Directory, FOrder, Entries[I].Type);
            Put32(Directory, FOrder, Entries[I].Count);
            Directory.insert(Directory.end(), Fields[I].begin(), Fields[I].end());
        }
        Put32(Directory, FOrder, Next);
        return Add(Directory);
    }

    // Sets the next-directory offset of the directory at Directory.
    void SetNext(std::uint32_t Directory, std::uint32_t Next) {
        const std::uint32_t Count = FOrder == boBigEndian ? (FFile[Directory] << 8 | FFile[Directory + 1])
                                                          : (FFile[Directory + 1] << 8 | FFile[Directory]);
        Bytes Field;
        Put32(Field, FOrder, Next);
        std::copy(Field.begin(), Field.end(), FFile.begin() + Directory + 2 + 12 * Count);
    }

    Bytes Finish(std::uint32_t FirstDirectory) {
        Bytes File = FFile;
        Bytes Offset;
        Put32(Offset, FOrder, FirstDirectory);
        std::copy(Offset.begin(), Offset.end(), File.begin() + 4);
        return File;
    }

    TEntry Short(std::uint16_t ID, std::initializer_list<std::uint16_t> Values) const {
        return {ID, ttShort, static_cast<std::uint32_t>(Values.size()), Shorts(FOrder, Values)};
    }
    TEntry Long(std::uint16_t ID, std::initializer_list<std::uint32_t> Values) const {
        return {ID, ttLong, static_cast<std::uint32_t>(Values.size()), Tavo::Test::Longs(FOrder, Values)};
    }
    TEntry Longs(std::uint16_t ID, const std::vector<std::uint32_t>& Values) const {
        Bytes Data;
        for (std::uint32_t V : Values)
            Put32(Data, FOrder, V);
        return {ID, ttLong, static_cast<std::uint32_t>(Values.size()), Data};
    }
    TEntry Rational(std::uint16_t ID, std::uint32_t Numerator, std::uint32_t Denominator) const {
        return {ID, ttRational, 1, Tavo::Test::Longs(FOrder, {Numerator, Denominator})};
    }
    static TEntry Ascii(std::uint16_t ID, std::string_view Text) {
        Bytes Data = B(Text);
        Data.push_back(0);
        return {ID, ttAscii, SizeOf(Data), Data};
    }
    static TEntry Raw(std::uint16_t ID, std::uint16_t Type, const Bytes& Data) {
        return {ID, Type, SizeOf(Data), Data};
    }

private:
    TTiffByteOrder FOrder;
    Bytes FFile;
};

Bytes Pattern(std::size_t Size, std::uint8_t Seed) {
    Bytes Data(Size);
    for (std::size_t I = 0; I < Size; ++I)
        Data[I] = static_cast<std::uint8_t>(Seed + I * 7);
    return Data;
}

// The entries of a grey 8-bit image of Width x Rows stored as Data pieces
// (strips, or tiles of TileSide), without resolution tags.
std::vector<TEntry> ImageEntries(TTiffBuilder& Tiff, std::uint32_t Width, std::uint32_t Rows,
                                 const std::vector<Bytes>& Pieces, std::uint32_t TileSide = 0) {
    std::vector<std::uint32_t> Offsets;
    std::vector<std::uint32_t> Counts;
    for (const Bytes& Piece : Pieces) {
        Offsets.push_back(Tiff.Add(Piece));
        Counts.push_back(SizeOf(Piece));
    }
    std::vector<TEntry> Entries{Tiff.Long(256, {Width}), Tiff.Long(257, {Rows}), Tiff.Short(258, {8}),
                                Tiff.Short(259, {1}), Tiff.Short(262, {1})};
    if (TileSide == 0) {
        Entries.push_back(Tiff.Longs(273, Offsets));
        Entries.push_back(Tiff.Short(277, {1}));
        Entries.push_back(Tiff.Long(278, {Rows / static_cast<std::uint32_t>(Pieces.size())}));
        Entries.push_back(Tiff.Longs(279, Counts));
    } else {
        Entries.push_back(Tiff.Short(277, {1}));
        Entries.push_back(Tiff.Long(322, {TileSide}));
        Entries.push_back(Tiff.Long(323, {TileSide}));
        Entries.push_back(Tiff.Longs(324, Offsets));
        Entries.push_back(Tiff.Longs(325, Counts));
    }
    return Entries;
}

std::vector<TEntry> WithResolution(TTiffBuilder& Tiff, std::vector<TEntry> Entries) {
    Entries.push_back(Tiff.Rational(282, 72, 1));
    Entries.push_back(Tiff.Rational(283, 72, 1));
    Entries.push_back(Tiff.Short(296, {2}));
    return Entries;
}

void SortByID(std::vector<TEntry>& Entries) {
    std::stable_sort(Entries.begin(), Entries.end(), [](const TEntry& A, const TEntry& B) { return A.ID < B.ID; });
}

// An Exif directory with Entries and the tags it requires.
std::vector<TEntry> ExifEntries(TTiffBuilder& Tiff, std::vector<TEntry> Entries) {
    Entries.push_back(TTiffBuilder::Raw(0x9000, ttUndefined, B("0232")));
    Entries.push_back(TTiffBuilder::Raw(0xA000, ttUndefined, B("0100")));
    Entries.push_back(Tiff.Short(0xA001, {1}));
    SortByID(Entries);
    return Entries;
}

// Two pages of strips, the first with an Exif directory and an XMP packet.
Bytes TwoPageStripTiff(TTiffByteOrder Order) {
    TTiffBuilder Tiff(Order);
    std::vector<TEntry> Second = WithResolution(Tiff, ImageEntries(Tiff, 8, 4, {Pattern(16, 50), Pattern(16, 60)}));
    Second.push_back(TTiffBuilder::Ascii(305, "Second page"));
    SortByID(Second);
    const std::uint32_t Page2 = Tiff.AddDirectory(Second);
    const std::uint32_t ExifIFD = Tiff.AddDirectory(
        ExifEntries(Tiff, {Tiff.Short(0x8827, {200}), TTiffBuilder::Ascii(0x9003, "2024:01:02 03:04:05")}));
    const std::string Packet = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta "
                               "xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/"
                               "22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/"
                               "xap/1.0/\" xmp:Rating=\"3\"/></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
    std::vector<TEntry> First =
        WithResolution(Tiff, ImageEntries(Tiff, 8, 6, {Pattern(16, 1), Pattern(16, 2), Pattern(16, 3)}));
    First.push_back(TTiffBuilder::Ascii(271, "Maker"));
    First.push_back(TTiffBuilder::Ascii(305, "Old software"));
    First.push_back(TTiffBuilder::Raw(700, ttByte, B(Packet)));
    First.push_back(Tiff.Long(34665, {ExifIFD}));
    SortByID(First);
    return Tiff.Finish(Tiff.AddDirectory(First, Page2));
}

Bytes TiledTiff(TTiffByteOrder Order) {
    TTiffBuilder Tiff(Order);
    std::vector<TEntry> First =
        WithResolution(Tiff, ImageEntries(Tiff, 32, 16, {Pattern(256, 9), Pattern(256, 99)}, 16));
    First.push_back(TTiffBuilder::Ascii(270, "Tiles"));
    SortByID(First);
    return Tiff.Finish(Tiff.AddDirectory(First));
}

// A DNG-like file: IFD0 a small preview with the DNG tags, two sub-IFDs
// (the raw image in strips, a second preview in tiles), an Exif directory
// whose maker note points with an offset from the file's start at a value
// after it, and DNGPrivateData that holds an offset from the file's start.
struct TDngLike {
    Bytes File;
    std::uint32_t NoteTarget;
};

TDngLike DngLike(TTiffByteOrder Order) {
    TTiffBuilder Tiff(Order);
    std::vector<TEntry> Raw = ImageEntries(Tiff, 16, 4, {Pattern(32, 70), Pattern(32, 80)});
    Raw.push_back(Tiff.Long(254, {0}));
    SortByID(Raw);
    const std::uint32_t RawIFD = Tiff.AddDirectory(Raw);
    std::vector<TEntry> Preview = ImageEntries(Tiff, 16, 16, {Pattern(256, 5)}, 16);
    Preview.push_back(Tiff.Long(254, {1}));
    SortByID(Preview);
    const std::uint32_t PreviewIFD = Tiff.AddDirectory(Preview);
    // The maker note: a directory of one entry whose value lies outside the
    // note, found by an offset from the file's start.
    const std::uint32_t NoteTarget = Tiff.Add(B("outside the note"));
    Bytes Note = B("Nikon\0\2\0\0\0");
    Put16(Note, Order, 1);
    Put16(Note, Order, 0x0011);
    Put16(Note, Order, ttUndefined);
    Put32(Note, Order, 16);
    Put32(Note, Order, NoteTarget);
    Put32(Note, Order, 0);
    const std::uint32_t InteropIFD =
        Tiff.AddDirectory({TTiffBuilder::Ascii(1, "R98"), TTiffBuilder::Raw(2, ttUndefined, B("0100"))});
    const std::uint32_t ExifIFD = Tiff.AddDirectory(
        ExifEntries(Tiff, {Tiff.Short(0x8827, {400}), TTiffBuilder::Ascii(0x9003, "2025:06:07 08:09:10"),
                           TTiffBuilder::Raw(0x927C, ttUndefined, Note), Tiff.Long(0xA005, {InteropIFD})}));
    Bytes Private = B("Adobe");
    Private.push_back(0);
    Private.insert(Private.end(), {'M', 'a', 'k', 'N'});
    Put32(Private, boBigEndian, 4);
    Put32(Private, boBigEndian, NoteTarget);
    Bytes ColorMatrix;
    for (int I = 0; I < 9; ++I) {
        Put32(ColorMatrix, Order, static_cast<std::uint32_t>(I % 3 == 0 ? 10000 : -1000));
        Put32(ColorMatrix, Order, 10000);
    }
    std::vector<TEntry> First = WithResolution(Tiff, ImageEntries(Tiff, 4, 4, {Pattern(16, 33)}));
    First.push_back(Tiff.Long(254, {1}));
    First.push_back(TTiffBuilder::Ascii(271, "Camera"));
    First.push_back(Tiff.Longs(330, {RawIFD, PreviewIFD}));
    First.push_back(TTiffBuilder::Raw(0xC612, ttByte, B({1, 4, 0, 0})));
    First.push_back(TTiffBuilder::Ascii(0xC614, "Camera Model X"));
    First.push_back({0xC621, ttSRational, 9, ColorMatrix});
    First.push_back(Tiff.Short(0xC65A, {21}));
    First.push_back(TTiffBuilder::Raw(0xC634, ttByte, Private));
    First.push_back(Tiff.Long(34665, {ExifIFD}));
    SortByID(First);
    return {Tiff.Finish(Tiff.AddDirectory(First)), NoteTarget};
}

// ---------------------------------------------------------------- reading results

std::unique_ptr<TExifData> Load(const Bytes& File) {
    auto Data = std::make_unique<TExifData>();
    auto Stream = StreamOf(File);
    EXPECT_TRUE(Data->LoadFromGraphic(*Stream));
    return Data;
}

Bytes Saved(const Bytes& File, TExifData* Exif, TIPTCData* IPTC = nullptr) {
    const auto Container = OpenContainer(TByteView(File.data(), SizeOf(File)));
    EXPECT_TRUE(Container->CanReplaceBlocks());
    TMemoryStream Out;
    Container->ReplaceBlocks(Exif, IPTC, Out);
    return BytesOf(Out);
}

// Every tag the data object lists, by section and ID, as text.
std::map<std::string, std::string> Values(const Bytes& File) {
    const auto Data = Load(File);
    TIPTCData IPTC;
    auto Stream = StreamOf(File);
    IPTC.LoadFromGraphic(*Stream);
    std::map<std::string, std::string> Result;
    for (const auto& Group : Tavo::App::ListMetadata(*Data, IPTC))
        for (const auto& Item : Group.Items)
            Result[Group.Name + " " + Item.Key] = Item.Type + " " + Item.Count + " " + Item.Value;
    return Result;
}

Bytes PictureBytes(const Bytes& File) {
    const auto Container = OpenContainer(TByteView(File.data(), SizeOf(File)));
    Bytes Result;
    for (const TByteRange& Range : Container->PictureData())
        Result.insert(Result.end(), File.begin() + Range.Offset, File.begin() + Range.Offset + Range.Size);
    return Result;
}

// The source's bytes stand unchanged in the output, but for the header's
// pointer to the first directory.
void ExpectNothingMoved(const Bytes& Source, const Bytes& Output) {
    ASSERT_GT(Output.size(), Source.size());
    EXPECT_TRUE(std::equal(Source.begin(), Source.begin() + 4, Output.begin()));
    EXPECT_TRUE(std::equal(Source.begin() + 8, Source.end(), Output.begin() + 8));
}

// What exiftool -validate warns of, or nothing when it is not installed.
std::optional<std::string> ValidationWarnings(const Bytes& File, const std::string& Name) {
    // Named for the test (a parameter's "/" left out) and a random number:
    // the tests run in parallel.
    std::string Test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(Test.begin(), Test.end(), '/', '-');
    const std::string Path =
        (std::filesystem::temp_directory_path() / (std::to_string(std::random_device{}()) + "-" + Test + "-" + Name))
            .string();
    std::ofstream(Path, std::ios::binary)
        .write(reinterpret_cast<const char*>(File.data()), static_cast<std::streamsize>(File.size()));
    auto Result = Peer("exiftool -validate -warning -a -s -s -s " + Path);
    std::filesystem::remove(Path);
    return Result;
}

std::string XMPValue(TXMPPacket& Packet, const std::string& Name) {
    for (int I = 0; I < Packet.SchemaCount(); ++I) {
        TXMPProperty* Property = nullptr;
        if (Packet.Schemas(I)->FindProperty(Name, Property))
            return Property->ReadValue();
    }
    return {};
}

class TiffWriterOrders : public ::testing::TestWithParam<TTiffByteOrder> {};

} // namespace

// ---------------------------------------------------------------- writing

TEST_P(TiffWriterOrders, AnEditReplacesTheFirstPagesMetadataAndMovesNothing) {
    struct TCase {
        const char* Name;
        Bytes File;
    };
    const std::vector<TCase> Cases = {{"two pages of strips", TwoPageStripTiff(GetParam())},
                                      {"tiles", TiledTiff(GetParam())},
                                      {"DNG-like", DngLike(GetParam()).File}};
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const auto Exif = Load(Case.File);
        (*Exif)[skMain].SetStringValue(TagIDs::ttArtist, "Ann");
        (*Exif)[skMain].SetStringValue(TagIDs::ttCopyright, "(c) Ann");
        (*Exif)[skMain].SetStringValue(TagIDs::ttSoftware, "New software");
        const Bytes Output = Saved(Case.File, Exif.get());
        ExpectNothingMoved(Case.File, Output);
        EXPECT_FALSE(PictureBytes(Case.File).empty());
        EXPECT_EQ(PictureBytes(Output), PictureBytes(Case.File));

        // Every value the source lists reads back equal, but for the edit.
        std::map<std::string, std::string> Expected = Values(Case.File);
        Expected["Exif.Main 0x013b"] = "Ascii 4 Ann";
        Expected["Exif.Main 0x8298"] = "Ascii 8 (c) Ann";
        Expected["Exif.Main 0x0131"] = "Ascii 13 New software";
        std::map<std::string, std::string> Written = Values(Output);
        // The pointers to the Exif and interoperability directories moved with them.
        if (Expected.contains("Exif.Main 0x8769")) {
            EXPECT_NE(Written["Exif.Main 0x8769"], Expected["Exif.Main 0x8769"]);
        }
        for (const char* Pointer : {"Exif.Main 0x8769", "Exif.Exif 0xa005"}) {
            Written.erase(Pointer);
            Expected.erase(Pointer);
        }
        EXPECT_EQ(Written, Expected);

        const std::string Name = std::string("tavo-tiff-writer-") + (GetParam() == boBigEndian ? "mm" : "ii");
        if (const auto Warnings = ValidationWarnings(Output, Name + ".tif")) {
            EXPECT_EQ(*Warnings, *ValidationWarnings(Case.File, Name + "-source.tif"));
        }
    }
}

TEST_P(TiffWriterOrders, LaterPagesAndSubIFDsAreCarriedWithTheirOffsets) {
    const TDngLike Dng = DngLike(GetParam());
    const Bytes Two = TwoPageStripTiff(GetParam());
    for (const Bytes* File : {&Dng.File, &Two}) {
        const auto Exif = Load(*File);
        (*Exif)[skMain].SetStringValue(TagIDs::ttArtist, "Ann");
        const Bytes Output = Saved(*File, Exif.get());
        auto SourceParser = ParseTiff(StreamOf(*File));
        auto OutputStream = StreamOf(Output);
        auto OutputParser = ParseTiff(*OutputStream);
        std::vector<IFoundTiffDirectoryPtr> SourcePages;
        std::vector<IFoundTiffDirectoryPtr> OutputPages;
        for (auto Page : SourceParser->GetEnumerator())
            SourcePages.push_back(Page);
        for (auto Page : OutputParser->GetEnumerator())
            OutputPages.push_back(Page);
        ASSERT_EQ(OutputPages.size(), SourcePages.size());
        // Pages after the first are the source's own directories.
        for (std::size_t I = 1; I < SourcePages.size(); ++I)
            EXPECT_EQ(OutputPages[I]->TagInfo().front().HeaderOffset, SourcePages[I]->TagInfo().front().HeaderOffset);
        // The first page's structure entries are the source's, byte for byte.
        for (const TTiffTagInfo& Entry : SourcePages[0]->TagInfo()) {
            if (IsMetadataTag(Entry.ID, Entry.DataType))
                continue;
            const auto Found = std::find_if(OutputPages[0]->TagInfo().begin(), OutputPages[0]->TagInfo().end(),
                                            [&](const TTiffTagInfo& Out) { return Out.ID == Entry.ID; });
            ASSERT_NE(Found, OutputPages[0]->TagInfo().end()) << Entry.ID;
            EXPECT_TRUE(std::equal(File->begin() + Entry.HeaderOffset, File->begin() + Entry.HeaderOffset + 12,
                                   Output.begin() + Found->HeaderOffset))
                << Entry.ID;
        }
    }
    // The maker note stays where it was, so its offset from the file's start
    // still finds its value.
    const auto Exif = Load(Dng.File);
    (*Exif)[skMain].SetStringValue(TagIDs::ttArtist, "Ann");
    const Bytes Output = Saved(Dng.File, Exif.get());
    const auto Written = Load(Output);
    const TExifTag* Note = (*Written)[skExif].Find(TagIDs::ttMakerNote);
    ASSERT_NE(Note, nullptr);
    EXPECT_EQ(Note->LoadedDataOffset(), (*Load(Dng.File))[skExif].Find(TagIDs::ttMakerNote)->LoadedDataOffset());
    EXPECT_EQ(Bytes(Output.begin() + Dng.NoteTarget, Output.begin() + Dng.NoteTarget + 16), B("outside the note"));
}

TEST_P(TiffWriterOrders, TheBlockTagsFollowTheirChanges) {
    const Bytes File = TwoPageStripTiff(GetParam());
    // XMP edited, IPTC added.
    const auto Exif = Load(File);
    Exif->XMPPacket().UpdateProperty(xsXMPBasic, "Rating", xpSimple, "5");
    TIPTCData IPTC;
    IPTC.SetKeywords({"grey", "chart"});
    const Bytes Output = Saved(File, Exif.get(), &IPTC);
    ExpectNothingMoved(File, Output);
    const auto Written = Load(Output);
    EXPECT_EQ(XMPValue(Written->XMPPacket(), "Rating"), "5");
    TIPTCData IPTCBack;
    auto Stream = StreamOf(Output);
    ASSERT_TRUE(IPTCBack.LoadFromGraphic(*Stream));
    EXPECT_EQ(IPTCBack.Keywords(), (std::vector<std::string>{"grey", "chart"}));
    if (const auto Warnings = ValidationWarnings(Output, "tavo-tiff-writer-blocks.tif")) {
        EXPECT_EQ(*Warnings, *ValidationWarnings(File, "tavo-tiff-writer-blocks-source.tif"));
    }

    // An XMP packet the edit did not read is carried as its entry; without
    // the Exif data object nothing of the Exif model changes.
    const auto Untouched = Load(File);
    (*Untouched)[skMain].SetStringValue(TagIDs::ttArtist, "Ann");
    const Bytes Kept = Saved(File, Untouched.get());
    auto KeptParser = ParseTiff(StreamOf(Kept));
    auto SourceParser = ParseTiff(StreamOf(File));
    ITiffTagPtr Old, New;
    for (auto Page : SourceParser->GetEnumerator()) {
        ASSERT_TRUE(Page->FindTag(TagIDs::ttXMP, Old));
        break;
    }
    for (auto Page : KeptParser->GetEnumerator()) {
        ASSERT_TRUE(Page->FindTag(TagIDs::ttXMP, New));
        break;
    }
    EXPECT_EQ(New->DataOffset(), Old->DataOffset());
    const Bytes OnlyIPTC = Saved(File, nullptr, &IPTC);
    std::map<std::string, std::string> Expected = Values(File);
    std::map<std::string, std::string> Got = Values(OnlyIPTC);
    for (auto It = Got.begin(); It != Got.end();)
        It = It->first.rfind("IPTC", 0) == 0 || It->first == "Exif.Main 0x83bb" ? Got.erase(It) : std::next(It);
    EXPECT_EQ(Got, Expected);
}

TEST_P(TiffWriterOrders, WriteBlocksTakesANewExifBlock) {
    // A new block's interoperability pointer counts in the block: the
    // directory is written anew, and the maker note the file holds is still
    // found where it was.
    const Bytes Dng = DngLike(GetParam()).File;
    const auto DngExif = Load(Dng);
    (*DngExif)[skMain].SetStringValue(TagIDs::ttArtist, "Ann");
    TMemoryStream DngBlock;
    DngExif->SaveToStream(DngBlock);
    TNewBlocks DngNew;
    DngNew.Exif = TBlockChange::By(BytesOf(DngBlock));
    TMemoryStream DngOut;
    OpenContainer(TByteView(Dng.data(), SizeOf(Dng)))->WriteBlocks(DngNew, DngOut);
    ExpectNothingMoved(Dng, BytesOf(DngOut));
    std::map<std::string, std::string> Expected = Values(Dng);
    Expected["Exif.Main 0x013b"] = "Ascii 4 Ann";
    std::map<std::string, std::string> Got = Values(BytesOf(DngOut));
    EXPECT_EQ(Got["Exif.Interop 0x0001"], "Ascii 4 R98");
    for (const char* Pointer : {"Exif.Main 0x8769", "Exif.Exif 0xa005"}) {
        Got.erase(Pointer);
        Expected.erase(Pointer);
    }
    EXPECT_EQ(Got, Expected);
    EXPECT_EQ((*Load(BytesOf(DngOut)))[skExif].Find(TagIDs::ttMakerNote)->LoadedDataOffset(),
              (*DngExif)[skExif].Find(TagIDs::ttMakerNote)->LoadedDataOffset());

    const Bytes File = TwoPageStripTiff(GetParam());
    const auto Exif = Load(File);
    (*Exif)[skMain].SetStringValue(TagIDs::ttArtist, "Ann");
    TMemoryStream Block;
    Exif->SaveToStream(Block);
    TNewBlocks New;
    New.Exif = TBlockChange::By(BytesOf(Block));
    New.ICC = TBlockChange::By(Pattern(40, 4));
    const auto Container = OpenContainer(TByteView(File.data(), SizeOf(File)));
    ASSERT_TRUE(Container->CanWriteBlocks());
    TMemoryStream Out;
    Container->WriteBlocks(New, Out);
    const Bytes Output = BytesOf(Out);
    ExpectNothingMoved(File, Output);
    const auto Written = Load(Output);
    EXPECT_EQ((*Written)[skMain].GetStringValue(TagIDs::ttArtist), "Ann");
    EXPECT_EQ((*Written)[skExif].GetStringValue(0x9003), "2024:01:02 03:04:05");
    const auto Reopened = OpenContainer(TByteView(Output.data(), SizeOf(Output)));
    bool ICCFound = false;
    for (const TContainerBlock& Found : Reopened->Blocks())
        if (Found.Kind == mbICC) {
            ICCFound = true;
            EXPECT_EQ(Bytes(Output.begin() + Found.Bytes.Offset, Output.begin() + Found.Bytes.Offset + Found.Bytes.Size),
                      Pattern(40, 4));
        }
    EXPECT_TRUE(ICCFound);

    // The Exif block removed: the page keeps its picture, loses its metadata tags.
    TNewBlocks Removed;
    Removed.Exif = TBlockChange::Removed();
    TMemoryStream Without;
    Container->WriteBlocks(Removed, Without);
    const auto Bare = Load(BytesOf(Without));
    EXPECT_EQ((*Bare)[skMain].Count(), 0);
    EXPECT_EQ((*Bare)[skExif].Count(), 0);
    EXPECT_EQ(PictureBytes(BytesOf(Without)), PictureBytes(File));
}

INSTANTIATE_TEST_SUITE_P(BothOrders, TiffWriterOrders, ::testing::Values(boLittleEndian, boBigEndian));

TEST(TiffWriter, WhatCannotBeKeptTrueIsRefusedBeforeAnythingIsWritten) {
    const TDngLike Dng = DngLike(boLittleEndian);
    struct TCase {
        const char* Name;
        std::function<void(TExifData&)> Edit;
        std::string Message;
    };
    const std::vector<TCase> Cases = {
        {"a changed maker note",
         [](TExifData& Exif) {
             TExifTag* Note = Exif[skExif].Find(TagIDs::ttMakerNote);
             std::vector<std::uint8_t> Other(static_cast<std::size_t>(Note->DataSize()), 0x41);
             Exif[skExif].SetTagData(TagIDs::ttMakerNote, ttUndefined, Note->DataSize(), Other.data());
         },
         std::string(STiffMakerNoteMoved)},
        {"a picture tag set through the model",
         [](TExifData& Exif) { Exif[skMain].SetWordValue(TagIDs::ttImageWidth, 0, 5); },
         Tavo::Platform::Format(STiffPictureTag, {std::int64_t{TagIDs::ttImageWidth}})},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const auto Exif = Load(Dng.File);
        Case.Edit(*Exif);
        TMemoryStream Out;
        const auto Container = OpenContainer(TByteView(Dng.File.data(), SizeOf(Dng.File)));
        try {
            Container->ReplaceBlocks(Exif.get(), nullptr, Out);
            ADD_FAILURE() << "not refused";
        } catch (const ETiffNotWritten& Error) {
            EXPECT_EQ(Error.Message(), Case.Message);
        }
        EXPECT_EQ(Out.Size(), 0);
    }

    // A later page that leads back to the first directory.
    TTiffBuilder Looped(boLittleEndian);
    std::vector<TEntry> Second = ImageEntries(Looped, 4, 2, {Pattern(8, 3)});
    const std::uint32_t Page2 = Looped.AddDirectory(Second);
    const std::uint32_t Page1 = Looped.AddDirectory(ImageEntries(Looped, 4, 2, {Pattern(8, 4)}), Page2);
    Looped.SetNext(Page2, Page1);
    const Bytes Loop = Looped.Finish(Page1);
    const auto LoopExif = Load(Loop);
    (*LoopExif)[skMain].SetStringValue(TagIDs::ttArtist, "Ann");
    TMemoryStream LoopOut;
    try {
        OpenContainer(TByteView(Loop.data(), SizeOf(Loop)))->ReplaceBlocks(LoopExif.get(), nullptr, LoopOut);
        ADD_FAILURE() << "a looped chain not refused";
    } catch (const ETiffNotWritten& Error) {
        EXPECT_EQ(Error.Message(), Tavo::Platform::Format(STiffChainLoops, {std::int64_t{Page1}}));
    }
    EXPECT_EQ(LoopOut.Size(), 0);

    // A BigTIFF header, and a first directory cut short.
    Bytes Big = B({'I', 'I', 43, 0, 8, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(HasBigTiffHeader(TByteView(Big.data(), SizeOf(Big))));
    TTiffPageMetadata Nothing;
    TMemoryStream Out;
    EXPECT_THROW(WriteTiffPageMetadata(TByteView(Big.data(), SizeOf(Big)), Nothing, Out), ETiffNotWritten);
    Bytes Cut = TiledTiff(boBigEndian);
    const std::uint32_t First = static_cast<std::uint32_t>(Cut[4] << 24 | Cut[5] << 16 | Cut[6] << 8 | Cut[7]);
    Cut.resize(First + 20);
    EXPECT_THROW(WriteTiffPageMetadata(TByteView(Cut.data(), SizeOf(Cut)), Nothing, Out), ETiffNotWritten);
    EXPECT_EQ(Out.Size(), 0);
}

// ---------------------------------------------------------------- listing

TEST(TiffWriter, TheWholeFirstDirectoryIsListedWithItsNames) {
    const TDngLike Dng = DngLike(boBigEndian);
    const auto Exif = Load(Dng.File);
    std::map<std::string, std::string> Names;
    for (const auto& Group : Tavo::App::ListExifTags(*Exif))
        if (Group.Name == "Exif.Main")
            for (const auto& Item : Group.Items)
                Names[Item.Key] = Item.Name;
    const std::map<std::string, std::string> Expected = {
        {"0x00fe", "NewSubfileType"}, {"0x0100", "ImageWidth"},       {"0x0101", "ImageLength"},
        {"0x0102", "BitsPerSample"},  {"0x0103", "Compression"},      {"0x0106", "PhotometricInterpretation"},
        {"0x010f", "Make"},           {"0x0111", "StripOffsets"},     {"0x0115", "SamplesPerPixel"},
        {"0x0116", "RowsPerStrip"},   {"0x0117", "StripByteCounts"},  {"0x011a", "XResolution"},
        {"0x011b", "YResolution"},    {"0x0128", "ResolutionUnit"},   {"0x014a", "SubIFDs"},
        {"0x8769", "ExifIFDPointer"}, {"0xc612", "DNGVersion"},       {"0xc614", "UniqueCameraModel"},
        {"0xc621", "ColorMatrix1"},   {"0xc634", "DNGPrivateData"},   {"0xc65a", "CalibrationIlluminant1"}};
    EXPECT_EQ(Names, Expected);
    // The model itself holds only the metadata tags.
    EXPECT_EQ((*Exif)[skMain].Count(), 5);
}
