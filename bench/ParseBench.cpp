// Parse speed beside the peers, on the photos of the shared corpus held in
// memory: every file read with all its metadata touched (Exif tags, XMP
// values, IPTC datasets), as `tavo-exif dump` reads it. One pass reads every
// file once. The Vs cases time a pass of ours and a pass of the peer in
// turn (process CPU time), many times over, and print the medians and the
// median of the pairs' ratios:
//   TavoOverExiv2   our time / libexiv2's (Exif, XMP and IPTC); goal <= 1/8
//   TavoOverLibexif our time reading the Exif data only, as libexif does,
//                   / libexif's; goal <= 1.0 (TavoAllOverLibexif, ours
//                   still reading XMP and IPTC, beside it)
// The corpus is TAVO_BENCH_CORPUS from the environment, else the folder
// the build was configured with.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "exif/Tavo.Exif.h"
#include "peers/PeerParse.h"

namespace {

namespace fs = std::filesystem;
using Tavo::Exif::TUserMemoryStream;

using TFileBytes = std::vector<std::uint8_t>;

fs::path CorpusFolder() {
    if (const char* Folder = std::getenv("TAVO_BENCH_CORPUS"); Folder != nullptr && *Folder != '\0')
        return Folder;
    return TAVO_BENCH_CORPUS_DIR;
}

bool IsPhoto(const fs::path& File) {
    const std::string Extension = File.extension().string();
    return Extension == ".jpg" || Extension == ".jpeg" || Extension == ".JPG" || Extension == ".JPEG";
}

// Read once, in name order, so that every run reads the same bytes.
const std::vector<TFileBytes>& CorpusPhotos() {
    static const std::vector<TFileBytes> Photos = [] {
        std::vector<fs::path> Files;
        std::error_code Error;
        for (const auto& Entry : fs::directory_iterator(CorpusFolder(), Error))
            if (Entry.is_regular_file() && IsPhoto(Entry.path()))
                Files.push_back(Entry.path());
        std::sort(Files.begin(), Files.end());
        std::vector<TFileBytes> Read;
        for (const fs::path& File : Files) {
            TFileBytes& Bytes = Read.emplace_back(static_cast<std::size_t>(fs::file_size(File)));
            std::ifstream In(File, std::ios::binary);
            In.read(reinterpret_cast<char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
        }
        return Read;
    }();
    return Photos;
}

std::size_t TouchXMPProperty(Tavo::Exif::TXMPProperty& Property) {
    if (Property.SubPropertyCount() == 0)
        return Property.Kind() == Tavo::Exif::xpSimple ? Property.ReadValue().size() : 1;
    std::size_t Touched = 0;
    for (int Index = 0; Index < Property.SubPropertyCount(); ++Index)
        Touched += TouchXMPProperty(*Property.SubProperties(Index));
    return Touched;
}

// Read as the dump reads a file: the Exif data and XMP packet, then the IPTC
// data from the same bytes.
std::size_t TavoParseAndTouch(const TFileBytes& Photo) {
    std::size_t Touched = 0;
    TUserMemoryStream Stream(Photo.data(), static_cast<std::int64_t>(Photo.size()));
    Tavo::Exif::TExifData Data;
    Tavo::Exif::TIPTCData IPTC;
    Data.XMPPacket().SetOnLoadError(Tavo::Exif::TXMPPacket::KeepUnreadableText);
    IPTC.SetOnLoadError(Tavo::Exif::TIPTCData::KeepUnreadableBlock);
    if (!Data.LoadFromGraphic(Stream))
        return 0;
    Stream.SetPosition(0);
    IPTC.LoadFromGraphic(Stream);
    for (Tavo::Exif::TExifSection* Section : Data)
        for (Tavo::Exif::TExifTag* Tag : *Section)
            Touched += Tag->ID() + static_cast<std::size_t>(Tag->ElementCount()) + Tag->DataSize();
    for (Tavo::Exif::TXMPSchema& Schema : Data.XMPPacket())
        for (Tavo::Exif::TXMPProperty& Property : Schema)
            Touched += TouchXMPProperty(Property);
    for (int Record = 1; Record <= 9; ++Record)
        for (Tavo::Exif::TIPTCTag* Tag : IPTC.Sections(Record))
            Touched += Tag->ID() + static_cast<std::size_t>(Tag->DataSize());
    return Touched;
}

// Like with like beside libexif, which reads the Exif data only: the same
// tags touched, the XMP packet left unread (it is parsed when first used).
std::size_t TavoExifOnlyParseAndTouch(const TFileBytes& Photo) {
    std::size_t Touched = 0;
    TUserMemoryStream Stream(Photo.data(), static_cast<std::int64_t>(Photo.size()));
    Tavo::Exif::TExifData Data;
    if (!Data.LoadFromGraphic(Stream))
        return 0;
    for (Tavo::Exif::TExifSection* Section : Data)
        for (Tavo::Exif::TExifTag* Tag : *Section)
            Touched += Tag->ID() + static_cast<std::size_t>(Tag->ElementCount()) + Tag->DataSize();
    return Touched;
}

using TParser = std::size_t (*)(const TFileBytes&);

#ifdef TAVO_BENCH_HAVE_EXIV2
std::size_t Exiv2Parse(const TFileBytes& Photo) {
    return Tavo::Bench::Exiv2ParseAndTouch(Photo.data(), Photo.size());
}
#endif

#ifdef TAVO_BENCH_HAVE_LIBEXIF
std::size_t LibexifParse(const TFileBytes& Photo) {
    return Tavo::Bench::LibexifParseAndTouch(Photo.data(), Photo.size());
}
#endif

std::size_t ParsePass(TParser Parse) {
    std::size_t Touched = 0;
    for (const TFileBytes& Photo : CorpusPhotos())
        Touched += Parse(Photo);
    return Touched;
}

double ProcessSeconds() {
    timespec Now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &Now);
    return static_cast<double>(Now.tv_sec) + static_cast<double>(Now.tv_nsec) * 1e-9;
}

double TimedPass(TParser Parse) {
    const double Start = ProcessSeconds();
    benchmark::DoNotOptimize(ParsePass(Parse));
    return ProcessSeconds() - Start;
}

double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    const std::size_t Middle = Values.size() / 2;
    return Values.size() % 2 == 1 ? Values[Middle] : (Values[Middle - 1] + Values[Middle]) / 2;
}

bool HaveCorpus(benchmark::State& State) {
    if (!CorpusPhotos().empty())
        return true;
    State.SkipWithError(("no photos in " + CorpusFolder().string()).c_str());
    return false;
}

void Pass(benchmark::State& State, TParser Parse) {
    if (!HaveCorpus(State))
        return;
    for (auto _ : State)
        benchmark::DoNotOptimize(ParsePass(Parse));
    State.SetItemsProcessed(State.iterations() * static_cast<std::int64_t>(CorpusPhotos().size()));
}

// Pairs in turn, the order swapped every other pair so that neither side
// always runs on a warm cache.
void SideBySide(benchmark::State& State, TParser Ours, TParser Peer, const char* RatioName) {
    if (!HaveCorpus(State))
        return;
    std::vector<double> OurTimes;
    std::vector<double> PeerTimes;
    std::vector<double> Ratios;
    for (auto _ : State) {
        const bool PeerFirst = Ratios.size() % 2 == 1;
        const double PeerFirstTime = PeerFirst ? TimedPass(Peer) : 0;
        const double OurTime = TimedPass(Ours);
        const double PeerTime = PeerFirst ? PeerFirstTime : TimedPass(Peer);
        OurTimes.push_back(OurTime);
        PeerTimes.push_back(PeerTime);
        Ratios.push_back(OurTime / PeerTime);
    }
    State.counters["TavoPassMs"] = Median(OurTimes) * 1e3;
    State.counters["PeerPassMs"] = Median(PeerTimes) * 1e3;
    State.counters[RatioName] = Median(Ratios);
}

void BM_Parse_Corpus_Tavo(benchmark::State& State) {
    Pass(State, TavoParseAndTouch);
}
BENCHMARK(BM_Parse_Corpus_Tavo)->Unit(benchmark::kMillisecond);

void BM_Parse_Corpus_TavoExifOnly(benchmark::State& State) {
    Pass(State, TavoExifOnlyParseAndTouch);
}
BENCHMARK(BM_Parse_Corpus_TavoExifOnly)->Unit(benchmark::kMillisecond);

#ifdef TAVO_BENCH_HAVE_EXIV2
void BM_Parse_Corpus_Libexiv2(benchmark::State& State) {
    Pass(State, Exiv2Parse);
}
BENCHMARK(BM_Parse_Corpus_Libexiv2)->Unit(benchmark::kMillisecond);

void BM_Parse_Corpus_TavoVsLibexiv2(benchmark::State& State) {
    SideBySide(State, TavoParseAndTouch, Exiv2Parse, "TavoOverExiv2");
}
BENCHMARK(BM_Parse_Corpus_TavoVsLibexiv2)->Unit(benchmark::kMillisecond)->Iterations(41);
#endif

#ifdef TAVO_BENCH_HAVE_LIBEXIF
void BM_Parse_Corpus_Libexif(benchmark::State& State) {
    Pass(State, LibexifParse);
}
BENCHMARK(BM_Parse_Corpus_Libexif)->Unit(benchmark::kMillisecond);

void BM_Parse_Corpus_TavoVsLibexif(benchmark::State& State) {
    SideBySide(State, TavoExifOnlyParseAndTouch, LibexifParse, "TavoOverLibexif");
}
BENCHMARK(BM_Parse_Corpus_TavoVsLibexif)->Unit(benchmark::kMillisecond)->Iterations(41);

void BM_Parse_Corpus_TavoAllVsLibexif(benchmark::State& State) {
    SideBySide(State, TavoParseAndTouch, LibexifParse, "TavoAllOverLibexif");
}
BENCHMARK(BM_Parse_Corpus_TavoAllVsLibexif)->Unit(benchmark::kMillisecond)->Iterations(41);
#endif

} // namespace
