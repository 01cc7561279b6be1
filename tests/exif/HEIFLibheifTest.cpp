// HEIC and AVIF files written by libheif with its HEVC and AV1 encoders, with
// Exif and XMP added the way libheif adds them: read back item for item, and
// written anew with libheif and exiftool as judges.
#include <libheif/heif.h>

#include <filesystem>
#include <memory>
#include <string>
#include <tuple>

#include "HEIFFixtures.h"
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
using namespace Exif;

struct THeifDeleter {
    void operator()(heif_context* Context) const { heif_context_free(Context); }
    void operator()(heif_image* Image) const { heif_image_release(Image); }
    void operator()(heif_image_handle* Handle) const { heif_image_handle_release(Handle); }
    void operator()(heif_encoder* Encoder) const { heif_encoder_release(Encoder); }
};
template <class T> using THeifPtr = std::unique_ptr<T, THeifDeleter>;

heif_error AppendToBytes(heif_context*, const void* Data, std::size_t Size, void* UserData) {
    auto& Out = *static_cast<Bytes*>(UserData);
    const auto* First = static_cast<const std::uint8_t*>(Data);
    Out.insert(Out.end(), First, First + Size);
    return {heif_error_Ok, heif_suberror_Unspecified, ""};
}

// A Width x Height picture coded with Compression, with TiffBlock as its Exif
// and XMPText as its XMP (unless not WithMetadata); empty when libheif has no
// such encoder.
Bytes LibheifFile(heif_compression_format Compression, int Width, int Height, bool WithMetadata = true) {
    THeifPtr<heif_context> Context(heif_context_alloc());
    heif_encoder* RawEncoder = nullptr;
    if (heif_context_get_encoder_for_format(Context.get(), Compression, &RawEncoder).code != heif_error_Ok)
        return {};
    THeifPtr<heif_encoder> Encoder(RawEncoder);
    heif_image* RawImage = nullptr;
    EXPECT_EQ(
        heif_image_create(Width, Height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &RawImage).code,
        heif_error_Ok);
    THeifPtr<heif_image> Image(RawImage);
    heif_image_add_plane(Image.get(), heif_channel_interleaved, Width, Height, 8);
    int Stride = 0;
    std::uint8_t* Plane = heif_image_get_plane(Image.get(), heif_channel_interleaved, &Stride);
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width * 3; ++X)
            Plane[Y * Stride + X] = static_cast<std::uint8_t>(X * Y);
    heif_image_handle* RawHandle = nullptr;
    EXPECT_EQ(heif_context_encode_image(Context.get(), Image.get(), Encoder.get(), nullptr, &RawHandle).code,
              heif_error_Ok);
    THeifPtr<heif_image_handle> Handle(RawHandle);
    // A thumbnail item, linked by a `thmb` reference, as cameras write.
    heif_image_handle* RawThumbnail = nullptr;
    EXPECT_EQ(heif_context_encode_thumbnail(Context.get(), Image.get(), Handle.get(), Encoder.get(), nullptr,
                                            Width / 2, &RawThumbnail)
                  .code,
              heif_error_Ok);
    THeifPtr<heif_image_handle> Thumbnail(RawThumbnail);
    if (!WithMetadata) {
        Bytes Out;
        heif_writer Writer{1, AppendToBytes};
        EXPECT_EQ(heif_context_write(Context.get(), &Writer, &Out).code, heif_error_Ok);
        return Out;
    }
    EXPECT_EQ(heif_context_add_exif_metadata(Context.get(), Handle.get(), TiffBlock.data(),
                                             static_cast<int>(TiffBlock.size()))
                  .code,
              heif_error_Ok);
    EXPECT_EQ(heif_context_add_XMP_metadata(Context.get(), Handle.get(), XMPText.data(),
                                            static_cast<int>(XMPText.size()))
                  .code,
              heif_error_Ok);
    Bytes Out;
    heif_writer Writer{1, AppendToBytes};
    EXPECT_EQ(heif_context_write(Context.get(), &Writer, &Out).code, heif_error_Ok);
    return Out;
}

struct TDecoded {
    int Width = 0;
    int Height = 0;
    Bytes Pixels;
    Bytes Exif;
    int Thumbnails = 0;
};

// The primary image as libheif decodes it (interleaved RGB rows) and its
// first Exif metadata block as libheif hands it out.
TDecoded LibheifDecoded(const Bytes& File) {
    TDecoded Result;
    THeifPtr<heif_context> Context(heif_context_alloc());
    if (heif_context_read_from_memory_without_copy(Context.get(), File.data(), File.size(), nullptr).code !=
        heif_error_Ok) {
        ADD_FAILURE() << "libheif does not read the file";
        return Result;
    }
    heif_image_handle* RawHandle = nullptr;
    EXPECT_EQ(heif_context_get_primary_image_handle(Context.get(), &RawHandle).code, heif_error_Ok);
    THeifPtr<heif_image_handle> Handle(RawHandle);
    heif_image* RawImage = nullptr;
    EXPECT_EQ(heif_decode_image(Handle.get(), &RawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr)
                  .code,
              heif_error_Ok);
    THeifPtr<heif_image> Image(RawImage);
    Result.Width = heif_image_get_width(Image.get(), heif_channel_interleaved);
    Result.Height = heif_image_get_height(Image.get(), heif_channel_interleaved);
    int Stride = 0;
    const std::uint8_t* Plane = heif_image_get_plane_readonly(Image.get(), heif_channel_interleaved, &Stride);
    for (int Y = 0; Y < Result.Height; ++Y)
        Result.Pixels.insert(Result.Pixels.end(), Plane + Y * Stride, Plane + Y * Stride + Result.Width * 3);
    Result.Thumbnails = heif_image_handle_get_number_of_thumbnails(Handle.get());
    heif_item_id Block = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(Handle.get(), "Exif", &Block, 1) == 1) {
        Result.Exif.resize(heif_image_handle_get_metadata_size(Handle.get(), Block));
        EXPECT_EQ(heif_image_handle_get_metadata(Handle.get(), Block, Result.Exif.data()).code, heif_error_Ok);
    }
    return Result;
}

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
