// Turning the coded picture of the 4000 x 3000 sample without decoding it.
#include <benchmark/benchmark.h>

#include <vector>

#include "app/core/SamplePhoto.h"
#include "platform/JpegTransform.h"
#include "platform/Streams.h"

namespace {

std::vector<unsigned char> SampleBytes() {
    Tavo::Platform::TMemoryStream Stream;
    Tavo::App::WriteSamplePhoto(Stream);
    return {Stream.Memory(), Stream.Memory() + Stream.Size()};
}

void BM_LosslessTurn_Rotate90_4000x3000(benchmark::State& State) {
    const std::vector<unsigned char> Jpeg = SampleBytes();
    for (auto _ : State) {
        Tavo::Platform::TJPEGLosslessTurn Coefficients(Jpeg);
        benchmark::DoNotOptimize(Coefficients.Turn(Tavo::Platform::jtRotate90, true));
    }
}
BENCHMARK(BM_LosslessTurn_Rotate90_4000x3000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

} // namespace
