// `tavo-exif resave -o DIR FILE...`: every good file is written even when
// others fail, results do not depend on the number of workers, and no
// result silently replaces another.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ToolTestSupport.h"
#include "app/core/SamplePhoto.h"
#include "exif/Tavo.Exif.h"

namespace Tavo::Test {
namespace {

namespace fs = std::filesystem;

// Builds a JPEG in memory, so each test sets the picture size it needs. Width and Height are the
// stored size: the sample carries orientation 6, so resaving 120 x 90 gives an upright picture of
// 90 x 120.
Bytes SampleFile(int Width, int Height) {
    Platform::TMemoryStream Stream;
    App::WriteSamplePhoto(Stream, Width, Height);
    return BytesOf(Stream);
}

// A JPEG start marker and an APP1 segment that is cut off. Its length field says 16, which
// includes the field's own two bytes, so 14 bytes should follow, but there are just two.
const Bytes BrokenFile = B({0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x10, 'E', 'x'});

// Lists one folder without descending into it. A leftover temporary file would show up too, so
// comparing with an exact list also proves that nothing else was written.
std::vector<std::string> NamesIn(const fs::path& Folder) {
    std::vector<std::string> Names;
    for (const auto& Entry : fs::directory_iterator(Folder))
        Names.push_back(Entry.path().filename().string());
    // A directory iterator gives its entries in no specified order, so comparisons need the sort.
    std::sort(Names.begin(), Names.end());
    return Names;
}

class BatchResaveTest : public ToolTest {
protected:
    // Three good photos of different sizes and shapes.
    std::vector<std::string> WriteGoodFiles() {
        return {Write("wide.jpg", SampleFile(320, 240)), Write("tall.jpg", SampleFile(180, 260)),
                Write("small.jpg", SampleFile(96, 64))};
    }
};

TEST_F(BatchResaveTest, ABrokenFileIsReportedAndTheOthersAreWritten) {
    const std::vector<std::string> Good = WriteGoodFiles();
    // The broken file goes second on the command line, so two good files still follow the failure.
    const std::string Broken = Write("broken.jpg", BrokenFile);
    const fs::path Out = Dir / "out";

    const TToolResult Run =
        RunTavoExif({"resave", "-o", Out.string(), "-j", "2", Good[0], Broken, Good[1], Good[2]});
    // One failed file is enough for status 1, even with three written. Status 2 is for bad command
    // lines.
    EXPECT_EQ(Run.Status, 1);
    EXPECT_EQ(Run.Out, "");
    EXPECT_NE(Run.Err.find("tavo-exif: " + Broken + ": "), std::string::npos) << Run.Err;
    // The match stops before the elapsed time, which differs from run to run.
    EXPECT_NE(Run.Err.find("tavo-exif: resaved 3 of 4 files in "), std::string::npos) << Run.Err;
    EXPECT_TRUE(Run.Err.ends_with("tavo-exif: 1 of 4 files failed\n")) << Run.Err;
    // The search begins at the closing bracket, leaving the text before it open, and with two
    // workers these lines may come in any order.
    for (const std::string& Input : Good)
        EXPECT_NE(Run.Err.find("] " + Input + " -> " + (Out / fs::path(Input).filename()).string() + "\n"),
                  std::string::npos)
            << Run.Err;

    // There must be no broken.jpg, not even an empty one. The names are in sorted order, not in
    // the order of the inputs.
    EXPECT_EQ(NamesIn(Out), (std::vector<std::string>{"small.jpg", "tall.jpg", "wide.jpg"}));
    for (const std::string& Name : NamesIn(Out)) {
        Exif::TJPEGImageEx Result;
        Result.LoadFromFile((Out / Name).string());
        // An assertion, because the lines below read the thumbnail.
        ASSERT_TRUE(Result.ExifData().HasThumbnail()) << Name;
        const Platform::TJPEGImage& Thumbnail = Result.ExifData().Thumbnail();
        // The longer side is taken because upright results differ in shape: the 320 x 240 photo
        // becomes portrait and the 180 x 260 one landscape. The 96 x 64 photo must reach 160 as
        // well.
        EXPECT_EQ(std::max(Thumbnail.Width(), Thumbnail.Height()), 160) << Name;
        // The pixels are now upright, so the tag has to say so, or a viewer would turn the picture
        // a second time.
        EXPECT_EQ(Result.ExifData().Orientation(), Exif::toTopLeft) << Name;
    }
}

TEST_F(BatchResaveTest, OneAndTwoJobsAndTheTwoFileFormWriteTheSameBytes) {
    std::vector<std::string> Inputs = WriteGoodFiles();
    // This input lies in a subfolder, but its result is expected directly in the output folder, as
    // jobs1/fourth.jpg.
    Inputs.push_back(Write("more/fourth.jpg", SampleFile(250, 250)));

    // Each job count writes to a folder of its own, so both sets of results are still there to
    // compare afterwards.
    for (const char* Jobs : {"1", "2"}) {
        std::vector<std::string> Args{"resave", "--output-dir", (Dir / ("jobs" + std::string(Jobs))).string(),
                                      "--jobs", Jobs};
        Args.insert(Args.end(), Inputs.begin(), Inputs.end());
        const TToolResult Run = RunTavoExif(Args);
        ASSERT_EQ(Run.Status, 0) << Run.Err;
        EXPECT_NE(Run.Err.find("tavo-exif: resaved 4 of 4 files in "), std::string::npos) << Run.Err;
    }
    for (const std::string& Input : Inputs) {
        const std::string Name = fs::path(Input).filename().string();
        // The prefix keeps this result from replacing an input, since wide.jpg and others lie in
        // the same folder.
        const fs::path Single = Dir / ("single-" + Name);
        ASSERT_EQ(RunTavoExif({"resave", Input, Single.string()}).Status, 0);
        const std::string Expected = FileContents(Single);
        // Without this check, empty contents on both sides would count as equal.
        ASSERT_FALSE(Expected.empty());
        // Comparing inside EXPECT_TRUE makes a mismatch print the file name and not the image
        // bytes.
        EXPECT_TRUE(FileContents(Dir / "jobs1" / Name) == Expected) << Name;
        EXPECT_TRUE(FileContents(Dir / "jobs2" / Name) == Expected) << Name;
    }
}

TEST_F(BatchResaveTest, VerboseGivesOneWholeLinePerFileOnStandardOutput) {
    const std::vector<std::string> Good = WriteGoodFiles();
    const fs::path Out = Dir / "out";
    std::vector<std::string> Args{"resave", "--verbose", "-o", Out.string(), "-j", "2"};
    Args.insert(Args.end(), Good.begin(), Good.end());
    const TToolResult Run = RunTavoExif(Args);
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    // Three line ends for three files, together with the searches below, show that no worker's
    // line is split or mixed with another's.
    EXPECT_EQ(std::count(Run.Out.begin(), Run.Out.end(), '\n'), 3) << Run.Out;
    for (const std::string& Input : Good) {
        const std::string Result = (Out / fs::path(Input).filename()).string();
        EXPECT_NE(Run.Out.find(Result + ": thumbnail "), std::string::npos) << Run.Out;
    }
    EXPECT_EQ(Run.Err.find("thumbnail"), std::string::npos) << Run.Err;
}

TEST_F(BatchResaveTest, ALaterFileWithTheSameNameIsAnErrorNotAnOverwrite) {
    // This photo and the next would both become out/photo.jpg. They have opposite shapes, so the
    // size of the result tells which one was written.
    const std::string First = Write("a/photo.jpg", SampleFile(120, 90));
    const std::string Second = Write("b/photo.jpg", SampleFile(90, 120));
    const std::string Other = Write("c/other.jpg", SampleFile(64, 64));
    const fs::path Out = Dir / "out";

    const TToolResult Run = RunTavoExif({"resave", "-o", Out.string(), First, Second, Other});
    EXPECT_EQ(Run.Status, 1);
    EXPECT_NE(Run.Err.find("tavo-exif: " + Second + ": same file name as " + First), std::string::npos)
        << Run.Err;
    EXPECT_EQ(NamesIn(Out), (std::vector<std::string>{"other.jpg", "photo.jpg"}));
    Exif::TJPEGImageEx Result;
    Result.LoadFromFile((Out / "photo.jpg").string());
    // The first file's 120 x 90 picture, turned upright by its orientation 6
    // (the second one's would be 120 x 90).
    EXPECT_EQ(Result.Width(), 90);
    EXPECT_EQ(Result.Height(), 120);
}

TEST_F(BatchResaveTest, AResultThatWouldReplaceAnotherInputIsRefused) {
    const fs::path Out = Dir / "out";
    const std::string Elsewhere = Write("elsewhere/photo.jpg", SampleFile(120, 90));
    const std::string InPlace = Write("out/photo.jpg", SampleFile(64, 48));
    // Read before the run, because the tool replaces this very file.
    const std::string Before = FileContents(InPlace);

    // Both results would be out/photo.jpg. The outside file comes first, yet it is the one
    // refused: being an input at that path counts for more than coming earlier.
    const TToolResult Run = RunTavoExif({"resave", "-o", Out.string(), Elsewhere, InPlace});
    EXPECT_EQ(Run.Status, 1);
    EXPECT_NE(Run.Err.find("tavo-exif: " + Elsewhere + ": its result would overwrite the input " + InPlace),
              std::string::npos)
        << Run.Err;
    // The input in DIR itself is resaved in place, as the two-file form allows.
    Exif::TJPEGImageEx Result;
    Result.LoadFromFile(InPlace);
    EXPECT_NE(FileContents(InPlace), Before);
    EXPECT_EQ(Result.ExifData().Orientation(), Exif::toTopLeft);
    // The 64 x 48 picture turned upright is 48 wide. The refused file would have given 90.
    EXPECT_EQ(Result.Width(), 48);
}

TEST_F(BatchResaveTest, OnATerminalProgressIsOneBarRedrawnInPlace) {
    const std::vector<std::string> Good = WriteGoodFiles();
    const TToolResult Run = RunTavoExif({"resave", "-o", (Dir / "out").string(), Good[0], Good[1]}, true);
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    // The bar has 30 cells, so 1 of 2 files fills 15. The carriage return moves back to the start
    // of the line, where the next bar overwrites this one.
    EXPECT_NE(Run.Err.find("\r[###############...............] 1/2 files, "), std::string::npos) << Run.Err;
    EXPECT_NE(Run.Err.find("\r[##############################] 2/2 files, "), std::string::npos) << Run.Err;
    EXPECT_EQ(Run.Err.find(" -> "), std::string::npos) << Run.Err;
    // The line end before the summary matters: without it the text would run on after the bar.
    EXPECT_NE(Run.Err.find("\ntavo-exif: resaved 2 of 2 files in "), std::string::npos) << Run.Err;
}

TEST_F(BatchResaveTest, BadCommandLinesExitWithTwo) {
    const std::string File = Write("in.jpg", SampleFile(32, 32));
    const std::string Out = (Dir / "out").string();
    // The input is a real, good photo, so just the command line can be at fault.
    const std::vector<std::vector<std::string>> Cases{
        {"resave", File},                           // one file without -o
        {"resave", File, File, File},               // three files without -o
        {"resave", "-j", "2", File, Out},           // --jobs without -o
        {"resave", "-o", Out},                      // no files
        {"resave", "-o", Out, "--jobs", "0", File}, // no workers
    };
    for (const auto& Args : Cases) {
        const TToolResult Run = RunTavoExif(Args);
        // The argument count identifies the case in a failure message, as the five cases have
        // different lengths.
        EXPECT_EQ(Run.Status, 2) << Args.size() << ' ' << Run.Err;
        EXPECT_NE(Run.Err.find("Run with --help"), std::string::npos) << Run.Err;
    }
    // Checked after all the cases: a rejected command line must not create the output folder.
    EXPECT_FALSE(fs::exists(Out));
}

TEST_F(BatchResaveTest, AnOutputFolderThatCannotBeMadeFailsWithItsName) {
    const std::string File = Write("in.jpg", SampleFile(32, 32));
    const std::string NotAFolder = Write("taken", B("a file"));
    const TToolResult Run = RunTavoExif({"resave", "-o", NotAFolder, File});
    EXPECT_EQ(Run.Status, 1);
    // The message names the folder, not the input, which is a good file.
    EXPECT_TRUE(Run.Err.starts_with("tavo-exif: " + NotAFolder + ": ")) << Run.Err;
    EXPECT_EQ(FileContents(NotAFolder), "a file");
}

// All real files at once on two workers (under the sanitizers this checks
// that workers share no state): the same bytes and the same failures as
// one at a time.
TEST_F(BatchResaveTest, TheCorpusGivesTheSameResultsOnOneAndTwoWorkers) {
    TAVO_REQUIRE_CORPUS();
    std::vector<std::string> Inputs;
    for (const fs::path& File : CorpusFiles())
        Inputs.push_back(File.string());
    std::vector<std::string> Errors;
    for (const char* Jobs : {"1", "2"}) {
        std::vector<std::string> Args{"resave", "-o", (Dir / Jobs).string(), "-j", Jobs};
        Args.insert(Args.end(), Inputs.begin(), Inputs.end());
        const TToolResult Run = RunTavoExif(Args);
        // The corpus may hold broken files, so 0 and 1 are both accepted. Status 2 would mean that
        // the command line itself was rejected.
        EXPECT_NE(Run.Status, 2) << Run.Err;
        std::vector<std::string> Failed;
        std::istringstream Lines(Run.Err);
        // Keeps the lines that report a corpus file. Summary lines contain times and would differ
        // between the runs.
        for (std::string Line; std::getline(Lines, Line);)
            if (Line.starts_with("tavo-exif: " + CorpusDir().string()))
                Failed.push_back(Line);
        // Two workers may report failures in another order than one does.
        std::sort(Failed.begin(), Failed.end());
        Errors.push_back(testing::PrintToString(Failed));
    }
    EXPECT_EQ(Errors[0], Errors[1]);
    // The loop below takes its names from folder 1, so an extra file in folder 2 is caught here.
    EXPECT_EQ(NamesIn(Dir / "1"), NamesIn(Dir / "2"));
    for (const std::string& Name : NamesIn(Dir / "1"))
        EXPECT_TRUE(FileContents(Dir / "1" / Name) == FileContents(Dir / "2" / Name)) << Name;
}

} // namespace
} // namespace Tavo::Test
