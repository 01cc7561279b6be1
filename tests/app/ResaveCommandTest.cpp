// tavo-exif resave with --verbose (one line of what changed) and
// --no-verify (the read-back check skipped, documented as unsafe).
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/cli/CommandLine.h"
#include "app/core/SamplePhoto.h"

namespace Tavo::Test {
namespace {

namespace fs = std::filesystem;

struct TRun {
    int Status;
    std::string Out;
    std::string Err;
};

TRun RunTool(std::vector<std::string> Args) {
    Args.insert(Args.begin(), "tavo-exif");
    std::vector<const char*> Argv;
    for (const auto& Arg : Args)
        Argv.push_back(Arg.c_str());
    std::ostringstream Out;
    std::ostringstream Err;
    const int Status = App::RunCommandLine(static_cast<int>(Argv.size()), Argv.data(), Out, Err);
    return {Status, Out.str(), Err.str()};
}

class ResaveCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        Dir = fs::temp_directory_path() / ("tavo-resave-cmd-" + std::to_string(std::random_device{}()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(Dir);
        // The sample: orientation 6, an old 160 x 120 thumbnail, maker note, XMP, IPTC.
        Input = (Dir / "in.jpg").string();
        App::WriteSamplePhoto(Input, 64, 48);
        Output = (Dir / "out.jpg").string();
    }
    void TearDown() override { fs::remove_all(Dir); }

    fs::path Dir;
    std::string Input;
    std::string Output;
};

TEST_F(ResaveCommandTest, VerboseReportsOneLineOfWhatChanged) {
    const TRun Run = RunTool({"resave", "--verbose", Input, Output});
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_EQ(Run.Out.find('\n'), Run.Out.size() - 1) << "one line: " << Run.Out;
    EXPECT_TRUE(Run.Out.starts_with(Output + ": thumbnail 160x120 ")) << Run.Out;
    // The picture is turned upright, so its size is the source's swapped.
    for (const char* Part : {" -> 120x160 ", "orientation 6 -> 1", "-> 48x64", "; verified"})
        EXPECT_NE(Run.Out.find(Part), std::string::npos) << Part << " in " << Run.Out;
}

TEST_F(ResaveCommandTest, NoVerifySkipsTheCheckAndTheHelpCallsItUnsafe) {
    const TRun Run = RunTool({"resave", "--no-verify", "--verbose", Input, Output});
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_NE(Run.Out.find("; not verified"), std::string::npos) << Run.Out;
    EXPECT_TRUE(fs::exists(Output));

    const TRun Quiet = RunTool({"resave", Input, Output});
    ASSERT_EQ(Quiet.Status, 0) << Quiet.Err;
    EXPECT_EQ(Quiet.Out, "");

    const TRun Help = RunTool({"resave", "--help"});
    EXPECT_EQ(Help.Status, 0);
    const auto At = Help.Out.find("--no-verify");
    ASSERT_NE(At, std::string::npos) << Help.Out;
    EXPECT_NE(Help.Out.find("UNSAFE", At), std::string::npos) << Help.Out;
    EXPECT_NE(Help.Out.find("--verbose"), std::string::npos) << Help.Out;
}

} // namespace
} // namespace Tavo::Test
