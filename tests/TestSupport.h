// Helpers shared by the tests: byte fixtures, memory streams and the corpus of
// real camera files that lives beside the project.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Streams.h"

namespace Tavo::Test {

using Bytes = std::vector<std::uint8_t>;

// What a peer prints for Command (stdout and stderr), or nothing when the
// peer is not installed.
inline std::optional<std::string> Peer(const std::string& Command) {
    const std::string Program = Command.substr(0, Command.find(' '));
    if (std::system(("command -v " + Program + " >/dev/null 2>&1").c_str()) != 0)
        return std::nullopt;
    std::string Output;
    std::unique_ptr<FILE, int (*)(FILE*)> Pipe(popen((Command + " 2>&1").c_str(), "r"), pclose);
    if (!Pipe)
        return std::nullopt;
    char Buffer[4096];
    while (const std::size_t Count = std::fread(Buffer, 1, sizeof Buffer, Pipe.get()))
        Output.append(Buffer, Count);
    return Output;
}

inline Bytes B(std::initializer_list<int> Values) {
    Bytes Result;
    for (int V : Values)
        Result.push_back(static_cast<std::uint8_t>(V));
    return Result;
}

inline Bytes B(std::string_view Text) {
    return Bytes(Text.begin(), Text.end());
}

// The low 32 bits of Value in four bytes, most significant first.
inline Bytes BigEndian32(std::uint64_t Value) {
    return B({static_cast<int>(Value >> 24) & 0xFF, static_cast<int>(Value >> 16) & 0xFF,
              static_cast<int>(Value >> 8) & 0xFF, static_cast<int>(Value) & 0xFF});
}

inline Bytes Concat(std::initializer_list<Bytes> Parts) {
    Bytes Result;
    for (const auto& Part : Parts)
        Result.insert(Result.end(), Part.begin(), Part.end());
    return Result;
}

inline std::unique_ptr<Platform::TMemoryStream> StreamOf(const Bytes& Data) {
    auto Stream = std::make_unique<Platform::TMemoryStream>();
    Stream->WriteBuffer(Data.data(), static_cast<std::int64_t>(Data.size()));
    Stream->SetPosition(0);
    return Stream;
}

inline Bytes BytesOf(Platform::TCustomMemoryStream& Stream) {
    return Bytes(Stream.Memory(), Stream.Memory() + Stream.Size());
}

// A memory stream holding Data that sets Freed when it is destroyed, for
// checking that a reader frees a stream it owns.
class TTrackedStream : public Platform::TMemoryStream {
public:
    TTrackedStream(const Bytes& Data, bool& Freed) : FFreed(Freed) {
        WriteBuffer(Data.data(), static_cast<std::int64_t>(Data.size()));
        SetPosition(0);
    }
    ~TTrackedStream() override { FFreed = true; }

private:
    bool& FFreed;
};

inline bool RunningInCI() {
    const char* CI = std::getenv("CI");
    return CI != nullptr && std::string(CI) == "true";
}

// The folder of real camera files, or an empty path when it is missing. When
// it is missing the calling test must skip; under CI=true that is a failure.
inline std::filesystem::path CorpusDir() {
    std::filesystem::path Dir = TAVO_CORPUS_DIR;
    if (std::filesystem::is_directory(Dir))
        return Dir;
    return {};
}

// All JPEG files of the corpus, sorted by name.
inline std::vector<std::filesystem::path> CorpusFiles() {
    std::vector<std::filesystem::path> Files;
    const auto Dir = CorpusDir();
    if (Dir.empty())
        return Files;
    for (const auto& Entry : std::filesystem::directory_iterator(Dir)) {
        const auto Ext = Entry.path().extension().string();
        if (Ext == ".jpg" || Ext == ".jpeg")
            Files.push_back(Entry.path());
    }
    std::sort(Files.begin(), Files.end());
    return Files;
}

inline Bytes ReadFile(const std::filesystem::path& Path) {
    Platform::TMemoryStream Stream;
    Stream.LoadFromFile(Path.string());
    return BytesOf(Stream);
}

// A JPEG marker segment: FF, Marker, the big-endian length, then Data.
inline Bytes Segment(std::uint8_t Marker, const Bytes& Data) {
    const auto Length = Data.size() + 2;
    return Concat({B({0xFF, Marker, static_cast<int>(Length >> 8), static_cast<int>(Length & 0xFF)}), Data});
}

// Sets the process's umask for the life of the object. Only for a test's own
// thread, before it starts any other.
class TScopedUmask {
public:
    explicit TScopedUmask(mode_t Mask) : FOld(::umask(Mask)) {}
    ~TScopedUmask() { ::umask(FOld); }
    TScopedUmask(const TScopedUmask&) = delete;
    TScopedUmask& operator=(const TScopedUmask&) = delete;

private:
    mode_t FOld;
};

// The permission bits of a file (a link is followed).
inline mode_t FileMode(const std::filesystem::path& Path) {
    struct stat Info {};
    if (::stat(Path.c_str(), &Info) != 0)
        return static_cast<mode_t>(-1);
    return Info.st_mode & 07777;
}

// A fresh folder per test, removed afterwards, with helpers to fill and list it.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        Dir = std::filesystem::temp_directory_path() /
              ("tavo-test-" + std::to_string(std::random_device{}()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(Dir);
    }
    void TearDown() override { std::filesystem::remove_all(Dir); }

    // Writes Data to Dir/Name (folders in Name are made) and returns the path.
    std::string Write(const std::string& Name, const Bytes& Data) {
        const auto Path = Dir / Name;
        std::filesystem::create_directories(Path.parent_path());
        std::ofstream(Path, std::ios::binary)
            .write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
        return Path.string();
    }
    // The names of the entries of Dir, sorted.
    std::vector<std::string> FileNames() const {
        std::vector<std::string> Names;
        for (const auto& Entry : std::filesystem::directory_iterator(Dir))
            Names.push_back(Entry.path().filename().string());
        std::sort(Names.begin(), Names.end());
        return Names;
    }
    // Every path below Dir relative to it, links not followed, sorted: what
    // a refused save must leave alone.
    std::vector<std::string> Tree() const {
        std::vector<std::string> Paths;
        for (const auto& Entry : std::filesystem::recursive_directory_iterator(Dir))
            Paths.push_back(Entry.path().lexically_relative(Dir).string());
        std::sort(Paths.begin(), Paths.end());
        return Paths;
    }

    std::filesystem::path Dir;
};

} // namespace Tavo::Test

// Skips the test with a visible message when the corpus is missing; fails
// instead when running under CI, where the corpus must be present.
#define TAVO_REQUIRE_CORPUS()                                                                                \
    do {                                                                                                     \
        if (::Tavo::Test::CorpusDir().empty()) {                                                             \
            if (::Tavo::Test::RunningInCI())                                                                 \
                FAIL() << "corpus folder " TAVO_CORPUS_DIR " is missing under CI";                           \
            GTEST_SKIP() << "corpus folder " TAVO_CORPUS_DIR " not found: real-file tests skipped";          \
        }                                                                                                    \
    } while (false)
