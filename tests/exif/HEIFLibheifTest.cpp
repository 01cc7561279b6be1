// HEIC and AVIF files written by libheif with its HEVC and AV1 encoders, with
// Exif and XMP added the way libheif adds them: read back item for item, and
// written anew with libheif and exiftool as judges.
#include <libheif/heif.h>

#include <filesystem>
#include <memory>
#include <string>
#include <tuple>

#include "HEIFFixtures.h"
#include "LibheifFixtures.h"
#include "exif/Tavo.Exif.Containers.h"
#include "exif/Tavo.Exif.HEIF.h"
#include "exif/Tavo.Exif.h"

// x265 keeps a block it never frees once its encoder has run; the leak
// checker of the sanitizer build is told so (it asks for this function).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libx265.so\n";
}

namespace Tavo::Test {
namespace {

using namespace HEIFFixtures;
using namespace LibheifFixtures;
using namespace Exif;

// A valid ICC profile of a monitor RGB profile holding its white point only.
Bytes SmallICCProfile() {
    const Bytes WhitePoint = Concat({B("XYZ "), N(0, 4), N(0xF6D6, 4), N(0x10000, 4), N(0xD32D, 4)});
    Bytes Header = Concat({N(164, 4), B("none"), N(0x02100000, 4), B("mntrRGB XYZ "), Bytes(12, 0), B("acsp"),
                           Bytes(28, 0), N(0xF6D6, 4), N(0x10000, 4), N(0xD32D, 4)});
    Header.resize(128, 0);
    return Concat({Header, N(1, 4), B("wtpt"), N(144, 4), N(20, 4), WhitePoint});
}

class HEIFLibheifWriteTest : public TempDirTest {};

// libheif decodes the written file to the very pixels of the source and
// reads the new Exif block (in the source's form, or the common one when it
// had none); exiftool validates it with no warning the source did not have.
TEST_F(HEIFLibheifWriteTest, WrittenFilesDecodeToTheSamePixelsAndValidate) {
    const Bytes Longer = TiffWithArtist("Ann Larsson");
    struct TEdit {
        const char* Name;
        TNewBlocks New;
    } Edits[] = {
        {"all three anew", {TBlockChange::By(Longer), TBlockChange::By(B(XMPText + "  ")),
                            TBlockChange::By(SmallICCProfile()), {}}},
        {"Exif and XMP removed", {TBlockChange::Removed(), TBlockChange::Removed(), {}, {}}},
    };
    for (const auto& [Name, Compression, WithMetadata] :
         {std::tuple{"HEIC", heif_compression_HEVC, true}, std::tuple{"AVIF", heif_compression_AV1, true},
          std::tuple{"HEIC without metadata", heif_compression_HEVC, false},
          std::tuple{"AVIF without metadata", heif_compression_AV1, false}}) {
        SCOPED_TRACE(Name);
        const Bytes Source = LibheifFile(Compression, 64, 48, WithMetadata);
        ASSERT_FALSE(Source.empty());
        const TDecoded Before = LibheifDecoded(Source);
        ASSERT_EQ(Before.Width, 64);
        for (const TEdit& Edit : Edits) {
            SCOPED_TRACE(Edit.Name);
            Platform::TMemoryStream Out;
            OpenContainer(TByteView(Source))->WriteBlocks(Edit.New, Out);
            const auto* Data = static_cast<const std::uint8_t*>(Out.Memory());
            const Bytes Output(Data, Data + Out.Size());
            const TDecoded After = LibheifDecoded(Output);
            EXPECT_EQ(After.Width, Before.Width);
            EXPECT_EQ(After.Height, Before.Height);
            EXPECT_TRUE(After.Pixels == Before.Pixels);
            EXPECT_EQ(After.Thumbnails, 1);
            // The picture and its thumbnail, byte for byte.
            const auto Picture = [](const Bytes& File) {
                std::vector<Bytes> Pieces;
                for (const TByteRange& Range : OpenContainer(TByteView(File))->PictureData())
                    Pieces.emplace_back(File.begin() + Range.Offset, File.begin() + Range.Offset + Range.Size);
                return Pieces;
            };
            EXPECT_GE(Picture(Output).size(), 2u);
            EXPECT_TRUE(Picture(Output) == Picture(Source));
            if (Edit.New.Exif.Removes())
                EXPECT_TRUE(After.Exif.empty());
            else if (WithMetadata)
                // libheif's own form: the TIFF header right after the offset.
                EXPECT_EQ(After.Exif, Concat({N(0, 4), Longer}));
            else
                EXPECT_EQ(After.Exif, Concat({N(6, 4), B(ExifHeader), Longer}));

            const std::string SourcePath = Write("source.heic", Source);
            const std::string OutputPath = Write("output.heic", Output);
            const auto Warnings = [](const std::string& Path) {
                return Peer("exiftool -validate -warning -a -s -s -s " + Path);
            };
            const std::optional<std::string> Old = Warnings(SourcePath);
            const std::optional<std::string> New = Warnings(OutputPath);
            if (!Old || !New)
                GTEST_SKIP() << "exiftool is not installed";
            EXPECT_EQ(*New, *Old);
            if (!Edit.New.Exif.Removes()) {
                const std::optional<std::string> Artist = Peer("exiftool -s -s -s -Artist -XMP:CreatorTool " + OutputPath);
                EXPECT_EQ(*Artist, "Ann Larsson\nTavo\n");
            }
        }
    }
}

TEST(HEIFLibheifTest, ExifAndXMPOfLibheifFilesRead) {
    struct TCase {
        const char* Name;
        heif_compression_format Compression;
        const char* Format;
    } Cases[] = {{"HEIC", heif_compression_HEVC, "HEIF"}, {"AVIF", heif_compression_AV1, "AVIF"}};
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const Bytes File = LibheifFile(Case.Compression, 64, 48);
        if (File.empty()) {
            ADD_FAILURE() << "libheif has no encoder for " << Case.Name;
            continue;
        }
        ASSERT_EQ(SniffContainer(TByteView(File)), ckHEIF);
        TExifData Data;
        auto Stream = StreamOf(File);
        ASSERT_TRUE(Data.LoadFromGraphic(*Stream));
        EXPECT_EQ(Data[skMain].GetStringValue(TagIDs::ttArtist), "Ann");
        TXMPSchema* Basic = nullptr;
        TXMPProperty* Tool = nullptr;
        ASSERT_TRUE(Data.XMPPacket().FindSchema("http://ns.adobe.com/xap/1.0/", Basic));
        ASSERT_TRUE(Basic->FindProperty("CreatorTool", Tool));
        EXPECT_EQ(Tool->ReadValue(), "Tavo");

        const THEIFLayout Layout = ReadHEIFLayout(TByteView(File));
        EXPECT_EQ(Layout.FormatName(), Case.Format);
        EXPECT_EQ(Layout.Width, 64);
        EXPECT_EQ(Layout.Height, 48);
        const auto Container = OpenContainer(TByteView(File));
        ASSERT_NE(Container, nullptr);
        Bytes Exif;
        for (const TContainerBlock& Block : Container->Blocks())
            if (Block.Kind == mbExif)
                Exif.insert(Exif.end(), File.begin() + Block.Bytes.Offset,
                            File.begin() + Block.Bytes.Offset + Block.Bytes.Size);
        EXPECT_EQ(Exif, TiffBlock);
        EXPECT_FALSE(Container->PictureData().empty());
    }
}

} // namespace
} // namespace Tavo::Test
