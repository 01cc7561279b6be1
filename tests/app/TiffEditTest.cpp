// set on TIFF and DNG files: the first page's metadata is written anew after
// the file's bytes, which all stay where they stood, and the check refuses a
// result that moved or lost any of them.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "ToolTestSupport.h"
#include "app/core/EditVerification.h"
#include "app/core/MetadataEdit.h"
#include "exif/PNGWebPCodecs.h"
#include "exif/Tavo.Exif.ContainerSave.h"
#include "exif/Tavo.Exif.TagIDs.h"
#include "exif/Tavo.Exif.TiffWriter.h"
#include "exif/TiffWriterFixtures.h"

namespace Tavo::Test {
namespace {

using namespace Exif;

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

std::vector<std::string> NewWarnings(const Bytes& Source, const Bytes& Output) {
    const std::string SourcePath = TemporaryFile(Source, "source.tif");
    const std::string OutputPath = TemporaryFile(Output, "output.tif");
    std::vector<std::string> Added = NewExifToolWarnings(SourcePath, OutputPath);
    std::filesystem::remove(SourcePath);
    std::filesystem::remove(OutputPath);
    return Added;
}

// The first directory's offset, as the header gives it.
std::uint32_t FirstDirectory(const Bytes& File) {
    return TByteView(File).WithByteOrder(File[0] == 'M' ? boBigEndian : boLittleEndian).LongWord(4);
}

class TiffEditTest : public ::testing::TestWithParam<TTiffByteOrder> {};

TEST_P(TiffEditTest, EditsOfEveryBlockAreWrittenAndProven) {
    const std::vector<Bytes> Files = {TwoPageStripTiff(GetParam()), DngLike(GetParam()).File, TiledTiff(GetParam())};
    struct TCase {
        const char* Name;
        std::vector<std::string> Tags;
        std::vector<std::string> Deletes;
        // exiftool wants GPSProcessingMethod in a plain TIFF file's GPS
        // directory (not in a DNG's), which an edit that adds two tags does
        // not add, nor does exiftool: the one new warning allowed.
        std::vector<std::string> Allowed = {};
    } Cases[] = {
        {"Artist and Copyright", {"Artist=Ann", "Copyright=(c) Ann"}, {}},
        {"an XMP property", {"xmp:Rating=5"}, {}},
        {"IPTC keywords", {"Keywords=grey"}, {}},
        {"the GPS directory added",
         {"GPSLatitude=59,54,0", "GPSLatitudeRef=N"},
         {},
         {"Warning: Missing required TIFF GPS tag 0x001b GPSProcessingMethod"}},
        {"the XMP packet deleted", {}, {"XMP"}},
        {"an Exif directory added or edited", {"DateTimeOriginal=2020:01:01 10:00:00"}, {}},
    };
    for (const Bytes& File : Files)
        for (const TCase& Case : Cases) {
            SCOPED_TRACE(Case.Name);
            const TEdited Edited = Edit(File, Case.Tags, Case.Deletes);
            if (!Edited.Outcome.Changed) {
                // Only the packet's deletion may find nothing to do (a file without one).
                EXPECT_TRUE(Case.Deletes == std::vector<std::string>{"XMP"});
                continue;
            }
            EXPECT_TRUE(std::equal(File.begin() + 8, File.end(), Edited.File.begin() + 8));
            for (const std::string& Warning : NewWarnings(File, Edited.File))
                EXPECT_NE(std::find(Case.Allowed.begin(), Case.Allowed.end(), Warning), Case.Allowed.end()) << Warning;
            TContainerMetadata Saved{TByteView(Edited.File)};
            if (Case.Tags.size() == 2 && Case.Tags[0] == "Artist=Ann") {
                EXPECT_EQ(Saved.ExifData().Sections(skMain)->GetStringValue(TagIDs::ttArtist), "Ann");
            }
            if (Case.Tags == std::vector<std::string>{"DateTimeOriginal=2020:01:01 10:00:00"}) {
                // A new Exif directory of a TIFF page gets what Exif requires
                // of every picture, not what it keeps for compressed ones.
                TContainerMetadata Source{TByteView(File)};
                const TExifSection& Exif = *Saved.ExifData().Sections(skExif);
                EXPECT_EQ(Exif.GetStringValue(TagIDs::ttDateTimeOriginal), "2020:01:01 10:00:00");
                if (!Source.ExifData().SectionLoaded(skExif)) {
                    EXPECT_NE(Exif.Find(TagIDs::ttExifVersion), nullptr);
                    for (const std::uint16_t ID :
                         {TagIDs::ttComponentsConfiguration, TagIDs::ttExifImageWidth, TagIDs::ttExifImageHeight})
                        EXPECT_EQ(Exif.Find(ID), nullptr) << ID;
                }
            }
            if (Case.Tags == std::vector<std::string>{"Keywords=grey"}) {
                EXPECT_EQ(Saved.IPTCData().ApplicationSection().GetRepeatableValue(25),
                          (std::vector<std::string>{"grey"}));
            }
        }
}

INSTANTIATE_TEST_SUITE_P(BothOrders, TiffEditTest, ::testing::Values(boLittleEndian, boBigEndian));

// The check compares bytes: a saved file whose picture, carried entries or
// old bytes differ is refused, and so is one that gained a page.
TEST(TiffEditCheck, ARewriteThatMovedOrLostBytesIsRefused) {
    const TDngLike Dng = DngLike(boLittleEndian);
    const std::uint32_t OldFirst = FirstDirectory(Dng.File);
    struct TCase {
        const char* Name;
        std::function<void(Bytes&)> Damage;
        std::string_view Check;
    } Cases[] = {
        {"a byte of the old directory", [&](Bytes& File) { File[OldFirst + 3] ^= 1; }, App::SCheckCarriedBlocks},
        {"a carried entry of the new directory",
         [](Bytes& File) {
             // The first entry is NewSubfileType's: its value 1 becomes 0.
             File[FirstDirectory(File) + 2 + 8] ^= 1;
         },
         App::SCheckCarriedBlocks},
        {"the next-page offset",
         [](Bytes& File) {
             const std::uint32_t New = FirstDirectory(File);
             const std::uint32_t Count = File[New] | File[New + 1] << 8;
             File[New + 2 + 12 * Count] ^= 8;
         },
         App::SCheckCarriedBlocks},
        {"the header pointed back at the old directory",
         [&](Bytes& File) {
             for (int I = 0; I < 4; ++I)
                 File[4 + I] = static_cast<std::uint8_t>(OldFirst >> (8 * I));
         },
         App::SCheckEditedTags},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        try {
            Edit(Dng.File, {"Artist=Ann"}, {}, [&](Platform::TMemoryStream& Saved) {
                Bytes Copy = BytesOf(Saved);
                Case.Damage(Copy);
                Saved.Clear();
                Saved.WriteBuffer(Copy.data(), SizeOf(Copy));
            });
            ADD_FAILURE() << "the check passed";
        } catch (const App::EResaveCheckFailed& Error) {
            EXPECT_EQ(Error.Check(), Case.Check) << Error.Message();
        }
    }
}

TEST(TiffEditCheck, WhatTheWriterCannotKeepTrueIsRefusedByName) {
    const Bytes File = TwoPageStripTiff(boBigEndian);
    EXPECT_THROW(Edit(File, {"ImageWidth=5"}), ETiffNotWritten);
    Bytes Big = B({'I', 'I', 43, 0, 8, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_THROW(Edit(Big, {"Artist=Ann"}), Platform::Exception);
}

class TiffCommandTest : public TempDirTest {};

// The command line on a DNG: set in place, info names the format and the
// first page's size, dump lists the whole first directory by name.
TEST_F(TiffCommandTest, SetEditsADNGInPlaceAndInfoAndDumpReadIt) {
    const std::string Path = Write("photo.dng", DngLike(boBigEndian).File);
    const TToolResult Set = RunTavoExif({"set", "--in-place", "--tag", "Artist=Cy", "--tag", "Copyright=(c) Cy", Path});
    ASSERT_EQ(Set.Status, 0) << Set.Err;
    const TToolResult Info = RunTavoExif({"info", Path});
    EXPECT_EQ(Info.Status, 0) << Info.Err;
    EXPECT_TRUE(Info.Out.starts_with("format DNG\npicture 4x4\n")) << Info.Out;
    const TToolResult Dump = RunTavoExif({"dump", Path});
    for (const char* Line : {"Exif.Main 0x013b Artist Ascii 3 Cy\n", "Exif.Main 0x0100 ImageWidth Long 1 4\n",
                             "Exif.Main 0xc614 UniqueCameraModel Ascii 15 Camera Model X\n",
                             "Exif.Main 0xc65a CalibrationIlluminant1 Short 1 21\n"})
        EXPECT_NE(Dump.Out.find(Line), std::string::npos) << Line << Dump.Out;
    const TToolResult Plain = RunTavoExif({"info", Write("photo.tif", TiledTiff(boLittleEndian))});
    EXPECT_TRUE(Plain.Out.starts_with("format TIFF\npicture 32x16\n")) << Plain.Out;
}

} // namespace
} // namespace Tavo::Test
