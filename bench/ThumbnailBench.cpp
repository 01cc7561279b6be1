// The thumbnail path of Save as: shrinking a camera-sized bitmap to 160 x 120
// next to what the codec needs to decode and re-encode the same picture.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "app/core/Orientation.h"
#include "app/core/ScaleBitmap.h"
#include "platform/Graphics.h"
#include "platform/Jpeg.h"
#include "platform/Streams.h"

using namespace Tavo::Platform;

namespace {

constexpr int PhotoWidth = 4000;
constexpr int PhotoHeight = 3000;

// Smooth shading, a few hard edges and sensor-like noise, so that the codec
// has about as much to do as with a real photograph.
std::unique_ptr<TBitmap> PhotoLikeBitmap() {
    auto Bitmap = std::make_unique<TBitmap>(PhotoWidth, PhotoHeight);
    std::uint32_t Noise = 12345;
    for (int Y = 0; Y < PhotoHeight; ++Y) {
        std::uint8_t* Row = Bitmap->ScanLine(Y);
        for (int X = 0; X < PhotoWidth; ++X) {
            Noise = Noise * 1664525u + 1013904223u;
            const int Jitter = static_cast<int>(Noise >> 28) - 8;
            const double Shade = 0.5 + 0.5 * std::sin(X * 0.004) * std::cos(Y * 0.006);
            const bool Edge = ((X / 250) + (Y / 300)) % 3 == 0;
            const int Base = static_cast<int>(Shade * 200) + (Edge ? 40 : 0);
            auto Clamp = [](int V) { return static_cast<std::uint8_t>(V < 0 ? 0 : V > 255 ? 255 : V); };
            Row[3 * X] = Clamp(Base / 2 + Jitter);
            Row[3 * X + 1] = Clamp(Base + Jitter);
            Row[3 * X + 2] = Clamp(255 - Base + Jitter);
        }
    }
    return Bitmap;
}

const TBitmap& Photo() {
    static const std::unique_ptr<TBitmap> Bitmap = PhotoLikeBitmap();
    return *Bitmap;
}

TMemoryStream& PhotoJpeg() {
    static const std::unique_ptr<TMemoryStream> Stream = [] {
        auto Result = std::make_unique<TMemoryStream>();
        TJPEGImage Image;
        Image.Assign(const_cast<TBitmap*>(&Photo()));
        Image.SaveToStream(*Result);
        return Result;
    }();
    return *Stream;
}

void BM_ShrinkBitmap_4000x3000_to_160x120(benchmark::State& State) {
    const TBitmap& Source = Photo();
    TBitmap Dest(160, 120);
    for (auto _ : State) {
        Tavo::App::ShrinkBitmap(Dest, Source);
        benchmark::DoNotOptimize(Dest.ScanLine(0));
    }
    State.SetItemsProcessed(State.iterations() * PhotoWidth * PhotoHeight);
}
BENCHMARK(BM_ShrinkBitmap_4000x3000_to_160x120)->Unit(benchmark::kMillisecond);

void BM_ScaleBitmap_4000x3000_by_25(benchmark::State& State) {
    for (auto _ : State) {
        State.PauseTiming();
        TBitmap Bitmap;
        Bitmap.Assign(Photo());
        State.ResumeTiming();
        Tavo::App::ScaleBitmap(Bitmap, 25);
        benchmark::DoNotOptimize(Bitmap.ScanLine(0));
    }
    State.SetItemsProcessed(State.iterations() * PhotoWidth * PhotoHeight);
}
BENCHMARK(BM_ScaleBitmap_4000x3000_by_25)->Unit(benchmark::kMillisecond);

void BM_JPEGDecode_4000x3000(benchmark::State& State) {
    TMemoryStream& Jpeg = PhotoJpeg();
    for (auto _ : State) {
        Jpeg.SetPosition(0);
        TJPEGImage Image;
        Image.LoadFromStream(Jpeg);
        benchmark::DoNotOptimize(Image.Bitmap().ScanLine(0));
    }
    State.SetItemsProcessed(State.iterations() * PhotoWidth * PhotoHeight);
}
BENCHMARK(BM_JPEGDecode_4000x3000)->Unit(benchmark::kMillisecond);

// Process Bitmap of a portrait photo (orientation 6) turns the decoded
// picture a quarter: this should cost at most a third of the decode above.
void BM_RotateQuarter_4000x3000(benchmark::State& State) {
    TBitmap Bitmap;
    Bitmap.Assign(Photo());
    for (auto _ : State) {
        Tavo::App::ApplyOrientation(Bitmap, 6);
        benchmark::DoNotOptimize(Bitmap.ScanLine(0));
    }
    State.SetItemsProcessed(State.iterations() * PhotoWidth * PhotoHeight);
}
BENCHMARK(BM_RotateQuarter_4000x3000)->Unit(benchmark::kMillisecond);

void BM_JPEGEncode_4000x3000(benchmark::State& State) {
    for (auto _ : State) {
        TJPEGImage Image;
        Image.Assign(const_cast<TBitmap*>(&Photo()));
        TMemoryStream Output;
        Image.SaveToStream(Output);
        benchmark::DoNotOptimize(Output.Memory());
    }
    State.SetItemsProcessed(State.iterations() * PhotoWidth * PhotoHeight);
}
BENCHMARK(BM_JPEGEncode_4000x3000)->Unit(benchmark::kMillisecond);

// Open, Process Bitmap and the main picture of Save as: decode, then
// compress the decoded bitmap again.
void BM_JPEGDecodeAndReencode_4000x3000(benchmark::State& State) {
    TMemoryStream& Jpeg = PhotoJpeg();
    for (auto _ : State) {
        Jpeg.SetPosition(0);
        TJPEGImage Source;
        Source.LoadFromStream(Jpeg);
        TBitmap Decoded;
        Decoded.Assign(&Source);
        TJPEGImage Output;
        Output.Assign(&Decoded);
        TMemoryStream Bytes;
        Output.SaveToStream(Bytes);
        benchmark::DoNotOptimize(Bytes.Memory());
    }
    State.SetItemsProcessed(State.iterations() * PhotoWidth * PhotoHeight);
}
BENCHMARK(BM_JPEGDecodeAndReencode_4000x3000)->Unit(benchmark::kMillisecond);

} // namespace
