// What the read-back verification adds to a resave of the built-in
// 4000 x 3000 sample: the resave with and without it, and the verification
// on its own. It must add no more than 5%: it never decodes the main picture.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "app/core/PhotoWorkflow.h"
#include "app/core/ResaveVerification.h"
#include "app/core/SamplePhoto.h"
#include "platform/Streams.h"

namespace {

namespace fs = std::filesystem;

const std::string& SampleFile() {
    static const std::string Path = [] {
        const fs::path File = fs::temp_directory_path() / "tavo-bench-verify-sample.jpg";
        Tavo::App::WriteSamplePhoto(File.string());
        return File.string();
    }();
    return Path;
}

// Open, decode and make the new file's bytes; the file write is left out,
// so that disk noise does not hide the difference.
void ResaveToMemory(benchmark::State& State, bool Verify) {
    for (auto _ : State) {
        Tavo::App::TPhotoWorkflow Flow;
        Flow.SetVerifySaves(Verify);
        Flow.Open(SampleFile());
        Flow.ProcessBitmap();
        Tavo::Platform::TMemoryStream Bytes;
        Flow.SaveToBytes(Bytes);
        benchmark::DoNotOptimize(Bytes.Memory());
    }
}

void BM_ResaveToMemory_Sample_4000x3000_Unverified(benchmark::State& State) {
    ResaveToMemory(State, false);
}
BENCHMARK(BM_ResaveToMemory_Sample_4000x3000_Unverified)->Unit(benchmark::kMillisecond);

void BM_ResaveToMemory_Sample_4000x3000_Verified(benchmark::State& State) {
    ResaveToMemory(State, true);
}
BENCHMARK(BM_ResaveToMemory_Sample_4000x3000_Verified)->Unit(benchmark::kMillisecond);

void BM_VerifyResave_Sample_4000x3000(benchmark::State& State) {
    Tavo::App::TPhotoWorkflow Flow;
    Flow.Open(SampleFile());
    Flow.ProcessBitmap();
    Tavo::Platform::TMemoryStream Bytes;
    Flow.SaveToBytes(Bytes);
    const auto& Source = *Flow.SourceImage().Data();
    const Tavo::App::TByteSpan Output(Bytes.Memory(), static_cast<std::size_t>(Bytes.Size()));
    const Tavo::App::TResaveSummary& Made = Flow.LastResave();
    const Tavo::App::TResaveExpectation Expected{Made.NewThumbnail.Width, Made.NewThumbnail.Height,
                                                 Tavo::App::ThumbnailLongSide, Made.Width, Made.Height};
    for (auto _ : State)
        Tavo::App::VerifyResave(Source, Output, Expected);
    State.SetBytesProcessed(State.iterations() * Bytes.Size());
}
BENCHMARK(BM_VerifyResave_Sample_4000x3000)->Unit(benchmark::kMillisecond);

} // namespace
