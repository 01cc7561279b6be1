// The open / process / save-as workflow: thumbnail, pixel dimensions,
// orientations, carried segments, and safe writing of the target file.
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../exif/ExifDataTestSupport.h"
#include "app/core/PhotoWorkflow.h"
#include "app/core/ScaleBitmap.h"
#include "exif/Tavo.Exif.BaseUtils.JPEG.h"
#include "platform/SysUtils.h"

namespace Tavo::Test {
namespace {

namespace fs = std::filesystem;
using App::TPhotoWorkflow;

Bytes Segment(std::uint8_t Marker, const Bytes& Data) {
    const auto Length = Data.size() + 2;
    return Concat({B({0xFF, Marker, static_cast<int>(Length >> 8), static_cast<int>(Length & 0xFF)}), Data});
}

Bytes ExifSegment() {
    Exif::TExifData Data;
    Data.SetCameraMake("Camera Maker");
    Data.SetOrientation(Exif::toRightTop);
    Data.SetThumbnail(SmallJPEG(160, 120).get());
    Data.SetThumbnailOrientation(Exif::toRightTop);
    Data.SetPixelXDimension(Exif::TWordOrLongValue::From(1));
    Data.SetPixelYDimension(Exif::TWordOrLongValue::From(1));
    return Segment(Exif::jmApp1, Concat({B({'E', 'x', 'i', 'f', 0, 0}), SavedBlock(Data)}));
}

const Bytes& ICCSegment() {
    static const Bytes Segment_ = Segment(Exif::jmApp2, B(std::string_view("ICC_PROFILE\0\1\1profile", 20)));
    return Segment_;
}
const Bytes& OtherSegment() {
    static const Bytes Segment_ = Segment(0xEB, B("vendor data"));
    return Segment_;
}

// A gradient picture of the given size with Exif (orientation 6, an old
// 160 x 120 thumbnail), an ICC profile and a vendor segment after its JFIF header.
Bytes SourceFile(int Width, int Height) {
    const Bytes Plain = SmallJPEGFile(Width, Height);
    const std::size_t App0End = 4 + ((std::size_t{Plain[4]} << 8) | Plain[5]);
    return Concat({Bytes(Plain.begin(), Plain.begin() + static_cast<std::ptrdiff_t>(App0End)), ExifSegment(),
                   ICCSegment(), OtherSegment(),
                   Bytes(Plain.begin() + static_cast<std::ptrdiff_t>(App0End), Plain.end())});
}

class PhotoWorkflowTest : public ::testing::Test {
protected:
    void SetUp() override {
        Dir = fs::temp_directory_path() / ("tavo-workflow-" + std::to_string(std::random_device{}()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(Dir);
    }
    void TearDown() override { fs::remove_all(Dir); }

    std::string Write(const std::string& Name, const Bytes& Data) {
        const auto Path = Dir / Name;
        std::ofstream(Path, std::ios::binary)
            .write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
        return Path.string();
    }
    std::size_t FilesInDir() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()));
    }

    fs::path Dir;
};

struct TSizeCase {
    int Width, Height, ThumbWidth, ThumbHeight;
    float Factor;
};

TEST_F(PhotoWorkflowTest, SaveAsRefreshesThumbnailDimensionsAndOrientations) {
    const TSizeCase Cases[] = {
        {4000, 3000, 160, 120, 25.0f}, {300, 400, 120, 160, 2.5f},  {1000, 1000, 160, 160, 6.25f},
        {160, 120, 160, 120, 1.0f},    {100, 80, 160, 128, 0.625f},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(std::to_string(Case.Width) + "x" + std::to_string(Case.Height));
        EXPECT_EQ(App::ThumbnailScaleFactor(Case.Width, Case.Height), Case.Factor);
        const auto In = Write("in.jpg", SourceFile(Case.Width, Case.Height));
        const auto Out = (Dir / "out.jpg").string();
        TPhotoWorkflow Flow;
        Flow.Open(In);
        EXPECT_EQ(Flow.OpenedFileName(), In);
        Flow.ProcessBitmap();
        Flow.SaveAs(Out);
        EXPECT_EQ(Flow.WorkBitmap().Width(), Case.Width) << "the working bitmap keeps its size";

        // The thumbnail has the pixels ScaleBitmap gives.
        Platform::TBitmap Expected;
        Expected.Assign(Flow.WorkBitmap());
        App::ScaleBitmap(Expected, Case.Factor);
        ASSERT_EQ(Flow.ThumbnailBitmap().Width(), Case.ThumbWidth);
        ASSERT_EQ(Flow.ThumbnailBitmap().Height(), Case.ThumbHeight);
        for (int Y = 0; Y < Case.ThumbHeight; ++Y)
            ASSERT_EQ(Bytes(Flow.ThumbnailBitmap().ScanLine(Y),
                            Flow.ThumbnailBitmap().ScanLine(Y) + Flow.ThumbnailBitmap().RowSize()),
                      Bytes(Expected.ScanLine(Y), Expected.ScanLine(Y) + Expected.RowSize()))
                << "row " << Y;

        Exif::TJPEGImageEx Result;
        Result.LoadFromFile(Out);
        EXPECT_EQ(Result.Width(), Case.Width);
        EXPECT_EQ(Result.Height(), Case.Height);
        auto& Exif = Result.ExifData();
        ASSERT_TRUE(Exif.HasThumbnail());
        EXPECT_EQ(Exif.Thumbnail().Width(), Case.ThumbWidth);
        EXPECT_EQ(Exif.Thumbnail().Height(), Case.ThumbHeight);
        EXPECT_EQ(Exif.PixelXDimension().Value, static_cast<std::uint32_t>(Case.Width));
        EXPECT_EQ(Exif.PixelYDimension().Value, static_cast<std::uint32_t>(Case.Height));
        EXPECT_EQ(Exif.Orientation(), Exif::toTopLeft);
        EXPECT_EQ(Exif.ThumbnailOrientation(), Exif::toTopLeft);
        EXPECT_EQ(Exif.CameraMake(), "Camera Maker");
    }
}

TEST_F(PhotoWorkflowTest, OtherSegmentsAreKeptInOrder) {
    const auto In = Write("in.jpg", SourceFile(64, 48));
    TPhotoWorkflow Flow;
    Flow.Open(In);
    Flow.ProcessBitmap();
    Flow.SaveAs(In); // over the opened file itself
    const Bytes Out = ReadFile(In);
    auto Stream = StreamOf(Out);
    std::vector<Bytes> Found;
    for (const auto& Seg :
         Exif::ParseJPEGHeader(*Stream, Exif::AnyAppMarkerButApp0 - Exif::TJPEGMarkers{Exif::jmApp1})) {
        auto& Data = Seg->GetData();
        Found.push_back(Segment(Seg->GetMarkerNum(), Bytes(Data.Memory(), Data.Memory() + Data.Size())));
    }
    EXPECT_EQ(Found, (std::vector<Bytes>{ICCSegment(), OtherSegment()}));
    EXPECT_EQ(FilesInDir(), 1U) << "no temporary file is left behind";
}

TEST_F(PhotoWorkflowTest, SecondSaveWithoutProcessingWritesTheFullPictureAgain) {
    const auto In = Write("in.jpg", SourceFile(800, 600));
    TPhotoWorkflow Flow;
    Flow.Open(In);
    Flow.ProcessBitmap();
    Flow.SaveAs((Dir / "a.jpg").string());
    Flow.SaveAs((Dir / "b.jpg").string());
    Exif::TJPEGImageEx Second;
    Second.LoadFromFile((Dir / "b.jpg").string());
    EXPECT_EQ(Second.Width(), 800);
    EXPECT_EQ(Second.ExifData().PixelXDimension().Value, 800U);
    EXPECT_EQ(Second.ExifData().Thumbnail().Width(), 160);
}

TEST_F(PhotoWorkflowTest, SaveBeforeOpenOrProcessWritesNothing) {
    const auto Out = (Dir / "out.jpg").string();
    TPhotoWorkflow Flow;
    try {
        Flow.SaveAs(Out);
        FAIL() << "saving without a picture succeeded";
    } catch (const Platform::EInvalidOperation& E) {
        EXPECT_EQ(E.Message(), App::SNothingToSave);
    }
    Flow.Open(Write("in.jpg", SourceFile(32, 24)));
    EXPECT_THROW(Flow.SaveAs(Out), Platform::EInvalidOperation);
    EXPECT_FALSE(fs::exists(Out));
}

TEST_F(PhotoWorkflowTest, FailedSaveLeavesTargetAndFolderUntouched) {
    const auto In = Write("in.jpg", SourceFile(32, 24));
    const auto Target = Dir / "target";
    fs::create_directory(Target); // a directory cannot be replaced by the file
    TPhotoWorkflow Flow;
    Flow.Open(In);
    Flow.ProcessBitmap();
    EXPECT_ANY_THROW(Flow.SaveAs(Target.string()));
    EXPECT_TRUE(fs::is_directory(Target));
    EXPECT_EQ(FilesInDir(), 2U) << "the temporary file is removed";
}

TEST_F(PhotoWorkflowTest, OpenOfInvalidFileKeepsTheNameAndRaises) {
    const auto In = Write("bad.jpg", B("not a jpeg"));
    TPhotoWorkflow Flow;
    EXPECT_ANY_THROW(Flow.Open(In));
    EXPECT_EQ(Flow.OpenedFileName(), In);
}

} // namespace
} // namespace Tavo::Test
