// JPEG XL files for the tests: encoded by libjxl (pixels given, boxes added
// through its box API, compressed or not) and decoded by it again (pixels,
// and the boxes as its decoder sees them), and boxes built byte by byte.
#pragma once

#include <brotli/encode.h>
#include <jxl/decode.h>
#include <jxl/encode.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "JXLEncoding.h"
#include "TestSupport.h"
#include "exif/PNGWebPFixtures.h"

namespace Tavo::Test {

struct TJXLEncoderDeleter {
    void operator()(JxlEncoder* Encoder) const { JxlEncoderDestroy(Encoder); }
};
struct TJXLDecoderDeleter {
    void operator()(JxlDecoder* Decoder) const { JxlDecoderDestroy(Decoder); }
};

// A box libjxl adds to the file it encodes.
struct TJXLBoxSpec {
    std::string Type;
    Bytes Data;
    bool Compressed = false;
};

// Width x Height RGB pixels, every one different enough to tell a change.
inline Bytes JXLTestPixels(int Width, int Height) {
    Bytes Pixels(static_cast<std::size_t>(Width) * Height * 3);
    for (std::size_t I = 0; I < Pixels.size(); ++I)
        Pixels[I] = static_cast<std::uint8_t>(I * 37 + I / 7);
    return Pixels;
}

// A losslessly encoded file; a bare codestream unless it has boxes or
// Container is set. Empty when libjxl refuses something.
inline Bytes EncodeJXL(int Width, int Height, const std::vector<TJXLBoxSpec>& Boxes = {},
                       bool Container = true) {
    const std::unique_ptr<JxlEncoder, TJXLEncoderDeleter> Encoder(JxlEncoderCreate(nullptr));
    JxlEncoder* Enc = Encoder.get();
    if (Container && JxlEncoderUseContainer(Enc, JXL_TRUE) != JXL_ENC_SUCCESS)
        return {};
    JxlBasicInfo Info;
    JxlEncoderInitBasicInfo(&Info);
    Info.xsize = static_cast<std::uint32_t>(Width);
    Info.ysize = static_cast<std::uint32_t>(Height);
    Info.bits_per_sample = 8;
    Info.num_color_channels = 3;
    Info.uses_original_profile = JXL_TRUE;
    if (JxlEncoderSetBasicInfo(Enc, &Info) != JXL_ENC_SUCCESS)
        return {};
    JxlColorEncoding Color;
    JxlColorEncodingSetToSRGB(&Color, JXL_FALSE);
    if (JxlEncoderSetColorEncoding(Enc, &Color) != JXL_ENC_SUCCESS)
        return {};
    if (!Boxes.empty()) {
        if (JxlEncoderUseBoxes(Enc) != JXL_ENC_SUCCESS)
            return {};
        for (const TJXLBoxSpec& Box : Boxes) {
            JxlBoxType Type;
            std::memcpy(Type, Box.Type.data(), 4);
            if (JxlEncoderAddBox(Enc, Type, Box.Data.data(), Box.Data.size(),
                                 Box.Compressed ? JXL_TRUE : JXL_FALSE) != JXL_ENC_SUCCESS)
                return {};
        }
        JxlEncoderCloseBoxes(Enc);
    }
    JxlEncoderFrameSettings* Settings = JxlEncoderFrameSettingsCreate(Enc, nullptr);
    JxlEncoderSetFrameLossless(Settings, JXL_TRUE);
    const JxlPixelFormat Format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    const Bytes Pixels = JXLTestPixels(Width, Height);
    if (JxlEncoderAddImageFrame(Settings, &Format, Pixels.data(), Pixels.size()) != JXL_ENC_SUCCESS)
        return {};
    JxlEncoderCloseInput(Enc);
    return EncoderOutput(Enc);
}

// A JPEG file recompressed losslessly, with what rebuilds it ("jbrd"); its
// Exif and XMP segments become boxes, Brotli-compressed.
inline Bytes RecompressJPEG(const Bytes& JPEG) {
    const std::unique_ptr<JxlEncoder, TJXLEncoderDeleter> Encoder(JxlEncoderCreate(nullptr));
    JxlEncoder* Enc = Encoder.get();
    if (JxlEncoderStoreJPEGMetadata(Enc, JXL_TRUE) != JXL_ENC_SUCCESS)
        return {};
    JxlEncoderFrameSettings* Settings = JxlEncoderFrameSettingsCreate(Enc, nullptr);
    if (JxlEncoderAddJPEGFrame(Settings, JPEG.data(), JPEG.size()) != JXL_ENC_SUCCESS)
        return {};
    JxlEncoderCloseInput(Enc);
    Bytes Out(JPEG.size() + 4096);
    std::uint8_t* Next = Out.data();
    std::size_t Left = Out.size();
    if (JxlEncoderProcessOutput(Enc, &Next, &Left) != JXL_ENC_SUCCESS)
        return {};
    Out.resize(static_cast<std::size_t>(Next - Out.data()));
    return Out;
}

// The JPEG file a recompressed one rebuilds; empty when it does not.
inline Bytes RebuiltJPEG(const Bytes& File) {
    const std::unique_ptr<JxlDecoder, TJXLDecoderDeleter> Decoder(JxlDecoderCreate(nullptr));
    JxlDecoder* Dec = Decoder.get();
    if (JxlDecoderSubscribeEvents(Dec, JXL_DEC_JPEG_RECONSTRUCTION | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS)
        return {};
    JxlDecoderSetInput(Dec, File.data(), File.size());
    JxlDecoderCloseInput(Dec);
    Bytes JPEG(File.size() * 4 + 65536);
    bool Rebuilding = false;
    for (;;) {
        const JxlDecoderStatus Status = JxlDecoderProcessInput(Dec);
        if (Status == JXL_DEC_JPEG_RECONSTRUCTION) {
            if (JxlDecoderSetJPEGBuffer(Dec, JPEG.data(), JPEG.size()) != JXL_DEC_SUCCESS)
                return {};
            Rebuilding = true;
        } else if (Status == JXL_DEC_FULL_IMAGE || Status == JXL_DEC_SUCCESS) {
            break;
        } else {
            return {};
        }
    }
    if (!Rebuilding)
        return {};
    JPEG.resize(JPEG.size() - JxlDecoderReleaseJPEGBuffer(Dec));
    return JPEG;
}

// What libjxl's decoder makes of a file: its RGB pixels and its boxes
// (Brotli boxes decompressed, under the type they compress). Decoded is
// false when the decoder fails anywhere.
struct TJXLDecoded {
    bool Decoded = false;
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    Bytes Pixels;
    std::vector<std::pair<std::string, Bytes>> Boxes;
};

inline TJXLDecoded DecodeJXL(const Bytes& File) {
    TJXLDecoded Result;
    const std::unique_ptr<JxlDecoder, TJXLDecoderDeleter> Decoder(JxlDecoderCreate(nullptr));
    JxlDecoder* Dec = Decoder.get();
    if (JxlDecoderSubscribeEvents(Dec, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE | JXL_DEC_BOX) !=
            JXL_DEC_SUCCESS ||
        JxlDecoderSetDecompressBoxes(Dec, JXL_TRUE) != JXL_DEC_SUCCESS)
        return Result;
    JxlDecoderSetInput(Dec, File.data(), File.size());
    JxlDecoderCloseInput(Dec);
    const JxlPixelFormat Format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    Bytes Box(1 << 16);
    bool InBox = false;
    auto EndBox = [&] {
        if (!InBox)
            return;
        const std::size_t Left = JxlDecoderReleaseBoxBuffer(Dec);
        Result.Boxes.back().second.assign(Box.begin(), Box.end() - static_cast<std::ptrdiff_t>(Left));
        InBox = false;
    };
    for (;;) {
        const JxlDecoderStatus Status = JxlDecoderProcessInput(Dec);
        if (Status == JXL_DEC_ERROR || Status == JXL_DEC_NEED_MORE_INPUT)
            return Result;
        if (Status == JXL_DEC_SUCCESS)
            break;
        if (Status == JXL_DEC_BASIC_INFO) {
            JxlBasicInfo Info;
            if (JxlDecoderGetBasicInfo(Dec, &Info) != JXL_DEC_SUCCESS)
                return Result;
            Result.Width = Info.xsize;
            Result.Height = Info.ysize;
        } else if (Status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            std::size_t Size = 0;
            if (JxlDecoderImageOutBufferSize(Dec, &Format, &Size) != JXL_DEC_SUCCESS)
                return Result;
            Result.Pixels.resize(Size);
            if (JxlDecoderSetImageOutBuffer(Dec, &Format, Result.Pixels.data(), Size) != JXL_DEC_SUCCESS)
                return Result;
        } else if (Status == JXL_DEC_BOX) {
            EndBox();
            JxlBoxType Type;
            if (JxlDecoderGetBoxType(Dec, Type, JXL_TRUE) != JXL_DEC_SUCCESS)
                return Result;
            Result.Boxes.emplace_back(std::string(Type, 4), Bytes{});
            JxlDecoderSetBoxBuffer(Dec, Box.data(), Box.size());
            InBox = true;
        }
    }
    EndBox();
    Result.Decoded = true;
    return Result;
}

inline Bytes BrotliCompressed(const Bytes& Data) {
    std::size_t Size = BrotliEncoderMaxCompressedSize(Data.size());
    Bytes Out(Size);
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, Data.size(),
                          Data.data(), &Size, Out.data());
    Out.resize(Size);
    return Out;
}

// A box of the container: size, type, data; LargeSize writes the 64-bit
// size form.
inline Bytes JXLBox(const std::string& Type, const Bytes& Data, bool LargeSize = false) {
    if (!LargeSize)
        return Concat({BigEndian32(Data.size() + 8), B(Type), Data});
    return Concat({BigEndian32(1), B(Type), BigEndian32(0), BigEndian32(Data.size() + 16), Data});
}

// A "brob" box of Type with Data compressed.
inline Bytes JXLBrotliBox(const std::string& Type, const Bytes& Data) {
    return JXLBox("brob", Concat({B(Type), BrotliCompressed(Data)}));
}

inline const Bytes JXLSignature = B({0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A});
inline const Bytes JXLFileType = JXLBox("ftyp", Concat({B("jxl "), B({0, 0, 0, 0}), B("jxl ")}));

// An "Exif" box's data: the offset field (0, the TIFF header follows it).
inline Bytes JXLExifData(const Bytes& Block) {
    return Concat({BigEndian32(0), Block});
}

// The container's boxes after its signature and ftyp.
inline Bytes JXLContainer(std::initializer_list<Bytes> Boxes) {
    Bytes File = Concat({JXLSignature, JXLFileType});
    for (const Bytes& Box : Boxes)
        File = Concat({File, Box});
    return File;
}

// The bare codestream of a small picture (FF 0A first).
inline Bytes JXLCodestream(int Width, int Height) {
    return EncodeJXL(Width, Height, {}, false);
}

} // namespace Tavo::Test
