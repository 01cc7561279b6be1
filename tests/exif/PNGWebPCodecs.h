// PNG and WebP pictures made and decoded by libpng and libwebp: fixtures of
// the kinds real writers make, the pixels a written file must still decode
// to, and the chunks of a file listed as the test sees them.
#pragma once

#include <png.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PNGWebPFixtures.h"

namespace Tavo::Test {

// Decoded frames, each Width x Height RGBA.
struct TPixels {
    int Width = 0;
    int Height = 0;
    std::vector<Bytes> Frames;

    friend bool operator==(const TPixels&, const TPixels&) = default;
};

// A gradient whose alpha varies when Alpha says so; Shift makes another
// frame of the same size.
inline Bytes TestPattern(int Width, int Height, bool Alpha, int Shift = 0) {
    Bytes RGBA;
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X) {
            RGBA.push_back(static_cast<std::uint8_t>(X * 255 / Width + Shift));
            RGBA.push_back(static_cast<std::uint8_t>(Y * 255 / Height));
            RGBA.push_back(static_cast<std::uint8_t>((X + Y) * 7 + Shift));
            RGBA.push_back(Alpha ? static_cast<std::uint8_t>(64 + (X * 3 + Y) % 192) : 255);
        }
    return RGBA;
}

enum TWebPKind { wkLossy, wkLosslessAlpha, wkLossyAlpha, wkAnimated };

inline Bytes Taken(std::uint8_t* Data, std::size_t Size) {
    Bytes Result(Data, Data + Size);
    WebPFree(Data);
    return Result;
}

// A simple lossy file (one VP8 chunk), a simple lossless one with alpha (one
// VP8L chunk), an extended lossy one with alpha (VP8X, ALPH, VP8) or an
// animation of two frames (VP8X, ANIM, ANMF).
inline Bytes EncodeWebP(TWebPKind Kind, int Width, int Height) {
    std::uint8_t* Out = nullptr;
    switch (Kind) {
    case wkLossy: {
        Bytes RGB;
        const Bytes RGBA = TestPattern(Width, Height, false);
        for (std::size_t I = 0; I < RGBA.size(); ++I)
            if (I % 4 != 3)
                RGB.push_back(RGBA[I]);
        return Taken(Out, WebPEncodeRGB(RGB.data(), Width, Height, Width * 3, 75, &Out));
    }
    case wkLosslessAlpha:
        return Taken(Out, WebPEncodeLosslessRGBA(TestPattern(Width, Height, true).data(), Width, Height, Width * 4, &Out));
    case wkLossyAlpha:
        return Taken(Out, WebPEncodeRGBA(TestPattern(Width, Height, true).data(), Width, Height, Width * 4, 75, &Out));
    case wkAnimated:
        break;
    }
    WebPAnimEncoderOptions Options;
    WebPAnimEncoderOptionsInit(&Options);
    std::unique_ptr<WebPAnimEncoder, void (*)(WebPAnimEncoder*)> Encoder(
        WebPAnimEncoderNew(Width, Height, &Options), WebPAnimEncoderDelete);
    WebPConfig Config;
    WebPConfigInit(&Config);
    for (int Frame = 0; Frame < 2; ++Frame) {
        WebPPicture Picture;
        WebPPictureInit(&Picture);
        Picture.width = Width;
        Picture.height = Height;
        Picture.use_argb = 1;
        WebPPictureImportRGBA(&Picture, TestPattern(Width, Height, true, Frame * 90).data(), Width * 4);
        WebPAnimEncoderAdd(Encoder.get(), &Picture, Frame * 100, &Config);
        WebPPictureFree(&Picture);
    }
    WebPAnimEncoderAdd(Encoder.get(), nullptr, 200, nullptr);
    WebPData Assembled;
    WebPDataInit(&Assembled);
    WebPAnimEncoderAssemble(Encoder.get(), &Assembled);
    Bytes Result(Assembled.bytes, Assembled.bytes + Assembled.size);
    WebPDataClear(&Assembled);
    return Result;
}

// Every frame as libwebp composes it; nothing when it does not decode.
inline std::optional<TPixels> DecodeWebP(const Bytes& File) {
    WebPAnimDecoderOptions Options;
    WebPAnimDecoderOptionsInit(&Options);
    Options.color_mode = MODE_RGBA;
    const WebPData Data{File.data(), File.size()};
    std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> Decoder(WebPAnimDecoderNew(&Data, &Options),
                                                                         WebPAnimDecoderDelete);
    WebPAnimInfo Info;
    if (!Decoder || !WebPAnimDecoderGetInfo(Decoder.get(), &Info))
        return std::nullopt;
    TPixels Pixels{static_cast<int>(Info.canvas_width), static_cast<int>(Info.canvas_height), {}};
    while (WebPAnimDecoderHasMoreFrames(Decoder.get())) {
        std::uint8_t* Frame = nullptr;
        int Timestamp = 0;
        if (!WebPAnimDecoderGetNext(Decoder.get(), &Frame, &Timestamp))
            return std::nullopt;
        Pixels.Frames.emplace_back(Frame, Frame + std::size_t{Info.canvas_width} * Info.canvas_height * 4);
    }
    return Pixels;
}

// A Width x Height RGB or RGBA file as libpng's simplified writer makes it.
inline Bytes EncodePNG(int Width, int Height, bool Alpha) {
    png_image Image{};
    Image.version = PNG_IMAGE_VERSION;
    Image.width = static_cast<png_uint_32>(Width);
    Image.height = static_cast<png_uint_32>(Height);
    Image.format = Alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    Bytes Pixels;
    const Bytes RGBA = TestPattern(Width, Height, Alpha);
    for (std::size_t I = 0; I < RGBA.size(); ++I)
        if (Alpha || I % 4 != 3)
            Pixels.push_back(RGBA[I]);
    png_alloc_size_t Size = 0;
    png_image_write_to_memory(&Image, nullptr, &Size, 0, Pixels.data(), 0, nullptr);
    Bytes File(Size);
    png_image_write_to_memory(&Image, File.data(), &Size, 0, Pixels.data(), 0, nullptr);
    File.resize(Size);
    return File;
}

// The picture as RGBA; nothing when libpng refuses the file.
inline std::optional<TPixels> DecodePNG(const Bytes& File) {
    png_image Image{};
    Image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&Image, File.data(), File.size()))
        return std::nullopt;
    Image.format = PNG_FORMAT_RGBA;
    Bytes Pixels(PNG_IMAGE_SIZE(Image));
    if (!png_image_finish_read(&Image, nullptr, Pixels.data(), 0, nullptr))
        return std::nullopt;
    return TPixels{static_cast<int>(Image.width), static_cast<int>(Image.height), {Pixels}};
}

struct TListedChunk {
    std::string Type;
    Bytes Data;
    // PNG: the CRC matches; WebP: the pad byte of an odd size is there and 0.
    bool Sound = true;

    friend bool operator==(const TListedChunk&, const TListedChunk&) = default;
};

inline std::uint32_t BigEndianAt(const Bytes& File, std::size_t At) {
    return std::uint32_t{File[At]} << 24 | std::uint32_t{File[At + 1]} << 16 | std::uint32_t{File[At + 2]} << 8 |
           File[At + 3];
}

inline std::uint32_t LittleEndianAt(const Bytes& File, std::size_t At) {
    return std::uint32_t{File[At + 3]} << 24 | std::uint32_t{File[At + 2]} << 16 | std::uint32_t{File[At + 1]} << 8 |
           File[At];
}

// A PNG file's chunks to IEND, and the bytes after it in Rest.
inline std::vector<TListedChunk> PNGChunks(const Bytes& File, Bytes* Rest = nullptr) {
    std::vector<TListedChunk> Chunks;
    std::size_t At = 8;
    while (At + 12 <= File.size()) {
        const std::size_t Length = BigEndianAt(File, At);
        if (At + 12 + Length > File.size())
            break;
        TListedChunk Chunk{std::string(File.begin() + At + 4, File.begin() + At + 8),
                           Bytes(File.begin() + At + 8, File.begin() + At + 8 + Length), true};
        Chunk.Sound = crc32(0, File.data() + At + 4, static_cast<uInt>(Length + 4)) == BigEndianAt(File, At + 8 + Length);
        At += 12 + Length;
        Chunks.push_back(std::move(Chunk));
        if (Chunks.back().Type == "IEND")
            break;
    }
    if (Rest != nullptr)
        *Rest = Bytes(File.begin() + static_cast<std::ptrdiff_t>(std::min(At, File.size())), File.end());
    return Chunks;
}

// A WebP file's chunks within its RIFF size; RIFFSound says whether that size
// is the file's less 8 and the chunks fill it exactly.
inline std::vector<TListedChunk> WebPChunks(const Bytes& File, bool* RIFFSound = nullptr) {
    std::vector<TListedChunk> Chunks;
    const std::size_t End = std::min<std::size_t>(File.size(), std::size_t{LittleEndianAt(File, 4)} + 8);
    std::size_t At = 12;
    while (At + 8 <= End) {
        const std::size_t Size = LittleEndianAt(File, At + 4);
        if (At + 8 + Size > End)
            break;
        TListedChunk Chunk{std::string(File.begin() + At, File.begin() + At + 4),
                           Bytes(File.begin() + At + 8, File.begin() + At + 8 + Size), true};
        if (Size % 2 != 0)
            Chunk.Sound = At + 8 + Size < End && File[At + 8 + Size] == 0;
        At += 8 + Size + Size % 2;
        Chunks.push_back(std::move(Chunk));
    }
    if (RIFFSound != nullptr)
        *RIFFSound = LittleEndianAt(File, 4) + 8 == File.size() && At == File.size();
    return Chunks;
}

// The warnings and errors exiftool -validate gives the file at Output that it
// does not give the one at Source; none when exiftool is not installed.
inline std::vector<std::string> NewExifToolWarnings(const std::string& Source, const std::string& Output) {
    const auto Warnings = [](const std::string& Path) {
        const std::optional<std::string> Listed = Peer("exiftool -validate -warning -error -a -s -s " + Path);
        std::vector<std::string> Lines;
        std::size_t At = 0;
        while (Listed && At < Listed->size()) {
            const std::size_t End = std::min(Listed->find('\n', At), Listed->size());
            if (const std::string Line = Listed->substr(At, End - At); !Line.starts_with("Validate:"))
                Lines.push_back(Line);
            At = End + 1;
        }
        return Lines;
    };
    const std::vector<std::string> Before = Warnings(Source);
    std::vector<std::string> Added;
    for (const std::string& Line : Warnings(Output))
        if (std::find(Before.begin(), Before.end(), Line) == Before.end())
            Added.push_back(Line);
    return Added;
}

inline std::vector<std::string> TypesOf(const std::vector<TListedChunk>& Chunks) {
    std::vector<std::string> Types;
    for (const TListedChunk& Chunk : Chunks)
        Types.push_back(Chunk.Type);
    return Types;
}

} // namespace Tavo::Test
