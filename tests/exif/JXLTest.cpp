// The JPEG XL reader: boxes of every size form, Exif and XMP boxes plain and
// Brotli-compressed, the codestream as picture data, the size header, and
// hostile boxes listed as damage.
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <string>
#include <vector>

#include "exif/JXLFixtures.h"
#include "exif/Tavo.Exif.Containers.h"
#include "exif/Tavo.Exif.JXL.h"
#include "exif/Tavo.Exif.h"

namespace Tavo::Test {
namespace {

using namespace Tavo::Exif;

// A bare TIFF block, with no offset field before it: JXLExifData adds the four bytes an "Exif" box
// puts first, so tests can compare a reader's payload with this value directly.
const Bytes Exif = ExifBlockWithArtist("Ann Lee");
const std::string Packet = XMPPacketWithCreator("Bo");

// The view is given a pointer into File's own storage, so callers keep File in a named variable
// for as long as they use the view.
TByteView View(const Bytes& File) {
    return TByteView(File.data(), static_cast<std::int64_t>(File.size()));
}

// What one load through TExifData yields. An empty Artist or Creator stands for a value that was
// not found.
struct TLoaded {
    std::string Artist;
    std::string Creator;
    std::vector<std::string> Problems;
};

// Goes through the general loader, where the tests also call ReadJXL directly, so both paths are
// compared. The load must return true even for a damaged file: damage shows up in Problems, not as
// a failed load.
TLoaded Load(const Bytes& File) {
    TExifData Data;
    auto Stream = StreamOf(File);
    EXPECT_TRUE(Data.LoadFromGraphic(*Stream));
    TLoaded Result{Data[skMain].GetStringValue(TagIDs::ttArtist), "", Data.ContainerProblems()};
    TXMPSchema* DC = nullptr;
    TXMPProperty* Creator = nullptr;
    // The order matters: FindSchema fills in DC, and the && keeps DC from being dereferenced when
    // there is no such schema.
    if (Data.XMPPacket().FindSchema(KnownXMPNamespaceURI(xsDublinCore), DC) &&
        DC->FindProperty("creator", Creator))
        Result.Creator = Creator->ReadValue();
    return Result;
}

TEST(JXLTest, AFileEncodedByLibjxlNamesItsBlocksPictureAndSize) {
    // The Exif box goes in plain and the XMP box compressed, so one file exercises both ways of
    // reading a block.
    const Bytes File = EncodeJXL(40, 30, {{"Exif", JXLExifData(Exif)}, {"xml ", B(Packet), true}});
    ASSERT_FALSE(File.empty());
    EXPECT_EQ(SniffContainer(View(File)), ckJXL);
    EXPECT_EQ(ContainerName(ckJXL), "JPEG XL");
    const TLoaded Loaded = Load(File);
    EXPECT_EQ(Loaded.Artist, "Ann Lee");
    EXPECT_EQ(Loaded.Creator, "Bo");

    const TJXLLayout Layout = ReadJXLLayout(View(File));
    EXPECT_TRUE(Layout.Reading.Problems.empty());
    EXPECT_EQ(Layout.Reading.Width, 40);
    EXPECT_EQ(Layout.Reading.Height, 30);
    ASSERT_EQ(Layout.Reading.Blocks.size(), 2u);
    EXPECT_EQ(Layout.Reading.Blocks[0].Kind, mbExif);
    // The payload starts at the TIFF header; the four-byte offset field written by JXLExifData is
    // not part of it.
    EXPECT_EQ(Layout.Reading.Blocks[0].Payload, Exif);
    EXPECT_EQ(Layout.Reading.Blocks[1].Kind, mbXMP);
    // The payload is the decompressed packet, although the box in the file holds Brotli data, as
    // the next check confirms.
    EXPECT_EQ(Layout.Reading.Blocks[1].Payload, B(Packet));
    // BlockBoxes runs parallel to Blocks: entry 1 is the index in Boxes of the box that block 1
    // came from.
    EXPECT_TRUE(Layout.Boxes[Layout.BlockBoxes[1]].Compressed());

    // The picture data is the codestream boxes' data, every byte of it.
    const std::unique_ptr<TMetadataContainer> Container = OpenContainer(View(File));
    ASSERT_NE(Container, nullptr);
    EXPECT_EQ(Container->Kind(), ckJXL);
    // Both box types are summed because a codestream may sit in one "jxlc" box or be split over
    // several "jxlp" boxes.
    std::int64_t Codestream = 0;
    for (const TJXLBox& Box : Layout.Boxes)
        if (Box.Type == "jxlc" || Box.Type == "jxlp")
            Codestream += Box.DataSize();
    std::int64_t Listed = 0;
    for (const TByteRange& Range : Container->PictureData())
        Listed += Range.Size;
    // Without this check, two sums of zero would pass the comparison below.
    EXPECT_GT(Codestream, 0);
    EXPECT_EQ(Listed, Codestream);
    ASSERT_EQ(Container->Blocks().size(), 2u);
    // For the plain block, the range in the file covers the TIFF bytes alone, four fewer than the
    // box's data.
    EXPECT_EQ(Container->Blocks()[0].Bytes.Size, static_cast<std::int64_t>(Exif.size()));
}

// Every form of the size header: multiples of 8, each bit width, and the
// ratios that give the width from the height.
TEST(JXLTest, TheSizeHeaderGivesThePictureSize) {
    // Examples: 8x8 and 64x48 fit the short form for multiples of 8; 600 is too large for a 9-bit
    // field and 9000 for a 13-bit one; 30x20 is 3:2, 160x90 is 16:9, 50x40 is 5:4 and 12x10 is
    // 6:5, while 37x1 has no ratio and needs its width written out.
    const std::pair<int, int> Sizes[] = {{8, 8},     {64, 48},  {30, 20}, {37, 1},  {1, 600},
                                         {640, 480}, {160, 90}, {50, 40}, {12, 10}, {9000, 3}};
    for (const auto& [Width, Height] : Sizes) {
        SCOPED_TRACE(std::to_string(Width) + "x" + std::to_string(Height));
        const Bytes Bare = JXLCodestream(Width, Height);
        ASSERT_FALSE(Bare.empty());
        const TContainerReading Reading = ReadJXL(View(Bare));
        EXPECT_EQ(Reading.Width, Width);
        EXPECT_EQ(Reading.Height, Height);
    }
}

TEST(JXLTest, ABareCodestreamIsAllPictureAndNoMetadata) {
    const Bytes Bare = JXLCodestream(16, 16);
    // Makes sure the fixture really is bare: a container would start with a zero byte and take the
    // box-reading path instead.
    ASSERT_EQ(Bare[0], 0xFF);
    EXPECT_EQ(SniffContainer(View(Bare)), ckJXL);
    const TJXLLayout Layout = ReadJXLLayout(View(Bare));
    EXPECT_TRUE(Layout.Bare);
    EXPECT_TRUE(Layout.Reading.Blocks.empty());
    EXPECT_TRUE(Layout.Reading.Problems.empty());
    ASSERT_EQ(Layout.Reading.Picture.size(), 1u);
    // The single range starts at 0, so the FF 0A marker counts as picture too.
    EXPECT_EQ(Layout.Reading.Picture[0], (TByteRange{0, static_cast<std::int64_t>(Bare.size())}));
    EXPECT_EQ(Load(Bare).Artist, "");
}

// The box forms libjxl does not write: 64-bit sizes, size 0 for the last
// box, an Exif block after an offset, the codestream in parts, and a
// compressed Exif box.
TEST(JXLTest, EveryBoxFormReads) {
    const Bytes Codestream = JXLCodestream(24, 16);
    // Each "jxlp" box starts with a four-byte index whose top bit marks the last part, so
    // 0x80000001 is part 1 and the end. The cut after 5 bytes leaves FF 0A and three more bytes in
    // the first part.
    const Bytes Parts = Concat(
        {JXLBox("jxlp", Concat({BigEndian32(0), Bytes(Codestream.begin(), Codestream.begin() + 5)})),
         JXLBox("jxlp", Concat({BigEndian32(0x80000001), Bytes(Codestream.begin() + 5, Codestream.end())}))});
    // Size 0 means the box runs to the end of the file, so this one can only be placed last.
    const Bytes ToEnd = Concat({BigEndian32(0), B("xml "), B(Packet)});
    // Every case holds the same artist, creator and 24x16 codestream, so one set of checks serves
    // them all. In the offset case, 6 is counted from the end of the offset field and skips "Exif"
    // and two zero bytes to reach the TIFF header.
    struct TCase {
        const char* Name;
        Bytes File;
    } Cases[] = {
        {"64-bit sizes", JXLContainer({JXLBox("Exif", JXLExifData(Exif), true),
                                       JXLBox("jxlc", Codestream, true), JXLBox("xml ", B(Packet))})},
        {"size 0 last", JXLContainer({JXLBox("Exif", JXLExifData(Exif)), JXLBox("jxlc", Codestream), ToEnd})},
        {"offset before the TIFF header",
         JXLContainer({JXLBox("Exif", Concat({BigEndian32(6), B("Exif"), B({0, 0}), Exif})),
                       JXLBox("jxlc", Codestream), JXLBox("xml ", B(Packet))})},
        {"codestream in parts",
         Concat({JXLContainer({JXLBox("Exif", JXLExifData(Exif))}), Parts, JXLBox("xml ", B(Packet))})},
        {"compressed Exif", JXLContainer({JXLBrotliBox("Exif", JXLExifData(Exif)), JXLBox("jxlc", Codestream),
                                          JXLBrotliBox("xml ", B(Packet))})},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const TLoaded Loaded = Load(Case.File);
        EXPECT_EQ(Loaded.Artist, "Ann Lee");
        EXPECT_EQ(Loaded.Creator, "Bo");
        // The message is evaluated only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(Loaded.Problems.empty()) << Loaded.Problems.front();
        const TContainerReading Reading = ReadJXL(View(Case.File));
        EXPECT_EQ(Reading.Width, 24);
        EXPECT_EQ(Reading.Height, 16);
    }
}

// A stream of Size zero bytes, compressed a piece at a time so the test
// never holds them.
Bytes CompressedZeros(std::size_t Size) {
    BrotliEncoderState* State = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
    // A low quality keeps the compression of tens of megabytes quick, and zeros shrink well
    // regardless.
    BrotliEncoderSetParameter(State, BROTLI_PARAM_QUALITY, 1);
    const Bytes Piece(1 << 20, 0);
    Bytes Out;
    std::uint8_t Buffer[1 << 16];
    // The condition is <= so that one more pass, with no input, finishes the stream. For 67108865
    // bytes there are 64 full pieces of 1 MiB, a piece of one byte, then the finishing pass; for 0
    // bytes only the finishing pass runs.
    for (std::size_t Done = 0; Done <= Size;) {
        const bool Last = Done == Size;
        const std::size_t Count = Last ? 0 : std::min(Piece.size(), Size - Done);
        std::size_t InLeft = Count;
        const std::uint8_t* In = Piece.data();
        // One call may neither take all the input nor hand over all the output. The encoder moves
        // In and InLeft forward itself, while the output buffer starts afresh each time round.
        do {
            std::size_t OutLeft = sizeof Buffer;
            std::uint8_t* Next = Buffer;
            BrotliEncoderCompressStream(State, Last ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_PROCESS,
                                        &InLeft, &In, &OutLeft, &Next, nullptr);
            // Next now points just past the bytes this call wrote.
            Out.insert(Out.end(), Buffer, Next);
        } while (InLeft > 0 || BrotliEncoderHasMoreOutput(State) ||
                 (Last && !BrotliEncoderIsFinished(State)));
        Done += Count;
        // The finishing pass adds 0 to Done, so the loop condition would stay true and the loop
        // would not end by itself.
        if (Last)
            break;
    }
    BrotliEncoderDestroyInstance(State);
    return Out;
}

TEST(JXLTest, HostileBoxesAreListedAsDamage) {
    const Bytes Codestream = JXLCodestream(8, 8);
    const Bytes Good = JXLBox("Exif", JXLExifData(Exif));
    // Losing its last 3 bytes leaves a stream that starts properly but never reaches its end.
    Bytes Truncated = BrotliCompressed(JXLExifData(Exif));
    Truncated.resize(Truncated.size() - 3);
    // One byte more than the limit once decompressed, though the box itself stays small.
    const Bytes Bomb = JXLBox(
        "brob", Concat({B("xml "), CompressedZeros(static_cast<std::size_t>(MaxInflatedPayload) + 1)}));
    // Where the box after the good Exif box starts.
    const std::string After = "at offset " + std::to_string(JXLContainer({Good}).size());
    struct TCase {
        const char* Name;
        Bytes File;
        // Matched as part of the first problem, so some texts stop before the details that follow.
        // The numbers come from the fields: a high word of 0x10000 over a low word of 0 is 2^48,
        // or 281474976710656, and an Exif offset of 100 after its four-byte field gives 104.
        std::string Problem;
        // False in the three cases where the Exif box is itself the damaged one.
        bool ExifRead; // the good Exif box before the damage
    } Cases[] = {
        {"size past the end", JXLContainer({Good, Concat({BigEndian32(4000), B("jxlc"), Codestream})}),
         "JPEG XL box 'jxlc' " + After + " (its size 4000 runs past the", true},
        {"size below the header", JXLContainer({Good, Concat({BigEndian32(7), B("jxlc"), Codestream})}),
         "JPEG XL box 'jxlc' " + After + " (its size 7 is less than its 8-byte header)", true},
        {"64-bit size past the end",
         JXLContainer(
             {Good, Concat({BigEndian32(1), B("jxlc"), BigEndian32(0x10000), BigEndian32(0), Codestream})}),
         "JPEG XL box 'jxlc' " + After + " (its size 281474976710656 runs past the", true},
        {"64-bit size cut short", JXLContainer({Good, Concat({BigEndian32(1), B("jxlc"), B({0, 0})})}),
         "JPEG XL box 'jxlc' " + After + " (it ends before its fields)", true},
        {"header cut short", JXLContainer({Good, B({0, 0, 0})}),
         "JPEG XL box '?' " + After + " (its size 8 runs past the 3 bytes left in the file)", true},
        {"Exif offset beyond the box", JXLContainer({JXLBox("Exif", Concat({BigEndian32(100), Exif}))}),
         "JPEG XL box 'Exif' at offset 32 (it puts its TIFF header at 104, beyond its", false},
        {"Exif box without its offset", JXLContainer({JXLBox("Exif", B({0, 0}))}),
         "JPEG XL box 'Exif' at offset 32 (it ends before its fields)", false},
        {"nested brob", JXLContainer({Good, JXLBrotliBox("brob", JXLBrotliBox("xml ", B(Packet)))}),
         "JPEG XL box 'brob' " + After + " (it compresses another 'brob' box)", true},
        {"compressed codestream", JXLContainer({Good, JXLBrotliBox("jxlc", Codestream)}),
         "JPEG XL box 'brob' " + After + " (it compresses a 'jxlc' box, which may not be compressed)", true},
        {"not Brotli", JXLContainer({Good, JXLBox("brob", Concat({B("xml "), B(Packet)}))}),
         "JPEG XL box 'brob' " + After + " (its 'xml ' box does not decompress within 67108864 bytes)", true},
        {"truncated Brotli", JXLContainer({JXLBox("brob", Concat({B("Exif"), Truncated}))}),
         "JPEG XL box 'brob' at offset 32 (its 'Exif' box does not decompress", false},
        {"Brotli bomb", JXLContainer({Good, Bomb}),
         "JPEG XL box 'brob' " + After + " (its 'xml ' box does not decompress within 67108864 bytes)", true},
        {"no ftyp", Concat({JXLSignature, Good}), "JPEG XL file without its 'ftyp' box after the signature",
         true},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const TContainerReading Reading = ReadJXL(View(Case.File));
        ASSERT_FALSE(Reading.Problems.empty());
        EXPECT_NE(Reading.Problems.front().find(Case.Problem), std::string::npos) << Reading.Problems.front();
        const TLoaded Loaded = Load(Case.File);
        // Damage in a later box, or a lacking "ftyp", must not cost the Exif block that reads
        // well.
        EXPECT_EQ(Loaded.Artist, Case.ExifRead ? "Ann Lee" : "");
        // The loader passes on the reader's whole list, in the same order.
        EXPECT_EQ(Loaded.Problems, Reading.Problems);
        // Even in a damaged file, a block that is reported must lie wholly inside the file's
        // bytes.
        for (const TReadBlock& Block : Reading.Blocks)
            EXPECT_TRUE(View(Case.File).Contains(Block.Bytes.Offset, Block.Bytes.Size));
    }
}

} // namespace
} // namespace Tavo::Test
