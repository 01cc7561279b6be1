// The lossless resave of the 4000 x 3000 sample as a user runs it, a whole
// `tavo-exif` process, beside the peer process that does the same work, in
// turn (ours, the peer's, ours, ...), each pair's CPU time (user + system,
// the operating system's own accounting) giving one ratio; the median ratio
// is printed, so that a machine whose speed drifts still compares fairly.
//   - upright (orientation 1): `tavo-exif resave --lossless` against
//     `djpeg | cjpeg -quality 90`, the floor of any resave that decodes;
//     target ratio at most 0.6.
//   - orientation 6: `tavo-exif resave --lossless --trim` against
//     `jpegtran -rotate 90 -trim`; target ratio at most 1.0, and the peak
//     memory at most twice the decoded picture (4000 x 3000 x 3 bytes).
// The peers are looked up on PATH; without them the cases are skipped.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/core/SamplePhoto.h"
#include "exif/Tavo.Exif.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// What one finished process cost.
struct TProcessCost {
    bool Ran = false;
    double CpuSeconds = 0;
    double PeakMiB = 0;
};

double Seconds(const timeval& Time) {
    return static_cast<double>(Time.tv_sec) + static_cast<double>(Time.tv_usec) / 1e6;
}

fs::path TempFile(const std::string& Name) {
    return fs::temp_directory_path() / ("tavo-peer-bench-" + std::to_string(::getpid()) + "-" + Name);
}

// Runs Arguments (the program first, found on PATH) with its output thrown
// away; the cost counts the processes it waited for (a shell's pipeline).
// It runs under /usr/bin/time, which reports the peak: a process's peak
// includes that of the process it was forked from, and ours holds more than
// the command does; time's own CPU is part of the cost, a few hundred
// microseconds.
TProcessCost RunProcess(const std::vector<std::string>& Arguments) {
    const std::string PeakFile = TempFile("peak").string();
    std::vector<std::string> Timed{"/usr/bin/time", "-f", "%M", "-o", PeakFile};
    Timed.insert(Timed.end(), Arguments.begin(), Arguments.end());
    std::vector<char*> Argv;
    for (const std::string& Argument : Timed)
        Argv.push_back(const_cast<char*>(Argument.c_str()));
    Argv.push_back(nullptr);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t Child = 0;
    const int Spawned = posix_spawnp(&Child, Argv[0], &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    TProcessCost Cost;
    if (Spawned != 0)
        return Cost;
    int Status = 0;
    rusage Usage{};
    if (wait4(Child, &Status, 0, &Usage) != Child || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
        return Cost;
    std::ifstream Peak(PeakFile);
    long PeakKiB = 0;
    if (!(Peak >> PeakKiB))
        return Cost;
    Cost.Ran = true;
    Cost.CpuSeconds = Seconds(Usage.ru_utime) + Seconds(Usage.ru_stime);
    Cost.PeakMiB = static_cast<double>(PeakKiB) / 1024.0;
    return Cost;
}

double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    const std::size_t Middle = Values.size() / 2;
    return Values.size() % 2 != 0 ? Values[Middle] : (Values[Middle - 1] + Values[Middle]) / 2;
}

// The sample as stored (orientation 6) and with orientation 1.
const fs::path& Sample(bool Upright) {
    static const fs::path Turned = [] {
        const fs::path File = TempFile("sample.jpg");
        Tavo::App::WriteSamplePhoto(File.string());
        return File;
    }();
    static const fs::path UprightFile = [] {
        const fs::path File = TempFile("sample-upright.jpg");
        Tavo::Exif::TJPEGImageEx Image;
        Image.LoadFromFile(Turned.string());
        Image.ExifData().SetOrientation(Tavo::Exif::toTopLeft);
        Image.SaveToFile(File.string());
        return File;
    }();
    return Upright ? UprightFile : Turned;
}

// Runs Ours and Peer in turn once per iteration and reports both CPU times,
// the median of the pairs' ratios, and both peaks (also per byte of the
// decoded picture). Prepare, when given, runs before each pair, untimed.
void RunSideBySide(benchmark::State& State, const std::vector<std::string>& Ours,
                   const std::vector<std::string>& Peer, const std::function<void()>& Prepare = {}) {
    std::vector<double> OurCpu, PeerCpu, Ratios, OurPeak, PeerPeak;
    for (auto _ : State) {
        if (Prepare)
            Prepare();
        const TProcessCost A = RunProcess(Ours);
        const TProcessCost B = RunProcess(Peer);
        if (!A.Ran || !B.Ran || B.CpuSeconds <= 0) {
            State.SkipWithError(A.Ran ? "the peer did not run (is it on PATH?)" : "tavo-exif failed");
            return;
        }
        State.SetIterationTime(A.CpuSeconds);
        OurCpu.push_back(A.CpuSeconds);
        PeerCpu.push_back(B.CpuSeconds);
        Ratios.push_back(A.CpuSeconds / B.CpuSeconds);
        OurPeak.push_back(A.PeakMiB);
        PeerPeak.push_back(B.PeakMiB);
    }
    const double PictureMiB = 3.0 * Tavo::App::SamplePhotoWidth * Tavo::App::SamplePhotoHeight / (1024.0 * 1024.0);
    State.counters["cpu_ms"] = Median(OurCpu) * 1000;
    State.counters["peer_cpu_ms"] = Median(PeerCpu) * 1000;
    State.counters["ratio"] = Median(Ratios);
    State.counters["peak_MiB"] = Median(OurPeak);
    State.counters["peer_peak_MiB"] = Median(PeerPeak);
    State.counters["peak_per_picture"] = Median(OurPeak) / PictureMiB;
}

void BM_ProcessLosslessResaveUpright_vs_DjpegCjpegQ90(benchmark::State& State) {
    const std::string Input = Sample(true).string();
    const std::string Output = TempFile("resaved.jpg").string();
    RunSideBySide(State, {TAVO_EXIF_PROGRAM, "resave", "--lossless", Input, Output},
                  {"sh", "-c", "djpeg \"$0\" | cjpeg -quality 90 > \"$1\"", Input, TempFile("floor.jpg").string()});
    fs::remove(Output);
    fs::remove(TempFile("floor.jpg"));
    fs::remove(TempFile("peak"));
}
BENCHMARK(BM_ProcessLosslessResaveUpright_vs_DjpegCjpegQ90)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ProcessLosslessResaveRotate90Trim_vs_Jpegtran(benchmark::State& State) {
    const std::string Input = Sample(false).string();
    const std::string Output = TempFile("resaved.jpg").string();
    const std::string PeerOutput = TempFile("jpegtran.jpg").string();
    RunSideBySide(State, {TAVO_EXIF_PROGRAM, "resave", "--lossless", "--trim", Input, Output},
                  {"jpegtran", "-rotate", "90", "-trim", "-outfile", PeerOutput, Input});
    fs::remove(Output);
    fs::remove(PeerOutput);
    fs::remove(TempFile("peak"));
}
BENCHMARK(BM_ProcessLosslessResaveRotate90Trim_vs_Jpegtran)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

// `set` of one Exif tag in place, ours beside exiv2's, each process given
// fresh copies of the sample: FileCount files per process, one core each
// (ours with one job). The ratio is our CPU time over exiv2's, so files a
// second compare as its inverse (`files_per_s_over_peer`); target at least 2.
void RunSetSideBySide(benchmark::State& State, int FileCount) {
    std::vector<std::string> Ours{TAVO_EXIF_PROGRAM, "set", "-j", "1", "--in-place", "--tag", "Artist=x"};
    std::vector<std::string> Peer{"exiv2", "-M", "set Exif.Image.Artist x"};
    std::vector<fs::path> Copies;
    for (int Index = 0; Index < FileCount; ++Index) {
        Copies.push_back(TempFile("set-ours-" + std::to_string(Index) + ".jpg"));
        Ours.push_back(Copies.back().string());
        Copies.push_back(TempFile("set-peer-" + std::to_string(Index) + ".jpg"));
        Peer.push_back(Copies.back().string());
    }
    const fs::path& Source = Sample(false);
    RunSideBySide(State, Ours, Peer, [&] {
        for (const fs::path& Copy : Copies)
            fs::copy_file(Source, Copy, fs::copy_options::overwrite_existing);
    });
    if (State.counters.count("ratio") != 0 && State.counters["ratio"] > 0)
        State.counters["files_per_s_over_peer"] = 1.0 / State.counters["ratio"];
    for (const fs::path& Copy : Copies)
        fs::remove(Copy);
    fs::remove(TempFile("peak"));
}

void BM_ProcessSetOneFile_vs_Exiv2(benchmark::State& State) {
    RunSetSideBySide(State, 1);
}
BENCHMARK(BM_ProcessSetOneFile_vs_Exiv2)->Iterations(21)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ProcessSetTwentyFiles_vs_Exiv2(benchmark::State& State) {
    RunSetSideBySide(State, 20);
}
BENCHMARK(BM_ProcessSetTwentyFiles_vs_Exiv2)->Iterations(11)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
