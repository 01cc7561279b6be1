// HEIC and AVIF pictures through libheif, which applies the file's
// transformations (irot, imir, clap) as it decodes the primary image.
#include <libheif/heif.h>

#include <memory>

#include "platform/PhotoDecoder.Internal.h"

namespace Tavo::Platform::PhotoDecoding {

namespace {

struct THeifRelease {
    void operator()(heif_context* Context) const { heif_context_free(Context); }
    void operator()(heif_image_handle* Handle) const { heif_image_handle_release(Handle); }
    void operator()(heif_image* Image) const { heif_image_release(Image); }
    void operator()(heif_decoding_options* Options) const { heif_decoding_options_free(Options); }
};
template <class T> using THeifHeld = std::unique_ptr<T, THeifRelease>;

void Check(const heif_error& Error) {
    if (Error.code != heif_error_Ok)
        RaiseDoesNotDecode(pcHEIF, Error.message ? Error.message : "libheif failed");
}

// What libheif holds while it decodes, a pixel: the coded planes (two bytes
// a sample beyond 8 bits, up to three full planes), the interleaved result
// and a conversion's copy of it.
std::int64_t DecodingBytesPerPixel(const heif_image_handle& Handle, int Channels) {
    const int Bits = heif_image_handle_get_luma_bits_per_pixel(&Handle);
    const std::int64_t PlaneSample = Bits > 8 ? 2 : 1;
    return 4 * PlaneSample + 2 * Channels;
}

} // namespace

TDecodedPhoto DecodeHEIF(std::span<const std::uint8_t> File, const TJPEGDecodeLimits& Limits, TBitmap& Bitmap) {
    THeifHeld<heif_context> Context(heif_context_alloc());
    Check(heif_context_read_from_memory_without_copy(Context.get(), File.data(), File.size(), nullptr));
    heif_image_handle* RawHandle = nullptr;
    Check(heif_context_get_primary_image_handle(Context.get(), &RawHandle));
    THeifHeld<heif_image_handle> Handle(RawHandle);

    const bool Alpha = heif_image_handle_has_alpha_channel(Handle.get()) != 0;
    const int Channels = Alpha ? 4 : 3;
    // The handle's size is the picture's once transformed, as it decodes.
    CheckLimits(heif_image_handle_get_width(Handle.get()), heif_image_handle_get_height(Handle.get()),
                DecodingBytesPerPixel(*Handle, Channels), Limits);

    THeifHeld<heif_decoding_options> Options(heif_decoding_options_alloc());
    Options->ignore_transformations = 0;
    Options->convert_hdr_to_8bit = 1;
    heif_image* RawImage = nullptr;
    Check(heif_decode_image(Handle.get(), &RawImage, heif_colorspace_RGB,
                            Alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, Options.get()));
    THeifHeld<heif_image> Image(RawImage);

    const int Width = heif_image_get_width(Image.get(), heif_channel_interleaved);
    const int Height = heif_image_get_height(Image.get(), heif_channel_interleaved);
    int Stride = 0;
    const std::uint8_t* Plane = heif_image_get_plane_readonly(Image.get(), heif_channel_interleaved, &Stride);
    if (!Plane || Width <= 0 || Height <= 0 || Stride < Width * Channels ||
        heif_image_get_bits_per_pixel_range(Image.get(), heif_channel_interleaved) != 8)
        RaiseDoesNotDecode(pcHEIF, "libheif gave no 8-bit picture");
    CheckLimits(Width, Height, DecodingBytesPerPixel(*Handle, Channels), Limits);

    TBitmap Decoded(Width, Height, pf24bit, TUnsetPixels{});
    const TRowLayout Layout{Channels, heif_image_is_premultiplied_alpha(Image.get()) != 0};
    for (int Y = 0; Y < Height; ++Y)
        StoreRow({Plane + static_cast<std::size_t>(Y) * Stride, static_cast<std::size_t>(Width) * Channels}, Layout,
                 Decoded, Y);

    TDecodedPhoto Result;
    Result.Oriented = true;
    heif_error Warnings[8];
    const int Count = heif_image_get_decoding_warnings(Image.get(), 0, Warnings, 8);
    for (int I = 0; I < Count; ++I)
        Result.Damage.push_back(Warnings[I].message ? Warnings[I].message : "libheif warned");
    Bitmap.ExchangePixels(Decoded);
    return Result;
}

} // namespace Tavo::Platform::PhotoDecoding
