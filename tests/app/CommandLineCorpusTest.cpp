// Every file of the corpus, broken ones included, through the real
// tavo-exif executable: dump and resave either succeed or end with one
// "tavo-exif: " line and status 1; never a crash, and a failed resave
// leaves neither the output nor a temporary file.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "TestSupport.h"

namespace Tavo::Test {
namespace {

namespace fs = std::filesystem;

std::string Quoted(const std::string& Text) {
    std::string Result = "'";
    for (char Ch : Text)
        Result += Ch == '\'' ? std::string("'\\''") : std::string(1, Ch);
    return Result + "'";
}

std::string Contents(const fs::path& Path) {
    std::ifstream Stream(Path, std::ios::binary);
    std::ostringstream Text;
    Text << Stream.rdbuf();
    return Text.str();
}

struct TToolRun {
    bool Exited;
    int Status;
    std::string Err;
};

TToolRun RunTool(const std::string& Arguments, const fs::path& ErrFile) {
    const std::string Command =
        Quoted(TAVO_EXIF_TOOL) + " " + Arguments + " >/dev/null 2>" + Quoted(ErrFile.string());
    const int Raw = std::system(Command.c_str());
    return {Raw != -1 && WIFEXITED(Raw), WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1, Contents(ErrFile)};
}

// Success is silent on stderr; failure is one line that names the tool.
void ExpectCleanOutcome(const TToolRun& Run) {
    ASSERT_TRUE(Run.Exited) << "killed by a signal\n" << Run.Err;
    if (Run.Status == 0) {
        EXPECT_EQ(Run.Err, "");
        return;
    }
    EXPECT_EQ(Run.Status, 1) << Run.Err;
    EXPECT_TRUE(Run.Err.starts_with("tavo-exif: ")) << Run.Err;
    EXPECT_EQ(std::count(Run.Err.begin(), Run.Err.end(), '\n'), 1) << Run.Err;
}

TEST(CommandLineCorpus, EveryFileIsDumpedAndResavedOrRefusedCleanly) {
    TAVO_REQUIRE_CORPUS();
    const fs::path Dir =
        fs::temp_directory_path() / ("tavo-cli-corpus-" + std::to_string(std::random_device{}()));
    fs::create_directories(Dir);
    const fs::path Output = Dir / "out.jpg";
    const fs::path ErrFile = fs::temp_directory_path() / (Dir.filename().string() + ".err");
    int Files = 0;
    int Refused = 0;
    for (const auto& Entry : fs::directory_iterator(CorpusDir())) {
        if (!Entry.is_regular_file())
            continue;
        const fs::path& Path = Entry.path();
        SCOPED_TRACE(Path.filename().string());
        ++Files;

        ExpectCleanOutcome(RunTool("dump " + Quoted(Path.string()), ErrFile));

        const TToolRun Resave =
            RunTool("resave " + Quoted(Path.string()) + " " + Quoted(Output.string()), ErrFile);
        ExpectCleanOutcome(Resave);
        if (Resave.Status == 0) {
            EXPECT_TRUE(fs::is_regular_file(Output));
            fs::remove(Output);
        } else {
            ++Refused;
        }
        EXPECT_TRUE(fs::is_empty(Dir)) << "a file was left behind";
    }
    fs::remove_all(Dir);
    fs::remove(ErrFile);
    EXPECT_GT(Files, 20);
    RecordProperty("Files", Files);
    RecordProperty("Refused", Refused);
}

} // namespace
} // namespace Tavo::Test
