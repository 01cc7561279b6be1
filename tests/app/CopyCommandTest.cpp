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
#include "../PhotoFixtures.h"
#include "../exif/PSDFixtures.h"
#include "../exif/TiffWriterFixtures.h"
#include "ToolTestSupport.h"
#include "app/core/EditVerification.h"
#include "app/core/MetadataCopy.h"
#include "app/core/SamplePhoto.h"
#include "exif/Tavo.Exif.BaseUtils.JPEGWalker.h"
#include "exif/Tavo.Exif.ContainerPayloads.h"
#include "exif/Tavo.Exif.ContainerSave.h"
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

// ---------------------------------------------------------------- other containers

// The Exif block of a file of any container, from its TIFF header on.
Bytes ExifBlockOf(const Bytes& File) {
    const Exif::TContainerKind Kind = Exif::SniffContainer(Exif::TByteView(File));
    if (Kind == Exif::ckJPEG) {
        const Exif::TExifBlockPlace Place = Exif::FindExifBlock(Exif::TByteView(File));
        return Bytes(File.begin() + Place.TiffStart, File.begin() + Place.TiffStart + Place.TiffSize);
    }
    if (Kind == Exif::ckPSD || Kind == Exif::ckTIFF) {
        const auto Container = Exif::OpenContainer(Exif::TByteView(File));
        for (const Exif::TContainerBlock& Block : Container->Blocks())
            if (Block.Kind == Exif::mbExif)
                return Bytes(File.begin() + Block.Bytes.Offset, File.begin() + Block.Bytes.Offset + Block.Bytes.Size);
        return {};
    }
    return Exif::ReadMetadataPayloads(Exif::TByteView(File)).Exif;
}

// The maker note of Source's Exif block lies at the same offset of Result's.
void ExpectNoteAtItsOffset(const Bytes& SourceJPEG, const Bytes& Result) {
    const TNotePlace Note = NoteOf(SourceJPEG);
    ASSERT_FALSE(Note.Note.empty());
    const Bytes Block = ExifBlockOf(Result);
    ASSERT_GE(Block.size(), static_cast<std::size_t>(Note.Offset) + Note.Note.size());
    EXPECT_EQ(Bytes(Block.begin() + Note.Offset, Block.begin() + Note.Offset + static_cast<std::ptrdiff_t>(Note.Note.size())),
              Note.Note);
}

// Every stretch of picture data, as the file's container lists it.
std::vector<Bytes> PictureDataOf(const Bytes& File) {
    const auto Container = Exif::OpenContainer(Exif::TByteView(File));
    std::vector<Bytes> Stretches;
    for (const Exif::TByteRange& Range : Container->PictureData())
        Stretches.emplace_back(File.begin() + Range.Offset, File.begin() + Range.Offset + Range.Size);
    return Stretches;
}

struct TContainerLoaded {
    Bytes File;
    Exif::TContainerMetadata Metadata;
    explicit TContainerLoaded(Bytes Bytes_) : File(std::move(Bytes_)), Metadata(Exif::TByteView(File)) {}
    std::string Tag(Exif::TExifSectionKind Kind, std::uint16_t ID) {
        const Exif::TExifTag* Found = Metadata.ExifData()[Kind].Find(ID);
        return Found == nullptr ? std::string("(missing)") : Found->AsString();
    }
    std::string XMP(Exif::TXMPKnownNamespace Namespace, const std::string& Name) {
        return XMPValue(Metadata.ExifData(), Namespace, Name).value_or("(missing)");
    }
    std::vector<std::string> Keywords() { return Metadata.IPTCData().ApplicationSection().GetRepeatableValue(25); }
};

struct TContainerTarget {
    const char* Name;
    Bytes File;
    int Width;
    int Height;
    bool HoldsIPTC;
};

// Targets without metadata, each as its own library or byte by byte makes it.
std::vector<TContainerTarget> BareTargets() {
    const PhotoFixtures::TPhotoMetadata None;
    std::vector<TContainerTarget> Targets = {
        {"target.png", PhotoFixtures::PNGPhoto(24, 16, None), 24, 16, false},
        {"target.webp", PhotoFixtures::WebPPhoto(24, 16, None), 24, 16, false},
        {"target.jxl", PhotoFixtures::JXLPhoto(24, 16, None), 24, 16, false},
        {"target.psd", PSDFile({PSDResource(0x03ED, Bytes(16, 7))}), 2, 2, true},
    };
    for (const auto& [Name, Compression] : {std::pair{"target.heic", heif_compression_HEVC},
                                            std::pair{"target.avif", heif_compression_AV1}})
        if (Bytes File = PhotoFixtures::HEIFPhoto(Compression, 24, 16, None); !File.empty())
            Targets.push_back({Name, std::move(File), 24, 16, false});
    return Targets;
}

// A JPEG photo's metadata into every other container: the Exif block's
// maker note at its offset, every tag and property, the target's own
// picture data, size and (no) orientation; IPTC where the container has a
// place for it, else a warning.
TEST_F(CopyCommandTest, AJPEGPhotosMetadataGoesIntoEveryOtherContainer) {
    const Bytes Source = SamplePhoto(64, 48);
    const std::string SourcePath = Write("source.jpg", Source);
    for (const TContainerTarget& Target : BareTargets()) {
        SCOPED_TRACE(Target.Name);
        const TToolResult Run = RunTavoExif({"copy", SourcePath, Write(Target.Name, Target.File), "-o", (Dir / "out").string()});
        ASSERT_EQ(Run.Status, 0) << Run.Err;
        TContainerLoaded Got(ReadFile((Dir / "out") / Target.Name));
        EXPECT_EQ(Exif::SniffContainer(Exif::TByteView(Got.File)), Exif::SniffContainer(Exif::TByteView(Target.File)));
        EXPECT_EQ(PictureDataOf(Got.File), PictureDataOf(Target.File));
        ExpectNoteAtItsOffset(Source, Got.File);
        EXPECT_EQ(Got.Tag(Exif::skMain, ttMake), "Canon");
        EXPECT_EQ(Got.Tag(Exif::skMain, ttOrientation), "(missing)");
        EXPECT_EQ(Got.Tag(Exif::skExif, ttExifImageWidth), std::to_string(Target.Width));
        EXPECT_EQ(Got.Tag(Exif::skExif, ttExifImageHeight), std::to_string(Target.Height));
        EXPECT_EQ(Got.XMP(Exif::xsExif, "PixelXDimension"), std::to_string(Target.Width));
        EXPECT_EQ(Got.XMP(Exif::xsTIFF, "Orientation"), "(missing)");
        EXPECT_EQ(Got.XMP(Exif::xsTIFF, "Make"), "Canon");
        EXPECT_FALSE(Got.Metadata.ExifData().HasThumbnail()) << "the source's thumbnail shows its own picture";
        if (Target.HoldsIPTC) {
            EXPECT_EQ(Got.Keywords(), (std::vector<std::string>{"hills", "houses", "sunset"}));
            EXPECT_EQ(Run.Err.find("IPTC"), std::string::npos) << Run.Err;
        } else {
            EXPECT_TRUE(Got.Keywords().empty());
            EXPECT_NE(Run.Err.find("no place for IPTC"), std::string::npos) << Run.Err;
        }
        fs::remove_all(Dir / "out");
    }
}

// The metadata of a photo of another container into a stripped JPEG file,
// and into a PNG file: its Exif block and XMP packet byte for byte (the
// note at its offset), its picture's size and orientation left behind.
TEST_F(CopyCommandTest, APhotoOfAnotherContainerGivesItsMetadata) {
    const PhotoFixtures::TPhotoMetadata Metadata = PhotoFixtures::SampleMetadata(8);
    const Bytes IIM = B({0x1C, 2, 0, 0, 2, 0, 4, 0x1C, 2, 25, 0, 2, 'k', '1'});
    struct TCase {
        const char* Name;
        Bytes File;
        bool HasIPTC;
    };
    std::vector<TCase> Cases = {
        {"source.png", PhotoFixtures::PNGPhoto(20, 10, Metadata), false},
        {"source.webp", PhotoFixtures::WebPPhoto(20, 10, Metadata), false},
        {"source.jxl", PhotoFixtures::JXLPhoto(20, 10, Metadata), false},
        {"source.psd", PSDFile({PSDResource(0x0404, IIM), PSDResource(0x0422, Metadata.Exif),
                                PSDResource(0x0424, B(Metadata.XMP))}),
         true},
    };
    if (Bytes HEIC = PhotoFixtures::HEIFPhoto(heif_compression_HEVC, 20, 10, Metadata); !HEIC.empty())
        Cases.push_back({"source.heic", std::move(HEIC), false});
    const Bytes JPEGTarget = SmallJPEGFile(40, 30);
    const std::string JPEGPath = Write("target.jpg", JPEGTarget);
    const Bytes PNGTarget = PhotoFixtures::PNGPhoto(24, 16, {});
    const std::string PNGPath = Write("target.png", PNGTarget);
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const std::string SourcePath = Write(Case.Name, Case.File);
        const TToolResult Run = RunTavoExif({"copy", SourcePath, JPEGPath, PNGPath, "-o", (Dir / "out").string()});
        ASSERT_EQ(Run.Status, 0) << Run.Err;
        const Bytes IntoJPEG = ReadFile((Dir / "out") / "target.jpg");
        EXPECT_EQ(PictureAndTail(IntoJPEG), PictureAndTail(JPEGTarget));
        TLoaded Got(IntoJPEG);
        EXPECT_EQ(Got.Tag(Exif::skMain, ttMake), "Canon");
        EXPECT_EQ(Got.Tag(Exif::skMain, ttOrientation), "(missing)");
        EXPECT_EQ(Got.Tag(Exif::skExif, ttExifImageWidth), "40");
        EXPECT_EQ(Got.XMP(Exif::xsTIFF, "Make"), "Canon");
        EXPECT_TRUE(Exif::ICCProfileSegments(Exif::TByteView(IntoJPEG)).empty()) << "the profile is the source's picture's";
        std::vector<std::string> Keywords;
        for (const Exif::TIPTCTag* Tag : Got.Image.IPTCData().Sections(2))
            if (Tag->ID() == 25)
                Keywords.push_back(Tag->AsString());
        EXPECT_EQ(Keywords, Case.HasIPTC ? std::vector<std::string>{"k1"} : std::vector<std::string>{});
        // The note where the source's block holds it.
        const Bytes Block = ExifBlockOf(IntoJPEG);
        const Exif::TExifBlockPlace Place = Exif::FindExifBlock(Exif::TByteView(IntoJPEG));
        ASSERT_TRUE(Place.HasNote());
        const std::int64_t NoteOffset = Place.NoteStart - Place.TiffStart;
        EXPECT_EQ(Bytes(Block.begin() + NoteOffset, Block.begin() + NoteOffset + Place.NoteSize),
                  Bytes(Metadata.Exif.begin() + NoteOffset, Metadata.Exif.begin() + NoteOffset + Place.NoteSize));

        TContainerLoaded IntoPNG(ReadFile((Dir / "out") / "target.png"));
        EXPECT_EQ(PictureDataOf(IntoPNG.File), PictureDataOf(PNGTarget));
        EXPECT_EQ(IntoPNG.Tag(Exif::skMain, ttMake), "Canon");
        EXPECT_EQ(IntoPNG.Tag(Exif::skExif, ttExifImageWidth), "24");
        EXPECT_EQ(IntoPNG.Tag(Exif::skMain, ttOrientation), "(missing)");
        EXPECT_EQ(Run.Err.find("no place for IPTC") != std::string::npos, Case.HasIPTC) << Run.Err;
        fs::remove_all(Dir / "out");
    }
}

// A TIFF file's page describes its picture: a copy into one leaves out the
// tags of a compressed picture, keeps every strip and its second page; a
// maker note cannot go into it. Copied out of it, its metadata carries no
// strip tags.
TEST_F(CopyCommandTest, TIFFFilesTakeAndGiveTheMetadataOfTheirPage) {
    Platform::TMemoryStream WithNote;
    WithNote.WriteBuffer(SamplePhoto(64, 48).data(), static_cast<std::int64_t>(SamplePhoto(64, 48).size()));
    Platform::TMemoryStream Stripped;
    ASSERT_TRUE(App::EditBytes(WithNote, App::CollectEdits({}, {"MakerNote"}), Stripped, {}).Changed);
    const std::string SourcePath = Write("source.jpg", BytesOf(Stripped));
    const Bytes Target = TwoPageStripTiff(boLittleEndian);
    const std::string TargetPath = Write("target.tif", Target);

    const TToolResult Run = RunTavoExif({"copy", SourcePath, TargetPath, "-o", (Dir / "out").string()});
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    TContainerLoaded Got(ReadFile((Dir / "out") / "target.tif"));
    EXPECT_EQ(PictureDataOf(Got.File), PictureDataOf(Target));
    EXPECT_EQ(Got.Tag(Exif::skMain, ttMake), "Canon");
    EXPECT_EQ(Got.Tag(Exif::skExif, 0x9003), "2026:06:14 18:42:07");
    for (const std::uint16_t ID : {0x9101, 0x9102, 0xA002, 0xA003}) {
        SCOPED_TRACE(ID);
        EXPECT_EQ(Got.Tag(Exif::skExif, ID), "(missing)");
    }
    EXPECT_EQ(Got.Keywords(), (std::vector<std::string>{"hills", "houses", "sunset"}));
    EXPECT_NE(FindBytes(Got.File, B("Second page")), std::string::npos) << "the second page is carried";

    // Out of the TIFF file into a JPEG file.
    const Bytes JPEGTarget = SmallJPEGFile(40, 30);
    const std::string JPEGPath = Write("target.jpg", JPEGTarget);
    const TToolResult Back = RunTavoExif({"copy", ((Dir / "out") / "target.tif").string(), JPEGPath, "--in-place"});
    ASSERT_EQ(Back.Status, 0) << Back.Err;
    TLoaded Into(ReadFile(JPEGPath));
    EXPECT_EQ(Into.Tag(Exif::skMain, ttMake), "Canon");
    for (const std::uint16_t ID : {0x100, 0x111, 0x117, 700, 33723})
        EXPECT_EQ(Into.Tag(Exif::skMain, ID), "(missing)") << ID;
    EXPECT_EQ(Into.Tag(Exif::skExif, ttExifImageWidth), "40") << "a JPEG file's Exif directory has its size";
    EXPECT_EQ(Into.IPTC().size(), TLoaded(BytesOf(Stripped)).IPTC().size());

    // A maker note cannot go into a TIFF file; nothing is written.
    const std::string NotePath = Write("note.jpg", SamplePhoto(64, 48));
    const TToolResult Refused = RunTavoExif({"copy", NotePath, TargetPath, "--in-place"});
    EXPECT_EQ(Refused.Status, 1);
    EXPECT_NE(Refused.Err.find("maker note"), std::string::npos) << Refused.Err;
    EXPECT_EQ(ReadFile(TargetPath), Target);
}

// Extended XMP lives in JPEG segments only: a copy into another container
// is refused rather than losing its properties.
TEST_F(CopyCommandTest, ExtendedXMPIsNotCopiedIntoAnotherContainer) {
    const std::string SourcePath = Write("source.jpg", ThreeChunkPhoto(ExtensionText(150000)));
    const Bytes Target = PhotoFixtures::PNGPhoto(24, 16, {});
    const std::string TargetPath = Write("target.png", Target);
    const TToolResult Run = RunTavoExif({"copy", SourcePath, TargetPath, "--in-place"});
    EXPECT_EQ(Run.Status, 1);
    EXPECT_NE(Run.Err.find(Platform::Format(App::SCopyExtendedXMPNoPlace, {std::string("PNG")})), std::string::npos)
        << Run.Err;
    EXPECT_EQ(ReadFile(TargetPath), Target);
}

// The check of a copy into another container refuses a result that is not
// the copy.
TEST_F(CopyCommandTest, TheCheckRefusesAContainerResultThatIsNotTheCopy) {
    App::TCopySource Source;
    Source.Bytes = SamplePhoto(64, 48);
    const Bytes Target = PhotoFixtures::WebPPhoto(24, 16, {});
    Platform::TMemoryStream Blocks;
    std::vector<std::string> Warnings;
    App::WriteCopiedBlocks(Source, Target, Blocks, Warnings);
    const std::string TargetPath = Write("target.webp", Target);
    ASSERT_EQ(RunTavoExif({"copy", Write("source.jpg", Source.Bytes), TargetPath, "--in-place"}).Status, 0);
    const Bytes Result = ReadFile(TargetPath);
    // The result with a byte of the picture changed.
    Bytes Repainted = Result;
    const Exif::TByteRange Picture = Exif::OpenContainer(Exif::TByteView(Result))->PictureData().front();
    Repainted[static_cast<std::size_t>(Picture.Offset + Picture.Size / 2)] ^= 0x10;
    struct TCase {
        const char* Title;
        Bytes Result;
    };
    const TCase Cases[] = {
        {"the target as it was", Target},
        // The source's orientation, pixel dimensions and thumbnail.
        {"the blocks without the edits", BytesOf(Blocks)},
        {"another picture", Repainted},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Title);
        EXPECT_THROW(App::CheckCopy(Source, Target, Case.Result), App::EResaveCheckFailed);
    }
    EXPECT_NO_THROW(App::CheckCopy(Source, Target, Result));
}

} // namespace
} // namespace Tavo::Test
