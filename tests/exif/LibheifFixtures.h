// HEIC and AVIF files made by libheif with its HEVC and AV1 encoders for the
// tests, and what libheif decodes from a file: the primary image's pixels,
// its Exif block and its thumbnails.
#pragma once

#include <libheif/heif.h>

#include <memory>
#include <string>

#include "HEIFFixtures.h"
#include "TestSupport.h"

namespace Tavo::Test::LibheifFixtures {

using HEIFFixtures::TiffBlock;
using HEIFFixtures::XMPText;

struct THeifDeleter {
    void operator()(heif_context* Context) const { heif_context_free(Context); }
    void operator()(heif_image* Image) const { heif_image_release(Image); }
    void operator()(heif_image_handle* Handle) const { heif_image_handle_release(Handle); }
    void operator()(heif_encoder* Encoder) const { heif_encoder_release(Encoder); }
};
template <class T> using THeifPtr = std::unique_ptr<T, THeifDeleter>;

inline heif_error AppendToBytes(heif_context*, const void* Data, std::size_t Size, void* UserData) {
    auto& Out = *static_cast<Bytes*>(UserData);
    const auto* First = static_cast<const std::uint8_t*>(Data);
    Out.insert(Out.end(), First, First + Size);
    return {heif_error_Ok, heif_suberror_Unspecified, ""};
}

// A Width x Height picture coded with Compression, with TiffBlock as its Exif
// and XMPText as its XMP (unless not WithMetadata); empty when libheif has no
// such encoder.
inline Bytes LibheifFile(heif_compression_format Compression, int Width, int Height, bool WithMetadata = true) {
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
inline TDecoded LibheifDecoded(const Bytes& File) {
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

} // namespace Tavo::Test::LibheifFixtures
