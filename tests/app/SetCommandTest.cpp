// `tavo-exif set`: edits of Exif, XMP and IPTC by name read back as given,
// everything else (the coded picture, other segments, what follows the
// picture, every tag not edited) stays byte for byte, and a refused edit or
// a failed check writes nothing.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "../exif/ExifDataTestSupport.h"
#include "../exif/MultiPictureSupport.h"
#include "HeadFixtures.h"
#include "ToolTestSupport.h"
#include "TurboJPEGFixtures.h"
#include "app/core/EditVerification.h"
#include "app/core/MetadataEdit.h"
#include "app/core/SamplePhoto.h"
#include "app/core/VerificationChecks.h"
#include "exif/Tavo.Exif.BaseUtils.JPEGWalker.h"
#include "exif/Tavo.Exif.BaseUtils.MPF.h"
#include "exif/Tavo.Exif.HeadSegments.h"
#include "exif/Tavo.Exif.TagIDs.h"
#include "exif/Tavo.Exif.h"

namespace Tavo::Test {
namespace {

namespace fs = std::filesystem;
using namespace Exif::TagIDs;

// What the check of a saved edit said when it refused the result.
struct TRefusal {
    // Tests compare this with the App::SCheck constants, so a case passes only when the check it
    // aims at refused the result and not just some other one.
    std::string Check;
    // The digest tests search this text for a fragment, because their different findings come
    // under the same check name.
    std::string Message;
};

// Edits Input into Output with the saved bytes changed by Damage, as a faulty
// writer would leave them; the check's refusal, or nothing when the damaged
// result passed.
std::optional<TRefusal> RefusalOfDamagedEdit(const std::string& Input, const std::string& Output,
                                             const std::vector<App::TMetadataEdit>& Edits,
                                             const std::function<void(Bytes&)>& Damage) {
    // Only EResaveCheckFailed counts as a refusal. Another exception, say from the edit itself,
    // leaves this function and fails the test, so a crash in the edit is not mistaken for damage
    // that was caught.
    try {
        // The callback gets the edited result in memory. Callers rely on its changes being seen by
        // the check that follows, and on no output file appearing when that check refuses.
        App::EditFile(Input, Output, Edits, [&](Platform::TMemoryStream& Stream) {
            Bytes File = BytesOf(Stream);
            Damage(File);
            // The stream is emptied before it is filled again: a Damage that makes the file
            // shorter, such as the one that cuts three bytes off the trailer, would otherwise
            // leave the old last bytes behind the new content.
            Stream.SetSize(0);
            Stream.WriteBuffer(File.data(), static_cast<std::int64_t>(File.size()));
        });
    } catch (const App::EResaveCheckFailed& Error) {
        return TRefusal{Error.Check(), Error.Message()};
    }
    // Reached only when EditFile returned normally, so an empty result means the damage went
    // unnoticed. Callers have to turn that into a failure themselves.
    return std::nullopt;
}

// Bytes another program left after the picture's EOI.
const Bytes Trailer = B("\xFF\xD8 trailing preview \x00\x01\x02 end");

// The sample photo (Canon maker note, GPS, thumbnail, XMP mirrors, IPTC)
// with a trailer after its EOI.
Bytes SampleFile() {
    Platform::TMemoryStream Stream;
    // The frame is 64 by 48 pixels. The PixelXDimension case relies on the 64 to tell the tag's
    // value from the width of the picture itself.
    App::WriteSamplePhoto(Stream, 64, 48);
    // The trailer starts with FF D8, as an embedded preview would, so code that went on looking
    // for markers after the picture's end would stumble here and show up in the byte comparisons.
    return Concat({BytesOf(Stream), Trailer});
}

// Everything from the first scan header on: the coded picture, EOI and what
// follows.
Bytes PictureAndTail(const Bytes& File) {
    // The walker reports positions, not copies: Segment.Offset indexes File directly and points at
    // the FF of the marker, so the returned range starts with the SOS marker itself.
    Exif::TJPEGWalker Walker(Exif::TByteView(File.data(), static_cast<std::int64_t>(File.size())));
    Exif::TJPEGSegmentInfo Segment;
    while (Walker.Next(Segment) == Exif::jwSegment)
        if (Segment.Marker == Exif::jmSOS)
            return Bytes(File.begin() + Segment.Offset, File.end());
    // Recorded as a failure and not just returned as empty: the callers compare two results of
    // this function, and two empty ones would be equal and hide the loss of the picture.
    ADD_FAILURE() << "no scan";
    return {};
}

// The data of the first Photoshop resource block with this ID in the APP13
// segments, or nothing.
Bytes ResourceData(const Bytes& File, int ID) {
    // Goes through the APP13 segments in file order and through the blocks inside each, and stops
    // at the first match. An absent block and a block without data both give an empty result, so a
    // test that needs the difference has to look at the segments.
    auto Stream = StreamOf(File);
    for (const auto& Found : Exif::ParseJPEGHeader(*Stream, {Exif::jmApp13}))
        for (const auto& Block : Found->GetEnumerator())
            if (Block->GetTypeID() == ID)
                return BytesOf(Block->GetData());
    return {};
}

// The datasets as stored, not decoded, so that a test can compare them byte for byte or feed them
// to IPTCDigest.
Bytes IPTCBlockData(const Bytes& File) {
    return ResourceData(File, 0x0404);
}

// Reads a file back by a fresh load from disk, so that assertions see what was written and no
// state left over from the edit. Absent values come back as the text "(missing)", which lets one
// EXPECT_EQ compare an edited file with its source. Two absent values are then equal, so a case
// that needs the value to have existed has to assert that separately.
struct TLoaded {
    Exif::TJPEGImageEx Image;
    // Kept so that a check can go back to the raw bytes, as the case that counts APP13 segments
    // does.
    std::string Path;
    explicit TLoaded(const std::string& FileName) : Path(FileName) { Image.LoadFromFile(Path); }
    Exif::TExifData& Data() { return Image.ExifData(); }
    Exif::TIPTCData& IPTC() { return Image.IPTCData(); }

    // Looks up the schema by its namespace URI and then the property by name. The order of the two
    // conditions matters: Schema is null until FindSchema has succeeded, and the short circuit
    // keeps the second lookup from using it.
    std::string XMP(Exif::TXMPKnownNamespace Namespace, const std::string& Name) {
        Exif::TXMPSchema* Schema = nullptr;
        Exif::TXMPProperty* Property = nullptr;
        if (!Data().XMPPacket().FindSchema(Exif::KnownXMPNamespaceURI(Namespace), Schema) ||
            !Schema->FindProperty(Name, Property))
            return "(missing)";
        return Property->ReadValue();
    }
    // The items of an array property in stored order, which lets a test compare the whole list at
    // once and so notice leftover items as well as lost ones. A missing schema or property gives
    // an empty list.
    std::vector<std::string> XMPItems(Exif::TXMPKnownNamespace Namespace, const std::string& Name) {
        Exif::TXMPSchema* Schema = nullptr;
        Exif::TXMPProperty* Property = nullptr;
        std::vector<std::string> Items;
        if (Data().XMPPacket().FindSchema(Exif::KnownXMPNamespaceURI(Namespace), Schema) &&
            Schema->FindProperty(Name, Property))
            for (Exif::TXMPProperty& Item : *Property)
                Items.push_back(Item.ReadValue());
        return Items;
    }
    // The value in the library's text form. Fractions print as numerator/denominator, whole ones
    // without the denominator, and undefined data prints as hex digits, so the expected strings in
    // the cases are written that way.
    std::string Tag(Exif::TExifSectionKind Kind, std::uint16_t ID) {
        const Exif::TExifTag* Found = Data()[Kind].Find(ID);
        return Found == nullptr ? std::string("(missing)") : Found->AsString();
    }
};

class SetCommandTest : public ToolTest {
protected:
    // Writes File as photo.jpg and runs the tool on it with --in-place. A second call in the same
    // test overwrites that file, so it starts from its own File and not from the earlier edit, and
    // a path returned before now names the newer content.
    std::string SetInPlace(const Bytes& File, std::vector<std::string> Edits, TToolResult& Run) {
        const std::string Path = Write("photo.jpg", File);
        // Edits is taken by value because the command words are put in front of it; the caller's
        // list stays as it was.
        Edits.insert(Edits.begin(), {"set", Path, "--in-place"});
        // The outcome is handed out and not asserted here, since the refusal tests expect a status
        // other than 0.
        Run = RunTavoExif(Edits);
        return Path;
    }
};

struct TEditCase {
    const char* Title;
    std::vector<std::string> Arguments;
    // Gets the edited file and an unedited copy, so a case can require that a neighbouring value
    // is the same as before without spelling that value out.
    std::function<void(TLoaded& Edited, TLoaded& Source)> Check;
};

// Each case holds only what is special to its edit. The loop at the end starts it from a new copy
// of the sample and adds what must hold for all of them: the picture and trailer, the maker note
// and the thumbnail are the same bytes as before.
TEST_F(SetCommandTest, EachKindOfEditReadsBackAndTheRestIsKept) {
    const std::vector<TEditCase> Cases = {
        {"Exif through a typed property, with its XMP mirror",
         {"--tag", "ImageDescription=Roofs at dusk"},
         [](TLoaded& E, TLoaded&) {
             EXPECT_EQ(E.Data().ImageDescription(), "Roofs at dusk");
             // The caption also lives in the XMP packet. Both must change together, or two readers
             // of the same photo would show different captions.
             EXPECT_EQ(E.XMP(Exif::xsDublinCore, "description"), "Roofs at dusk");
         }},
        {"Exif tag by number, a fraction given as a decimal",
         {"--tag", "Exif.Exif.0x829d=2.8", "--tag", "LensSpecification=24,70,2.8,4"},
         [](TLoaded& E, TLoaded&) {
             // The digits after the point give the denominator and the fraction is not reduced:
             // 2.8 has one decimal, so it becomes 28 over 10 and not 14 over 5.
             EXPECT_EQ(E.Tag(Exif::skExif, ttFNumber), "28/10");
             // One argument fills all four fractions, split at the commas. Only 2.8 needs a
             // denominator; 24, 70 and 4 are whole and print bare.
             EXPECT_EQ(E.Tag(Exif::skExif, 0xA432), "24,70,28/10,4");
         }},
        {"Exif date and plain text tag",
         {"--tag", "DateTimeOriginal=2024:05:06 07:08:09", "--tag", "Exif.Main.0x013c=darkroom"},
         [](TLoaded& E, TLoaded&) {
             EXPECT_EQ(E.Tag(Exif::skExif, ttDateTimeOriginal), "2024:05:06 07:08:09");
             // A tag addressed by directory and number takes plain text the same way as a named
             // one.
             EXPECT_EQ(E.Tag(Exif::skMain, 0x013C), "darkroom");
         }},
        {"GPS coordinate in decimal degrees, with its reference and XMP mirror",
         {"--tag", "GPSLatitude=-33.85"},
         [](TLoaded& E, TLoaded&) {
             // The decimal value goes into the degrees alone: 33.85 has two decimals and becomes
             // 3385/100, with minutes and seconds 0. The minus sign is not stored in the number
             // but chooses the reference S.
             EXPECT_EQ(E.Data().GPSLatitude().AsString(), "3385/100,0,0S");
             // The XMP copy is written in degrees and minutes instead: 0.85 of a degree times 60
             // is 51 minutes, hence 33,51 and the same letter S.
             EXPECT_EQ(E.XMP(Exif::xsExif, "GPSLatitude"), "33,51S");
         }},
        {"User comment beyond ASCII, with its character-code header",
         {"--tag", "UserComment=Ol\xC3\xA1 mundo"},
         [](TLoaded& E, TLoaded&) {
             EXPECT_EQ(E.Data().Comments(), "Ol\xC3\xA1 mundo");
             // This tag is undefined data, so Tag returns hex digits. The first eight bytes,
             // sixteen digits, are the character code that Exif puts ahead of the text; a comment
             // with a letter outside ASCII cannot carry the ASCII code.
             EXPECT_TRUE(E.Tag(Exif::skExif, ttUserComment).starts_with("554E49434F444500"));
         }},
        {"Pixel dimension set apart from the frame's size, with its XMP mirror",
         {"--tag", "PixelXDimension=4000"},
         [](TLoaded& E, TLoaded&) {
             EXPECT_EQ(E.Data().PixelXDimension().Value, 4000U);
             EXPECT_EQ(E.XMP(Exif::xsExif, "PixelXDimension"), "4000");
             // The tag is only a statement about the picture. Setting it to 4000 must not touch
             // the coded frame, which is still 64 wide.
             EXPECT_EQ(E.Image.Width(), 64);
         }},
        {"XMP simple and bag properties",
         {"--tag", "xmp:Label=Red", "--tag", "dc:subject=sea, sky", "--tag", "dc:subject=boats"},
         [](TLoaded& E, TLoaded&) {
             EXPECT_EQ(E.XMP(Exif::xsXMPBasic, "Label"), "Red");
             // A comma does not split an XMP value: "sea, sky" stays one item, and only a repeated
             // --tag adds another. The list is compared as a whole, so the items the property held
             // before must be gone.
             EXPECT_EQ(E.XMPItems(Exif::xsDublinCore, "subject"), (std::vector<std::string>{"sea, sky", "boats"}));
         }},
        {"XMP language alternative and sequence made with the kinds the standard gives them",
         {"--tag", "dc:title=Evening", "--tag", "dc:creator=Ana", "--tag", "dc:creator=Rui"},
         [](TLoaded& E, TLoaded&) {
             // For a language alternative the plain text is expected back, without the language it
             // is filed under.
             EXPECT_EQ(E.XMP(Exif::xsDublinCore, "title"), "Evening");
             EXPECT_EQ(E.XMPItems(Exif::xsDublinCore, "creator"), (std::vector<std::string>{"Ana", "Rui"}));
             Exif::TXMPSchema* Schema = nullptr;
             Exif::TXMPProperty* Creator = nullptr;
             // ASSERT leaves only this lambda when it fails. That is enough to keep the null
             // pointers from being used, and the loop then goes on with its common checks.
             ASSERT_TRUE(E.Data().XMPPacket().FindSchema(Exif::KnownXMPNamespaceURI(Exif::xsDublinCore), Schema));
             ASSERT_TRUE(Schema->FindProperty("creator", Creator));
             // The order of creators carries meaning, so the kind must be a sequence. The
             // comparison of the items above would also pass for a bag with the same contents.
             EXPECT_EQ(Creator->Kind(), Exif::xpSeqArray);
         }},
        {"IPTC single and repeated datasets, by name and by number",
         {"--tag", "City=Lisboa", "--tag", "Keywords=one", "--tag", "Keywords=two", "--tag", "IPTC.2:105=News"},
         [](TLoaded& E, TLoaded&) {
             EXPECT_EQ(E.IPTC().City(), "Lisboa");
             EXPECT_EQ(E.IPTC().Keywords(), (std::vector<std::string>{"one", "two"}));
             // IPTC.2:105 addresses record 2, dataset 105, which the library reads as the
             // headline.
             EXPECT_EQ(E.IPTC().Headline(), "News");
             // Not named in the edit, so the sample's own title must still be there after the
             // other datasets were written.
             EXPECT_EQ(E.IPTC().ObjectName(), "Houses below the hills");
         }},
        {"Delete a tag with its XMP mirror",
         {"--delete", "Make"},
         [](TLoaded& E, TLoaded& S) {
             EXPECT_EQ(E.Tag(Exif::skMain, ttMake), "(missing)");
             EXPECT_EQ(E.XMP(Exif::xsTIFF, "Make"), "(missing)");
             // A neighbour in the same directory, to show that the delete took one tag and not
             // more.
             EXPECT_EQ(E.Tag(Exif::skMain, ttModel), S.Tag(Exif::skMain, ttModel));
         }},
        {"Delete the GPS directory and its XMP mirrors",
         {"--delete", "GPS"},
         [](TLoaded& E, TLoaded& S) {
             // Guards the case itself: with a sample that had no GPS tags, the assertions below
             // would pass although nothing was deleted.
             ASSERT_GT(S.Data()[Exif::skGPS].Count(), 0);
             EXPECT_EQ(E.Data()[Exif::skGPS].Count(), 0);
             // IFD0's pointer to the GPS directory has to go with it; left behind, it would send
             // readers to a directory that is no longer there.
             EXPECT_EQ(E.Tag(Exif::skMain, ttGPSOffset), "(missing)");
             EXPECT_EQ(E.XMP(Exif::xsExif, "GPSLatitude"), "(missing)");
             EXPECT_EQ(E.XMP(Exif::xsExif, "GPSMapDatum"), "(missing)");
             // This property shares the exif namespace with the GPS copies, so it shows that
             // single properties were removed and not the whole schema.
             EXPECT_EQ(E.XMP(Exif::xsExif, "PixelXDimension"), S.XMP(Exif::xsExif, "PixelXDimension"));
         }},
        {"Delete the whole XMP packet",
         {"--delete", "XMP"},
         [](TLoaded& E, TLoaded& S) {
             // The source must have a packet to begin with, or an empty one in the result would
             // prove nothing.
             ASSERT_FALSE(S.Data().XMPPacket().Empty());
             EXPECT_TRUE(E.Data().XMPPacket().Empty());
             EXPECT_EQ(E.Tag(Exif::skMain, ttMake), S.Tag(Exif::skMain, ttMake));
             EXPECT_EQ(E.IPTC().Keywords(), S.IPTC().Keywords());
         }},
        {"Delete every IPTC dataset, the APP13 segment with them",
         {"--delete", "iptc"},
         [](TLoaded& E, TLoaded& S) {
             ASSERT_FALSE(S.IPTC().Empty());
             EXPECT_TRUE(E.IPTC().Empty());
             // Unlike deleting a single Exif tag, which takes its XMP copy along, deleting IPTC
             // does not reach into the XMP.
             EXPECT_EQ(E.XMP(Exif::xsDublinCore, "subject"), S.XMP(Exif::xsDublinCore, "subject"));
             EXPECT_EQ(E.Tag(Exif::skMain, ttMake), S.Tag(Exif::skMain, ttMake));
             // The raw header is parsed again because Empty() would also be true for an APP13
             // segment that was left in the file with no datasets in it.
             auto Stream = StreamOf(ReadFile(E.Path));
             int App13Segments = 0;
             for (const auto& Found : Exif::ParseJPEGHeader(*Stream, {Exif::jmApp13}))
                 App13Segments += Found ? 1 : 0;
             EXPECT_EQ(App13Segments, 0);
         }},
        {"Delete an XMP property and IPTC datasets",
         {"--delete", "dc:subject", "--delete", "Keywords"},
         [](TLoaded& E, TLoaded&) {
             EXPECT_EQ(E.XMP(Exif::xsDublinCore, "subject"), "(missing)");
             // One --delete removes all the repeated datasets of that name, not just the first.
             EXPECT_TRUE(E.IPTC().Keywords().empty());
             EXPECT_EQ(E.IPTC().ObjectName(), "Houses below the hills");
         }},
    };
    const Bytes Source = SampleFile();
    // The unedited copy has its own name, since SetInPlace overwrites photo.jpg for each case.
    const std::string SourcePath = Write("source.jpg", Source);
    for (const TEditCase& Case : Cases) {
        SCOPED_TRACE(Case.Title);
        TToolResult Run;
        const std::string Path = SetInPlace(Source, Case.Arguments, Run);
        ASSERT_EQ(Run.Status, 0) << Run.Err;
        const Bytes Edited = ReadFile(Path);
        // A run that reports success but leaves the file as it was fails here at once, before the
        // finer checks of the case.
        EXPECT_NE(Edited, Source);
        EXPECT_EQ(PictureAndTail(Edited), PictureAndTail(Source)) << "the coded picture and trailer are kept";
        TLoaded EditedFile(Path);
        TLoaded SourceFile(SourcePath);
        Case.Check(EditedFile, SourceFile);
        // The maker note and the thumbnail are untouched.
        const Exif::TExifTag* Note = EditedFile.Data()[Exif::skExif].Find(ttMakerNote);
        // The note is looked up directly and must exist. Comparing two Tag results would not be
        // enough, as two absent notes are equal.
        ASSERT_NE(Note, nullptr);
        EXPECT_EQ(Note->AsString(), SourceFile.Tag(Exif::skExif, ttMakerNote));
        // Data() gives pointers; dereferencing both compares the thumbnails' bytes and not their
        // addresses.
        EXPECT_EQ(*EditedFile.Data().Thumbnail().Data(), *SourceFile.Data().Thumbnail().Data());
    }
}

TEST_F(SetCommandTest, ARefusedEditLeavesTheFileUntouchedAndWritesNothing) {
    // Hides the struct of the same name above for this test: here it pairs the arguments of a
    // refused edit with the text expected on stderr.
    struct TRefusal {
        std::vector<std::string> Arguments;
        std::string Message;
    };
    // The case that sets Make next to an unknown name shows that the edits of a run stand or fall
    // together: the valid one is not applied when another is refused. The names in the cases that
    // can only be deleted stand for whole blocks, which have no single value to set.
    const std::vector<TRefusal> Cases = {
        {{"--tag", "Frobnicity=1"}, "Frobnicity: unknown name"},
        {{"--tag", "zz:Label=1"}, "zz:Label: unknown name"},
        {{"--tag", "Orientation=9"}, "Orientation: \"9\" is not a whole number from 1 to 8"},
        {{"--tag", "FNumber=f/8"}, "FNumber: \"f/8\" is not a list of fractions"},
        {{"--tag", "LensSpecification=24,70"}, "LensSpecification: takes 4 values, \"24,70\" has 2"},
        {{"--tag", "DateTimeOriginal=2024:05:06"}, "DateTimeOriginal: takes a text of 19 characters"},
        {{"--tag", "Copyright=caf\xC3\xA9"}, "Copyright: Tag may contain only ASCII string data"},
        {{"--tag", "GPSLatitude=12,30X"}, "GPSLatitude: \"12,30X\" is not a coordinate ending in N or S"},
        {{"--tag", "GPSLatitudeRef=x"}, "GPSLatitudeRef: \"x\" is not one of N, S"},
        {{"--tag", "GPSStatus=B"}, "GPSStatus: \"B\" is not one of A, V"},
        {{"--tag", "Exif.Main.0x9999=1"}, "Exif.Main.0x9999: the file has no such tag"},
        {{"--tag", "ExifIFDPointer=8"}, "ExifIFDPointer: the tag holds the file's structure"},
        {{"--tag", "City=Lisboa", "--tag", "City=Porto"}, "City takes one value, 2 were given"},
        {{"--tag", "Make=X", "--tag", "Frobnicity=1"}, "Frobnicity: unknown name"},
        {{"--tag", "XMP=1"}, "XMP can only be deleted"},
        {{"--tag", "IPTC=1"}, "IPTC can only be deleted"},
        {{"--tag", "Thumbnail=1"}, "Thumbnail can only be deleted"},
        {{"--tag", "Exif=1"}, "Exif can only be deleted"},
        {{"--tag", "all=1"}, "all can only be deleted"},
    };
    const Bytes Source = SampleFile();
    const std::string Path = Write("photo.jpg", Source);
    // The time is set back by an hour so that even a rewrite with identical bytes would show. A
    // rewrite right after the first write could otherwise end up with the same time stamp.
    const auto Time = fs::last_write_time(Path) - std::chrono::hours(1);
    fs::last_write_time(Path, Time);
    for (const TRefusal& Case : Cases) {
        SCOPED_TRACE(Case.Message);
        // In place and to a folder are tried with the same arguments, because the promise to write
        // nothing concerns a different path in each.
        for (const bool InPlace : {true, false}) {
            std::vector<std::string> Arguments = {"set", Path};
            if (InPlace)
                Arguments.push_back("--in-place");
            else
                Arguments.insert(Arguments.end(), {"-o", (Dir / "out").string()});
            Arguments.insert(Arguments.end(), Case.Arguments.begin(), Case.Arguments.end());
            const TToolResult Run = RunTavoExif(Arguments);
            // Status 1 means that a file could not be edited; a command line that makes no sense
            // exits with 2 instead.
            EXPECT_EQ(Run.Status, 1);
            EXPECT_NE(Run.Err.find("tavo-exif: " + Path + ": " + Case.Message), std::string::npos) << Run.Err;
            EXPECT_EQ(ReadFile(Path), Source);
            EXPECT_EQ(fs::last_write_time(Path), Time);
            EXPECT_FALSE(fs::exists(Dir / "out" / "photo.jpg"));
        }
    }
    // The folder out is expected in the listing: the runs with -o create it although the photo is
    // refused. A further name would be a temporary file that was not cleaned up.
    EXPECT_EQ(FileNames(), (std::vector<std::string>{"out", "photo.jpg"})) << "no temporary file is left";
}

// A JPEG of more than the 61,440 bytes the Exif writer gives a new
// thumbnail, that still fits an Exif block with a few tags.
Bytes LargeThumbnail() {
    // Raises the height in steps of four rows and returns the first encoding above the limit. The
    // small step matters: it keeps the overshoot low enough for the upper bound the test asserts.
    // There is no fixed end to the loop; it stops because a taller picture takes more bytes.
    for (int Height = 80;; Height += 4) {
        Bytes Thumbnail = Encoded(160, Height, TSampling::Colour444, false, 7, 100);
        if (Thumbnail.size() > 61'440)
            return Thumbnail;
    }
}

TEST_F(SetCommandTest, ALargeValidThumbnailIsKeptByteForByte) {
    const Bytes Thumbnail = LargeThumbnail();
    // The Exif block has to fit one APP1 segment, whose two-byte length allows 65,535 bytes. A
    // thumbnail below 64,000 leaves at least some 1,500 of them for the headers, the directories
    // and a short tag.
    ASSERT_LT(Thumbnail.size(), 64'000U);
    Exif::TExifData Data;
    Data.SetCameraMake("Maker");
    Platform::TJPEGImage Image;
    auto Stream = StreamOf(Thumbnail);
    Image.LoadFromStream(*Stream);
    Data.SetThumbnail(&Image);
    // Without this the library may shrink the thumbnail while the source is being built, and the
    // file would no longer hold the large one this test is about.
    Data.SetShrinkLargeThumbnailOnSave(false);
    // The head is put together from separate segments, so the block with the large thumbnail
    // enters the source exactly as the library saved it.
    const Bytes Source = WithHead(
        PlainJPEGFile(64, 48, 10, 20, 30),
        {JFIFSegment(1, 1, 0, 1, 1), Segment(Exif::jmApp1, Concat({B(Exif::ExifHeader), SavedBlock(Data)}))});
    TToolResult Run;
    const std::string Path = SetInPlace(Source, {"--tag", "Artist=Someone"}, Run);
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    TLoaded Edited(Path);
    EXPECT_EQ(Edited.Tag(Exif::skMain, ttArtist), "Someone");
    ASSERT_TRUE(Edited.Data().HasThumbnail());
    EXPECT_EQ(*Edited.Data().Thumbnail().Data(), Thumbnail);

    // An edit that leaves the block no room for it fails; the thumbnail is
    // not made smaller behind the user's back.
    const Bytes Before = ReadFile(Path);
    // The thumbnail has more than 61,440 bytes and the text adds 4,000, together over 65,440.
    // Fewer than 100 bytes of the segment's 65,535 would be left for the headers, both directories
    // and the other tags, which is not enough.
    const TToolResult TooLarge =
        RunTavoExif({"set", Path, "--in-place", "--tag", "ImageDescription=" + std::string(4000, 'x')});
    EXPECT_EQ(TooLarge.Status, 1);
    // Ties the refusal to the size of the block, so that a failure for some other reason does not
    // pass for it.
    EXPECT_NE(TooLarge.Err.find("Exif block"), std::string::npos) << TooLarge.Err;
    EXPECT_EQ(ReadFile(Path), Before);
}

// The Exif segment one byte short: the thumbnail, last in the block, loses
// the D9 of its end-of-image marker.
Bytes WithExifSegmentOneByteShort(const Bytes& File) {
    Exif::TJPEGWalker Walker(Exif::TByteView(File.data(), static_cast<std::int64_t>(File.size())));
    Exif::TJPEGSegmentInfo Segment;
    while (Walker.Next(Segment) == Exif::jwSegment)
        if (Segment.Marker == Exif::jmApp1) {
            Bytes Result = File;
            // A segment's length is big-endian and counts its own two bytes but not the marker.
            // For a segment at 20 with length 256, the bytes run from 20 to 277 and the new length
            // is 255.
            const std::size_t Length =
                (std::size_t{File[Segment.Offset + 2]} << 8 | File[Segment.Offset + 3]) - 1;
            // Both bytes are written because the subtraction can borrow: 01 00 becomes 00 FF.
            Result[Segment.Offset + 2] = static_cast<std::uint8_t>(Length >> 8);
            Result[Segment.Offset + 3] = static_cast<std::uint8_t>(Length & 0xFF);
            // The byte that fell out of the segment is removed as well, at 20 + 2 + 255 = 277 in
            // the example above. Left in place it would stand between this segment and the next
            // marker.
            Result.erase(Result.begin() + static_cast<std::ptrdiff_t>(Segment.Offset + 2 + Length));
            return Result;
        }
    ADD_FAILURE() << "no APP1 segment";
    return File;
}

TEST_F(SetCommandTest, AThumbnailCutShortIsNotStoredAsIfWhole) {
    const Bytes Source = WithExifSegmentOneByteShort(SampleFile());
    TToolResult Run;
    const std::string Path = SetInPlace(Source, {"--tag", "Artist=Someone"}, Run);
    EXPECT_EQ(Run.Status, 1);
    // The message gives the thumbnail's size between these two fragments, so they are searched for
    // separately and the test does not depend on that number.
    EXPECT_NE(Run.Err.find(": the Exif thumbnail ("), std::string::npos) << Run.Err;
    EXPECT_NE(Run.Err.find("bytes) ends before its end-of-image marker"), std::string::npos) << Run.Err;
    EXPECT_EQ(ReadFile(Path), Source);
    EXPECT_EQ(FileNames(), (std::vector<std::string>{"photo.jpg"})) << "no temporary file is left";
}

// Text an IPTC record marked as Windows-1252 cannot hold would be stored as
// question marks; the edit fails instead.
TEST_F(SetCommandTest, TextTheIPTCCharacterSetCannotHoldFailsTheFile) {
    Exif::TJPEGImageEx Image;
    {
        // The bitmap lives only inside these braces. Image is saved after they close, so Assign
        // must have taken over the picture by then.
        Platform::TBitmap Picture(16, 16);
        Image.Assign(&Picture);
    }
    // Makes the file's own datasets Windows-1252 text. The keyword set next fits that character
    // set, while the two characters tried as the city do not.
    Image.IPTCData().SetUTF8Encoded(false);
    Image.IPTCData().SetKeywords({"caf\xC3\xA9"});
    Platform::TMemoryStream Stream;
    Image.SaveToStream(Stream);
    const Bytes Source = BytesOf(Stream);
    TToolResult Run;
    const std::string Path = SetInPlace(Source, {"--tag", "City=\xE6\x9D\xB1\xE4\xBA\xAC"}, Run);
    EXPECT_EQ(Run.Status, 1);
    // Each of the two characters turns into one question mark in Windows-1252. The edit compares
    // what reads back with what was asked for and refuses the difference, naming the character set
    // as the reason.
    EXPECT_NE(Run.Err.find("City: reads back as \"??\" instead of \"\xE6\x9D\xB1\xE4\xBA\xAC\" (the file's IPTC "
                           "datasets are Windows-1252 text"),
              std::string::npos)
        << Run.Err;
    EXPECT_EQ(ReadFile(Path), Source);
    // Text that Windows-1252 holds is stored in it.
    const TToolResult Latin = RunTavoExif({"set", Path, "--in-place", "--tag", "City=S\xC3\xA3o Paulo"});
    EXPECT_EQ(Latin.Status, 0) << Latin.Err;
    EXPECT_EQ(TLoaded(Path).IPTC().City(), "S\xC3\xA3o Paulo");
    // The keyword was there before the edit and must not be garbled by writing a new dataset
    // beside it.
    EXPECT_EQ(TLoaded(Path).IPTC().Keywords(), std::vector<std::string>{"caf\xC3\xA9"});
}

// An IPTC block that does not read to its end goes back byte for byte with
// an edit of the rest; an edit of its datasets is refused.
// The XMP packets of a file's XMP APP1 segments, less the signature.
std::vector<std::string> XMPPacketsOf(const Bytes& File) {
    std::vector<std::string> Packets;
    const auto Stream = StreamOf(File);
    for (const auto& Found : Exif::ParseJPEGHeader(*Stream, Exif::TJPEGMarkers{Exif::jmApp1}))
        if (Found->IsXMPBlock(true)) {
            Platform::TCustomMemoryStream& Data = Found->GetData();
            // The block begins with the signature, so the start moves forward and the size shrinks
            // by the same amount. The length is passed along because the packet has no closing
            // zero to stop at.
            Packets.emplace_back(reinterpret_cast<const char*>(Data.Memory()) + Exif::XMPSignature.size(),
                                 static_cast<std::size_t>(Data.Size()) - Exif::XMPSignature.size());
        }
    return Packets;
}

// Phones write their packet without the <?xpacket wrapper: info lists it,
// set edits it in its segment and adds none, and what was not edited goes
// back as it came.
TEST_F(SetCommandTest, APhonesPacketWithoutTheWrapperIsListedAndEditedWhereItIs) {
    const std::string Packet = PhoneContainerXMP(1234);
    const Bytes Source = WithSegment(PlainJPEGFile(32, 24, 10, 20, 30), XMPApp1Segment(Packet));
    const std::string Listed = Write("listed.jpg", Source);
    const TToolResult Info = RunTavoExif({"info", Listed});
    ASSERT_EQ(Info.Status, 0) << Info.Err;
    EXPECT_NE(Info.Out.find("xmp properties 6"), std::string::npos) << Info.Out;

    TToolResult Run;
    const std::string Path = SetInPlace(Source, {"--tag", "xmp:Rating=5"}, Run);
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    const std::vector<std::string> Packets = XMPPacketsOf(ReadFile(Path));
    // Exactly one packet, since a second one would mean the edit was added beside the old packet
    // and readers would have two to choose from. ASSERT, as Packets[0] is used below.
    ASSERT_EQ(Packets.size(), 1U);
    // Nothing may stand in front of the root element, which is how the test sees that no wrapper
    // was added.
    EXPECT_TRUE(Packets[0].starts_with("<x:xmpmeta ")) << Packets[0];
    EXPECT_NE(Packets[0].find("<xmp:Rating>5</xmp:Rating>"), std::string::npos) << Packets[0];
    // The Container directory as it came (it now declares the Item namespace
    // that the source declared on its description).
    const std::size_t Items = Packet.find("<rdf:Seq>");
    const std::size_t ItemsEnd = Packet.find("</rdf:Seq>");
    // The text from the opening rdf:Seq tag up to its closing tag is compared as one piece. The
    // elements around it are left out, because a namespace declaration may move onto them.
    EXPECT_NE(Packets[0].find(Packet.substr(Items, ItemsEnd - Items)), std::string::npos) << Packets[0];
    TLoaded Edited(Path);
    EXPECT_EQ(Edited.XMP(Exif::xsXMPBasic, "Rating"), "5");
}

// A packet whose rdf namespace URI has a typo does not read: it is carried
// byte for byte by an edit of something else (an IPTC dataset), and an edit
// of it is refused.
TEST_F(SetCommandTest, APacketOutsideTheRDFNamespaceIsKeptAndNotEdited) {
    std::string Packet = PhoneContainerXMP(1234);
    // Seventeen characters are replaced by seventeen, with one letter changed, so the packet keeps
    // its length and is still well-formed XML; only its rdf names now belong to an unknown
    // namespace.
    Packet.replace(Packet.find("22-rdf-syntax-ns#"), 17, "22-rdf-syntax-nz#");
    const Bytes Source = WithSegment(PlainJPEGFile(32, 24, 10, 20, 30), XMPApp1Segment(Packet));
    TToolResult Run;
    const std::string Path = SetInPlace(Source, {"--tag", "City=Oslo"}, Run);
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    // The vector comparison checks the number of packets together with their bytes.
    EXPECT_EQ(XMPPacketsOf(ReadFile(Path)), std::vector<std::string>{Packet});

    // SetInPlace writes the source again first, so this refusal is measured against the original
    // and not against the file with the new city.
    const std::string Refused = SetInPlace(Source, {"--tag", "xmp:Rating=5"}, Run);
    EXPECT_EQ(Run.Status, 1);
    EXPECT_EQ(ReadFile(Refused), Source);
}

// exiv2 refuses an rdf:resource written as an element ("XMP Toolkit error
// 202") and then loses every property of the packet; exiftool must read the
// same values as before the edit.
TEST_F(SetCommandTest, PeersReadAnEditedPacketWithAReferenceAndNoWrapper) {
    // Holds the rating as an attribute and the reference as an empty element with rdf:resource.
    // The edit changes the first and has to write the second back in the same form.
    const std::string Packet =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Adobe XMP Core 5.1.2\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
        "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\" "
        "xmp:Rating=\"3\"><xmpMM:DerivedFrom rdf:resource=\"uuid:abc\"/></rdf:Description></rdf:RDF></x:xmpmeta>";
    const Bytes Source = WithSegment(PlainJPEGFile(32, 24, 10, 20, 30), XMPApp1Segment(Packet));
    TToolResult Run;
    const std::string Path = SetInPlace(Source, {"--tag", "xmp:Rating=5"}, Run);
    // Stands before the question whether the other tools are installed, so the edit itself is
    // tested on a machine without them too.
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    const std::optional<std::string> Exiv2 = Peer("exiv2 -px " + Path);
    const std::optional<std::string> ExifTool = Peer("exiftool -s -s -s -XMP-xmp:Rating -XMP-xmpMM:DerivedFrom " + Path);
    if (!Exiv2 || !ExifTool)
        GTEST_SKIP() << "exiv2 or exiftool is not installed";
    // Two things are needed here: no complaint in the output, and the reference still listed, as
    // an empty listing would contain no error either.
    EXPECT_EQ(Exiv2->find("error"), std::string::npos) << *Exiv2;
    EXPECT_NE(Exiv2->find("Xmp.xmpMM.DerivedFrom"), std::string::npos) << *Exiv2;
    // With -s three times exiftool prints bare values, one per line in the order asked for: the
    // edited rating first, then the reference that was not edited.
    EXPECT_EQ(*ExifTool, "5\nuuid:abc\n");
}

TEST_F(SetCommandTest, AnIPTCBlockThatDoesNotReadIsKeptAndNotEdited) {
    // One well-formed dataset followed by bytes that do not form another, so reading starts well
    // and then stops before the end of the block.
    const Bytes APP13 = PhotoshopSegment(Concat({Dataset(2, 5, "Harbour"), B("not a dataset")}));
    const Bytes Source = WithSegment(PlainJPEGFile(32, 24, 10, 20, 30), APP13);
    TToolResult Run;
    const std::string Path = SetInPlace(Source, {"--tag", "Artist=Ann"}, Run);
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    const Bytes Edited = ReadFile(Path);
    // The search is for the whole segment, marker and length included, so even a rewrite that kept
    // the datasets but dropped the stray bytes would fail.
    EXPECT_NE(std::search(Edited.begin(), Edited.end(), APP13.begin(), APP13.end()), Edited.end())
        << "the APP13 segment byte for byte";

    const std::string Refused = SetInPlace(Source, {"--tag", "City=Oslo"}, Run);
    EXPECT_EQ(Run.Status, 1);
    EXPECT_NE(Run.Err.find("City: the IPTC block does not read to its end"), std::string::npos) << Run.Err;
    // The refused run had its own fresh copy of the source, so that is what the file must still
    // equal.
    EXPECT_EQ(ReadFile(Refused), Source);
}

// Photoshop's IPTC digest says whether the XMP was written with the IPTC;
// one that matched must match the edited datasets too, or readers warn that
// the XMP may be out of step. A digest that did not match stays as it was.
TEST_F(SetCommandTest, AnIPTCEditKeepsACurrentIPTCDigestCurrent) {
    const Bytes IIM = Concat({Dataset(2, 5, "Harbour"), Dataset(2, 25, "sea")});
    // Computed from the very bytes that go into the source, which makes it a digest that matches
    // before the edit.
    const Bytes OldDigest = Exif::IPTCDigest(IIM);
    const Bytes Source = WithSegment(PlainJPEGFile(32, 24, 10, 20, 30), PhotoshopSegmentWithDigest(IIM, OldDigest));
    TToolResult Run;
    const std::string Path = SetInPlace(Source, {"--tag", "City=Oslo"}, Run);
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    const Bytes Edited = ReadFile(Path);
    const Bytes NewIIM = IPTCBlockData(Edited);
    // Needed for the next line to mean something: with unchanged datasets the old digest would
    // also be the right one.
    EXPECT_NE(NewIIM, IIM);
    // The digest is taken again from the datasets as they are stored in the result, so it must
    // cover the new city and not just differ from the old value.
    EXPECT_EQ(ResourceData(Edited, 0x0425), Exif::IPTCDigest(NewIIM));
    // A resource that has nothing to do with IPTC shares the segment, and rewriting the segment
    // must carry it along.
    EXPECT_EQ(ResourceData(Edited, 0x040C), B("other resource"));

    // As long as a real digest, 16 bytes, but not the digest of these datasets, so it stands for
    // XMP that was already out of step.
    const Bytes Stale(16, 7);
    const std::string StalePath =
        SetInPlace(WithSegment(PlainJPEGFile(32, 24, 10, 20, 30), PhotoshopSegmentWithDigest(IIM, Stale)),
                   {"--tag", "City=Oslo"}, Run);
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_EQ(ResourceData(ReadFile(StalePath), 0x0425), Stale);
}

TEST_F(SetCommandTest, TheCheckCatchesAStaleOrMissingIPTCDigest) {
    const Bytes IIM = Dataset(2, 5, "Harbour");
    const Bytes OldDigest = Exif::IPTCDigest(IIM);
    const Bytes Source = WithSegment(PlainJPEGFile(32, 24, 10, 20, 30), PhotoshopSegmentWithDigest(IIM, OldDigest));
    const std::string Input = Write("photo.jpg", Source);
    // Both kinds of damage and the stale file further down use the same single edit, so the
    // difference in outcome comes from the digest alone.
    const std::vector<App::TMetadataEdit> Edits = App::CollectEdits({"City=Oslo"}, {});
    // Has its own struct in place of TDamage because both cases fail the same check; the text of
    // the finding is what tells them apart.
    const struct {
        const char* Title;
        std::function<void(Bytes&)> Damage;
        std::string_view Finding;
    } Cases[] = {
        {"the digest left as it was",
         [&](Bytes& File) {
             // The digest of the result is recomputed to find its place in the file, and the
             // source's digest is put over it, as a writer that forgot to update it would leave
             // things.
             const Bytes Current = Exif::IPTCDigest(IPTCBlockData(File));
             const auto At = std::search(File.begin(), File.end(), Current.begin(), Current.end());
             // A failed ASSERT leaves only the lambda. The result then goes to the check
             // undamaged, and the caller reports that it passed, in addition to this failure.
             ASSERT_NE(At, File.end());
             std::copy(OldDigest.begin(), OldDigest.end(), At);
         },
         "IPTC digest 0 (Photoshop resource 0x0425) is "},
        {"the digest dropped",
         [](Bytes& File) {
             // The block (12 bytes of head, 16 of digest) goes, and the
             // segment's length with it.
             const Bytes Head = B({'8', 'B', 'I', 'M', 0x04, 0x25, 0, 0, 0, 0, 0, 16});
             const auto At = std::search(File.begin(), File.end(), Head.begin(), Head.end());
             ASSERT_NE(At, File.end());
             const Bytes Marker = B({0xFF, 0xED});
             const auto Segment = std::search(File.begin(), File.end(), Marker.begin(), Marker.end());
             // The length falls by the 12 + 16 = 28 bytes that are erased below. Left as it was,
             // the segment would swallow the first 28 bytes of what follows it, and the result
             // would be broken in a different way from the one under test.
             const int Length = ((Segment[2] << 8) | Segment[3]) - 28;
             Segment[2] = static_cast<std::uint8_t>(Length >> 8);
             Segment[3] = static_cast<std::uint8_t>(Length & 0xFF);
             File.erase(At, At + 28);
         },
         "0 IPTC digests (Photoshop resource 0x0425) saved, 1 expected"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Title);
        const std::string Output = (Dir / "out.jpg").string();
        const std::optional<TRefusal> Refusal = RefusalOfDamagedEdit(Input, Output, Edits, Case.Damage);
        if (!Refusal)
            ADD_FAILURE() << "the damaged result passed the check";
        else {
            // Both cases must end in the IPTC check; the fragment compared next then shows that it
            // was the digest it complained about.
            EXPECT_EQ(Refusal->Check, App::SCheckIPTC) << Refusal->Message;
            EXPECT_NE(Refusal->Message.find(Case.Finding), std::string::npos) << Refusal->Message;
        }
        EXPECT_FALSE(fs::exists(Output));
    }

    // A digest that did not match the opened file's IPTC must stay as it
    // was: made current, it would tell readers the XMP is in step.
    const Bytes Stale(16, 7);
    const std::string StaleInput =
        Write("stale.jpg", WithSegment(PlainJPEGFile(32, 24, 10, 20, 30), PhotoshopSegmentWithDigest(IIM, Stale)));
    try {
        // The parameter is called Bytes and hides the type of that name inside the lambda, which
        // is why the type is spelled out in full below.
        App::EditFile(StaleInput, (Dir / "out.jpg").string(), Edits, [&](Platform::TMemoryStream& Bytes) {
            ::Tavo::Test::Bytes File = BytesOf(Bytes);
            const auto At = std::search(File.begin(), File.end(), Stale.begin(), Stale.end());
            ASSERT_NE(At, File.end());
            // Right for the edited datasets taken by themselves. The damage is that a mismatch
            // present in the opened file has become a match.
            const ::Tavo::Test::Bytes Current = Exif::IPTCDigest(IPTCBlockData(File));
            std::copy(Current.begin(), Current.end(), At);
            Bytes.SetSize(0);
            Bytes.WriteBuffer(File.data(), static_cast<std::int64_t>(File.size()));
        });
        ADD_FAILURE() << "a digest made current passed the check";
    } catch (const App::EResaveCheckFailed& Error) {
        EXPECT_EQ(Error.Check(), App::SCheckIPTC) << Error.what();
        // The word "became" belongs to the finding about a digest that changed when it should have
        // been kept, as against one that should have been updated.
        EXPECT_NE(Error.Message().find("IPTC digest 0 (Photoshop resource 0x0425) became "), std::string::npos)
            << Error.Message();
    }
    EXPECT_FALSE(fs::exists(Dir / "out.jpg"));
}

// IPTC that lives in a FotoStation trailer is not rewritten there, and a
// second block in APP13 would leave readers two: the IPTC edit is refused,
// other edits carry the trailer as it is.
TEST_F(SetCommandTest, IPTCInAFotoStationTrailerIsNotEditedTwice) {
    const Bytes Record = FotoStationRecord(1, Dataset(2, 90, "Bergen"));
    const Bytes Source = Concat({PlainJPEGFile(32, 24, 10, 20, 30), Record});
    TToolResult Run;
    // Two edits, of which only the city is refused. The artist alone goes through further down, so
    // this shows that one refused edit holds back the other.
    const std::string Refused = SetInPlace(Source, {"--tag", "Artist=Ann", "--tag", "City=Oslo"}, Run);
    EXPECT_EQ(Run.Status, 1);
    EXPECT_NE(Run.Err.find("City: the file's IPTC datasets are in a FotoStation trailer"), std::string::npos)
        << Run.Err;
    EXPECT_EQ(ReadFile(Refused), Source);

    const std::string Edited = SetInPlace(Source, {"--tag", "Artist=Ann"}, Run);
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    const Bytes Result = ReadFile(Edited);
    // The datasets must be in one place only, and that place is still the trailer.
    EXPECT_TRUE(IPTCBlockData(Result).empty()) << "no IPTC block added";
    // Compared from the back, because the record must be the last thing in the file while
    // everything before it may have changed length. The comparison runs over Record's length.
    EXPECT_TRUE(std::equal(Record.rbegin(), Record.rend(), Result.rbegin())) << "the trailer carried";
}

TEST_F(SetCommandTest, BadCommandLinesExitWithTwo) {
    const std::string Path = Write("photo.jpg", SampleFile());
    // In order: nowhere to put the result, two places at once, no edit at all, a tag without a
    // value, and one tag both set and deleted.
    const std::vector<std::vector<std::string>> Cases = {
        {"set", Path, "--tag", "Make=X"},
        {"set", Path, "--in-place", "-o", "out", "--tag", "Make=X"},
        {"set", Path, "--in-place"},
        {"set", Path, "--in-place", "--tag", "Make"},
        {"set", Path, "--in-place", "--tag", "Make=X", "--delete", "Make"},
    };
    for (const auto& Arguments : Cases) {
        SCOPED_TRACE(::testing::PrintToString(Arguments));
        const TToolResult Run = RunTavoExif(Arguments);
        EXPECT_EQ(Run.Status, 2) << Run.Err;
    }
    // No output and no temporary file appears beside the photo for a command line that is turned
    // down.
    EXPECT_EQ(FileNames(), std::vector<std::string>{"photo.jpg"});
}

TEST_F(SetCommandTest, ManyFilesWithJobsToAFolderAndInPlace) {
    const Bytes Source = SampleFile();
    std::vector<std::string> Inputs;
    for (const char* Name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
        Inputs.push_back(Write(std::string("in/") + Name, Source));
    // The same file name from another folder. With -o both would be written to a.jpg in the output
    // folder, so only one of them can be edited.
    const std::string Clash = Write("other/a.jpg", Source);
    const fs::path Out = Dir / "out";

    // Three jobs for five files, so that jobs have to take on further files while others are still
    // at work.
    std::vector<std::string> Arguments = {"set", "-o", Out.string(), "-j", "3", "--tag", "Copyright=(c) Ana"};
    Arguments.insert(Arguments.end(), Inputs.begin(), Inputs.end());
    Arguments.push_back(Clash);
    const TToolResult Run = RunTavoExif(Arguments);
    // One refused file is enough for status 1, but it does not stop the rest: four of the five are
    // still edited.
    EXPECT_EQ(Run.Status, 1);
    EXPECT_NE(Run.Err.find("tavo-exif: edited 4 of 5 files in "), std::string::npos) << Run.Err;
    // The clash is decided by the order on the command line and not by which job is faster: the
    // first input keeps the name, and the message points to it.
    EXPECT_NE(Run.Err.find("tavo-exif: " + Clash + ": same file name as " + Inputs[0]), std::string::npos)
        << Run.Err;
    for (const std::string& Input : Inputs) {
        // Writing to a folder must leave the inputs as they were, which the run in place below
        // also builds on.
        EXPECT_EQ(ReadFile(Input), Source);
        TLoaded Result((Out / fs::path(Input).filename()).string());
        EXPECT_EQ(Result.Data().Copyright(), "(c) Ana");
    }

    // In place there is no clash of names to settle, so only the four inputs are given and all of
    // them must succeed.
    std::vector<std::string> InPlace = {"set", "--in-place", "-j", "2", "--delete", "GPS"};
    InPlace.insert(InPlace.end(), Inputs.begin(), Inputs.end());
    const TToolResult Second = RunTavoExif(InPlace);
    EXPECT_EQ(Second.Status, 0) << Second.Err;
    EXPECT_NE(Second.Err.find("tavo-exif: edited 4 of 4 files in "), std::string::npos) << Second.Err;
    for (const std::string& Input : Inputs) {
        // A progress line ends in the file's path. The lines are looked up one by one, since two
        // jobs may finish in either order.
        EXPECT_NE(Second.Err.find("] " + Input + "\n"), std::string::npos) << Second.Err;
        EXPECT_EQ(TLoaded(Input).Data()[Exif::skGPS].Count(), 0);
    }
}

TEST_F(SetCommandTest, AnEditThatChangesNothingLeavesTheFileAlone) {
    const Bytes Source = SampleFile();
    const std::string Path = Write("photo.jpg", Source);
    // Set back by an hour so that a rewrite with the same bytes would be noticed by its time
    // stamp.
    const auto Time = fs::last_write_time(Path) - std::chrono::hours(1);
    fs::last_write_time(Path, Time);
    // The sample has no Artist tag. Deleting what is not there is a success with nothing to do,
    // not an error.
    const TToolResult Run = RunTavoExif({"set", Path, "--in-place", "--delete", "Artist"});
    EXPECT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_EQ(fs::last_write_time(Path), Time);
    // With -o the file is still wanted in the folder, so here nothing to change means a plain copy
    // and not a missing output.
    const TToolResult Copy = RunTavoExif({"set", Path, "-o", (Dir / "out").string(), "--delete", "Artist"});
    EXPECT_EQ(Copy.Status, 0) << Copy.Err;
    EXPECT_EQ(ReadFile(Dir / "out" / "photo.jpg"), Source);
}

// The sample photo as a two-image MPF file: an HDR gain map after its EOI,
// indexed by the MPF segment, which lies after the Exif segment an edit
// rewrites.
Bytes MultiPictureSample() {
    Platform::TMemoryStream Stream;
    App::WriteSamplePhoto(Stream, 64, 48);
    // The file ends with the gain map and gets no further trailer. In the index, entry 0 is the
    // picture and entry 1 the gain map, which the tests below address by those numbers.
    return MultiPictureFile(BytesOf(Stream), {{GainMapFile(16, 12)}});
}

// Every MPF entry of File points at a whole image; the second one's bytes.
Bytes SecondMPImage(const Bytes& File) {
    const Exif::TMPIndex Index = Exif::ReadMPIndex(Exif::TByteView(File));
    EXPECT_TRUE(Index.Readable);
    // With another number of entries there is no second image to return. Callers assert that the
    // result is not empty, or compare it with a gain map they know is not.
    if (Index.Entries.size() != 2)
        return {};
    for (const Exif::TMPEntry& Entry : Index.Entries)
        EXPECT_EQ(Entry.State, Exif::msValid);
    // An MPF offset does not count from the start of the file, so ImageStart turns the entry into
    // a position in File.
    const auto Start = File.begin() + Index.ImageStart(Index.Entries[1]);
    // Cut out by the entry's own size, so a wrong size shows up in the comparison just as a wrong
    // offset does.
    return Bytes(Start, Start + Index.Entries[1].Size);
}

// A writer that recorded too long a picture (more than the whole file): the
// edit gives the picture's entry its real length, and the check accepts that.
TEST_F(SetCommandTest, AnEditGivesThePicturesMPFEntryItsRealLength) {
    Bytes Source = MultiPictureSample();
    const Exif::TMPIndex Index = Exif::ReadMPIndex(Exif::TByteView(Source));
    // The new value is written with LE32, which is right only while the index is little-endian.
    ASSERT_EQ(Index.ByteOrder, Exif::boLittleEndian);
    const Bytes Stale = LE32(static_cast<std::uint32_t>(Source.size() + 5000));
    // FieldOffset is where the entry starts. Its size follows the four bytes of attributes, hence
    // + 4; the offset of the image comes after that, at + 8.
    std::copy(Stale.begin(), Stale.end(), Source.begin() + Index.Entries[0].FieldOffset + 4);
    TToolResult Run;
    const std::string Path = SetInPlace(Source, {"--tag", "Copyright=(c) Ana"}, Run);
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_FALSE(SecondMPImage(ReadFile(Path)).empty()); // every entry valid, the picture's too
}

TEST_F(SetCommandTest, AnEditOfAMultiPictureFileMovesTheMPFIndexWithItsImages) {
    const Bytes Source = MultiPictureSample();
    const Bytes GainMap = SecondMPImage(Source);
    ASSERT_FALSE(GainMap.empty());
    // The edits reach different segments, Exif in one case and IPTC with XMP in another, and the
    // last one removes tags. In each case the head changes length and the gain map moves with it.
    for (const std::vector<std::string>& Edit :
         {std::vector<std::string>{"--tag", "Copyright=(c) a longer copyright than the sample's own"},
          std::vector<std::string>{"--tag", "Keywords=hdr", "--tag", "dc:subject=hdr"},
          std::vector<std::string>{"--delete", "GPS"}}) {
        SCOPED_TRACE(Edit[1]);
        TToolResult Run;
        const std::string Path = SetInPlace(Source, Edit, Run);
        ASSERT_EQ(Run.Status, 0) << Run.Err;
        const Bytes Edited = ReadFile(Path);
        // If the length had stayed the same, the gain map would not have moved and an index left
        // untouched would pass as well.
        EXPECT_NE(Edited.size(), Source.size());
        EXPECT_EQ(SecondMPImage(Edited), GainMap);
        // The tail includes the gain map, while the MPF segment lies ahead of the scan and so may
        // change without upsetting this comparison.
        EXPECT_EQ(PictureAndTail(Edited), PictureAndTail(Source));
    }
}

// ---------------------------------------------------------------- the check before writing

struct TDamage {
    const char* Title;
    // Changes the saved bytes the way a faulty writer would.
    std::function<void(Bytes&)> Damage;
    // The App::SCheck name the refusal must carry. Damage found by a different check counts as a
    // failure of the case.
    std::string Check;
};

// Each damaged result of Cases is refused by the check it names; nothing is
// written and the opened file stays as it was.
void ExpectEachDamageRefused(const std::string& Input, const std::string& Output,
                             const std::vector<App::TMetadataEdit>& Edits, std::span<const TDamage> Cases) {
    // Output must not exist when this is called, since a file of that name afterwards is taken as
    // written by the refused edit.
    const Bytes Source = ReadFile(Input);
    for (const TDamage& Case : Cases) {
        SCOPED_TRACE(Case.Title);
        const std::optional<TRefusal> Refusal = RefusalOfDamagedEdit(Input, Output, Edits, Case.Damage);
        if (!Refusal)
            ADD_FAILURE() << "the damaged result passed the check";
        else
            EXPECT_EQ(Refusal->Check, Case.Check) << Refusal->Message;
        EXPECT_FALSE(fs::exists(Output));
        // Read again after each case, so that a case which spoils the input is reported under its
        // own title and not under a later one.
        EXPECT_EQ(ReadFile(Input), Source);
    }
}

// Overwrites in place and never changes the length of the file. From and To should be equally
// long, as in "(c) Ana" and "(c) Eva": segment lengths and offsets then stay valid and only the
// check of the content can object.
void ReplaceFirst(Bytes& File, std::string_view From, std::string_view To) {
    const auto Found = std::search(File.begin(), File.end(), From.begin(), From.end());
    ASSERT_NE(Found, File.end()) << From;
    std::copy(To.begin(), To.end(), Found);
}

TEST_F(SetCommandTest, TheCheckCatchesADamagedResultAndNothingIsWritten) {
    // The damaged picture byte lies 20 bytes ahead of the gain map. In the IPTC case the word is
    // followed by 1C, the byte a dataset starts with, so the search finds the keyword in the IPTC
    // block and not the same word in the XMP.
    const std::vector<TDamage> Cases = {
        {"a byte of the coded picture",
         [](Bytes& File) { File[File.size() - SecondMPImage(File).size() - 20] ^= 0x01; },
         std::string(App::SCheckKeptBytes)},
        {"the trailer cut off", [](Bytes& File) { File.resize(File.size() - 3); },
         std::string(App::SCheckKeptBytes)},
        {"a tag that was not edited", [](Bytes& File) { ReplaceFirst(File, "Canon EOS", "Canon EOZ"); },
         std::string(App::SCheckExifTags)},
        {"the edited tag", [](Bytes& File) { ReplaceFirst(File, "(c) Ana", "(c) Eva"); },
         std::string(App::SCheckEditedTags)},
        {"an IPTC dataset that was not edited", [](Bytes& File) { ReplaceFirst(File, "houses\x1C", "HOUSES\x1C"); },
         std::string(App::SCheckIPTC)},
        {"the MPF entry of the gain map, off by one",
         [](Bytes& File) {
             const Exif::TMPIndex Index = Exif::ReadMPIndex(Exif::TByteView(File));
             ASSERT_EQ(Index.Entries.size(), 2u);
             // The entry's offset field: after its attributes and size.
             ++File[static_cast<std::size_t>(Index.Entries[1].FieldOffset + 8)];
         },
         std::string(App::SCheckMPF)},
    };
    const Bytes Source = MultiPictureSample();
    const std::string Input = Write("photo.jpg", Source);
    const std::vector<App::TMetadataEdit> Edits = App::CollectEdits({"Copyright=(c) Ana"}, {});
    ExpectEachDamageRefused(Input, (Dir / "out.jpg").string(), Edits, Cases);
    // Undamaged, the same edit passes.
    App::EditFile(Input, (Dir / "out.jpg").string(), Edits);
    EXPECT_EQ(TLoaded((Dir / "out.jpg").string()).Data().Copyright(), "(c) Ana");
}

// ---------------------------------------------------------------- IFD1 as cameras leave it

// A photo whose IFD1 holds one kind of image data: IFD0 (make "Cam") at 8,
// IFD1 at 26, its rationals at 200 and 208, BitsPerSample at 216, the image
// data at 240.
Bytes PhotoWithIFD1(const std::vector<TRawEntry>& IFD1, const Bytes& ImageData) {
    // Offsets count from the start of this block. IFD0 has one entry and takes 2 + 12 + 4 = 18
    // bytes, from 8 up to 26, where IFD1 starts. The largest IFD1 used here has 12 entries and
    // takes 150 bytes up to 176, so it ends before the values at 200.
    Bytes Block = LittleEndianHeader();
    // Three letters and the closing zero make four bytes, which fit in the entry itself, so the
    // value stands there in place of an offset. The last argument, 26, links IFD0 to IFD1.
    PutDirectory(Block, 8, {{ttMake, Exif::ttAscii, 4, 0x006D6143}}, 26);
    PutDirectory(Block, 26, IFD1);
    // Two fractions of 72/1 take 16 bytes, from 200 up to 216, and the three 16-bit values follow
    // there. The IFD1 entries point at 200, 208 and 216, so these places must not move.
    PutBytes(Block, 200, Concat({LE32(72), LE32(1), LE32(72), LE32(1), LE16(8), LE16(8), LE16(8)}));
    PutBytes(Block, 240, ImageData);
    // The length of 6 is given with the literal because its two closing zeros would be lost if it
    // were taken as a C string.
    return WithHead(SmallJPEGFile(16, 16),
                    {Segment(Exif::jmApp1, Concat({B(std::string_view("Exif\0\0", 6)), Block}))});
}

// Shared by the JPEG and the strip cases. The offsets 200 and 208 are valid only in a block made
// by PhotoWithIFD1.
const std::vector<TRawEntry> IFD1Resolution = {{ttXResolution, Exif::ttRational, 1, 200},
                                               {ttYResolution, Exif::ttRational, 1, 208},
                                               {ttResolutionUnit, Exif::ttShort, 1, 2}};

// Keeps the entries in ascending order of tag ID, as TIFF requires of a directory. Offset and
// Length are written as given, whether or not there is data at that place, which is how the cases
// with an offset or a length outside the block are made.
std::vector<TRawEntry> JPEGThumbnailEntries(std::uint32_t Offset, std::uint32_t Length) {
    std::vector<TRawEntry> Entries{{ttCompression, Exif::ttShort, 1, 6}};
    Entries.insert(Entries.end(), IFD1Resolution.begin(), IFD1Resolution.end());
    Entries.push_back({ttJPEGInterchangeFormat, Exif::ttLong, 1, Offset});
    Entries.push_back({ttJPEGInterchangeFormatLength, Exif::ttLong, 1, Length});
    return Entries;
}

// The damage test finds this text again in a saved file, so it has to be one that occurs nowhere
// else there.
const Bytes Placeholder = B("not a thumbnail placeholder!"); // 28 bytes

struct TIFD1Case {
    const char* Name;
    Bytes File;
};

// Other tests take cases by position: front() must stay the placeholder and back() the
// uncompressed strip. New cases belong between them.
std::vector<TIFD1Case> IFD1Cases() {
    // Eight pixels of three bytes each make 24 bytes, the value the last case gives as its strip's
    // byte count.
    const Bytes Strip = B("RGBRGBRGBRGBrgbrgbrgbrgb");         // 4 x 2 pixels
    Bytes Thumbnail = Concat({SmallJPEGFile(8, 8), B("pad")}); // bytes after EOI, an odd length
    // The JPEG cases put the length tag 40 bytes below the data, exactly at its end and 100 bytes
    // past it. Those that point at 60000 carry no image data at all.
    return {
        {"a 28-byte placeholder that is not a JPEG",
         PhotoWithIFD1(JPEGThumbnailEntries(240, static_cast<std::uint32_t>(Placeholder.size())),
                       Placeholder)},
        {"a thumbnail length of 0", PhotoWithIFD1(JPEGThumbnailEntries(240, 0), {})},
        {"a thumbnail offset past the block", PhotoWithIFD1(JPEGThumbnailEntries(60000, 500), {})},
        {"a thumbnail of length 0 past the block", PhotoWithIFD1(JPEGThumbnailEntries(60000, 0), {})},
        {"a JPEG thumbnail longer than its length tag",
         PhotoWithIFD1(JPEGThumbnailEntries(240, static_cast<std::uint32_t>(Thumbnail.size()) - 40),
                       Thumbnail)},
        {"a JPEG thumbnail with bytes after its end",
         PhotoWithIFD1(JPEGThumbnailEntries(240, static_cast<std::uint32_t>(Thumbnail.size())), Thumbnail)},
        {"a JPEG thumbnail whose length runs past the block",
         PhotoWithIFD1(JPEGThumbnailEntries(240, static_cast<std::uint32_t>(Thumbnail.size()) + 100),
                       Thumbnail)},
        {"an uncompressed strip thumbnail", PhotoWithIFD1({{ttImageWidth, Exif::ttShort, 1, 4},
                                                           {ttImageHeight, Exif::ttShort, 1, 2},
                                                           {ttBitsPerSample, Exif::ttShort, 3, 216},
                                                           {ttCompression, Exif::ttShort, 1, 1},
                                                           {ttPhotometricInterpretation, Exif::ttShort, 1, 2},
                                                           {ttStripOffsets, Exif::ttLong, 1, 240},
                                                           {ttSamplesPerPixel, Exif::ttShort, 1, 3},
                                                           {ttRowsPerStrip, Exif::ttShort, 1, 2},
                                                           {ttStripByteCounts, Exif::ttLong, 1, 24},
                                                           IFD1Resolution[0],
                                                           IFD1Resolution[1],
                                                           IFD1Resolution[2]},
                                                          Strip)},
    };
}

// The two tags whose value is a position in the block. When an edit moves the image data they have
// to change, so the test below does not compare them by value in that case.
bool IsImageDataOffsets(std::uint16_t ID) {
    return ID == ttJPEGInterchangeFormat || ID == ttStripOffsets;
}

TEST_F(SetCommandTest, AnEditKeepsIFD1AndItsImageDataOfEveryKind) {
    for (const TIFD1Case& Case : IFD1Cases()) {
        SCOPED_TRACE(Case.Name);
        const std::string Input = Write("photo.jpg", Case.File);
        const std::string Output = (Dir / "out.jpg").string();
        // The name is used again for each case; removing the file makes sure that an earlier
        // result is not read as this one's.
        fs::remove(Output);
        ASSERT_NO_THROW(App::EditFile(Input, Output, App::CollectEdits({"Artist=x"}, {})));
        Exif::TExifData Source;
        ASSERT_TRUE(Source.LoadFromGraphic(Input));
        Exif::TExifData Saved;
        ASSERT_TRUE(Saved.LoadFromGraphic(Output));
        EXPECT_EQ(Saved[Exif::skMain].GetStringValue(ttArtist), "x");
        const Exif::TExifSection& Old = Source[Exif::skThumbnail];
        const Exif::TExifSection& New = Saved[Exif::skThumbnail];
        // The counts are compared first and then each old tag is looked up in the new directory,
        // so a tag added by the edit is noticed as well as a lost one.
        ASSERT_EQ(New.Count(), Old.Count());
        for (std::int32_t I = 0; I < Old.Count(); ++I) {
            const Exif::TExifTag& Tag = *Old.Tags(I);
            const Exif::TExifTag* Kept = New.Find(Tag.ID());
            ASSERT_NE(Kept, nullptr) << Tag.ID();
            // The exception holds only for image data that can be moved. Where it cannot, the
            // position tag too must have kept its value.
            if (!IsImageDataOffsets(Tag.ID()) || !Source.KeptThumbnailData().Movable) {
                EXPECT_TRUE(App::SameExifTag(Tag, *Kept)) << Tag.ID();
            }
        }
        const Exif::TKeptThumbnailData& Before = Source.KeptThumbnailData();
        const Exif::TKeptThumbnailData& After = Saved.KeptThumbnailData();
        // Data that could be moved before the edit must still be recognised as such after it, or a
        // second edit would treat the file differently from the first.
        EXPECT_EQ(After.Movable, Before.Movable);
        EXPECT_EQ(After.Runs, Before.Runs) << "the image data, byte for byte";
        std::uint32_t Offset = 0;
        ASSERT_TRUE(New.TryGetLongWordValue(Before.OffsetsID, 0, Offset));
        // TIFF wants values to start at even offsets. The directory says through OffsetsID which
        // tag holds the position, so the JPEG and the strip cases share this line.
        EXPECT_EQ(Offset % 2, 0U);
    }
}

// A library save that is told of a new thumbnail writes it in place of the
// one IFD1 held; one told of none writes no IFD1.
TEST_F(SetCommandTest, AThumbnailSetOrRemovedReplacesWhatIFD1Held) {
    const Bytes File = IFD1Cases().back().File; // the strip thumbnail
    // Loads the photo, sets the thumbnail given or none at all, saves, and reads the result into
    // Read. The result goes out through a parameter because ASSERT needs a function that returns
    // nothing.
    const auto SaveWith = [&File](const Platform::TJPEGImage* Thumbnail, Exif::TExifData& Read) {
        Exif::TExifData Data;
        ASSERT_TRUE(Data.LoadFromGraphic(*StreamOf(File)));
        // A null pointer is passed on as it is and means that the photo shall have no thumbnail.
        // That is an explicit change, unlike never calling SetThumbnail.
        Data.SetThumbnail(const_cast<Platform::TJPEGImage*>(Thumbnail));
        Platform::TMemoryStream Out;
        Data.SaveToJPEG(*StreamOf(File), Out);
        // The save has left the stream behind its last byte; the load needs it at the start.
        Out.SetPosition(0);
        ASSERT_TRUE(Read.LoadFromGraphic(Out));
    };
    const auto New = SmallJPEG(16, 12);
    Exif::TExifData Replaced;
    SaveWith(New.get(), Replaced);
    ASSERT_TRUE(Replaced.HasThumbnail());
    EXPECT_EQ(Replaced.Thumbnail().Width(), 16);
    // The new thumbnail is a JPEG. A strip tag left from the old one would make IFD1 describe two
    // images at once.
    EXPECT_EQ(Replaced[Exif::skThumbnail].Find(ttStripOffsets), nullptr);

    Exif::TExifData Removed;
    SaveWith(nullptr, Removed);
    EXPECT_EQ(Removed[Exif::skThumbnail].Count(), 0);
    // IFD0 must survive the loss of the directory that was chained to it.
    EXPECT_EQ(Removed.CameraMake(), "Cam");
}

// The IFD0 of the first Exif segment: where its next-directory field is.
std::size_t IFD0NextField(const Bytes& File) {
    // The two letters after the header stand for little-endian order, which the reads below depend
    // on.
    const Bytes Header = B(std::string_view("Exif\0\0II", 8));
    const auto Found = std::search(File.begin(), File.end(), Header.begin(), Header.end());
    // Skips the six bytes of the Exif header, so Tiff is where the block begins and where its
    // offsets count from.
    const auto Tiff = static_cast<std::size_t>(Found - File.begin()) + 6;
    const Bytes Block(File.begin() + static_cast<std::ptrdiff_t>(Tiff), File.end());
    const std::uint32_t IFD0 = ReadLE32(Block, 4);
    // A directory is a two-byte count, 12 bytes for each entry and then the four-byte offset of
    // the next directory. With IFD0 at 8 and two entries, that field is at 8 + 2 + 24 = 34 in the
    // block.
    return Tiff + IFD0 + 2 + 12 * std::size_t{ReadLE16(Block, IFD0)};
}

std::size_t FindBytes(const Bytes& File, const Bytes& Pattern) {
    const auto Found = std::search(File.begin(), File.end(), Pattern.begin(), Pattern.end());
    // A pattern that is not there is reported here, where the cause is plain, and not only through
    // the case that follows from it.
    EXPECT_NE(Found, File.end());
    return static_cast<std::size_t>(Found - File.begin());
}

TEST_F(SetCommandTest, TheCheckCatchesALostOrMisplacedIFD1) {
    const std::vector<TDamage> Cases = {
        {"IFD1 dropped from the chain",
         [](Bytes& F) {
             // A next-directory offset of 0 ends the chain. The bytes of IFD1 are still in the
             // file, but a reader no longer gets to them.
             const std::size_t Next = IFD0NextField(F);
             std::fill(F.begin() + static_cast<std::ptrdiff_t>(Next),
                       F.begin() + static_cast<std::ptrdiff_t>(Next + 4), 0);
         },
         std::string(App::SCheckExifTags)},
        {"a value at an odd offset",
         [](Bytes& F) {
             // The pattern is the first eight bytes of a directory entry: ID, type and count. The
             // value's offset follows at + 8, and adding one to its low byte turns an even offset
             // into an odd one.
             ++F[FindBytes(F, Concat({LE16(ttXResolution), LE16(Exif::ttRational), LE32(1)})) + 8];
         },
         std::string(App::SCheckExifLayout)},
        {"a byte of the placeholder", [](Bytes& F) { F[FindBytes(F, Placeholder) + 4] ^= 0x20; },
         std::string(App::SCheckThumbnail)},
    };
    // The placeholder case, because the last damage searches for the placeholder's text in the
    // result.
    const Bytes Source = IFD1Cases().front().File;
    const std::string Input = Write("photo.jpg", Source);
    const std::vector<App::TMetadataEdit> Edits = App::CollectEdits({"Artist=x"}, {});
    ExpectEachDamageRefused(Input, (Dir / "out.jpg").string(), Edits, Cases);
}

// On a big-endian photo the UTF-16 comment `set` writes is the one the
// library (and exiv2) reads.
TEST_F(SetCommandTest, AUnicodeUserCommentOfABigEndianPhotoReadsBack) {
    Exif::TExifData Data;
    // Set before the save, so the source is big-endian from the start and the edit has to follow
    // an order it did not choose.
    Data.SetByteOrder(Exif::boBigEndian);
    Data.SetCameraMake("Cam");
    Platform::TMemoryStream Out;
    Data.SaveToJPEG(*StreamOf(SmallJPEGFile(16, 16)), Out);
    const std::string Input = Write("photo.jpg", BytesOf(Out));
    const std::string Output = (Dir / "out.jpg").string();
    // The literal is broken before its last letter because e is a hex digit and would otherwise be
    // read as part of the escape in front of it.
    App::EditFile(Input, Output,
                  App::CollectEdits({"UserComment=Gr\xC3\xBC\xC3\x9F"
                                     "e"},
                                    {}));
    Exif::TExifData Saved;
    ASSERT_TRUE(Saved.LoadFromGraphic(Output));
    // An edit that turned the file into little-endian would also read back correctly, so the byte
    // order is asserted apart from the text.
    ASSERT_EQ(Saved.ByteOrder(), Exif::boBigEndian);
    EXPECT_EQ(Saved.Comments(), "Gr\xC3\xBC\xC3\x9F"
                                "e");
}

// A one-letter GPS choice is taken in either case and stored in upper case,
// the only case its readers know; a reference letter given alone too.
TEST_F(SetCommandTest, OneLetterGPSChoicesAreStoredInUpperCase) {
    const std::string Input = Write("photo.jpg", SampleFile());
    const std::string Output = (Dir / "out.jpg").string();
    App::EditFile(Input, Output,
                  App::CollectEdits({"GPSStatus=a", "GPSSpeedRef=k", "GPSLatitudeRef=s", "GPSLongitudeRef=w"}, {}));
    TLoaded Saved(Output);
    EXPECT_EQ(Saved.Tag(Exif::skGPS, ttGPSStatus), "A");
    EXPECT_EQ(Saved.Tag(Exif::skGPS, ttGPSSpeedRef), "K");
    EXPECT_EQ(Saved.Tag(Exif::skGPS, ttGPSLatitudeRef), "S");
    EXPECT_EQ(Saved.Tag(Exif::skGPS, ttGPSLongitudeRef), "W");
    // The coordinates' XMP mirrors carry the letters too.
    TLoaded Source(Input);
    const std::string Latitude = Source.XMP(Exif::xsExif, "GPSLatitude");
    const std::string Longitude = Source.XMP(Exif::xsExif, "GPSLongitude");
    // The sample lies north and east, so S and W are real changes. With a source that already had
    // those letters, the comparisons below would prove nothing.
    ASSERT_TRUE(Latitude.ends_with("N")) << Latitude;
    ASSERT_TRUE(Longitude.ends_with("E")) << Longitude;
    // Only the last letter is exchanged: the digits of the XMP copy must stay what they were,
    // since the edit gave a reference and no coordinate.
    EXPECT_EQ(Saved.XMP(Exif::xsExif, "GPSLatitude"), Latitude.substr(0, Latitude.size() - 1) + "S");
    EXPECT_EQ(Saved.XMP(Exif::xsExif, "GPSLongitude"), Longitude.substr(0, Longitude.size() - 1) + "W");
    // The Exif numbers are not touched by their reference either.
    EXPECT_EQ(Saved.Tag(Exif::skGPS, ttGPSLatitude), Source.Tag(Exif::skGPS, ttGPSLatitude));
}

// A new Exif directory requires both pixel dimensions: the one not given is
// the picture's, the one given stays as given.
TEST_F(SetCommandTest, OnePixelDimensionGivenForANewExifDirectoryTakesTheOtherFromThePicture) {
    const std::string Input = Write("photo.jpg", SmallJPEGFile(24, 16));
    // The expected pair is the dimension given plus the other one from the 24 by 16 picture: 640
    // goes with 16, and 480 goes with 24.
    for (const auto& [Given, Width, Height] : {std::tuple{"PixelXDimension=640", "640", "16"},
                                               std::tuple{"PixelYDimension=480", "24", "480"}}) {
        SCOPED_TRACE(Given);
        const std::string Output = (Dir / "out.jpg").string();
        fs::remove(Output);
        App::EditFile(Input, Output, App::CollectEdits({Given}, {}));
        TLoaded Saved(Output);
        EXPECT_EQ(Saved.Tag(Exif::skExif, ttExifImageWidth), Width);
        EXPECT_EQ(Saved.Tag(Exif::skExif, ttExifImageHeight), Height);
    }
}

// Minolta's note is known by the make alone; its values stored after the
// note (this body's offsets run 76 bytes past it) stay where they were
// when the make is edited or removed.
TEST_F(SetCommandTest, EditingTheMakeKeepsTheValuesAMakerNoteStoresAfterItself) {
    TAVO_REQUIRE_CORPUS();
    const std::string Input = (CorpusDir() / "Konica_Minolta_DiMAGE_Z3.jpg").string();
    Exif::TExifData Source;
    ASSERT_TRUE(Source.LoadFromGraphic(Input));
    const Bytes After(Source.ValuesAfterMakerNote().Data(),
                      Source.ValuesAfterMakerNote().Data() + Source.ValuesAfterMakerNote().Size());
    // Pins down that the source has such values at all; with an empty range the comparison in the
    // loop would pass for nothing.
    ASSERT_EQ(After.size(), 76u);
    // A make that no longer names the camera's maker, a longer spelling of the maker's name, and
    // no make at all. All three change the length of IFD0's data, and the first and last also take
    // away what the note is recognised by.
    for (const auto& Edits : {App::CollectEdits({"Make=X"}, {}), App::CollectEdits({"Make=Konica Minolta Inc."}, {}),
                              App::CollectEdits({}, {"Make"})}) {
        SCOPED_TRACE(Edits.front().Name + (Edits.front().Delete ? " deleted" : "=" + Edits.front().Values.front()));
        const std::string Output = (Dir / "out.jpg").string();
        fs::remove(Output);
        App::EditFile(Input, Output, Edits);
        TLoaded Saved(Output);
        const Exif::TExifTag* Note = Saved.Data()[Exif::skExif].Find(ttMakerNote);
        const Exif::TLoadedExifBlock* Block = Saved.Data().LoadedExifBlock();
        ASSERT_NE(Note, nullptr);
        ASSERT_NE(Block, nullptr);
        // The first position behind the note in the block as it was loaded. The note's offset and
        // Block->Bytes count from the same start.
        const auto NoteEnd = static_cast<std::size_t>(Note->LoadedDataOffset() + Note->DataSize());
        // Keeps the comparison below from reading past the end of the block when the values were
        // dropped.
        ASSERT_LE(NoteEnd + After.size(), Block->Bytes.size());
        // It is the place that counts, not just the presence: the note's own offsets lead to these
        // bytes by distance, so they must begin right at its end.
        EXPECT_TRUE(std::equal(After.begin(), After.end(), Block->Bytes.begin() + static_cast<std::ptrdiff_t>(NoteEnd)));
    }
}

// A new Exif directory says sRGB unless the file's ICC profile is another.
TEST_F(SetCommandTest, ANewExifDirectoryTakesItsColourSpaceFromTheICCProfile) {
    const struct {
        const char* Name;
        std::vector<Bytes> Head;
        // Exif has 1 for sRGB and 0xFFFF for uncalibrated, which is all the tag can say about a
        // different profile.
        std::uint16_t ColourSpace;
    } Cases[] = {
        {"no profile", {}, 1},
        {"an sRGB profile", {DescribedICCSegment("sRGB IEC61966-2.1", false)}, 1},
        {"a Display P3 profile", {DescribedICCSegment("Display P3", true)}, 0xFFFF},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const std::string Input = Write("photo.jpg", WithHead(SmallJPEGFile(16, 16), Case.Head));
        const std::string Output = (Dir / "out.jpg").string();
        fs::remove(Output);
        // A user comment belongs in the Exif directory. These photos have none, so the edit must
        // create it, together with the tags that such a directory has to have.
        App::EditFile(Input, Output, App::CollectEdits({"UserComment=hi"}, {}));
        Exif::TExifData Saved;
        ASSERT_TRUE(Saved.LoadFromGraphic(Output));
        std::uint16_t ColourSpace = 0;
        EXPECT_TRUE(Saved[Exif::skExif].TryGetWordValue(ttColorSpace, 0, ColourSpace));
        EXPECT_EQ(ColourSpace, Case.ColourSpace);
        std::uint32_t Width = 0;
        EXPECT_TRUE(Saved[Exif::skExif].TryGetLongWordValue(ttExifImageWidth, 0, Width));
        // The edit named neither dimension, so the width can only have been taken from the frame.
        EXPECT_EQ(Width, 16U) << "the picture's size";
    }
}

} // namespace
} // namespace Tavo::Test

namespace Tavo::Test {
namespace {

// A photo with a GPS directory and an XMP packet in another writer's form
// (single quotes, a byte order mark, line breaks, padding) that holds none
// of the GPS tags' XMP copies: emptying the directory writes the packet
// anew, which the check must take as the edit of those copies rather than as
// a packet changed behind the edit's back.
TEST_F(SetCommandTest, DeletingGPSPassesTheCheckWhenTheXMPHoldsNoGPSCopies) {
    Exif::TJPEGImageEx Image;
    {
        Platform::TBitmap Picture(32, 24);
        // The picture is taken over before the bitmap goes out of scope at the closing brace; the
        // save comes later.
        Image.Assign(&Picture);
    }
    Exif::TExifData& Data = Image.ExifData();
    // GPS tags are set in the Exif directory only. Their XMP copies stay out of the file, because
    // the packet is written by hand below.
    Data[Exif::skGPS].SetFractionValue(ttGPSLatitude, 0, {43, 1});
    Data[Exif::skGPS].SetStringValue(ttGPSLatitudeRef, "N");
    Data[Exif::skGPS].SetStringValue(ttGPSMapDatum, "WGS-84");
    Platform::TMemoryStream Stream;
    Image.SaveToStream(Stream);
    const Bytes Saved = BytesOf(Stream);
    const std::string Packet =
        "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
        "<x:xmpmeta xmlns:x='adobe:ns:meta/' x:xmptk='Another Writer 1.0'>\n"
        "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n\n"
        " <rdf:Description rdf:about=''\n  xmlns:MicrosoftPhoto='http://ns.microsoft.com/photo/1.0'>\n"
        "  <MicrosoftPhoto:Rating>0</MicrosoftPhoto:Rating>\n </rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n" +
        std::string(2000, ' ') + "\n<?xpacket end='w'?>";
    // The packet's segment goes in right behind the first two bytes, the start-of-image marker,
    // ahead of all that the library wrote. The signature is 29 bytes long with its closing zero,
    // which is why the literal is given with its length.
    const Bytes File = Concat({Bytes(Saved.begin(), Saved.begin() + 2),
                               Segment(0xE1, Concat({B(std::string_view("http://ns.adobe.com/xap/1.0/\0", 29)),
                                                     B(Packet)})),
                               Bytes(Saved.begin() + 2, Saved.end())});

    TToolResult Run;
    const std::string Path = SetInPlace(File, {"--delete", "GPS"}, Run);
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    TLoaded Edited(Path);
    EXPECT_EQ(Edited.Data()[Exif::skGPS].Count(), 0);
    // The packet may be laid out differently after the edit, but the one property it had must
    // still be there with its value.
    EXPECT_EQ(Edited.XMP(Exif::xsMicrosoftPhoto, "Rating"), "0");
}

} // namespace
} // namespace Tavo::Test

namespace Tavo::Test {
namespace {

TEST_F(SetCommandTest, DeletingTheThumbnailTakesIFD1AndKeepsTheRest) {
    const Bytes Source = SampleFile();
    TToolResult Run;
    const std::string Path = SetInPlace(Source, {"--delete", "Thumbnail"}, Run);
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    TLoaded Edited(Path);
    TLoaded Original(Write("source.jpg", Source));
    // The source must have a thumbnail, or the assertions that it is gone would hold without an
    // edit.
    ASSERT_TRUE(Original.Data().HasThumbnail());
    EXPECT_FALSE(Edited.Data().HasThumbnail());
    // Checked besides HasThumbnail, which could also be false while tags of IFD1 were still in the
    // file.
    EXPECT_EQ(Edited.Data()[Exif::skThumbnail].Count(), 0);
    EXPECT_EQ(Edited.Tag(Exif::skMain, ttMake), Original.Tag(Exif::skMain, ttMake));
    EXPECT_EQ(Edited.Tag(Exif::skExif, ttMakerNote), Original.Tag(Exif::skExif, ttMakerNote));
    EXPECT_EQ(Edited.Data()[Exif::skGPS].Count(), Original.Data()[Exif::skGPS].Count());
    EXPECT_EQ(PictureAndTail(ReadFile(Path)), PictureAndTail(Source));

    // A result that still carries the thumbnail is refused.
    const std::string Input = Write("in.jpg", Source);
    const std::string Output = (Dir / "out.jpg").string();
    try {
        // The callback puts the unedited source in place of the result, as if the delete had not
        // taken place at all.
        App::EditFile(Input, Output, App::CollectEdits({}, {"Thumbnail"}), [&](Platform::TMemoryStream& Bytes) {
            Bytes.SetSize(0);
            Bytes.WriteBuffer(Source.data(), static_cast<std::int64_t>(Source.size()));
        });
        ADD_FAILURE() << "a result with the thumbnail passed the check";
    } catch (const App::EResaveCheckFailed& Error) {
        // Which check speaks up is left open here; it only has to be one that gives its name.
        EXPECT_FALSE(std::string(Error.Check()).empty()) << Error.what();
    }
    EXPECT_FALSE(fs::exists(Output));
}

TEST_F(SetCommandTest, DeletingExifOrTheMakerNoteKeepsWhatIsNotExif) {
    const Bytes Source = SampleFile();
    TLoaded Original(Write("source.jpg", Source));
    {
        SCOPED_TRACE("Exif");
        TToolResult Run;
        const std::string Path = SetInPlace(Source, {"--delete", "exif"}, Run);
        ASSERT_EQ(Run.Status, 0) << Run.Err;
        // The segments are counted in the raw file, as a segment left with empty directories would
        // look the same as none through the loaded tags. The test on size comes before memcmp, so
        // six bytes are there to compare.
        auto Stream = StreamOf(ReadFile(Path));
        int ExifSegments = 0;
        for (const auto& Found : Exif::ParseJPEGHeader(*Stream, {Exif::jmApp1}))
            ExifSegments += Found && Found->GetData().Size() > 6 &&
                                    std::memcmp(Found->GetData().Memory(), "Exif\0\0", 6) == 0
                                ? 1
                                : 0;
        EXPECT_EQ(ExifSegments, 0);
        TLoaded Edited(Path);
        for (const auto Kind : {Exif::skMain, Exif::skExif, Exif::skGPS, Exif::skThumbnail})
            EXPECT_EQ(Edited.Data()[Kind].Count(), 0) << Kind;
        EXPECT_FALSE(Edited.Data().HasThumbnail());
        // The XMP copies and the IPTC datasets are not Exif.
        EXPECT_EQ(Edited.XMP(Exif::xsTIFF, "Make"), Original.XMP(Exif::xsTIFF, "Make"));
        EXPECT_EQ(Edited.IPTC().Keywords(), Original.IPTC().Keywords());
        EXPECT_EQ(PictureAndTail(ReadFile(Path)), PictureAndTail(Source));
    }
    {
        SCOPED_TRACE("MakerNote");
        TToolResult Run;
        const std::string Path = SetInPlace(Source, {"--delete", "MakerNote"}, Run);
        ASSERT_EQ(Run.Status, 0) << Run.Err;
        // Removing the note takes one tag out of the Exif block. The rest of the block is written
        // again, so the make and the thumbnail are compared with the original.
        TLoaded Edited(Path);
        EXPECT_EQ(Edited.Tag(Exif::skExif, ttMakerNote), "(missing)");
        EXPECT_EQ(Edited.Tag(Exif::skMain, ttMake), Original.Tag(Exif::skMain, ttMake));
        EXPECT_EQ(*Edited.Data().Thumbnail().Data(), *Original.Data().Thumbnail().Data());
    }
}

// --delete all leaves the picture and what it is shown with: JFIF, the ICC
// profile, Adobe's APP14, and the segments set does not edit.
TEST_F(SetCommandTest, DeletingAllKeepsWhatThePictureIsShownWith) {
    // A single chunk, number 1 of 1, with 64 filler bytes. It is no usable profile and need not be
    // one, as the test only asks whether the segment is carried.
    const Bytes Icc = Segment(0xE2, Concat({B(std::string_view("ICC_PROFILE\0\x01\x01", 14)), Bytes(64, 0x11)}));
    // The literal contains zeros, so its length of 12 is given explicitly.
    const Bytes Adobe = Segment(0xEE, B(std::string_view("Adobe\0\x64\0\0\0\0\x01", 12)));
    const Bytes Comment = Segment(0xFE, B("a comment"));
    const Bytes Sample = SampleFile();
    // The sample's JFIF segment, then the kept ones, then the sample's
    // metadata and picture.
    ASSERT_EQ(Bytes(Sample.begin() + 2, Sample.begin() + 4), B({0xFF, 0xE0}));
    // Two bytes of start-of-image and two of marker make 4, where the length field begins; the
    // length counts from there. With a length of 16 the segment ends at 20.
    const std::ptrdiff_t AfterJfif = 4 + ((Sample[4] << 8) | Sample[5]);
    const Bytes Source = Concat({Bytes(Sample.begin(), Sample.begin() + AfterJfif), Icc, Adobe, Comment,
                                 Bytes(Sample.begin() + AfterJfif, Sample.end())});
    // The length of the front part that must not change: start of image, JFIF segment and the
    // three inserted segments.
    const std::ptrdiff_t Kept = AfterJfif + static_cast<std::ptrdiff_t>(Icc.size() + Adobe.size() + Comment.size());
    TToolResult Run;
    const std::string Path = SetInPlace(Source, {"--delete", "all"}, Run);
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    const Bytes Saved = ReadFile(Path);
    ASSERT_GT(Saved.size(), static_cast<std::size_t>(Kept));
    // Compared as one run from the first byte, so the kept segments must have kept their order and
    // nothing may have been put between them.
    EXPECT_EQ(Bytes(Saved.begin(), Saved.begin() + Kept), Bytes(Source.begin(), Source.begin() + Kept));
    EXPECT_EQ(PictureAndTail(Saved), PictureAndTail(Source));
    TLoaded Edited(Path);
    EXPECT_EQ(Edited.Data()[Exif::skMain].Count(), 0);
    EXPECT_FALSE(Edited.Data().HasThumbnail());
    EXPECT_TRUE(Edited.Data().XMPPacket().Empty());
    EXPECT_TRUE(Edited.IPTC().Empty());
    // The header is searched for the segments themselves, since an empty one would not show in the
    // checks above.
    auto Stream = StreamOf(Saved);
    int Metadata = 0;
    for (const auto& Found : Exif::ParseJPEGHeader(*Stream, {Exif::jmApp1, Exif::jmApp13}))
        Metadata += Found ? 1 : 0;
    EXPECT_EQ(Metadata, 0);
}

} // namespace
} // namespace Tavo::Test

namespace Tavo::Test {
namespace {

// The segments of File before its first scan, each whole, in file order.
std::vector<Bytes> HeadSegmentsOf(const Bytes& File) {
    // The start-of-image marker is not in the list, so code that turns segment sizes into file
    // positions has to add 2 for it.
    std::vector<Bytes> Segments;
    Exif::TJPEGWalker Walker(Exif::TByteView(File.data(), static_cast<std::int64_t>(File.size())));
    Exif::TJPEGSegmentInfo Found;
    while (Walker.Next(Found) == Exif::jwSegment && Found.Marker != Exif::jmSOS)
        Segments.emplace_back(File.begin() + Found.Offset, File.begin() + Found.End());
    return Segments;
}

bool IsExifSegment(const Bytes& Whole) {
    // In a whole segment byte 1 is the marker code, bytes 2 and 3 are the length and the
    // identifier starts at 4. The size is tested first, so the bytes read afterwards exist.
    return Whole.size() > 10 && Whole[1] == 0xE1 && std::memcmp(Whole.data() + 4, "Exif\0\0", 6) == 0;
}

// A second JFIF segment after the ICC profile (as some editors leave one)
// stays after it: the edit moves no segment it does not rewrite, so the
// check of the kept bytes passes and the file is edited.
TEST_F(SetCommandTest, ASecondJFIFSegmentAfterOtherSegmentsStaysInItsPlace) {
    const Bytes Sample = SampleFile();
    const std::vector<Bytes> Head = HeadSegmentsOf(Sample);
    // Head[0] and Head[1] are used below without further checks.
    ASSERT_GE(Head.size(), 2U);
    ASSERT_EQ(Head[0][1], 0xE0) << "the sample starts with its JFIF segment";
    ASSERT_TRUE(IsExifSegment(Head[1]));
    const Bytes Icc = DescribedICCSegment("sRGB", false);
    // Two bytes for the start-of-image marker, which HeadSegmentsOf leaves out, plus the two
    // segments in front of the place where the new ones go.
    const std::size_t AfterExif = 2 + Head[0].size() + Head[1].size();
    // The order becomes JFIF, Exif, ICC, JFIF again and then the rest of the sample. A writer that
    // gathered JFIF segments at the front would change it.
    const Bytes Source = Concat({Bytes(Sample.begin(), Sample.begin() + static_cast<std::ptrdiff_t>(AfterExif)), Icc,
                                 Head[0], Bytes(Sample.begin() + static_cast<std::ptrdiff_t>(AfterExif), Sample.end())});
    TToolResult Run;
    const std::string Path = SetInPlace(Source, {"--tag", "Artist=Someone Else"}, Run);
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    const Bytes Saved = ReadFile(Path);
    // The segments the edit does not rewrite (all but APP1 and APP13), in
    // their order.
    const auto Kept = [](const Bytes& File) {
        std::vector<Bytes> Segments = HeadSegmentsOf(File);
        std::erase_if(Segments, [](const Bytes& Whole) { return Whole[1] == 0xE1 || Whole[1] == 0xED; });
        return Segments;
    };
    const std::vector<Bytes> SavedKept = Kept(Saved);
    EXPECT_EQ(SavedKept, Kept(Source));
    // Index 2 is read below, and the comparison above is an EXPECT, which does not end the test
    // when it fails.
    ASSERT_GE(SavedKept.size(), 3U);
    EXPECT_EQ(SavedKept[1], Icc);
    EXPECT_EQ(SavedKept[2], Head[0]) << "the second JFIF segment follows the ICC profile";
    // A rewritten segment also has its place: it goes back to where it was and not behind the ones
    // that were inserted.
    EXPECT_TRUE(IsExifSegment(HeadSegmentsOf(Saved)[1])) << "the Exif segment follows the first JFIF segment";
    EXPECT_EQ(PictureAndTail(Saved), PictureAndTail(Source));
    TLoaded Edited(Path);
    EXPECT_EQ(Edited.Tag(Exif::skMain, ttArtist), "Someone Else");
}

} // namespace
} // namespace Tavo::Test

namespace Tavo::Test {
namespace {

// File with Segments put right after its first segment of Marker.
Bytes WithSegmentsAfter(const Bytes& File, std::uint8_t Marker, const std::vector<Bytes>& Segments) {
    Exif::TJPEGWalker Walker(Exif::TByteView(File.data(), static_cast<std::int64_t>(File.size())));
    Exif::TJPEGSegmentInfo Found;
    while (Walker.Next(Found) == Exif::jwSegment)
        if (Found.Marker == Marker) {
            // The position behind the matching segment, taken before anything is inserted, so it
            // also marks where the rest of the file is picked up.
            const auto At = File.begin() + Found.End();
            Bytes Result(File.begin(), At);
            for (const Bytes& Segment : Segments)
                Result = Concat({Result, Segment});
            return Concat({Result, Bytes(At, File.end())});
        }
    // The marker is converted to int so that it prints as a number and not as a character.
    ADD_FAILURE() << "no segment " << int(Marker);
    return File;
}

std::size_t ICCSegmentCount(const Bytes& File) {
    // Counts chunks, not profiles: one profile split over two segments gives 2.
    return Exif::ICCProfileSegments(Exif::TByteView(File)).size();
}

// A multi-picture photo whose ICC profile (two chunks) stands before the MPF
// segment or after it, behind the quantisation tables: either way only the
// profile's segments go, and the MPF entries still find the gain map.
TEST_F(SetCommandTest, DeletingTheICCProfileTakesEveryChunkAndKeepsTheMPFIndexTrue) {
    Platform::TMemoryStream Stream;
    App::WriteSamplePhoto(Stream, 64, 48);
    const Bytes Sample = BytesOf(Stream);
    const std::vector<Bytes> Profile = ICCSegments("RGB ");
    // Summed up so that the test can demand that the file shrinks by just this much.
    std::size_t ProfileSize = 0;
    for (const Bytes& Chunk : Profile)
        ProfileSize += Chunk.size();
    struct TCase {
        const char* Title;
        Bytes Primary;
    };
    // The two places ask different things of the index. Image offsets count from the MPF header,
    // so a profile ahead of it moves the header and the gain map together, and the distance stays.
    // A profile behind it lies between the two, and the gain map's offset must shrink by the
    // profile's size.
    const std::vector<TCase> Cases = {
        {"before the MPF segment", WithSegment(WithSegment(Sample, Profile[0]), Profile[1])},
        {"after the MPF segment", WithSegmentsAfter(Sample, Exif::jmDQT, Profile)},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Title);
        const Bytes Source = MultiPictureFile(Case.Primary, {{GainMapFile(16, 12)}});
        const Bytes GainMap = SecondMPImage(Source);
        ASSERT_FALSE(GainMap.empty());
        ASSERT_EQ(ICCSegmentCount(Source), 2U);
        TToolResult Run;
        const std::string Path = SetInPlace(Source, {"--delete", "ICC"}, Run);
        ASSERT_EQ(Run.Status, 0) << Run.Err;
        const Bytes Edited = ReadFile(Path);
        EXPECT_EQ(ICCSegmentCount(Edited), 0U);
        // An exact size leaves no room for other changes of length, such as a metadata segment
        // written again with different padding.
        EXPECT_EQ(Edited.size(), Source.size() - ProfileSize);
        EXPECT_EQ(SecondMPImage(Edited), GainMap);
        EXPECT_EQ(PictureAndTail(Edited), PictureAndTail(Source));
        // The metadata segments are not written anew for this edit.
        for (const Bytes& Whole : HeadSegmentsOf(Source)) {
            // APP1 and APP13 must be found whole in the result. The MPF segment is not compared,
            // because its entries may have to change.
            if (Whole[1] == 0xE1 || Whole[1] == 0xED) {
                EXPECT_NE(std::search(Edited.begin(), Edited.end(), Whole.begin(), Whole.end()), Edited.end());
            }
        }

        // With a tag set besides, both happen.
        const std::string Both = SetInPlace(Source, {"--delete", "icc", "--tag", "Artist=Ana"}, Run);
        ASSERT_EQ(Run.Status, 0) << Run.Err;
        EXPECT_EQ(ICCSegmentCount(ReadFile(Both)), 0U);
        EXPECT_EQ(SecondMPImage(ReadFile(Both)), GainMap);
        EXPECT_EQ(TLoaded(Both).Tag(Exif::skMain, ttArtist), "Ana");
    }

    // A photo without a profile is left alone.
    TToolResult Run;
    // Nothing to delete is a success, and the file keeps its bytes.
    const std::string Path = SetInPlace(Sample, {"--delete", "ICC"}, Run);
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_EQ(ReadFile(Path), Sample);
}

// The check proves that exactly the profile went: a result that keeps a
// chunk, loses another segment as well or leaves an MPF entry behind is
// refused, and nothing is written.
TEST_F(SetCommandTest, TheCheckCatchesAnICCDeleteThatTookTooLittleOrTooMuch) {
    Platform::TMemoryStream Stream;
    App::WriteSamplePhoto(Stream, 64, 48);
    // Goes between the two chunks of the profile below, so that a delete which removed everything
    // from the first chunk to the last would take it along.
    const Bytes Comment = CommentSegment("kept");
    const std::vector<Bytes> Profile = ICCSegments("RGB ");
    const Bytes Source = MultiPictureFile(
        WithSegmentsAfter(BytesOf(Stream), Exif::jmDQT, {Profile[0], Comment, Profile[1]}), {{GainMapFile(16, 12)}});
    // Erases a segment with its marker and length, so the remaining segments still follow each
    // other properly and the file is wrong only in what is missing.
    const auto Without = [](Bytes& File, const Bytes& Whole) {
        const auto At = std::search(File.begin(), File.end(), Whole.begin(), Whole.end());
        ASSERT_NE(At, File.end());
        File.erase(At, At + static_cast<std::ptrdiff_t>(Whole.size()));
    };
    const std::vector<TDamage> Cases = {
        {"a chunk left",
         [&](Bytes& File) {
             // The result no longer holds either chunk, so this damage starts again from the
             // source and removes just the first. The second stays, and the profile check is the
             // one that must notice.
             File = Source;
             Without(File, Profile[0]);
         },
         std::string(App::SCheckICCProfile)},
        {"the comment taken too", [&](Bytes& File) { Without(File, Comment); }, std::string(App::SCheckKeptBytes)},
        {"the gain map's MPF entry not moved",
         [&](Bytes& File) {
             const Exif::TMPIndex Old = Exif::ReadMPIndex(Exif::TByteView(Source));
             const Exif::TMPIndex New = Exif::ReadMPIndex(Exif::TByteView(File));
             ASSERT_EQ(New.Entries.size(), 2u);
             // The profile lies behind the MPF segment, so the right offset is smaller than the
             // source's by the size of both chunks. Putting the old value back is what a writer
             // that forgot the index would leave.
             const Bytes Stale = LE32(Old.Entries[1].Offset);
             std::copy(Stale.begin(), Stale.end(), File.begin() + New.Entries[1].FieldOffset + 8);
         },
         std::string(App::SCheckMPF)},
    };
    const std::string Input = Write("photo.jpg", Source);
    const std::vector<App::TMetadataEdit> Edits = App::CollectEdits({}, {"ICC"});
    ExpectEachDamageRefused(Input, (Dir / "out.jpg").string(), Edits, Cases);
    // Undamaged, the same edit is accepted and reports true, so the refusals above were caused by
    // the damage alone.
    EXPECT_TRUE(App::EditFile(Input, (Dir / "out.jpg").string(), Edits));
    EXPECT_EQ(ICCSegmentCount(ReadFile(Dir / "out.jpg")), 0U);
}

} // namespace
} // namespace Tavo::Test
