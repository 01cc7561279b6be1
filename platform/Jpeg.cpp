#include "platform/Jpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// jpeglib.h first: jerror.h lists the arithmetic-coding messages only when
// jconfig.h (which jpeglib.h brings) says that coding is supported.
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "platform/Streams.h"
#include "platform/SysUtils.h"

namespace Tavo::Platform {

namespace {

// ---------------------------------------------------------------- libjpeg adapter
//
// libjpeg reports a fatal error by calling error_exit, which must not return.
// Ours records the message and longjmps back into RunTrapped. Everything
// between RunTrapped and libjpeg (the step functions below) holds only
// trivially destructible locals, so the jump never skips a C++ destructor;
// the C++ side turns the failure into EJPEGError and the RAII holders free
// libjpeg's memory.

// The warnings of one run, each kind (message code) once with the text of
// its first occurrence. Fixed storage: the recorder runs inside libjpeg and
// must neither allocate nor raise.
struct TWarningLog {
    static constexpr int Capacity = 8;
    int Codes[Capacity];
    char Messages[Capacity][JMSG_LENGTH_MAX];
    int Count;
};

struct TErrorTrap {
    jpeg_error_mgr Manager; // first member: libjpeg hands back a pointer to it
    std::jmp_buf Resume;
    char Message[JMSG_LENGTH_MAX];
    int Code; // libjpeg's message code of the error
    TWarningLog Warnings;
};

void TrapError(j_common_ptr Info) {
    TErrorTrap* Trap = reinterpret_cast<TErrorTrap*>(Info->err);
    Info->err->format_message(Info, Trap->Message);
    Trap->Code = Info->err->msg_code;
    std::longjmp(Trap->Resume, 1);
}

// Warnings (a truncated scan is filled in, extraneous bytes are skipped) do
// not stop decoding; they are recorded for the caller to judge, and nothing
// is printed. Trace messages (level 0 and up) are dropped.
void RecordWarning(j_common_ptr Info, int Level) {
    if (Level >= 0)
        return;
    ++Info->err->num_warnings;
    TWarningLog& Log = reinterpret_cast<TErrorTrap*>(Info->err)->Warnings;
    const int Code = Info->err->msg_code;
    for (int I = 0; I < Log.Count; ++I)
        if (Log.Codes[I] == Code)
            return;
    if (Log.Count == TWarningLog::Capacity)
        return;
    Log.Codes[Log.Count] = Code;
    Info->err->format_message(Info, Log.Messages[Log.Count]);
    ++Log.Count;
}

// The warnings that mean the compressed picture data is damaged, so that the
// decoder filled in or guessed part of the picture. Others (an unknown JFIF
// revision or Adobe transform code, scan parameters a baseline decoder
// ignores) leave the picture whole.
bool IsDataDamage(int Code) {
    switch (Code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_BOGUS_PROGRESSION:
        return true;
    default:
        return false;
    }
}

// The only setjmp of the adapter. Answers false when libjpeg raised an error.
bool RunTrapped(TErrorTrap& Trap, void (*Step)(void*), void* Argument) noexcept {
    if (setjmp(Trap.Resume) != 0)
        return false;
    Step(Argument);
    return true;
}

template <class TInfo> struct TTrappedCall {
    void (*Step)(TInfo*);
    TInfo* Info;
};

template <class TInfo> void CallStep(void* Argument) {
    auto* Call = static_cast<TTrappedCall<TInfo>*>(Argument);
    Call->Step(Call->Info);
}

// Owns one libjpeg compressor or decompressor object.
template <class TInfo> class TCodec {
public:
    TCodec() {
        FInfo.err = jpeg_std_error(&FTrap.Manager);
        FTrap.Manager.error_exit = TrapError;
        FTrap.Manager.emit_message = RecordWarning;
    }
    // Also right after a failed create: libjpeg then has nothing to free.
    ~TCodec() { jpeg_destroy(reinterpret_cast<j_common_ptr>(&FInfo)); }
    TCodec(const TCodec&) = delete;
    TCodec& operator=(const TCodec&) = delete;

    TInfo& Info() { return FInfo; }

    // Runs Step, which may call any libjpeg function and finds ClientData in
    // the object's client_data; a codec error raises EJPEGError with
    // libjpeg's message.
    void Run(void (*Step)(TInfo*), const void* ClientData = nullptr) {
        FInfo.client_data = const_cast<void*>(ClientData);
        TTrappedCall<TInfo> Call{Step, &FInfo};
        if (!RunTrapped(FTrap, CallStep<TInfo>, &Call))
            throw EJPEGError(FTrap.Message);
    }

    // libjpeg's message code of the last error Run raised.
    int ErrorCode() const { return FTrap.Code; }

    std::vector<TJPEGWarning> Warnings() const {
        std::vector<TJPEGWarning> Result;
        const TWarningLog& Log = FTrap.Warnings;
        for (int I = 0; I < Log.Count; ++I)
            Result.push_back(TJPEGWarning{Log.Messages[I], IsDataDamage(Log.Codes[I])});
        return Result;
    }

protected:
    TInfo FInfo{};
    TErrorTrap FTrap{};
};

struct TSourceBytes {
    const std::uint8_t* Data;
    std::size_t Size;
};

// Reads from bytes in memory, which must outlive the decompressor.
class TDecompressor : public TCodec<jpeg_decompress_struct> {
public:
    explicit TDecompressor(const std::vector<std::uint8_t>& Data) {
        Run([](j_decompress_ptr Info) { jpeg_create_decompress(Info); });
        const TSourceBytes Source{Data.data(), Data.size()};
        Run(
            [](j_decompress_ptr Info) {
                const auto* Bytes = static_cast<const TSourceBytes*>(Info->client_data);
                jpeg_mem_src(Info, Bytes->Data, static_cast<unsigned long>(Bytes->Size));
            },
            &Source);
    }
};

// A destination that grows its malloc'd buffer; the holder always knows the
// current buffer, so nothing leaks when compression fails halfway.
struct TGrowingDestination {
    jpeg_destination_mgr Manager; // first member, see EmptyDestination
    unsigned char* Buffer;
    std::size_t Capacity;
};

void InitDestination(j_compress_ptr) {}
void TermDestination(j_compress_ptr) {}

boolean EmptyDestination(j_compress_ptr Info) {
    auto* Dest = reinterpret_cast<TGrowingDestination*>(Info->dest);
    const std::size_t NewCapacity = Dest->Capacity * 2;
    void* Grown = std::realloc(Dest->Buffer, NewCapacity);
    if (Grown == nullptr)
        ERREXIT1(Info, JERR_OUT_OF_MEMORY, 10);
    Dest->Buffer = static_cast<unsigned char*>(Grown);
    Dest->Manager.next_output_byte = Dest->Buffer + Dest->Capacity;
    Dest->Manager.free_in_buffer = NewCapacity - Dest->Capacity;
    Dest->Capacity = NewCapacity;
    return TRUE;
}

struct TCompressSource {
    const std::uint8_t* Pixels; // 24-bit BGR rows, top-down, without padding
    std::size_t RowSize;
    int Quality;
    bool Grayscale;
    bool Progressive;
};

class TCompressor : public TCodec<jpeg_compress_struct> {
public:
    explicit TCompressor(std::size_t InitialCapacity) {
        Run([](j_compress_ptr Info) { jpeg_create_compress(Info); });
        FDestination.Buffer = static_cast<unsigned char*>(std::malloc(InitialCapacity));
        if (FDestination.Buffer == nullptr)
            throw std::bad_alloc();
        FDestination.Capacity = InitialCapacity;
        FDestination.Manager.next_output_byte = FDestination.Buffer;
        FDestination.Manager.free_in_buffer = InitialCapacity;
        FDestination.Manager.init_destination = InitDestination;
        FDestination.Manager.empty_output_buffer = EmptyDestination;
        FDestination.Manager.term_destination = TermDestination;
        FInfo.dest = &FDestination.Manager;
    }
    ~TCompressor() { std::free(FDestination.Buffer); }

    std::vector<std::uint8_t> Output() const {
        const std::size_t Used = FDestination.Capacity - FDestination.Manager.free_in_buffer;
        return std::vector<std::uint8_t>(FDestination.Buffer, FDestination.Buffer + Used);
    }

private:
    TGrowingDestination FDestination{};
};

// ---------------------------------------------------------------- steps

void ReadHeader(j_decompress_ptr Info) {
    jpeg_read_header(Info, TRUE);
}
void StartDecompress(j_decompress_ptr Info) {
    jpeg_start_decompress(Info);
}
void FinishDecompress(j_decompress_ptr Info) {
    jpeg_finish_decompress(Info);
}

struct TScanTarget {
    std::uint8_t* Pixels; // the bitmap's rows, top-down, without padding
    std::size_t RowSize;
    std::uint8_t* CmykRow; // set when the output is CMYK and needs converting
};

// Adobe applications store CMYK inverted (and say so in their APP14
// segment); other writers store plain CMYK.
void CmykToBgr(const std::uint8_t* Cmyk, std::uint8_t* Bgr, JDIMENSION Width, bool Inverted) {
    for (JDIMENSION X = 0; X < Width; ++X) {
        const std::uint8_t* P = Cmyk + 4 * X;
        unsigned C = P[0], M = P[1], Y = P[2], K = P[3];
        if (!Inverted) {
            C = 255 - C;
            M = 255 - M;
            Y = 255 - Y;
            K = 255 - K;
        }
        Bgr[3 * X] = static_cast<std::uint8_t>((Y * K + 127) / 255);
        Bgr[3 * X + 1] = static_cast<std::uint8_t>((M * K + 127) / 255);
        Bgr[3 * X + 2] = static_cast<std::uint8_t>((C * K + 127) / 255);
    }
}

void ReadScanlines(j_decompress_ptr Info) {
    const TScanTarget* Target = static_cast<const TScanTarget*>(Info->client_data);
    while (Info->output_scanline < Info->output_height) {
        const JDIMENSION Line = Info->output_scanline;
        std::uint8_t* Row = Target->Pixels + Line * Target->RowSize;
        JSAMPROW Into = Target->CmykRow != nullptr ? Target->CmykRow : Row;
        if (jpeg_read_scanlines(Info, &Into, 1) != 1)
            break;
        if (Target->CmykRow != nullptr)
            CmykToBgr(Target->CmykRow, Row, Info->output_width, Info->saw_Adobe_marker);
    }
    // The bitmap starts unset; rows the decoder could not give stay black.
    std::uint8_t* Unread = Target->Pixels + Info->output_scanline * Target->RowSize;
    std::fill(Unread, Target->Pixels + Info->output_height * Target->RowSize, std::uint8_t{0});
}

void CompressRows(j_compress_ptr Info) {
    const TCompressSource* Source = static_cast<const TCompressSource*>(Info->client_data);
    Info->input_components = 3;
    Info->in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(Info); // baseline, JFIF 1.01 header without density unit, 1:1
    jpeg_set_quality(Info, Source->Quality, TRUE);
    if (Source->Grayscale)
        jpeg_set_colorspace(Info, JCS_GRAYSCALE);
    if (Source->Progressive)
        jpeg_simple_progression(Info);
    jpeg_start_compress(Info, TRUE);
    while (Info->next_scanline < Info->image_height) {
        JSAMPROW Row = const_cast<JSAMPROW>(Source->Pixels + Info->next_scanline * Source->RowSize);
        jpeg_write_scanlines(Info, &Row, 1);
    }
    jpeg_finish_compress(Info);
}

// ---------------------------------------------------------------- decoding

struct TDecodeOptions {
    TJPEGPixelFormat PixelFormat;
    bool Grayscale;
    bool Smoothing;
    std::int64_t MaxPixels;
    std::int64_t MaxMemory;
};

struct TDecoded {
    std::unique_ptr<TBitmap> Bitmap;
    std::vector<TJPEGWarning> Warnings;
};

// A message naming the frame's size and the limit it exceeds.
std::string FrameText(std::string_view Fmt, const jpeg_decompress_struct& Info, std::int64_t Limit) {
    return Format(Fmt, {std::int64_t{Info.image_width}, std::int64_t{Info.image_height}, Limit});
}

// Runs Step; the libjpeg error Code (a picture too large for some limit) is
// raised as EJPEGTooLarge with the text Describe gives.
template <class TDescribe>
void RunWithinLimit(TDecompressor& Codec, void (*Step)(j_decompress_ptr), int Code, TDescribe Describe) {
    try {
        Codec.Run(Step);
    } catch (const EJPEGError&) {
        if (Codec.ErrorCode() != Code)
            throw;
        throw EJPEGTooLarge(Describe(Codec.Info()));
    }
}

// Reads the header up to the first scan. A frame with a side beyond what
// libjpeg decodes is reported with its size (libjpeg has read the frame
// header by then).
void ReadFrameHeader(TDecompressor& Codec) {
    RunWithinLimit(Codec, ReadHeader, JERR_IMAGE_TOO_BIG, [](const jpeg_decompress_struct& Info) {
        return FrameText(SPictureSideTooLarge, Info, JPEG_MAX_DIMENSION);
    });
}

// The most memory libjpeg can need for a picture of Pixels pixels: 16-bit
// coefficients of four full-size components (a progressive or multi-scan
// file keeps all of them until the last scan), the two-pass colour
// quantizer's 3-byte copy of the picture, and row buffers and tables.
std::int64_t DecoderMemoryNeed(std::int64_t Pixels) {
    constexpr std::int64_t BytesPerPixel = 4 * 2 + 3;
    constexpr std::int64_t RowsAndTables = std::int64_t{64} << 20;
    return Pixels * BytesPerPixel + RowsAndTables;
}

// Refuses a picture larger than allowed before anything of its size is
// allocated, and caps what libjpeg may allocate (its whole-picture buffers
// are checked against the cap before they are taken).
void LimitDecoder(jpeg_decompress_struct& Info, const TDecodeOptions& Options) {
    const std::int64_t Pixels = std::int64_t{Info.image_width} * Info.image_height;
    if (Pixels > Options.MaxPixels)
        throw EJPEGTooLarge(Format(SPictureTooLarge, {std::int64_t{Info.image_width},
                                                      std::int64_t{Info.image_height}, Pixels, Options.MaxPixels}));
    Info.mem->max_memory_to_use = static_cast<long>(std::min(DecoderMemoryNeed(Pixels), Options.MaxMemory));
}

// libjpeg takes its whole-picture buffers here, and refuses those beyond
// the cap as if it had to swap them to disk.
void StartDecoder(TDecompressor& Codec) {
    RunWithinLimit(Codec, StartDecompress, JERR_NO_BACKING_STORE, [](const jpeg_decompress_struct& Info) {
        return FrameText(SDecoderMemoryExceeded, Info, Info.mem->max_memory_to_use);
    });
}

TDecoded Decode(const std::vector<std::uint8_t>& Data, const TDecodeOptions& Options) {
    TDecompressor Codec(Data);
    ReadFrameHeader(Codec);
    jpeg_decompress_struct& Info = Codec.Info();
    LimitDecoder(Info, Options);
    const bool Cmyk = Info.jpeg_color_space == JCS_CMYK || Info.jpeg_color_space == JCS_YCCK;
    const bool Grey = !Cmyk && (Info.num_components == 1 || Options.Grayscale);
    const bool Quantize = !Cmyk && !Grey && Options.PixelFormat == jf8Bit;
    Info.do_fancy_upsampling = Options.Smoothing ? TRUE : FALSE;
    Info.out_color_space = Cmyk ? JCS_CMYK : Grey ? JCS_GRAYSCALE : Quantize ? JCS_RGB : JCS_EXT_BGR;
    if (Quantize) {
        Info.quantize_colors = TRUE;
        Info.desired_number_of_colors = 256;
    }
    StartDecoder(Codec);

    auto Bitmap =
        std::make_unique<TBitmap>(static_cast<int>(Info.output_width), static_cast<int>(Info.output_height),
                                  Grey || Quantize ? pf8bit : pf24bit, TUnsetPixels{});
    if (Quantize) {
        TPalette Palette = GreyPalette();
        for (int I = 0; I < Info.actual_number_of_colors && I < 256; ++I)
            Palette[static_cast<std::size_t>(I)] =
                TPaletteEntry{Info.colormap[0][I], Info.colormap[1][I], Info.colormap[2][I]};
        Bitmap->SetPalette(Palette);
    }
    std::vector<std::uint8_t> CmykRow(Cmyk ? 4 * static_cast<std::size_t>(Info.output_width) : 0);
    TScanTarget Target{Bitmap->ScanLine(0), Bitmap->RowSize(), Cmyk ? CmykRow.data() : nullptr};
    Codec.Run(ReadScanlines, &Target);
    Codec.Run(FinishDecompress);

    if (Cmyk && (Options.Grayscale || Options.PixelFormat == jf8Bit))
        Bitmap->SetPixelFormat(pf8bit);
    Bitmap->SetModified(false);
    return TDecoded{std::move(Bitmap), Codec.Warnings()};
}

std::vector<std::uint8_t> Encode(const TBitmap& Bitmap, int Quality, bool Grayscale, bool Progressive) {
    TBitmap Converted;
    const TBitmap* Colour = &Bitmap;
    if (Bitmap.PixelFormat() != pf24bit) {
        Converted.Assign(Bitmap);
        Converted.SetPixelFormat(pf24bit);
        Colour = &Converted;
    }
    // A start of a quarter of the raw size suits photographs at usual
    // qualities; the buffer doubles when that is not enough.
    const std::size_t Raw = Colour->RowSize() * static_cast<std::size_t>(Colour->Height());
    TCompressor Codec(std::max<std::size_t>(Raw / 4, 16384));
    jpeg_compress_struct& Info = Codec.Info();
    Info.image_width = static_cast<JDIMENSION>(Colour->Width());
    Info.image_height = static_cast<JDIMENSION>(Colour->Height());
    const TCompressSource Source{Colour->ScanLine(0), Colour->RowSize(), Quality, Grayscale, Progressive};
    Codec.Run(CompressRows, &Source);
    return Codec.Output();
}

} // namespace

// ---------------------------------------------------------------- TJPEGImage

TJPEGImage::TJPEGImage() = default;
TJPEGImage::~TJPEGImage() = default;

void TJPEGImage::Assign(TPersistent* Source) {
    if (Source == this)
        return;
    if (auto* Bitmap = dynamic_cast<TBitmap*>(Source)) {
        auto Copy = std::make_unique<TBitmap>();
        Copy->Assign(*Bitmap);
        FBitmap = std::move(Copy);
        FBitmapIsSource = true;
        FData.reset();
        FHeader = THeader{};
        FDecodeWarnings.clear();
        return;
    }
    if (auto* Jpeg = dynamic_cast<TJPEGImage*>(Source)) {
        std::unique_ptr<TBitmap> Copy;
        if (Jpeg->FBitmapIsSource && Jpeg->FBitmap) {
            Copy = std::make_unique<TBitmap>();
            Copy->Assign(*Jpeg->FBitmap);
        }
        FBitmap = std::move(Copy);
        FBitmapIsSource = FBitmap != nullptr;
        FData = Jpeg->FData;
        FHeader = Jpeg->FHeader;
        FQuality = Jpeg->FQuality;
        FPixelFormat = Jpeg->FPixelFormat;
        FGrayscale = Jpeg->FGrayscale;
        FProgressiveEncoding = Jpeg->FProgressiveEncoding;
        FSmoothing = Jpeg->FSmoothing;
        FMaxPixels = Jpeg->FMaxPixels;
        FMaxDecoderMemory = Jpeg->FMaxDecoderMemory;
        FDecodeWarnings.clear();
        return;
    }
    TGraphic::Assign(Source);
}

void TJPEGImage::AssignTo(TPersistent* Dest) {
    if (auto* Bitmap = dynamic_cast<TBitmap*>(Dest)) {
        if (FData && (!FBitmap || !FBitmapIsSource)) {
            // Decode straight into the destination rather than keeping a
            // second full-size copy of the picture here.
            std::unique_ptr<TBitmap> Decoded = FBitmap ? std::move(FBitmap) : DecodeData();
            Bitmap->ExchangePixels(*Decoded);
            return;
        }
        Bitmap->Assign(this->Bitmap());
        return;
    }
    TGraphic::AssignTo(Dest);
}

bool TJPEGImage::Empty() const {
    return !FData && (!FBitmap || FBitmap->Empty());
}

void TJPEGImage::Clear() {
    FData.reset();
    FHeader = THeader{};
    FBitmap.reset();
    FBitmapIsSource = false;
    FDecodeWarnings.clear();
    Changed(this);
}

int TJPEGImage::Width() const {
    return FData ? FHeader.Width : FBitmap ? FBitmap->Width() : 0;
}

int TJPEGImage::Height() const {
    return FData ? FHeader.Height : FBitmap ? FBitmap->Height() : 0;
}

void TJPEGImage::LoadFromStream(TStream& Stream) {
    const std::int64_t Count = std::max<std::int64_t>(0, Stream.Size() - Stream.Position());
    auto Bytes = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(Count));
    Stream.ReadBuffer(Bytes->data(), Count);

    TDecompressor Codec(*Bytes);
    ReadFrameHeader(Codec);
    const jpeg_decompress_struct& Info = Codec.Info();
    FHeader = THeader{static_cast<int>(Info.image_width), static_cast<int>(Info.image_height),
                      Info.num_components == 1};
    FData = std::move(Bytes);
    FBitmap.reset();
    FBitmapIsSource = false;
    FDecodeWarnings.clear();
    Changed(this);
}

void TJPEGImage::Compress() {
    if (FData || !FBitmap || FBitmap->Empty())
        return;
    auto Bytes = std::make_shared<const std::vector<std::uint8_t>>(
        Encode(*FBitmap, FQuality, FGrayscale, FProgressiveEncoding));
    FHeader = THeader{FBitmap->Width(), FBitmap->Height(), FGrayscale};
    FData = std::move(Bytes);
}

void TJPEGImage::SaveBitmapToStream(const TBitmap& Bitmap, TStream& Stream) const {
    if (Bitmap.Empty())
        return;
    const std::vector<std::uint8_t> Bytes = Encode(Bitmap, FQuality, FGrayscale, FProgressiveEncoding);
    Stream.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
}

void TJPEGImage::SaveToStream(TStream& Stream) {
    Compress();
    if (FData && !FData->empty())
        Stream.WriteBuffer(FData->data(), static_cast<std::int64_t>(FData->size()));
}

const TBitmap& TJPEGImage::Bitmap() {
    if (!FBitmap) {
        if (FData) {
            FBitmap = DecodeData();
            FBitmapIsSource = false;
        } else {
            FBitmap = std::make_unique<TBitmap>();
            FBitmapIsSource = true;
        }
    }
    return *FBitmap;
}

bool TJPEGImage::DecodedDamaged() const {
    return std::any_of(FDecodeWarnings.begin(), FDecodeWarnings.end(),
                       [](const TJPEGWarning& Warning) { return Warning.DataDamaged; });
}

std::unique_ptr<TBitmap> TJPEGImage::DecodeData() {
    FDecodeWarnings.clear();
    TDecoded Decoded =
        Decode(*FData, TDecodeOptions{FPixelFormat, FGrayscale, FSmoothing, FMaxPixels, FMaxDecoderMemory});
    FDecodeWarnings = std::move(Decoded.Warnings);
    return std::move(Decoded.Bitmap);
}

void TJPEGImage::Draw(TCanvas& Canvas, const TRect& Rect) {
    StretchBitmap(Canvas.Bitmap(), Rect, Bitmap());
}

// A decoding setting drops a decoded bitmap so the next use decodes again;
// an encoding setting drops data this image compressed itself from its
// bitmap, so the next save compresses with the new setting.
void TJPEGImage::SettingChanged(bool AffectsDecoding, bool AffectsEncoding) {
    if (AffectsDecoding && FBitmap && !FBitmapIsSource)
        FBitmap.reset();
    if (AffectsEncoding && FBitmap && FBitmapIsSource)
        FData.reset();
    Changed(this);
}

void TJPEGImage::SetCompressionQuality(TJPEGQualityRange Value) {
    Value = std::clamp(Value, 1, 100);
    if (Value == FQuality)
        return;
    FQuality = Value;
    SettingChanged(false, true);
}

void TJPEGImage::SetPixelFormat(TJPEGPixelFormat Value) {
    if (Value == FPixelFormat)
        return;
    FPixelFormat = Value;
    SettingChanged(true, false);
}

void TJPEGImage::SetGrayscale(bool Value) {
    if (Value == FGrayscale)
        return;
    FGrayscale = Value;
    SettingChanged(true, true);
}

void TJPEGImage::SetProgressiveEncoding(bool Value) {
    if (Value == FProgressiveEncoding)
        return;
    FProgressiveEncoding = Value;
    SettingChanged(false, true);
}

void TJPEGImage::SetSmoothing(bool Value) {
    if (Value == FSmoothing)
        return;
    FSmoothing = Value;
    SettingChanged(true, false);
}

} // namespace Tavo::Platform
