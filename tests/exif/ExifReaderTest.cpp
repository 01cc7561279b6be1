// Reading Exif data from JPEG, Photoshop and TIFF files and from single
// blocks, and copying it from another data object.
#include <gtest/gtest.h>

#include "ExifDataTestSupport.h"

namespace Tavo::Test {
namespace {

using namespace Exif;
using namespace Exif::TagIDs;

// The masks keep just the low 16 bits of V, high byte first, so 0x0422 becomes 04 22 and larger
// values lose their upper half.
Bytes BE16(std::uint32_t V) {
    return B({static_cast<int>((V >> 8) & 0xFF), static_cast<int>(V & 0xFF)});
}

// 1 becomes 00 00 00 01: the upper half is shifted down first because BE16 drops everything above
// 16 bits.
Bytes BE32(std::uint32_t V) {
    return Concat({BE16(V >> 16), BE16(V & 0xFFFF)});
}

// The explicit length of 6 keeps the two zero bytes; a string view made from the literal alone
// would stop at the first of them. Block follows at once, so its offsets count from the byte after
// this header.
Bytes ExifSegment(const Bytes& Block) {
    return Segment(0xE1, Concat({B(std::string_view("Exif\0\0", 6)), Block}));
}

// Make goes into the XML attribute as it is, without escaping, so callers must pass text free of
// quotes, ampersands and angle brackets.
Bytes XMPText(std::string_view Make) {
    return B("<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
             "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
             "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
             "<rdf:Description rdf:about=\"\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" tiff:Make=\"" +
             std::string(Make) + "\"/></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>");
}

// The identifier is 28 characters plus its terminating zero, hence 29. Both this segment and the
// Exif one use marker 0xE1, so this text is what tells them apart.
Bytes XMPSegment(std::string_view Make) {
    return Segment(0xE1, Concat({B(std::string_view("http://ns.adobe.com/xap/1.0/\0", 29)), XMPText(Make)}));
}

// A small real JPEG file with Segments inserted right after its SOI marker.
Bytes JPEGWith(std::initializer_list<Bytes> Segments) {
    const Bytes File = SmallJPEGFile(16, 16);
    Bytes Result = B({0xFF, 0xD8});
    for (const auto& S : Segments)
        Result = Concat({Result, S});
    // The first two bytes of File are its own SOI marker, which Result already starts with;
    // copying them too would put a second SOI in the middle of the file.
    Result.insert(Result.end(), File.begin() + 2, File.end());
    return Result;
}

// A block whose IFD0 holds only the camera make (at least 4 characters,
// so that its text lies outside the entry, at 26).
Bytes BlockWithMake(std::string_view Make) {
    // The header takes 8 bytes and a directory with one entry takes 2 + 12 + 4 = 18, which is why
    // the text starts at 26. With its zero, a make of 4 characters has 5 bytes, one more than an
    // entry's value field can hold.
    Bytes Block = LittleEndianHeader();
    const Bytes Text = Padded(B(Make), Make.size() + 1);
    PutDirectory(Block, 8, {{ttMake, ttAscii, static_cast<std::uint32_t>(Text.size()), 26}});
    PutBytes(Block, 26, Text);
    return Block;
}

// IFD0 with the make and an XMP packet in tag 700.
Bytes BlockWithXMPTag(std::string_view Make, std::string_view XMPMake) {
    const Bytes Packet = XMPText(XMPMake);
    Bytes Block = LittleEndianHeader();
    // Two entries make the directory 2 + 24 + 4 = 30 bytes long, so the make starts at 8 + 30 =
    // 38. The packet at 46 leaves 8 bytes for the make, so it may have at most 7 characters before
    // its zero.
    PutDirectory(Block, 8,
                 {{ttMake, ttAscii, static_cast<std::uint32_t>(Make.size() + 1), 38},
                  {ttXMP, ttByte, static_cast<std::uint32_t>(Packet.size()), 46}});
    PutBytes(Block, 38, Padded(B(Make), Make.size() + 1));
    PutBytes(Block, 46, Packet);
    return Block;
}

// Both segments are well formed and differ in the make alone, so the value read back shows which
// one was used.
TEST(ExifReader, OnlyTheFirstExifSegmentOfAJPEGIsLoaded) {
    TExifData Data;
    auto Stream =
        StreamOf(JPEGWith({ExifSegment(BlockWithMake("First")), ExifSegment(BlockWithMake("Second"))}));
    ASSERT_TRUE(Data.LoadFromGraphic(*Stream));
    EXPECT_EQ(Data.CameraMake(), "First");
}

// SegmentFirst matters just when WithSegment is true; the file is built without an XMP segment
// otherwise.
struct TXMPSourceCase {
    const char* Name;
    bool SegmentFirst;
    bool WithSegment;
    const char* Expected;
};

class XMPSource : public ::testing::TestWithParam<TXMPSourceCase> {};

// The two XMP sources carry different makes, so the value found names its source. The make in the
// TIFF tag is a third text, "Canon", which shows that CameraMake reads the tag and not the packet.
TEST_P(XMPSource, TheXMPSegmentWinsOverTag700) {
    const auto& Case = GetParam();
    const Bytes Exif = ExifSegment(BlockWithXMPTag("Canon", "FromTag"));
    const Bytes XMP = XMPSegment("FromSegment");
    // WithSegment has to be tested first, since SegmentFirst says nothing about a file that has no
    // XMP segment.
    const Bytes File = !Case.WithSegment   ? JPEGWith({Exif})
                       : Case.SegmentFirst ? JPEGWith({XMP, Exif})
                                           : JPEGWith({Exif, XMP});
    TExifData Data;
    auto Stream = StreamOf(File);
    ASSERT_TRUE(Data.LoadFromGraphic(*Stream));
    EXPECT_EQ(Data.CameraMake(), "Canon");
    EXPECT_EQ(XMPValue(Data, xsTIFF, "Make"), Case.Expected);
}

INSTANTIATE_TEST_SUITE_P(ExifReader, XMPSource,
                         ::testing::Values(TXMPSourceCase{"SegmentBeforeExif", true, true, "FromSegment"},
                                           TXMPSourceCase{"SegmentAfterExif", false, true, "FromSegment"},
                                           TXMPSourceCase{"OnlyTag700", false, false, "FromTag"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Loading replaces the data without counting as an edit, both from a whole JPEG and from a bare
// block.
TEST(ExifReader, LoadingFiresNoEventAndLeavesModifiedFalse) {
    TExifData Data;
    // This change is made before the handler is attached, so it cannot be counted in Events.
    Data.SetCameraMake("Before");
    int Events = 0;
    Data.SetOnChange([&](Platform::TObject*) { ++Events; });
    auto Stream = StreamOf(JPEGWith({ExifSegment(BlockWithMake("Canon"))}));
    ASSERT_TRUE(Data.LoadFromGraphic(*Stream));
    EXPECT_EQ(Events, 0);
    EXPECT_FALSE(Data.Modified());
    EXPECT_EQ(Data.CameraMake(), "Canon");

    // The second load works on an object that already holds data, and "Nikon" has to replace the
    // "Canon" of the first one.
    LoadBlock(Data, BlockWithMake("Nikon"));
    EXPECT_EQ(Events, 0);
    EXPECT_FALSE(Data.Modified());
    EXPECT_EQ(Data.CameraMake(), "Nikon");
}

// The 6 header bytes must be skipped before offsets are applied. Otherwise the make at 26 would be
// looked for 6 bytes too early.
TEST(ExifReader, ABlockLoadsTheSameWithAndWithoutTheExifHeader) {
    const Bytes Block = BlockWithMake("Canon");
    TExifData Plain;
    LoadBlock(Plain, Block);
    TExifData WithHeader;
    LoadBlock(WithHeader, Concat({B(std::string_view("Exif\0\0", 6)), Block}));
    EXPECT_EQ(Snapshot(Plain), Snapshot(WithHeader));
    EXPECT_EQ(WithHeader.CameraMake(), "Canon");
}

TEST(ExifReader, LoadFromStreamKeepsTheXMPPacket) {
    TExifData Data;
    // With the default policy, which updates just the properties that exist, setting the model
    // would create no XMP property and there would be nothing to keep.
    Data.SetXMPWritePolicy(xwAlwaysUpdate);
    Data.SetCameraModel("Kept");
    LoadBlock(Data, BlockWithMake("Canon"));
    EXPECT_EQ(XMPValue(Data, xsTIFF, "Model"), "Kept");
    EXPECT_EQ(Data.CameraModel(), "") << "the tags themselves were replaced";
}

// The same directory is loaded twice, first through a SHORT pointer and then through a LONG one,
// so that the type of the pointer is the sole difference.
TEST(ExifReader, APointerThatIsNotALongLeavesTheSubDirectoryEmpty) {
    Bytes Block = LittleEndianHeader();
    PutDirectory(Block, 8, {{ttExifOffset, ttShort, 1, 26}});
    // Stored low byte first, 0x32333230 becomes the characters 0232. Four bytes fit into the entry
    // itself.
    PutDirectory(Block, 26, {{ttExifVersion, ttUndefined, 4, 0x32333230}});
    TExifData Data;
    LoadBlock(Data, Block);
    EXPECT_EQ(Data[skExif].Count(), 0);
    // The unusable pointer still stays in the main section as an ordinary tag.
    EXPECT_NE(Data[skMain].Find(ttExifOffset), nullptr);

    // The entry is overwritten in place; the directory at 26 stays as it was and is now found.
    PutDirectory(Block, 8, {{ttExifOffset, ttLong, 1, 26}});
    LoadBlock(Data, Block);
    EXPECT_EQ(Data[skExif].Count(), 1);
}

// The three entries of IFD0 need 2 + 36 + 4 = 42 bytes and end at 50; each directory with one
// entry takes 18, giving 68 and 86. Interop is reached through the Exif directory, IFD1 through
// the next-directory field of IFD0.
TEST(ExifReader, SubDirectoriesAndThumbnailDirectoryAreLoaded) {
    Bytes Block = LittleEndianHeader();
    // IFD0 at 8 (next: IFD1 at 120), Exif at 50, GPS at 68, Interop at 86.
    PutDirectory(
        Block, 8,
        {{ttMake, ttAscii, 4, 0x006E6F53}, {ttExifOffset, ttLong, 1, 50}, {ttGPSOffset, ttLong, 1, 68}}, 120);
    PutDirectory(Block, 50, {{ttInteropOffset, ttLong, 1, 86}});
    PutDirectory(Block, 68, {{ttGPSAltitudeRef, ttByte, 1, 1}});
    PutDirectory(Block, 86, {{ttInteropIndex, ttAscii, 4, 0x00383952}});
    // IFD1 points at bytes that are not a JPEG.
    PutDirectory(Block, 120,
                 {{ttCompression, ttShort, 1, 6},
                  {ttJPEGInterchangeFormat, ttLong, 1, 170},
                  {ttJPEGInterchangeFormatLength, ttLong, 1, 4}});
    PutBytes(Block, 170, B({1, 2, 3, 4}));
    TExifData Data;
    LoadBlock(Data, Block);
    // 0x006E6F53 is stored as 53 6F 6E 00, the text "Son" with its zero, inside the entry.
    EXPECT_EQ(Data.CameraMake(), "Son");
    EXPECT_EQ(Data.InteropTypeName(), "R98");
    EXPECT_EQ(Data.GPSAltitudeRef(), alBelowSeaLevel);
    // The three tags of IFD1 are kept although the image they point at cannot be used.
    EXPECT_EQ(Data[skThumbnail].Count(), 3);
    EXPECT_FALSE(Data.HasThumbnail()) << "the bytes are no JPEG";
}

// The make at 38 is 6 bytes long and ends at 44, where the Exif directory begins; that one ends at
// 62, where the note begins. The note is 20 zero bytes, so the class cannot come from its content
// and has to follow from the make.
TEST(ExifReader, TheMakerNoteClassIsChosenButTheNoteNotRead) {
    Bytes Block = LittleEndianHeader();
    PutDirectory(Block, 8, {{ttMake, ttAscii, 6, 38}, {ttExifOffset, ttLong, 1, 44}});
    PutBytes(Block, 38, B(std::string_view("Canon\0", 6)));
    PutDirectory(Block, 44, {{ttMakerNote, ttUndefined, 20, 62}});
    PutBytes(Block, 62, Padded(B({0, 0}), 20));
    TExifData Data;
    LoadBlock(Data, Block);
    EXPECT_EQ(Data.MakerNoteClass(), &TCanonMakerNote::Class);

    // The same note stored as LONG cannot have a specific class.
    PutDirectory(Block, 44, {{ttMakerNote, ttLong, 5, 62}});
    LoadBlock(Data, Block);
    // Five LONG values are the same 20 bytes at the same place, so the changed class is due to the
    // data type alone.
    EXPECT_EQ(Data.MakerNoteClass(), &THeaderlessMakerNote::Class);
}

// Both directories carry strip tags. In the first they are merely left out, while in the second
// they mark a page of the image, so it is not taken for a thumbnail directory.
TEST(ExifReader, ATiffFileKeepsOnlyMetadataTagsAndStopsAtAPage) {
    Bytes File = LittleEndianHeader();
    PutDirectory(File, 8, {{ttMake, ttAscii, 4, 0x006E6F53}, {ttStripOffsets, ttLong, 1, 200}}, 40);
    PutDirectory(File, 40, {{ttStripOffsets, ttLong, 1, 200}, {ttStripByteCounts, ttLong, 1, 4}});
    PutBytes(File, 200, B({1, 2, 3, 4}));
    TExifData Data;
    auto Stream = StreamOf(File);
    ASSERT_TRUE(Data.LoadFromGraphic(*Stream));
    EXPECT_EQ(Data.CameraMake(), "Son");
    EXPECT_EQ(Data[skMain].Find(ttStripOffsets), nullptr) << "image structure stays out";
    EXPECT_EQ(Data[skThumbnail].Count(), 0) << "the second directory is a page";
}

TEST(ExifReader, APhotoshopFileGivesItsExifResource) {
    const Bytes Block = BlockWithMake("Canon");
    // A resource is its signature, its ID, an empty name padded to two bytes, the data size and
    // the data padded to an even length. The size field holds the unpadded size; here the block
    // has 26 + 6 = 32 bytes, so no padding is added.
    const Bytes Resource =
        Concat({B("8BIM"), BE16(0x0422), B({0, 0}), BE32(static_cast<std::uint32_t>(Block.size())),
                Padded(Block, (Block.size() + 1) / 2 * 2)});
    // The header gives 3 channels, 1 x 1 pixel, 8 bits and colour mode 3. An empty colour data
    // section follows, then the resources with their total length, then an empty layer section.
    const Bytes File =
        Concat({B(std::string_view("8BPS\0\1\0\0\0\0\0\0", 12)), BE16(3), BE32(1), BE32(1), BE16(8), BE16(3),
                BE32(0), BE32(static_cast<std::uint32_t>(Resource.size())), Resource, BE32(0)});
    TExifData Data;
    auto Stream = StreamOf(File);
    ASSERT_TRUE(Data.LoadFromGraphic(*Stream));
    EXPECT_EQ(Data.CameraMake(), "Canon");
}

// An unknown format is reported by the return value and not by an exception, and the old tags are
// gone even though nothing was loaded.
TEST(ExifReader, SomethingElseIsNotAGraphic) {
    TExifData Data;
    Data.SetCameraMake("Old");
    auto Stream = StreamOf(B("GIF89a and more bytes"));
    EXPECT_FALSE(Data.LoadFromGraphic(*Stream));
    EXPECT_TRUE(Data.Empty());
}

// Loading a block directly raises an error, unlike LoadFromGraphic, which returns false for data
// it does not know. Just the byte order mark is wrong here; the 0x2A and the offset 8 are as they
// should be.
TEST(ExifReader, ABadBlockHeaderRaisesInvalidTiffData) {
    TExifData Data;
    auto Stream = StreamOf(B({'X', 'X', 0x2A, 0, 8, 0, 0, 0}));
    EXPECT_THROW(Data.LoadFromStream(*Stream), EInvalidTiffData);
    EXPECT_FALSE(Data.Modified());
}

// The three values lie in the main, GPS and Interop sections, so a copy that missed a section
// would show in the snapshot. The target's own model must disappear, because Assign replaces and
// does not merge.
TEST(ExifReader, AssignCopiesEveryTag) {
    TExifData Source;
    Source.SetCameraMake("Canon");
    Source.SetGPSSpeedRef(srKnots);
    Source.SetInteropTypeName("R98");
    TExifData Target;
    Target.SetCameraModel("Gone");
    Target.Assign(&Source);
    EXPECT_EQ(Snapshot(Target), Snapshot(Source));

    // Assigning null clears the object, while an object of an unrelated class is refused with an
    // exception.
    Target.Assign(nullptr);
    EXPECT_TRUE(Target.Empty());

    Platform::TStringList Other;
    EXPECT_THROW(Target.Assign(&Other), Platform::EConvertError);
}

} // namespace
} // namespace Tavo::Test
