// tavo-exif resave with --verbose (one line of what changed) and
// --no-verify (the read-back check skipped, documented as unsafe).
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ToolTestSupport.h"
#include "app/cli/CommandLine.h"
#include "app/core/SamplePhoto.h"

namespace Tavo::Test {
namespace {

namespace fs = std::filesystem;

class ResaveCommandTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The sample: orientation 6, an old 160 x 120 thumbnail, maker note, XMP, IPTC.
        Input = (Dir / "in.jpg").string();
        App::WriteSamplePhoto(Input, 64, 48);
        Output = (Dir / "out.jpg").string();
    }
    std::string Input;
    std::string Output;
};

TEST_F(ResaveCommandTest, VerboseReportsOneLineOfWhatChanged) {
    const TToolResult Run = RunTavoExif({"resave", "--verbose", Input, Output});
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_EQ(Run.Out.find('\n'), Run.Out.size() - 1) << "one line: " << Run.Out;
    EXPECT_TRUE(Run.Out.starts_with(Output + ": thumbnail 160x120 ")) << Run.Out;
    // The picture is turned upright, so its size is the source's swapped.
    for (const char* Part : {" -> 120x160 ", "orientation 6 -> 1", "-> 48x64", "; verified"})
        EXPECT_NE(Run.Out.find(Part), std::string::npos) << Part << " in " << Run.Out;
}

TEST_F(ResaveCommandTest, NoVerifySkipsTheCheckAndTheHelpCallsItUnsafe) {
    const TToolResult Run = RunTavoExif({"resave", "--no-verify", "--verbose", Input, Output});
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_NE(Run.Out.find("; not verified"), std::string::npos) << Run.Out;
    EXPECT_TRUE(fs::exists(Output));

    const TToolResult Quiet = RunTavoExif({"resave", Input, Output});
    ASSERT_EQ(Quiet.Status, 0) << Quiet.Err;
    EXPECT_EQ(Quiet.Out, "");

    const TToolResult Help = RunTavoExif({"resave", "--help"});
    EXPECT_EQ(Help.Status, 0);
    const auto At = Help.Out.find("--no-verify");
    ASSERT_NE(At, std::string::npos) << Help.Out;
    EXPECT_NE(Help.Out.find("UNSAFE", At), std::string::npos) << Help.Out;
    EXPECT_NE(Help.Out.find("--verbose"), std::string::npos) << Help.Out;
}

} // namespace
} // namespace Tavo::Test
