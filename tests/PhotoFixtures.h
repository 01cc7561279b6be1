// Small HEIC, AVIF, PNG, WebP and JPEG XL photos encoded in the test through
// libheif, libpng, libwebp (with libwebpmux) and libjxl, with the Exif block, XMP packet and
// ICC profile those libraries store: the sources of the conversion to JPEG.
// The picture is a red top-left quadrant on blue, so a turn shows where it
// went; with alpha, its right half is transparent.
#pragma once

#include <jxl/encode.h>
#include <libheif/heif.h>
#include <png.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <csetjmp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "JXLEncoding.h"
#include "TestSupport.h"
#include "app/core/SamplePhoto.h"
#include "exif/Tavo.Exif.JPEGLayout.h"
#include "exif/Tavo.Exif.h"

namespace Tavo::Test::PhotoFixtures {

struct TPhotoMetadata {
    Bytes Exif; // from the TIFF header on
    std::string XMP;
    Bytes ICC;
};

// A plausible display profile header (size, class, colour space, signature)
// with a body of its own, Size bytes in all.
inline Bytes DisplayProfile(std::size_t Size = 600, std::string_view ColourSpace = "RGB ") {
    Bytes Profile(Size, 0);
    const auto Put = [&](std::size_t At, std::string_view Text) {
        std::copy(Text.begin(), Text.end(), Profile.begin() + static_cast<std::ptrdiff_t>(At));
    };
    for (int I = 0; I < 4; ++I)
        Profile[static_cast<std::size_t>(I)] = static_cast<std::uint8_t>(Size >> (8 * (3 - I)));
    Profile[8] = 4;
    Put(12, "mntr");
    Put(16, ColourSpace);
    Put(20, "XYZ ");
    Put(36, "acsp");
    // The D50 illuminant of the profile connection space (s15Fixed16).
    const std::uint8_t D50[] = {0x00, 0x00, 0xF6, 0xD6, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xD3, 0x2D};
    std::copy(std::begin(D50), std::end(D50), Profile.begin() + 68);
    // No tags (the count at 128 stays 0), then a body of its own.
    for (std::size_t I = 132; I < Size; ++I)
        Profile[I] = static_cast<std::uint8_t>(I * 7);
    return Profile;
}

// The sample photo's Exif block (Canon maker note, GPS, thumbnail) with
// Orientation, and its XMP packet, with the display profile.
inline TPhotoMetadata SampleMetadata(unsigned Orientation) {
    Platform::TMemoryStream Sample;
    App::WriteSamplePhoto(Sample, 64, 48);
    Sample.SetPosition(0);
    Exif::TJPEGImageEx Image;
    Image.LoadFromStream(Sample);
    Image.ExifData().SetOrientation(static_cast<Exif::TTiffOrientation>(Orientation));
    Platform::TMemoryStream Saved;
    Image.SaveToStream(Saved);
    const Bytes File(Saved.Memory(), Saved.Memory() + Saved.Size());
    const Exif::TJPEGLayout Layout{Exif::TByteView(File)};
    TPhotoMetadata Metadata;
    const Exif::TByteView ExifData = Layout.Data(*Layout.First(Exif::jkExif)).From(6);
    Metadata.Exif.assign(ExifData.Bytes().begin(), ExifData.Bytes().end());
    const Exif::TByteView XMPData = Layout.Data(*Layout.First(Exif::jkXMP)).From(29);
    Metadata.XMP.assign(XMPData.Bytes().begin(), XMPData.Bytes().end());
    Metadata.ICC = DisplayProfile();
    return Metadata;
}

// RGB or RGBA samples of the picture, 8 bits each.
inline Bytes PatternSamples(int Width, int Height, bool Alpha) {
    const int Channels = Alpha ? 4 : 3;
    Bytes Samples(static_cast<std::size_t>(Width * Height * Channels));
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X) {
            std::uint8_t* Pixel = &Samples[static_cast<std::size_t>((Y * Width + X) * Channels)];
            const bool Red = X < Width / 2 && Y < Height / 2;
            Pixel[0] = Red ? 255 : 0;
            Pixel[1] = 0;
            Pixel[2] = Red ? 0 : 255;
            if (Alpha)
                Pixel[3] = X < Width / 2 ? 255 : 0;
        }
    return Samples;
}

struct THeifFree {
    void operator()(heif_context* Context) const { heif_context_free(Context); }
    void operator()(heif_image* Image) const { heif_image_release(Image); }
    void operator()(heif_image_handle* Handle) const { heif_image_handle_release(Handle); }
    void operator()(heif_encoder* Encoder) const { heif_encoder_release(Encoder); }
    void operator()(heif_encoding_options* Options) const { heif_encoding_options_free(Options); }
};
template <class T> using THeifOwned = std::unique_ptr<T, THeifFree>;

inline heif_error AppendHeifBytes(heif_context*, const void* Data, std::size_t Size, void* UserData) {
    auto& Out = *static_cast<Bytes*>(UserData);
    const auto* First = static_cast<const std::uint8_t*>(Data);
    Out.insert(Out.end(), First, First + Size);
    return {heif_error_Ok, heif_suberror_Unspecified, ""};
}

// A HEIC (Compression heif_compression_HEVC) or AVIF (AV1) file; Orientation
// becomes its irot/imir boxes, the stored picture as given. Empty when
// libheif has no such encoder.
inline Bytes HEIFPhoto(heif_compression_format Compression, int Width, int Height, const TPhotoMetadata& Metadata,
                       unsigned Orientation = 1, bool Alpha = false) {
    THeifOwned<heif_context> Context(heif_context_alloc());
    heif_encoder* RawEncoder = nullptr;
    if (heif_context_get_encoder_for_format(Context.get(), Compression, &RawEncoder).code != heif_error_Ok)
        return {};
    THeifOwned<heif_encoder> Encoder(RawEncoder);
    heif_encoder_set_lossy_quality(Encoder.get(), 90);
    heif_image* RawImage = nullptr;
    heif_image_create(Width, Height, heif_colorspace_RGB,
                      Alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &RawImage);
    THeifOwned<heif_image> Image(RawImage);
    heif_image_add_plane(Image.get(), heif_channel_interleaved, Width, Height, 8);
    int Stride = 0;
    std::uint8_t* Plane = heif_image_get_plane(Image.get(), heif_channel_interleaved, &Stride);
    const Bytes Samples = PatternSamples(Width, Height, Alpha);
    const std::size_t Row = static_cast<std::size_t>(Width * (Alpha ? 4 : 3));
    for (int Y = 0; Y < Height; ++Y)
        std::copy_n(Samples.begin() + static_cast<std::ptrdiff_t>(Y * Row), Row, Plane + Y * Stride);
    if (!Metadata.ICC.empty())
        heif_image_set_raw_color_profile(Image.get(), "prof", Metadata.ICC.data(), Metadata.ICC.size());
    THeifOwned<heif_encoding_options> Options(heif_encoding_options_alloc());
    Options->image_orientation = static_cast<heif_orientation>(Orientation);
    heif_image_handle* RawHandle = nullptr;
    if (heif_context_encode_image(Context.get(), Image.get(), Encoder.get(), Options.get(), &RawHandle).code !=
        heif_error_Ok)
        return {};
    THeifOwned<heif_image_handle> Handle(RawHandle);
    if (!Metadata.Exif.empty())
        heif_context_add_exif_metadata(Context.get(), Handle.get(), Metadata.Exif.data(),
                                       static_cast<int>(Metadata.Exif.size()));
    if (!Metadata.XMP.empty())
        heif_context_add_XMP_metadata(Context.get(), Handle.get(), Metadata.XMP.data(),
                                      static_cast<int>(Metadata.XMP.size()));
    Bytes Out;
    heif_writer Writer{1, AppendHeifBytes};
    heif_context_write(Context.get(), &Writer, &Out);
    return Out;
}

inline void AppendPngBytes(png_structp Png, png_bytep Data, png_size_t Size) {
    auto& Out = *static_cast<Bytes*>(png_get_io_ptr(Png));
    Out.insert(Out.end(), Data, Data + Size);
}

// Writes the PNG file; false when libpng failed. Rows are prepared by the
// caller, so nothing with a destructor lives between setjmp and libpng.
inline bool WritePng(png_structp Png, png_infop Info, png_bytep* Rows) {
    if (setjmp(png_jmpbuf(Png)))
        return false;
    png_write_info(Png, Info);
    png_write_image(Png, Rows);
    png_write_end(Png, Info);
    return true;
}

// A PNG file with eXIf, an iTXt XMP packet and iCCP, at Depth 8 or 16 bits;
// Grey keeps the pattern's red samples only, as grey levels.
inline Bytes PNGPhoto(int Width, int Height, const TPhotoMetadata& Metadata, int Depth = 8, bool Alpha = false,
                      bool Grey = false) {
    const int Channels = Grey ? 1 : Alpha ? 4 : 3;
    Bytes Samples = PatternSamples(Width, Height, Alpha && !Grey);
    if (Grey)
        for (std::size_t I = 0; I < Samples.size() / 3; ++I)
            Samples[I] = Samples[I * 3];
    Samples.resize(static_cast<std::size_t>(Width * Height * Channels));
    const int SampleBytes = Depth / 8;
    Bytes Pixels(Samples.size() * static_cast<std::size_t>(SampleBytes));
    for (std::size_t I = 0; I < Samples.size(); ++I)
        for (int B = 0; B < SampleBytes; ++B)
            Pixels[I * static_cast<std::size_t>(SampleBytes) + static_cast<std::size_t>(B)] = Samples[I];
    std::vector<png_bytep> Rows(static_cast<std::size_t>(Height));
    for (int Y = 0; Y < Height; ++Y)
        Rows[static_cast<std::size_t>(Y)] = Pixels.data() + static_cast<std::size_t>(Y * Width * Channels * SampleBytes);

    Bytes Out;
    png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop Info = png_create_info_struct(Png);
    png_set_write_fn(Png, &Out, AppendPngBytes, nullptr);
    png_set_IHDR(Png, Info, static_cast<png_uint_32>(Width), static_cast<png_uint_32>(Height), Depth,
                 Grey ? PNG_COLOR_TYPE_GRAY : Alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!Metadata.ICC.empty())
        png_set_iCCP(Png, Info, "display", PNG_COMPRESSION_TYPE_BASE, Metadata.ICC.data(),
                     static_cast<png_uint_32>(Metadata.ICC.size()));
    Bytes Exif = Metadata.Exif;
    if (!Exif.empty())
        png_set_eXIf_1(Png, Info, static_cast<png_uint_32>(Exif.size()), Exif.data());
    std::string XMP = Metadata.XMP;
    std::string Key = "XML:com.adobe.xmp";
    std::string Empty;
    png_text Text{};
    Text.compression = PNG_ITXT_COMPRESSION_NONE;
    Text.key = Key.data();
    Text.text = XMP.data();
    Text.itxt_length = XMP.size();
    Text.lang = Empty.data();
    Text.lang_key = Empty.data();
    if (!XMP.empty())
        png_set_text(Png, Info, &Text, 1);
    const bool Written = WritePng(Png, Info, Rows.data());
    png_destroy_write_struct(&Png, &Info);
    return Written ? Out : Bytes();
}

// A WebP file (lossy, or lossless with Alpha) with ICCP, EXIF and XMP chunks.
inline Bytes WebPPhoto(int Width, int Height, const TPhotoMetadata& Metadata, bool Alpha = false) {
    const Bytes Samples = PatternSamples(Width, Height, Alpha);
    std::uint8_t* Coded = nullptr;
    const std::size_t CodedSize =
        Alpha ? WebPEncodeLosslessRGBA(Samples.data(), Width, Height, Width * 4, &Coded)
              : WebPEncodeRGB(Samples.data(), Width, Height, Width * 3, 90, &Coded);
    WebPMux* Mux = WebPMuxNew();
    const WebPData Image{Coded, CodedSize};
    WebPMuxSetImage(Mux, &Image, 1);
    WebPFree(Coded);
    const auto SetChunk = [&](const char* Id, const std::uint8_t* Data, std::size_t Size) {
        const WebPData Chunk{Data, Size};
        if (Size > 0)
            WebPMuxSetChunk(Mux, Id, &Chunk, 1);
    };
    SetChunk("ICCP", Metadata.ICC.data(), Metadata.ICC.size());
    SetChunk("EXIF", Metadata.Exif.data(), Metadata.Exif.size());
    SetChunk("XMP ", reinterpret_cast<const std::uint8_t*>(Metadata.XMP.data()), Metadata.XMP.size());
    WebPData Assembled;
    WebPDataInit(&Assembled);
    WebPMuxAssemble(Mux, &Assembled);
    Bytes Out(Assembled.bytes, Assembled.bytes + Assembled.size);
    WebPDataClear(&Assembled);
    WebPMuxDelete(Mux);
    return Out;
}

struct TJxlFree {
    void operator()(JxlEncoder* Encoder) const { JxlEncoderDestroy(Encoder); }
};

// A JPEG XL container, coded losslessly, with Orientation in its codestream,
// Display P3 primaries when P3 (else sRGB), and the Exif and XMP as boxes.
// libjxl keeps colour in the codestream: Metadata.ICC is not used.
inline Bytes JXLPhoto(int Width, int Height, const TPhotoMetadata& Metadata, unsigned Orientation = 1,
                      bool Alpha = false, bool P3 = false) {
    const std::unique_ptr<JxlEncoder, TJxlFree> Owned(JxlEncoderCreate(nullptr));
    JxlEncoder* Encoder = Owned.get();
    JxlEncoderUseContainer(Encoder, JXL_TRUE);
    JxlBasicInfo Info;
    JxlEncoderInitBasicInfo(&Info);
    Info.xsize = static_cast<std::uint32_t>(Width);
    Info.ysize = static_cast<std::uint32_t>(Height);
    Info.bits_per_sample = 8;
    Info.uses_original_profile = JXL_TRUE;
    Info.orientation = static_cast<JxlOrientation>(Orientation);
    if (Alpha) {
        Info.num_extra_channels = 1;
        Info.alpha_bits = 8;
    }
    if (JxlEncoderSetBasicInfo(Encoder, &Info) != JXL_ENC_SUCCESS)
        return {};
    JxlColorEncoding Colour;
    JxlColorEncodingSetToSRGB(&Colour, JXL_FALSE);
    if (P3)
        Colour.primaries = JXL_PRIMARIES_P3;
    if (JxlEncoderSetColorEncoding(Encoder, &Colour) != JXL_ENC_SUCCESS)
        return {};
    JxlEncoderUseBoxes(Encoder);
    if (!Metadata.Exif.empty()) {
        Bytes Exif = {0, 0, 0, 0};
        Exif.insert(Exif.end(), Metadata.Exif.begin(), Metadata.Exif.end());
        JxlEncoderAddBox(Encoder, "Exif", Exif.data(), Exif.size(), JXL_FALSE);
    }
    if (!Metadata.XMP.empty())
        JxlEncoderAddBox(Encoder, "xml ", reinterpret_cast<const std::uint8_t*>(Metadata.XMP.data()),
                         Metadata.XMP.size(), JXL_FALSE);
    JxlEncoderCloseBoxes(Encoder);
    JxlEncoderFrameSettings* Settings = JxlEncoderFrameSettingsCreate(Encoder, nullptr);
    JxlEncoderSetFrameLossless(Settings, JXL_TRUE);
    const JxlPixelFormat Format{Alpha ? 4u : 3u, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    const Bytes Samples = PatternSamples(Width, Height, Alpha);
    if (JxlEncoderAddImageFrame(Settings, &Format, Samples.data(), Samples.size()) != JXL_ENC_SUCCESS)
        return {};
    JxlEncoderCloseInput(Encoder);
    return EncoderOutput(Encoder);
}

} // namespace Tavo::Test::PhotoFixtures
