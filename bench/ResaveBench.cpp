// Resave of the built-in 4000 x 3000 sample (open, decode, save with a new
// thumbnail and the metadata carried over) next to what libjpeg-turbo alone
// needs to decode the same file and encode the picture again at quality 90
// (the "floor" of a resave), all measured in process CPU time, every thread
// counted. Targets against the floor's CPU time: the resave at most 1.25
// times, the lossless resave at most 0.6 times.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "app/core/PhotoWorkflow.h"
#include "app/core/SamplePhoto.h"
#include "exif/Tavo.Exif.h"
#include "platform/Streams.h"

namespace {

namespace fs = std::filesystem;

// The sample, written once per run into the temporary folder.
const fs::path& SampleFile() {
    static const fs::path Path = [] {
        fs::path File = fs::temp_directory_path() / "tavo-bench-sample.jpg";
        Tavo::App::WriteSamplePhoto(File.string());
        return File;
    }();
    return Path;
}

std::vector<unsigned char> FileBytes(const fs::path& Path) {
    Tavo::Platform::TMemoryStream Stream;
    Stream.LoadFromFile(Path.string());
    return {Stream.Memory(), Stream.Memory() + Stream.Size()};
}

// The sample with its orientation set to 1, so that the resave does not
// turn the picture: the work left is what every resave does.
const fs::path& UprightSampleFile() {
    static const fs::path Path = [] {
        fs::path File = fs::temp_directory_path() / "tavo-bench-sample-upright.jpg";
        Tavo::Exif::TJPEGImageEx Image;
        Image.LoadFromFile(SampleFile().string());
        Image.ExifData().SetOrientation(Tavo::Exif::toTopLeft);
        Image.SaveToFile(File.string());
        return File;
    }();
    return Path;
}

void Resave(benchmark::State& State, const fs::path& InputFile, bool Lossless = false, bool Trim = false) {
    const std::string Input = InputFile.string();
    const std::string Output = (fs::temp_directory_path() / "tavo-bench-resaved.jpg").string();
    for (auto _ : State) {
        Tavo::App::TPhotoWorkflow Flow;
        Flow.SetLossless(Lossless);
        Flow.SetTrim(Trim);
        Flow.Open(Input);
        Flow.ProcessBitmap();
        Flow.SaveAs(Output);
    }
    fs::remove(Output);
    State.SetItemsProcessed(State.iterations() * Tavo::App::SamplePhotoWidth * Tavo::App::SamplePhotoHeight);
}

// As stored: orientation 6, so the resave also turns the picture upright.
void BM_Resave_Sample_4000x3000(benchmark::State& State) {
    Resave(State, SampleFile());
}
BENCHMARK(BM_Resave_Sample_4000x3000)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_Resave_UprightSample_4000x3000(benchmark::State& State) {
    Resave(State, UprightSampleFile());
}
BENCHMARK(BM_Resave_UprightSample_4000x3000)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The lossless resave keeps the coded picture (upright) or turns its
// coefficients (orientation 6). 3000 rows are not a whole number of the
// sample's 16-row blocks, so the turn trims the last 8 rows of the stored
// picture, which the turn would otherwise move to the left edge.
void BM_LosslessResave_Sample_4000x3000(benchmark::State& State) {
    Resave(State, SampleFile(), true, true);
}
BENCHMARK(BM_LosslessResave_Sample_4000x3000)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_LosslessResave_UprightSample_4000x3000(benchmark::State& State) {
    Resave(State, UprightSampleFile(), true);
}
BENCHMARK(BM_LosslessResave_UprightSample_4000x3000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// Plain libjpeg-turbo: decode the file's bytes to RGB rows, compress them
// at quality 90 into memory.
void DecodeAndEncode(const std::vector<unsigned char>& Jpeg, std::vector<unsigned char>& Pixels,
                     unsigned char*& Output, unsigned long& OutputSize) {
    jpeg_error_mgr Errors;
    jpeg_decompress_struct Decoder;
    Decoder.err = jpeg_std_error(&Errors);
    jpeg_create_decompress(&Decoder);
    jpeg_mem_src(&Decoder, Jpeg.data(), static_cast<unsigned long>(Jpeg.size()));
    jpeg_read_header(&Decoder, TRUE);
    Decoder.out_color_space = JCS_RGB;
    jpeg_start_decompress(&Decoder);
    const std::size_t RowSize = static_cast<std::size_t>(Decoder.output_width) * 3;
    Pixels.resize(RowSize * Decoder.output_height);
    while (Decoder.output_scanline < Decoder.output_height) {
        JSAMPROW Row = Pixels.data() + RowSize * Decoder.output_scanline;
        jpeg_read_scanlines(&Decoder, &Row, 1);
    }
    const JDIMENSION Width = Decoder.output_width;
    const JDIMENSION Height = Decoder.output_height;
    jpeg_finish_decompress(&Decoder);
    jpeg_destroy_decompress(&Decoder);

    jpeg_compress_struct Encoder;
    Encoder.err = jpeg_std_error(&Errors);
    jpeg_create_compress(&Encoder);
    jpeg_mem_dest(&Encoder, &Output, &OutputSize);
    Encoder.image_width = Width;
    Encoder.image_height = Height;
    Encoder.input_components = 3;
    Encoder.in_color_space = JCS_RGB;
    jpeg_set_defaults(&Encoder);
    jpeg_set_quality(&Encoder, Tavo::Platform::DefaultJPEGQuality, TRUE);
    jpeg_start_compress(&Encoder, TRUE);
    while (Encoder.next_scanline < Encoder.image_height) {
        JSAMPROW Row = Pixels.data() + RowSize * Encoder.next_scanline;
        jpeg_write_scanlines(&Encoder, &Row, 1);
    }
    jpeg_finish_compress(&Encoder);
    jpeg_destroy_compress(&Encoder);
}

void BM_LibjpegDecodeEncodeQ90_Sample_4000x3000(benchmark::State& State) {
    const std::vector<unsigned char> Jpeg = FileBytes(SampleFile());
    std::vector<unsigned char> Pixels;
    for (auto _ : State) {
        unsigned char* Output = nullptr;
        unsigned long OutputSize = 0;
        DecodeAndEncode(Jpeg, Pixels, Output, OutputSize);
        benchmark::DoNotOptimize(Output);
        std::free(Output);
    }
    State.SetItemsProcessed(State.iterations() * Tavo::App::SamplePhotoWidth * Tavo::App::SamplePhotoHeight);
}
BENCHMARK(BM_LibjpegDecodeEncodeQ90_Sample_4000x3000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

} // namespace
