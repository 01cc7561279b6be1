// set on containers written through their WriteBlocks, Photoshop files
// here: only the blocks the edits changed are written anew, every other byte
// is carried, and the check refuses a result that lost anything.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ToolTestSupport.h"
#include "app/core/EditVerification.h"
#include "app/core/MetadataEdit.h"
#include "exif/PNGWebPFixtures.h"
#include "exif/PSDFixtures.h"
#include "exif/Tavo.Exif.ContainerSave.h"
#include "exif/Tavo.Exif.IPTC.h"
#include "exif/Tavo.Exif.PSD.h"

namespace Tavo::Test {
namespace {

using namespace Exif;

const Bytes IIM = B({0x1C, 2, 0, 0, 2, 0, 4, 0x1C, 2, 120, 0, 3, 'c', 'a', 'p', 0x1C, 2, 25, 0, 2, 'k', '1'});
// An Exif block with bytes after its last value, which a block written
// again from what was read would not have.
const Bytes ExifBlock = Concat({ExifBlockWithArtist("Ann Lee"), B({0xEE, 0xEE})});
// An ICC profile: its size, "acsp" at byte 36 of the header, and a tag
// table of no tags.
const Bytes Profile = Concat({PSDBigEndian(132, 4), Bytes(32, 0), B("acsp"), Bytes(88, 0), Bytes(4, 0)});
const Bytes ResolutionInfo = PSDResource(0x03ED, Bytes(16, 7));

Bytes SamplePSD(int Version = 1) {
    return PSDFile({ResolutionInfo, PSDResource(0x0404, IIM), PSDResource(0x0425, IPTCDigest(IIM)),
                    PSDResource(0x040F, Profile), PSDResource(0x0422, ExifBlock),
                    PSDResource(0x0424, B(XMPPacketWithCreator("Bo")))},
                   B({0, 0, 0, 0, 0, 0, 0, 0}), Version);
}

struct TEdited {
    App::TEditOutcome Outcome;
    Bytes File;
};

TEdited Edit(const Bytes& File, const std::vector<std::string>& Tags, const std::vector<std::string>& Deletes = {},
             const App::TEditOutputHook& Hook = {}) {
    auto Source = StreamOf(File);
    Platform::TMemoryStream Result;
    App::TEditFileOptions Options;
    Options.Hook = Hook;
    TEdited Edited;
    Edited.Outcome = App::EditBytes(*Source, App::CollectEdits(Tags, Deletes), Result, Options);
    Edited.File = BytesOf(Result);
    return Edited;
}

// The data of each resource of File with that ID ("8BIM" ones).
std::vector<Bytes> ResourceData(const Bytes& File, std::uint16_t ID) {
    const TPSDLayout Layout = ReadPSDLayout(TByteView(File));
    std::vector<Bytes> Found;
    for (const TPSDResource& Resource : Layout.Blocks)
        if (Resource.ID == ID)
            Found.emplace_back(File.begin() + Resource.Data.Offset, File.begin() + Resource.Data.Offset + Resource.Data.Size);
    return Found;
}

Bytes Tail(const Bytes& File, std::size_t Count) {
    return Bytes(File.end() - static_cast<std::ptrdiff_t>(Count), File.end());
}

TEST(ContainerEditTest, OnlyTheBlocksTheEditsChangeAreWrittenAnew) {
    const Bytes Source = SamplePSD();
    struct TCase {
        const char* Name;
        std::vector<std::string> Tags;
        std::vector<std::string> Deletes;
        std::vector<std::uint16_t> Rewritten;
    } Cases[] = {
        {"an XMP property", {"xmp:Rating=3"}, {}, {0x0424}},
        {"an IPTC dataset, with its digest", {"Caption-Abstract=new"}, {}, {0x0404, 0x0425}},
        {"a tag mirrored in XMP", {"Artist=Cy"}, {}, {0x0422, 0x0424}},
        {"a tag without a mirror", {"Software=Tavo"}, {}, {0x0422}},
        {"the ICC profile", {}, {"ICC"}, {0x040F}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const TEdited Edited = Edit(Source, Case.Tags, Case.Deletes);
        ASSERT_TRUE(Edited.Outcome.Changed);
        for (const std::uint16_t ID : {0x03ED, 0x0404, 0x0425, 0x040F, 0x0422, 0x0424}) {
            SCOPED_TRACE(ID);
            const bool Rewritten = std::find(Case.Rewritten.begin(), Case.Rewritten.end(), ID) != Case.Rewritten.end();
            EXPECT_EQ(ResourceData(Edited.File, ID) == ResourceData(Source, ID), !Rewritten);
        }
        // The layer section and the image data are carried.
        EXPECT_EQ(Tail(Edited.File, 4 + 8 + 14), Tail(Source, 4 + 8 + 14));
    }
}

TEST(ContainerEditTest, TheEditsReadBackAndTheRestAsItWas) {
    for (const int Version : {1, 2}) {
        SCOPED_TRACE(Version);
        const TEdited Edited = Edit(SamplePSD(Version), {"Artist=Cy", "Copyright=(c) Cy", "Keywords=k2", "xmp:Rating=4"});
        TContainerMetadata Saved{TByteView(Edited.File)};
        EXPECT_EQ(Saved.ExifData().Sections(skMain)->GetStringValue(0x013B), "Cy");
        EXPECT_EQ(Saved.ExifData().Sections(skMain)->GetStringValue(0x8298), "(c) Cy");
        EXPECT_EQ(Saved.IPTCData().ApplicationSection().GetDataAsString(120), "cap");
        EXPECT_EQ(Saved.IPTCData().ApplicationSection().GetRepeatableValue(25), (std::vector<std::string>{"k2"}));
        EXPECT_EQ(ResourceData(Edited.File, 0x0425), (std::vector<Bytes>{IPTCDigest(ResourceData(Edited.File, 0x0404)[0])}));
        EXPECT_NE(std::string(Edited.File.begin(), Edited.File.end()).find("<rdf:li>Cy</rdf:li>"), std::string::npos);
    }
}

TEST(ContainerEditTest, AFileWithoutExifGetsOneAndAnEmptiedBlockGoes) {
    const Bytes Bare = PSDFile({ResolutionInfo});
    const TEdited Added = Edit(Bare, {"Artist=Cy"});
    ASSERT_EQ(ResourceData(Added.File, 0x0422).size(), 1U);
    TContainerMetadata Saved{TByteView(Added.File)};
    EXPECT_EQ(Saved.ExifData().Sections(skMain)->GetStringValue(0x013B), "Cy");
    EXPECT_EQ(ResourceData(Added.File, 0x03ED), ResourceData(Bare, 0x03ED));

    const TEdited Emptied = Edit(SamplePSD(), {}, {"IPTC", "XMP"});
    EXPECT_TRUE(ResourceData(Emptied.File, 0x0404).empty());
    EXPECT_TRUE(ResourceData(Emptied.File, 0x0425).empty()) << "the digest goes with its block";
    EXPECT_TRUE(ResourceData(Emptied.File, 0x0424).empty());
    EXPECT_EQ(ResourceData(Emptied.File, 0x0422), ResourceData(SamplePSD(), 0x0422));
}

// A new Exif directory holds what its standard requires: the picture's size
// from the header, and the colour space as the file's profile says.
TEST(ContainerEditTest, ANewExifDirectoryTakesThePicturesSizeAndColourSpace) {
    for (const auto& [Resources, ColourSpace] :
         {std::pair{std::vector<Bytes>{ResolutionInfo}, 1}, std::pair{std::vector<Bytes>{PSDResource(0x040F, Profile)}, 0xFFFF}}) {
        SCOPED_TRACE(ColourSpace);
        const TEdited Edited = Edit(PSDFile(Resources), {"DateTimeOriginal=2020:01:02 03:04:05"});
        TContainerMetadata Saved{TByteView(Edited.File)};
        TExifSection& Exif = *Saved.ExifData().Sections(skExif);
        EXPECT_EQ(Exif.GetStringValue(0x9003), "2020:01:02 03:04:05");
        std::uint32_t Value = 0;
        EXPECT_TRUE(Exif.TryGetLongWordValue(0xA002, 0, Value));
        EXPECT_EQ(Value, 2U);
        EXPECT_TRUE(Exif.TryGetLongWordValue(0xA003, 0, Value));
        EXPECT_EQ(Value, 2U);
        EXPECT_TRUE(Exif.TryGetLongWordValue(0xA001, 0, Value));
        EXPECT_EQ(Value, static_cast<std::uint32_t>(ColourSpace));
    }
}

TEST(ContainerEditTest, EditsThatChangeNothingWriteNothing) {
    const TEdited Edited = Edit(SamplePSD(), {"xmp:Rating=3"}, {});
    const TEdited Again = Edit(Edited.File, {}, {"GPS"});
    EXPECT_FALSE(Again.Outcome.Changed);
    EXPECT_TRUE(Again.File.empty());
}

// An Exif block without the JPEG segment's 64 KB limit.
TEST(ContainerEditTest, AnExifBlockLargerThanAJPEGSegmentIsWritten) {
    const std::string Long(70000, 'a');
    const TEdited Edited = Edit(SamplePSD(), {"ImageDescription=" + Long});
    TContainerMetadata Saved{TByteView(Edited.File)};
    EXPECT_EQ(Saved.ExifData().Sections(skMain)->GetStringValue(0x010E), Long);
}

// The first byte of Part in File becomes Value.
void Overwrite(Bytes& File, const Bytes& Part, std::uint8_t Value) {
    const auto Found = std::search(File.begin(), File.end(), Part.begin(), Part.end());
    ASSERT_NE(Found, File.end());
    *Found = Value;
}

// Each fault a writer could make, put into the result on purpose: the
// check names it and nothing is handed back.
TEST(ContainerEditTest, TheCheckRefusesAResultThatLostAnything) {
    struct TCase {
        const char* Name;
        std::string Tag;
        std::function<void(Bytes&)> Damage;
        std::string_view Check;
    } Cases[] = {
        {"a picture byte", "xmp:Rating=3", [](Bytes& File) { File[File.size() - 3] ^= 1; }, App::SCheckPictureData},
        {"the layer section's length", "xmp:Rating=3", [](Bytes& File) { File[File.size() - 14 - 8 - 1] = 6; },
         App::SCheckPictureData},
        {"a carried ICC profile", "xmp:Rating=3", [](Bytes& File) { Overwrite(File, B("acsp"), 'b'); },
         App::SCheckCarriedBlocks},
        {"a carried IPTC block", "xmp:Rating=3", [](Bytes& File) { Overwrite(File, B("cap"), 'C'); },
         App::SCheckCarriedBlocks},
        {"a dataset the edit of its block did not touch", "Keywords=k2",
         [](Bytes& File) { Overwrite(File, B("cap"), 'C'); }, App::SCheckIPTC},
        {"a tag the edit of its block did not touch", "Software=Tavo",
         [](Bytes& File) { Overwrite(File, B("Ann Lee"), 'X'); }, App::SCheckExifTags},
        {"a resource that holds no metadata", "xmp:Rating=3", [](Bytes& File) { Overwrite(File, Bytes(16, 7), 8); },
         App::SCheckCarriedBlocks},
        {"the IPTC digest", "Keywords=k2",
         [](Bytes& File) {
             // The first byte of the digest's data, after its resource head.
             const Bytes Head = Concat({B("8BIM"), B({0x04, 0x25, 0, 0, 0, 0, 0, 16})});
             const auto Found = std::search(File.begin(), File.end(), Head.begin(), Head.end());
             ASSERT_NE(Found, File.end());
             Found[static_cast<std::ptrdiff_t>(Head.size())] ^= 1;
         },
         App::SCheckIPTC},
        {"the colour mode data", "xmp:Rating=3", [](Bytes& File) { File[31] ^= 1; }, App::SCheckCarriedBlocks},
        {"a property the edit of its packet did not touch", "xmp:Rating=3",
         [](Bytes& File) { Overwrite(File, B("<rdf:li>Bo"), '['); }, App::SCheckXMP},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        try {
            Edit(SamplePSD(), {Case.Tag}, {}, [&](Platform::TMemoryStream& Stream) {
                Bytes Copy = BytesOf(Stream);
                Case.Damage(Copy);
                Stream.Clear();
                Stream.WriteBuffer(Copy.data(), static_cast<std::int64_t>(Copy.size()));
            });
            ADD_FAILURE() << "the damaged result passed";
        } catch (const App::EResaveCheckFailed& Error) {
            EXPECT_EQ(Error.Check(), Case.Check) << Error.Message();
        }
    }
}

class ContainerEditCommandTest : public TempDirTest {};

TEST_F(ContainerEditCommandTest, SetEditsAPhotoshopFileInPlaceAndInfoReadsIt) {
    const std::string Path = Write("photo.psd", SamplePSD());
    const TToolResult Set = RunTavoExif({"set", "--in-place", "--tag", "Artist=Cy", Path});
    ASSERT_EQ(Set.Status, 0) << Set.Err;
    const TToolResult Info = RunTavoExif({"info", Path});
    EXPECT_EQ(Info.Status, 0) << Info.Err;
    EXPECT_TRUE(Info.Out.starts_with("format Photoshop\npicture 2x2\n")) << Info.Out;
    const TToolResult Dump = RunTavoExif({"dump", Path});
    EXPECT_NE(Dump.Out.find("Exif.Main 0x013b Artist Ascii 3 Cy\n"), std::string::npos) << Dump.Out;
    // A file whose structure does not read is refused and left as it is.
    Bytes Cut = SamplePSD();
    Cut.resize(Cut.size() - 20);
    const std::string CutPath = Write("cut.psd", Cut);
    const TToolResult Refused = RunTavoExif({"set", "--in-place", "--tag", "Artist=Cy", CutPath});
    EXPECT_EQ(Refused.Status, 1);
    EXPECT_NE(Refused.Err.find("the Photoshop file cannot be written"), std::string::npos) << Refused.Err;
    EXPECT_EQ(FileContents(CutPath), std::string(Cut.begin(), Cut.end()));
}

// exiftool finds nothing new to warn about in what set wrote.
TEST_F(ContainerEditCommandTest, ExiftoolValidatesTheWrittenFile) {
    const std::string Source = Write("source.psd", SamplePSD());
    const std::string Output = (Dir / "out").string();
    const TToolResult Set =
        RunTavoExif({"set", "-o", Output, "--tag", "Artist=Cy", "--tag", "Caption-Abstract=new", "--tag", "xmp:Rating=2", Source});
    ASSERT_EQ(Set.Status, 0) << Set.Err;
    const auto Before = Peer("exiftool -validate -warning -a " + Source);
    if (!Before)
        GTEST_SKIP() << "exiftool is not installed";
    EXPECT_EQ(*Peer("exiftool -validate -warning -a " + Output + "/source.psd"), *Before);
    EXPECT_NE(Peer("exiftool -Artist -Caption-Abstract " + Output + "/source.psd")->find("Cy"), std::string::npos);
}

} // namespace
} // namespace Tavo::Test
