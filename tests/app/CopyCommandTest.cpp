// `tavo-exif copy SOURCE FILE...`: the source's Exif block (its maker note at
// the same offset, byte for byte), XMP and IPTC go into each file; the file
// keeps its picture and every byte around the metadata, its orientation,
// pixel dimensions and thumbnail; the check refuses results that break any of
// this, and nothing is written then.
#include <filesystem>
#include <string>
#include <vector>

#include "../exif/ExifDataTestSupport.h"
#include "../exif/MultiPictureSupport.h"
#include "../exif/OutsidePointerFixtures.h"
#include "../exif/XMPExtensionFixtures.h"
#include "ToolTestSupport.h"
#include "app/core/EditVerification.h"
#include "app/core/MetadataCopy.h"
#include "app/core/SamplePhoto.h"
#include "exif/Tavo.Exif.BaseUtils.JPEGWalker.h"
#include "exif/Tavo.Exif.FilePointers.h"
#include "exif/Tavo.Exif.JPEGLayout.h"
#include "exif/Tavo.Exif.TagIDs.h"
#include "exif/Tavo.Exif.h"

namespace Tavo::Test {
namespace {

namespace fs = std::filesystem;
using namespace Exif::TagIDs;

// The sample photo: Canon maker note, orientation 6, GPS, thumbnail, XMP
// mirrors, IPTC.
Bytes SamplePhoto(int Width, int Height) {
    Platform::TMemoryStream Stream;
    App::WriteSamplePhoto(Stream, Width, Height);
    return BytesOf(Stream);
}

// Everything from the first scan header on.
Bytes PictureAndTail(const Bytes& File) {
    Exif::TJPEGWalker Walker(Exif::TByteView(File.data(), static_cast<std::int64_t>(File.size())));
    Exif::TJPEGSegmentInfo Segment;
    while (Walker.Next(Segment) == Exif::jwSegment)
        if (Segment.Marker == Exif::jmSOS)
            return Bytes(File.begin() + Segment.Offset, File.end());
    ADD_FAILURE() << "no scan";
    return {};
}

// The maker note's bytes and its offset from the TIFF header.
struct TNotePlace {
    Bytes Note;
    std::int64_t Offset = -1;
};
TNotePlace NoteOf(const Bytes& File) {
    const Exif::TExifBlockPlace Place = Exif::FindExifBlock(Exif::TByteView(File));
    if (!Place.HasNote())
        return {};
    return {Bytes(File.begin() + Place.NoteStart, File.begin() + Place.NoteStart + Place.NoteSize),
            Place.NoteStart - Place.TiffStart};
}

struct TLoaded {
    Exif::TJPEGImageEx Image;
    explicit TLoaded(const Bytes& File) {
        auto Stream = StreamOf(File);
        Image.LoadFromStream(*Stream);
    }
    Exif::TExifData& Data() { return Image.ExifData(); }
    std::string Tag(Exif::TExifSectionKind Kind, std::uint16_t ID) {
        const Exif::TExifTag* Found = Data()[Kind].Find(ID);
        return Found == nullptr ? std::string("(missing)") : Found->AsString();
    }
    std::string XMP(Exif::TXMPKnownNamespace Namespace, const std::string& Name) {
        return XMPValue(Data(), Namespace, Name).value_or("(missing)");
    }
    Bytes Thumbnail() {
        if (!Data().HasThumbnail() || !Data().Thumbnail().Data())
            return {};
        return *Data().Thumbnail().Data();
    }
    // Every IPTC dataset as stored: record, dataset, bytes.
    std::vector<std::tuple<int, int, Bytes>> IPTC() {
        std::vector<std::tuple<int, int, Bytes>> Datasets;
        for (int Record = 1; Record <= Exif::IPTC::MaxRecord; ++Record)
            for (const Exif::TIPTCTag* Tag : Image.IPTCData().Sections(Record))
                Datasets.emplace_back(Record, Tag->ID(), Bytes(Tag->Data(), Tag->Data() + Tag->DataSize()));
        return Datasets;
    }
};

class CopyCommandTest : public ToolTest {};

// A picture without metadata after an editor stripped it, with a gain map
// indexed by MPF after it: everything of the source comes over, the
// target's picture and its gain map stay, and what describes the picture
// is the target's.
TEST_F(CopyCommandTest, TheSourcesMetadataGoesIntoAStrippedPictureThatKeepsItsOwnPicture) {
    const Bytes Source = SamplePhoto(64, 48);
    const Bytes Target = MultiPictureFile(SmallJPEGFile(40, 30), {{GainMapFile(20, 15)}});
    const std::string SourcePath = Write("source.jpg", Source);
    const std::string TargetPath = Write("target.jpg", Target);
    const TToolResult Run = RunTavoExif({"copy", SourcePath, TargetPath, "-o", (Dir / "out").string()});
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    const Bytes Result = ReadFile((Dir / "out") / "target.jpg");
    EXPECT_EQ(ReadFile(TargetPath), Target); // -o leaves the file itself alone

    EXPECT_EQ(PictureAndTail(Result), PictureAndTail(Target));
    const Exif::TMPIndex Index = Exif::ReadMPIndex(Exif::TByteView(Result));
    ASSERT_EQ(Index.Entries.size(), 2U);
    for (const Exif::TMPEntry& Entry : Index.Entries)
        EXPECT_EQ(Entry.State, Exif::msValid);

    const TNotePlace Note = NoteOf(Source);
    ASSERT_FALSE(Note.Note.empty());
    const TNotePlace Copied = NoteOf(Result);
    EXPECT_EQ(Copied.Note, Note.Note);
    EXPECT_EQ(Copied.Offset, Note.Offset);

    TLoaded From(Source);
    TLoaded Got(Result);
    for (const auto& [Kind, ID] : std::vector<std::pair<Exif::TExifSectionKind, std::uint16_t>>{
             {Exif::skMain, ttMake}, {Exif::skMain, ttModel}, {Exif::skExif, ttDateTimeOriginal},
             {Exif::skGPS, ttGPSLatitude}, {Exif::skGPS, ttGPSLongitude}})
        EXPECT_EQ(Got.Tag(Kind, ID), From.Tag(Kind, ID)) << ID;
    EXPECT_EQ(Got.IPTC(), From.IPTC());
    EXPECT_FALSE(Got.IPTC().empty());
    EXPECT_EQ(Got.XMP(Exif::xsDublinCore, "rights"), From.XMP(Exif::xsDublinCore, "rights"));

    // The target had no orientation, so the source's 6 does not turn it.
    EXPECT_EQ(Got.Tag(Exif::skMain, ttOrientation), "(missing)");
    EXPECT_EQ(Got.Tag(Exif::skExif, ttExifImageWidth), "40");
    EXPECT_EQ(Got.Tag(Exif::skExif, ttExifImageHeight), "30");
    // A thumbnail of the target's picture, not the source's.
    const Bytes Thumbnail = Got.Thumbnail();
    ASSERT_FALSE(Thumbnail.empty());
    EXPECT_NE(Thumbnail, From.Thumbnail());
    TLoaded Small(Thumbnail);
    EXPECT_EQ(Small.Image.Width() * 30, Small.Image.Height() * 40);
}

// A target with metadata of its own keeps its thumbnail and orientation;
// --orientation takes the source's.
TEST_F(CopyCommandTest, TheTargetKeepsItsThumbnailAndOrientationUnlessAsked) {
    const Bytes Source = SamplePhoto(64, 48);
    const std::string SourcePath = Write("source.jpg", Source);
    const std::string TargetPath = Write("target.jpg", SamplePhoto(80, 60));
    ASSERT_EQ(RunTavoExif({"set", TargetPath, "--tag", "Orientation=3", "--in-place"}).Status, 0);
    const Bytes Target = ReadFile(TargetPath);
    TLoaded Own(Target);
    ASSERT_FALSE(Own.Thumbnail().empty());

    const TToolResult Run = RunTavoExif({"copy", SourcePath, TargetPath, "--in-place"});
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    TLoaded Got(ReadFile(TargetPath));
    EXPECT_EQ(Got.Tag(Exif::skMain, ttOrientation), "3");
    EXPECT_EQ(Got.XMP(Exif::xsTIFF, "Orientation"), "3");
    EXPECT_EQ(Got.Thumbnail(), Own.Thumbnail());
    EXPECT_EQ(Got.Tag(Exif::skExif, ttExifImageWidth), "80");
    EXPECT_EQ(NoteOf(ReadFile(TargetPath)).Note, NoteOf(Source).Note);
    EXPECT_EQ(PictureAndTail(ReadFile(TargetPath)), PictureAndTail(Target));

    const std::string Again = Write("again.jpg", Target);
    ASSERT_EQ(RunTavoExif({"copy", SourcePath, Again, "--in-place", "--orientation"}).Status, 0);
    TLoaded Turned(ReadFile(Again));
    EXPECT_EQ(Turned.Tag(Exif::skMain, ttOrientation), TLoaded(Source).Tag(Exif::skMain, ttOrientation));
}

// A Canon note whose decision data lies in the block after the note comes
// with its pointer made true for the new place of the block; an Olympus
// preview after the source's picture stays behind, and that is said.
TEST_F(CopyCommandTest, TheNotesOutsidePointersFollowTheirDataOrAreNamed) {
    const std::string TargetPath = Write("target.jpg", Concat({SmallJPEGFile(32, 24)}));
    const Bytes Canon = CanonPhotoWithDecisionDataInBlock();
    const TToolResult Run = RunTavoExif({"copy", Write("canon.jpg", Canon), TargetPath, "-o", (Dir / "out").string()});
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    const Bytes Result = ReadFile((Dir / "out") / "target.jpg");
    const auto Pointers = Exif::FindOutsidePointers(Exif::TByteView(Result));
    ASSERT_EQ(Pointers.size(), 1U);
    EXPECT_GT(Pointers[0].TargetSize, 0); // it reads as decision data where it points

    const TToolResult Olympus =
        RunTavoExif({"copy", Write("olympus.jpg", OlympusPhoto()), TargetPath, "-o", (Dir / "out2").string()});
    ASSERT_EQ(Olympus.Status, 0) << Olympus.Err;
    EXPECT_NE(Olympus.Err.find("PreviewImageStart"), std::string::npos) << Olympus.Err;
}

// Extended XMP comes with its packet, chunk for chunk; the target's own
// extension (named by the packet it loses) goes with its packet.
TEST_F(CopyCommandTest, ExtendedXMPComesWithItsPacketAndTheTargetsGoes) {
    const Bytes Source = ThreeChunkPhoto(ExtensionText(150000));
    const std::string OwnText = ExtensionText(70000, "image/png");
    const std::string OwnGUID = Platform::MD5UpperHex(OwnText);
    const Bytes Target = ExtendedPhoto(OwnGUID, ExtensionSegments(OwnText, OwnGUID, {OwnText.size() / 2}));
    const std::string TargetPath = Write("target.jpg", Target);
    const TToolResult Run = RunTavoExif({"copy", Write("source.jpg", Source), TargetPath, "--in-place"});
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    const Bytes Result = ReadFile(TargetPath);
    EXPECT_EQ(ExtensionSegmentData(Result), ExtensionSegmentData(Source));
    EXPECT_EQ(PictureAndTail(Result), PictureAndTail(Target));
    TLoaded Got(Result);
    Exif::TXMPSchema* Schema = nullptr;
    Exif::TXMPProperty* Mime = nullptr;
    ASSERT_TRUE(Got.Data().ExtendedXMP().Packet().FindSchema(std::string(GImageURI), Schema));
    ASSERT_TRUE(Schema->FindProperty("Mime", Mime));
    EXPECT_EQ(Mime->ReadValue(), "image/jpeg");
}

// The check proves each part of the copy; a result that lacks one fails it.
TEST_F(CopyCommandTest, TheCheckRefusesAResultThatIsNotTheCopy) {
    App::TCopySource Source;
    Source.Bytes = SamplePhoto(64, 48);
    const Bytes Target = SmallJPEGFile(40, 30);
    Platform::TMemoryStream Spliced;
    std::vector<std::string> Warnings;
    App::SpliceMetadata(Source.Bytes, Target, Spliced, Warnings);
    const Bytes Splice = BytesOf(Spliced);
    struct TCase {
        const char* Title;
        Bytes Result;
    };
    const TCase Cases[] = {
        {"the target as it was", Target},
        {"the source itself", Source.Bytes},
        // Spliced only: the source's orientation and thumbnail, its pixel
        // dimensions.
        {"the splice without the edits", Splice},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Title);
        EXPECT_THROW(App::CheckCopy(Source, Target, Case.Result), App::EResaveCheckFailed);
    }
    // The command's own result passes.
    const std::string SourcePath = Write("source.jpg", Source.Bytes);
    const std::string TargetPath = Write("target.jpg", Target);
    ASSERT_EQ(RunTavoExif({"copy", SourcePath, TargetPath, "--in-place"}).Status, 0);
    EXPECT_NO_THROW(App::CheckCopy(Source, Target, ReadFile(TargetPath)));
}

// A result damaged before the check is refused, and the target stays.
TEST_F(CopyCommandTest, ADamagedResultIsNotWritten) {
    auto Source = std::make_shared<App::TCopySource>();
    Source->Bytes = SamplePhoto(64, 48);
    const Bytes Target = SmallJPEGFile(40, 30);
    const std::string TargetPath = Write("target.jpg", Target);
    App::TEditFileOptions Options;
    App::AddCopyStages(Source, Options);
    const TNotePlace Note = NoteOf(Source->Bytes);
    Options.Hook = [&](Platform::TMemoryStream& Bytes) {
        // One byte of the maker note changed.
        Bytes.Memory()[FindBytes(BytesOf(Bytes), Note.Note) + 20] ^= 0x55;
    };
    EXPECT_THROW(App::EditFile(TargetPath, TargetPath, {}, Options), App::EResaveCheckFailed);
    EXPECT_EQ(ReadFile(TargetPath), Target);
}

TEST_F(CopyCommandTest, RefusalsNameTheFileAndWriteNothing) {
    const std::string SourcePath = Write("source.jpg", SamplePhoto(64, 48));
    const std::string TargetPath = Write("target.jpg", SmallJPEGFile(40, 30));
    const std::string Text = Write("notes.txt", B("not a picture"));

    const TToolResult NotAJPEG = RunTavoExif({"copy", Text, TargetPath, "--in-place"});
    EXPECT_EQ(NotAJPEG.Status, 1);
    EXPECT_NE(NotAJPEG.Err.find(Text + ": " + Platform::Format(App::SCopyFormatNotRead, {std::string("the source")})), std::string::npos)
        << NotAJPEG.Err;

    const Bytes Before = ReadFile(Text);
    const TToolResult IntoText = RunTavoExif({"copy", SourcePath, Text, "--in-place"});
    EXPECT_EQ(IntoText.Status, 1);
    EXPECT_NE(IntoText.Err.find(Text), std::string::npos) << IntoText.Err;
    EXPECT_EQ(ReadFile(Text), Before);

    EXPECT_EQ(RunTavoExif({"copy", SourcePath, TargetPath}).Status, 2);
    EXPECT_EQ(RunTavoExif({"copy", "-", "-", "-o", "-"}).Status, 2);
}

// Every corpus photo's metadata into a stripped picture: the note comes over
// byte for byte at its offset, the picture stays.
TEST_F(CopyCommandTest, EveryCorpusPhotoCopiesOrIsRefusedWithAMessage) {
    const auto Files = CorpusFiles();
    if (Files.empty())
        GTEST_SKIP() << "no corpus";
    const Bytes Target = SmallJPEGFile(40, 30);
    const std::string TargetPath = Write("target.jpg", Target);
    for (const fs::path& File : Files) {
        SCOPED_TRACE(File.filename().string());
        const TToolResult Run = RunTavoExif({"copy", File.string(), TargetPath, "-o", (Dir / "out").string()});
        if (Run.Status != 0) {
            EXPECT_EQ(Run.Status, 1) << Run.Err;
            EXPECT_FALSE(fs::exists((Dir / "out") / "target.jpg"));
            continue;
        }
        const Bytes Result = ReadFile((Dir / "out") / "target.jpg");
        EXPECT_EQ(PictureAndTail(Result), PictureAndTail(Target));
        const Bytes Source = ReadFile(File);
        EXPECT_EQ(NoteOf(Result).Note, NoteOf(Source).Note);
        EXPECT_EQ(NoteOf(Result).Offset, NoteOf(Source).Offset);
        fs::remove_all((Dir / "out"));
    }
}

} // namespace
} // namespace Tavo::Test
