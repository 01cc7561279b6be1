// PNG pictures through libpng. libpng reports a fatal error by calling the
// error function, which must not return: ours keeps the message and
// longjmps back into the one step function that called libpng. Between that
// setjmp and libpng only trivially destructible locals live, so the jump
// never skips a C++ destructor.
//
// The samples are taken as the file stores them (no gamma correction: the
// colour profile carried with the picture describes them); palette and low
// bit depths are expanded, 16-bit samples scaled to 8 bits, grey made RGB.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "platform/PhotoDecoder.Internal.h"

namespace Tavo::Platform::PhotoDecoding {

namespace {

struct TPngState {
    std::jmp_buf Resume;
    char Message[200];
    const std::uint8_t* Data;
    std::size_t Size;
    std::size_t Position;
    // Rows of the picture, and how far png_read_image got.
    png_bytep* Rows;
    bool HeaderRead;
    bool PictureRead;
};

void TrapError(png_structp Png, png_const_charp Message) {
    auto* State = static_cast<TPngState*>(png_get_error_ptr(Png));
    std::strncpy(State->Message, Message ? Message : "libpng failed", sizeof State->Message - 1);
    State->Message[sizeof State->Message - 1] = '\0';
    std::longjmp(State->Resume, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

void ReadFromMemory(png_structp Png, png_bytep Out, png_size_t Count) {
    auto* State = static_cast<TPngState*>(png_get_io_ptr(Png));
    if (Count > State->Size - State->Position)
        png_error(Png, "the file ends before its picture does");
    std::memcpy(Out, State->Data + State->Position, Count);
    State->Position += Count;
}

// The header, then the transformations to 8-bit RGBA.
bool ReadHeader(png_structp Png, png_infop Info, TPngState& State) {
    if (setjmp(State.Resume))
        return false;
    png_read_info(Png, Info);
    png_set_expand(Png);
    png_set_scale_16(Png);
    png_set_gray_to_rgb(Png);
    png_set_add_alpha(Png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(Png);
    png_read_update_info(Png, Info);
    State.HeaderRead = true;
    return true;
}

// The picture into State.Rows, then the chunks after it.
bool ReadPicture(png_structp Png, png_infop Info, TPngState& State) {
    if (setjmp(State.Resume))
        return false;
    png_read_image(Png, State.Rows);
    State.PictureRead = true;
    png_read_end(Png, Info);
    return true;
}

struct TPngRead {
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    TPngRead(TPngState& State) {
        Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &State, TrapError, IgnoreWarning);
        if (Png)
            Info = png_create_info_struct(Png);
        if (!Png || !Info)
            throw std::bad_alloc();
        png_set_read_fn(Png, &State, ReadFromMemory);
        // A chunk that claims more is refused before it is allocated.
        png_set_chunk_malloc_max(Png, 64 * 1024 * 1024);
        png_set_user_limits(Png, MaxJPEGSide, MaxJPEGSide);
    }
    ~TPngRead() { png_destroy_read_struct(&Png, &Info, nullptr); }
    TPngRead(const TPngRead&) = delete;
    TPngRead& operator=(const TPngRead&) = delete;
};

} // namespace

TDecodedPhoto DecodePNG(std::span<const std::uint8_t> File, const TJPEGDecodeLimits& Limits, TBitmap& Bitmap) {
    TPngState State{};
    State.Data = File.data();
    State.Size = File.size();
    TPngRead Read(State);
    if (!ReadHeader(Read.Png, Read.Info, State))
        RaiseDoesNotDecode(pcPNG, State.Message);
    const std::int64_t Width = png_get_image_width(Read.Png, Read.Info);
    const std::int64_t Height = png_get_image_height(Read.Png, Read.Info);
    constexpr int Channels = 4;
    CheckLimits(Width, Height, Channels, Limits);
    const std::size_t RowBytes = png_get_rowbytes(Read.Png, Read.Info);
    if (RowBytes != static_cast<std::size_t>(Width) * Channels)
        RaiseDoesNotDecode(pcPNG, "libpng gave no 8-bit RGBA rows");

    // Rows the decoder never reaches stay transparent, so they come out white.
    std::vector<std::uint8_t> Samples(RowBytes * static_cast<std::size_t>(Height), 0);
    std::vector<png_bytep> Rows(static_cast<std::size_t>(Height));
    for (std::size_t Y = 0; Y < Rows.size(); ++Y)
        Rows[Y] = Samples.data() + Y * RowBytes;
    State.Rows = Rows.data();
    TDecodedPhoto Result;
    // An error after the whole picture was read (a chunk after it) leaves the
    // picture whole; the metadata readers judge those chunks themselves.
    if (!ReadPicture(Read.Png, Read.Info, State) && !State.PictureRead)
        Result.Damage.push_back(State.Message);

    TBitmap Decoded(static_cast<int>(Width), static_cast<int>(Height), pf24bit, TUnsetPixels{});
    for (int Y = 0; Y < Decoded.Height(); ++Y)
        StoreRow({Rows[static_cast<std::size_t>(Y)], RowBytes}, {Channels, false}, Decoded, Y);
    Bitmap.ExchangePixels(Decoded);
    return Result;
}

} // namespace Tavo::Platform::PhotoDecoding
