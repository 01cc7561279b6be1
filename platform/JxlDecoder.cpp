// JPEG XL pictures through libjxl, which applies the codestream's orientation
// as it decodes (the Exif orientation of a JPEG XL file must agree with it
// and is not applied again). libjxl allocates through a memory manager of
// ours that counts what it holds, so the memory limit is kept exactly.
#include <jxl/decode.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/PhotoDecoder.Internal.h"

namespace Tavo::Platform::PhotoDecoding {

namespace {

// Every block libjxl takes, counted against Limit; a block beyond it is
// refused, which libjxl reports as an error that Refused then explains.
struct TCountedMemory {
    std::int64_t Limit = 0;
    std::int64_t Held = 0;
    bool Refused = false;
};

// Each block starts with its size, 16 bytes so the rest stays aligned as
// malloc aligns.
constexpr std::size_t BlockHeader = 16;

void* CountedAlloc(void* Opaque, std::size_t Size) {
    auto& Memory = *static_cast<TCountedMemory*>(Opaque);
    if (Size > static_cast<std::size_t>(Memory.Limit - Memory.Held)) {
        Memory.Refused = true;
        return nullptr;
    }
    auto* Block = static_cast<unsigned char*>(std::malloc(Size + BlockHeader));
    if (!Block)
        return nullptr;
    *reinterpret_cast<std::size_t*>(Block) = Size;
    Memory.Held += static_cast<std::int64_t>(Size);
    return Block + BlockHeader;
}

void CountedFree(void* Opaque, void* Address) {
    if (!Address)
        return;
    auto& Memory = *static_cast<TCountedMemory*>(Opaque);
    unsigned char* Block = static_cast<unsigned char*>(Address) - BlockHeader;
    Memory.Held -= static_cast<std::int64_t>(*reinterpret_cast<std::size_t*>(Block));
    std::free(Block);
}

struct TJxlRelease {
    void operator()(JxlDecoder* Decoder) const { JxlDecoderDestroy(Decoder); }
};

bool IsSRGB(const JxlColorEncoding& Encoding) {
    return Encoding.color_space == JXL_COLOR_SPACE_RGB && Encoding.white_point == JXL_WHITE_POINT_D65 &&
           Encoding.primaries == JXL_PRIMARIES_SRGB && Encoding.transfer_function == JXL_TRANSFER_FUNCTION_SRGB;
}

// The profile of the samples as decoded; none for sRGB, which a JPEG without
// a profile already means.
std::vector<std::uint8_t> DecodedProfile(const JxlDecoder& Decoder) {
    JxlColorEncoding Encoding;
    if (JxlDecoderGetColorAsEncodedProfile(&Decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &Encoding) ==
            JXL_DEC_SUCCESS &&
        IsSRGB(Encoding))
        return {};
    std::size_t Size = 0;
    if (JxlDecoderGetICCProfileSize(&Decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &Size) != JXL_DEC_SUCCESS)
        return {};
    std::vector<std::uint8_t> Profile(Size);
    if (JxlDecoderGetColorAsICCProfile(&Decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, Profile.data(), Size) !=
        JXL_DEC_SUCCESS)
        return {};
    return Profile;
}

// A picture coded in XYB whose original colours only an ICC profile
// describes would otherwise decode to linear samples; 8-bit sRGB keeps its
// look.
void PreferSRGB(JxlDecoder& Decoder, const JxlBasicInfo& Info) {
    JxlColorEncoding Original;
    if (Info.uses_original_profile ||
        JxlDecoderGetColorAsEncodedProfile(&Decoder, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &Original) ==
            JXL_DEC_SUCCESS)
        return;
    JxlColorEncoding SRGB{};
    SRGB.color_space = Info.num_color_channels == 1 ? JXL_COLOR_SPACE_GRAY : JXL_COLOR_SPACE_RGB;
    SRGB.white_point = JXL_WHITE_POINT_D65;
    SRGB.primaries = JXL_PRIMARIES_SRGB;
    SRGB.transfer_function = JXL_TRANSFER_FUNCTION_SRGB;
    SRGB.rendering_intent = JXL_RENDERING_INTENT_PERCEPTUAL;
    JxlDecoderSetPreferredColorProfile(&Decoder, &SRGB);
}

class TJxlDecode {
public:
    TJxlDecode(std::span<const std::uint8_t> File, const TJPEGDecodeLimits& Limits) : FLimits(Limits) {
        FMemory.Limit = Limits.MaxMemory;
        const JxlMemoryManager Manager{&FMemory, CountedAlloc, CountedFree};
        FDecoder.reset(JxlDecoderCreate(&Manager));
        if (!FDecoder)
            throw std::bad_alloc();
        Expect(JxlDecoderSubscribeEvents(FDecoder.get(),
                                         JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE));
        Expect(JxlDecoderSetInput(FDecoder.get(), File.data(), File.size()));
        JxlDecoderCloseInput(FDecoder.get());
    }

    // The profile of the samples as they will decode (up to the colour
    // encoding only); none when the header does not read so far.
    std::vector<std::uint8_t> ColourProfile() {
        for (;;) {
            switch (JxlDecoderProcessInput(FDecoder.get())) {
            case JXL_DEC_BASIC_INFO:
                if (JxlDecoderGetBasicInfo(FDecoder.get(), &FInfo) != JXL_DEC_SUCCESS)
                    return {};
                break;
            case JXL_DEC_COLOR_ENCODING:
                PreferSRGB(*FDecoder, FInfo);
                // A grey profile would not describe the colour picture saved.
                return FInfo.num_color_channels == 3 ? DecodedProfile(*FDecoder) : std::vector<std::uint8_t>();
            default:
                return {};
            }
        }
    }

    TDecodedPhoto Run(TBitmap& Bitmap) {
        for (;;) {
            const JxlDecoderStatus Status = JxlDecoderProcessInput(FDecoder.get());
            switch (Status) {
            case JXL_DEC_BASIC_INFO:
                TakeBasicInfo();
                break;
            case JXL_DEC_COLOR_ENCODING:
                PreferSRGB(*FDecoder, FInfo);
                break;
            case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
                SetOutBuffer();
                break;
            case JXL_DEC_FULL_IMAGE:
                return Finish(Bitmap);
            case JXL_DEC_NEED_MORE_INPUT:
                // The file ends inside the picture: keep what decoded.
                if (FSamples.empty() || JxlDecoderFlushImage(FDecoder.get()) != JXL_DEC_SUCCESS)
                    RaiseDoesNotDecode(pcJXL, "the file ends before its picture does");
                FResult.Damage.push_back("the JPEG XL file ends before its picture does");
                return Finish(Bitmap);
            default:
                Fail();
            }
        }
    }

private:
    void Expect(JxlDecoderStatus Status) {
        if (Status != JXL_DEC_SUCCESS)
            Fail();
    }

    [[noreturn]] void Fail() {
        if (FMemory.Refused)
            throw EJPEGTooLarge(Format(SDecoderMemoryExceeded, {std::int64_t{FWidth}, std::int64_t{FHeight},
                                                                MemoryText(FLimits.MaxMemory)}),
                                jlMemory);
        RaiseDoesNotDecode(pcJXL, "libjxl reports an error");
    }

    void TakeBasicInfo() {
        Expect(JxlDecoderGetBasicInfo(FDecoder.get(), &FInfo));
        if (FInfo.have_animation)
            throw EPhotoDecodeError(Format(SPhotoAnimated, {std::string(PhotoCodecName(pcJXL))}));
        // Orientations 5 to 8 swap the sides as the picture is turned.
        const bool Swapped = FInfo.orientation >= JXL_ORIENT_TRANSPOSE;
        FWidth = Swapped ? FInfo.ysize : FInfo.xsize;
        FHeight = Swapped ? FInfo.xsize : FInfo.ysize;
        FChannels = FInfo.num_color_channels == 1 ? 2 : 4;
        // libjxl's own buffers are counted as it takes them; the bitmap and
        // the samples it decodes into are taken off its share first.
        CheckLimits(FWidth, FHeight, FChannels, FLimits);
        FMemory.Limit = FLimits.MaxMemory - std::int64_t{FWidth} * FHeight * (3 + FChannels);
    }

    void SetOutBuffer() {
        const JxlPixelFormat Format{static_cast<std::uint32_t>(FChannels), JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
        std::size_t Size = 0;
        Expect(JxlDecoderImageOutBufferSize(FDecoder.get(), &Format, &Size));
        if (Size != static_cast<std::size_t>(FWidth) * FHeight * FChannels)
            RaiseDoesNotDecode(pcJXL, "libjxl asks for another picture size");
        // Rows the decoder never reaches stay transparent, so they come out white.
        FSamples.assign(Size, 0);
        Expect(JxlDecoderSetImageOutBuffer(FDecoder.get(), &Format, FSamples.data(), FSamples.size()));
    }

    TDecodedPhoto Finish(TBitmap& Bitmap) {
        TBitmap Decoded(static_cast<int>(FWidth), static_cast<int>(FHeight), pf24bit, TUnsetPixels{});
        const std::size_t RowBytes = static_cast<std::size_t>(FWidth) * FChannels;
        std::vector<std::uint8_t> Colour(static_cast<std::size_t>(FWidth) * 4);
        for (int Y = 0; Y < Decoded.Height(); ++Y) {
            const std::span<const std::uint8_t> Row(FSamples.data() + static_cast<std::size_t>(Y) * RowBytes,
                                                    RowBytes);
            if (FChannels == 4) {
                StoreRow(Row, {4, false}, Decoded, Y);
                continue;
            }
            for (std::size_t X = 0; X < static_cast<std::size_t>(FWidth); ++X) {
                Colour[4 * X] = Colour[4 * X + 1] = Colour[4 * X + 2] = Row[2 * X];
                Colour[4 * X + 3] = Row[2 * X + 1];
            }
            StoreRow(Colour, {4, false}, Decoded, Y);
        }
        FResult.Oriented = true;
        Bitmap.ExchangePixels(Decoded);
        return std::move(FResult);
    }

    TJPEGDecodeLimits FLimits;
    TCountedMemory FMemory;
    std::unique_ptr<JxlDecoder, TJxlRelease> FDecoder;
    JxlBasicInfo FInfo{};
    std::uint32_t FWidth = 0;
    std::uint32_t FHeight = 0;
    int FChannels = 4;
    std::vector<std::uint8_t> FSamples;
    TDecodedPhoto FResult;
};

} // namespace

TDecodedPhoto DecodeJXL(std::span<const std::uint8_t> File, const TJPEGDecodeLimits& Limits, TBitmap& Bitmap) {
    TJxlDecode Decode(File, Limits);
    return Decode.Run(Bitmap);
}

std::vector<std::uint8_t> JXLColourProfile(std::span<const std::uint8_t> File) {
    try {
        TJxlDecode Decode(File, {});
        return Decode.ColourProfile();
    } catch (const Exception&) {
        // The decode itself says what is wrong with the file.
        return {};
    }
}

} // namespace Tavo::Platform::PhotoDecoding
