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
#include "platform/JpegQuality.h"

namespace Tavo::Test {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh sample as Input. Output is just a path at first; no file exists there
// until a command writes it.
class ResaveCommandTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The sample: orientation 6, an old 160 x 120 thumbnail, maker note, XMP, IPTC.
        Input = (Dir / "in.jpg").string();
        // Both sides are multiples of 16, so the 4:2:0 sample has no partial blocks and can be
        // turned without loss as it is.
        App::WriteSamplePhoto(Input, 64, 48);
        Output = (Dir / "out.jpg").string();
    }
    std::string Input;
    std::string Output;
};

TEST_F(ResaveCommandTest, VerboseReportsOneLineOfWhatChanged) {
    const TToolResult Run = RunTavoExif({"resave", "--verbose", Input, Output});
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    // The first line break must be the last character. With empty output both sides would be npos,
    // so it is the next check that requires some text.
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
    // Skipping the check must not skip the writing of the file.
    EXPECT_TRUE(fs::exists(Output));

    // Without --verbose a successful run prints nothing. It also writes over the Output left by
    // the run above.
    const TToolResult Quiet = RunTavoExif({"resave", Input, Output});
    ASSERT_EQ(Quiet.Status, 0) << Quiet.Err;
    EXPECT_EQ(Quiet.Out, "");

    const TToolResult Help = RunTavoExif({"resave", "--help"});
    EXPECT_EQ(Help.Status, 0);
    const auto At = Help.Out.find("--no-verify");
    ASSERT_NE(At, std::string::npos) << Help.Out;
    // The search starts at the option's name, so the word has to come after it in the help text.
    EXPECT_NE(Help.Out.find("UNSAFE", At), std::string::npos) << Help.Out;
    EXPECT_NE(Help.Out.find("--verbose"), std::string::npos) << Help.Out;
}

TEST_F(ResaveCommandTest, LosslessTurnsThePictureWithoutEncodingIt) {
    const TToolResult Run = RunTavoExif({"resave", "--lossless", "--verbose", Input, Output});
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    // A picture that cannot be turned without loss causes a warning here, so empty error output
    // shows that there was no fall back to encoding.
    EXPECT_EQ(Run.Err, "");
    for (const char* Part : {"picture turned without loss (orientation 6)", "-> 48x64",
                             "every DCT coefficient of the turned picture"})
        EXPECT_NE(Run.Out.find(Part), std::string::npos) << Part << " in " << Run.Out;

    // The batch form takes the same options.
    const fs::path Folder = Dir / "out";
    // With -o the target is a folder, and the file in it keeps the name of the input, in.jpg.
    const TToolResult Batch = RunTavoExif({"resave", "--lossless", "--verbose", "-o", Folder.string(), Input});
    ASSERT_EQ(Batch.Status, 0) << Batch.Err;
    EXPECT_NE(Batch.Out.find("picture turned without loss"), std::string::npos) << Batch.Out;
    EXPECT_EQ(FileContents(Folder / "in.jpg"), FileContents(Output)) << "the same file either way";
}

TEST_F(ResaveCommandTest, APictureOfPartialBlocksIsEncodedWithAWarningOrTrimmed) {
    App::WriteSamplePhoto(Input, 60, 44); // 4:2:0, so 16-pixel blocks: both sides end in partial ones
    const TToolResult Encoded = RunTavoExif({"resave", "--lossless", "--verbose", Input, Output});
    ASSERT_EQ(Encoded.Status, 0) << Encoded.Err;
    // Without --trim the picture is encoded instead: the run succeeds with a warning, and the full
    // 44 x 60 is kept.
    EXPECT_NE(Encoded.Err.find("warning: picture not turned without loss (the 60 x 44 picture"), std::string::npos)
        << Encoded.Err;
    EXPECT_NE(Encoded.Out.find("-> 44x60"), std::string::npos) << Encoded.Out;

    const TToolResult Trimmed = RunTavoExif({"resave", "--lossless", "--trim", "--verbose", Input, Output});
    ASSERT_EQ(Trimmed.Status, 0) << Trimmed.Err;
    EXPECT_EQ(Trimmed.Err, "");
    // Orientation 6 turns the bottom edge to the left, where no partial block may stand, so the
    // height is cut from 44 to 2 * 16 = 32. The right edge becomes the bottom, where a partial
    // block may stay, so all 60 columns remain and the result is 32 x 60.
    EXPECT_NE(Trimmed.Out.find("picture trimmed from 60 x 44 to 32 x 60"), std::string::npos) << Trimmed.Out;
    EXPECT_NE(Trimmed.Out.find("-> 32x60"), std::string::npos) << Trimmed.Out;
}

TEST_F(ResaveCommandTest, QualityKeepEncodesAtTheOpenedFilesQuality) {
    const std::string AtSixty = (Dir / "sixty.jpg").string();
    const TToolResult First = RunTavoExif({"resave", "--quality", "60", "--verbose", Input, AtSixty});
    ASSERT_EQ(First.Status, 0) << First.Err;
    EXPECT_NE(First.Out.find("picture encoded at quality 60;"), std::string::npos) << First.Out;
    // The input is now the file made at quality 60, so "keep" has a known value to find.
    const TToolResult Kept = RunTavoExif({"resave", "--quality", "keep", "--verbose", AtSixty, Output});
    ASSERT_EQ(Kept.Status, 0) << Kept.Err;
    EXPECT_NE(Kept.Out.find("picture encoded at quality 60, the opened file's"), std::string::npos) << Kept.Out;
    // Measures the written file itself, so the test does not rest on what the command printed.
    const Platform::TJPEGQualityEstimate Estimate = Platform::EstimateJPEGQuality(ReadFile(Output));
    EXPECT_EQ(Estimate.Quality, 60);
    EXPECT_TRUE(Estimate.Exact);
}

TEST_F(ResaveCommandTest, WrongPictureOptionsAreUsageErrors) {
    // 0 and 101 lie just outside the accepted range, "high" is neither a number nor "keep", and
    // --trim is given without --lossless.
    for (const std::vector<std::string>& Args :
         {std::vector<std::string>{"resave", "--quality", "0", Input, Output},
          std::vector<std::string>{"resave", "--quality", "101", Input, Output},
          std::vector<std::string>{"resave", "--quality", "high", Input, Output},
          std::vector<std::string>{"resave", "--trim", Input, Output}}) {
        const TToolResult Run = RunTavoExif(Args);
        EXPECT_EQ(Run.Status, App::ExitUsage) << Args[1] << " " << Args[2] << ": " << Run.Err;
        // The command must refuse before it writes. Output is shared by the cases, so a file left
        // by one would fail the following ones as well.
        EXPECT_FALSE(fs::exists(Output));
    }
}

} // namespace
} // namespace Tavo::Test
