// PNG and WebP files read through the container seam: where their blocks
// lie, what the data objects read from them, and damage refused by name.
#include <string>
#include <vector>

#include "PNGWebPFixtures.h"
#include "exif/Tavo.Exif.Consts.h"
#include "exif/Tavo.Exif.Containers.h"
#include "exif/Tavo.Exif.ReadOnlyContainer.h"
#include "exif/Tavo.Exif.h"

namespace Tavo::Test {
namespace {

using namespace Exif;

// The block is 34 bytes: 26 of TIFF header, single directory entry and next-directory offset, then
// "Ann Lee" with its terminating zero. The offsets worked out in the tests rest on this being the
// bare block, with no ExifHeader before it.
const Bytes Exif = ExifBlockWithArtist("Ann Lee");

// What one load yields. Artist comes from the Exif block and Creator from the XMP packet, so a
// test can tell which of the two blocks was read.
struct TLoaded {
    std::string Artist;
    std::string Creator;
    std::vector<std::string> Problems;
};

// Takes the whole route through TExifData. A failed load is recorded as a test failure, but the
// function still goes on and returns what the object holds.
TLoaded Load(const Bytes& File) {
    TExifData Data;
    auto Stream = StreamOf(File);
    EXPECT_TRUE(Data.LoadFromGraphic(*Stream));
    TLoaded Result{Data[skMain].GetStringValue(TagIDs::ttArtist), "", Data.ContainerProblems()};
    TXMPSchema* DC = nullptr;
    TXMPProperty* Creator = nullptr;
    // DC is dereferenced only once FindSchema has succeeded, so the order of the two conditions
    // matters. With no packet or no creator, Creator stays empty, which the callers' comparisons
    // then show.
    if (Data.XMPPacket().FindSchema(KnownXMPNamespaceURI(xsDublinCore), DC) && DC->FindProperty("creator", Creator))
        Result.Creator = Creator->ReadValue();
    return Result;
}

TEST(PNGWebPTest, APNGFileNamesItsBlocksAndPicture) {
    const Bytes Exif1 = PNGChunk("eXIf", Exif);
    const Bytes XMP = PNGXMPChunk(XMPPacketWithCreator("Bo"), false);
    const Bytes File = PNGFile({Exif1, XMP});
    const auto Container = OpenContainer(TByteView(File));
    ASSERT_NE(Container, nullptr);
    EXPECT_EQ(Container->Kind(), ckPNG);
    EXPECT_FALSE(Container->CanReplaceBlocks());
    // Signature 8, the whole IHDR chunk 25 (length 4, type 4, data 13, CRC 4), then eXIf's own
    // length and type 8: the block starts at 41, past its chunk header.
    const std::int64_t ExifAt = 8 + 25 + 8;
    // From the end of the Exif data, skip its 4-byte CRC and the iTXt chunk's 8-byte header: 41 +
    // 34 + 12 = 87, where the iTXt data starts.
    const std::int64_t XMPAt = ExifAt + static_cast<std::int64_t>(Exif.size()) + 4 + 8;
    const std::vector<TContainerBlock> Blocks = Container->Blocks();
    ASSERT_EQ(Blocks.size(), 2U);
    EXPECT_EQ(Blocks[0].Kind, mbExif);
    EXPECT_EQ(Blocks[0].Bytes, (TByteRange{ExifAt, static_cast<std::int64_t>(Exif.size())}));
    // An uncompressed packet is the block, without the iTXt header.
    EXPECT_EQ(Blocks[1].Kind, mbXMP);
    // 22 is the 17-character keyword plus five zero bytes: the keyword's terminator, compression
    // flag, compression method, and the terminators of the empty language tag and translated
    // keyword.
    EXPECT_EQ(Blocks[1].Bytes, (TByteRange{XMPAt + 22, static_cast<std::int64_t>(XMPPacketWithCreator("Bo").size())}));
    // XMP is the whole chunk, 12 bytes more than its data. Counted from the start of its data,
    // those 12 cover its CRC and IDAT's length and type, so the sum lands on IDAT's data.
    const std::int64_t IDATAt = XMPAt + static_cast<std::int64_t>(XMP.size());
    // IHDR says how IDAT decodes: both are the picture.
    EXPECT_EQ(Container->PictureData(),
              (std::vector<TByteRange>{{8 + 8, 13}, {IDATAt, static_cast<std::int64_t>(PNGPicture.size()) - 12}}));
    const TContainerReading Reading = ReadContainerBlocks(TByteView(File));
    EXPECT_EQ(Reading.Width, 1);
    EXPECT_EQ(Reading.Height, 2);
}

// Each way other writers store Exif and XMP in PNG files reads the same.
TEST(PNGWebPTest, EveryPNGFormOfExifAndXMPReads) {
    const std::string Packet = XMPPacketWithCreator("Bo");
    // Builds a text chunk around a hex profile. zTXt has a compression method byte after the
    // keyword's terminator and deflated text; tEXt has the terminator and then the plain text.
    const auto Raw = [](const std::string& Type, const std::string& Keyword, const std::string& Name,
                        const Bytes& Data) {
        const Bytes Text = B(RawProfileText(Name, Data));
        if (Type == "zTXt")
            return PNGChunk(Type, Concat({B(Keyword), B({0, 0}), Deflated(Text)}));
        return PNGChunk(Type, Concat({B(Keyword), B({0}), Text}));
    };
    struct TCase {
        const char* Name;
        Bytes File;
    } Cases[] = {
        {"eXIf and plain iTXt", PNGFile({PNGChunk("eXIf", Exif), PNGXMPChunk(Packet, false)})},
        {"eXIf with Exif header, compressed iTXt",
         PNGFile({PNGChunk("eXIf", Concat({B(ExifHeader), Exif})), PNGXMPChunk(Packet, true)})},
        {"raw profiles in zTXt",
         PNGFile({Raw("zTXt", "Raw profile type exif", "exif", Concat({B(ExifHeader), Exif})),
                  Raw("zTXt", "Raw profile type xmp", "xmp", B(Packet))})},
        {"raw profiles in tEXt",
         PNGFile({Raw("tEXt", "Raw profile type APP1", "APP1", Concat({B(ExifHeader), Exif})),
                  Raw("tEXt", "Raw profile type xmp", "xmp", B(Packet))})},
        // exiftool names its profiles in two words.
        {"raw profiles named in words",
         PNGFile({Raw("zTXt", "Raw profile type exif", "exif profile", Concat({B(ExifHeader), Exif})),
                  Raw("zTXt", "Raw profile type xmp", "XMP profile", B(Packet))})},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const TLoaded Loaded = Load(Case.File);
        EXPECT_EQ(Loaded.Artist, "Ann Lee");
        EXPECT_EQ(Loaded.Creator, "Bo");
        EXPECT_TRUE(Loaded.Problems.empty());
    }
}

TEST(PNGWebPTest, APNGProfileIsInflated) {
    // 132 bytes that are compared whole below, so the payload must be the inflated profile alone,
    // without the "ICC" name and method byte that precede it in the chunk.
    const Bytes Profile = Concat({Bytes(128, 7), B("acsp")});
    const Bytes File = PNGFile({PNGChunk("iCCP", Concat({B("ICC"), B({0, 0}), Deflated(Profile)}))});
    const TContainerReading Reading = ReadContainerBlocks(TByteView(File));
    ASSERT_EQ(Reading.Blocks.size(), 1U);
    EXPECT_EQ(Reading.Blocks[0].Kind, mbICC);
    EXPECT_EQ(Reading.Blocks[0].Payload, Profile);
}

// Damage is said by chunk and offset; the damaged chunk's block is not
// read, the others still are.
TEST(PNGWebPTest, DamagedPNGChunksAreReportedNotUsed) {
    Bytes BadCRC = PNGChunk("eXIf", Exif);
    // The last byte of a chunk belongs to its CRC, so length, type and data stay intact and only
    // the CRC comparison can fail.
    BadCRC.back() ^= 1;
    const Bytes Good = PNGXMPChunk(XMPPacketWithCreator("Bo"), false);
    const TLoaded Loaded = Load(PNGFile({BadCRC, Good}));
    EXPECT_EQ(Loaded.Artist, "");
    EXPECT_EQ(Loaded.Creator, "Bo");
    EXPECT_EQ(Loaded.Problems, (std::vector<std::string>{"PNG chunk eXIf at offset 33 (its CRC does not match)"}));

    // Signature, IHDR, IDAT and IEND. Cutting 14 bytes off removes the 12-byte IEND and 2 bytes of
    // IDAT's CRC, so the cut falls inside IDAT. Offset 33 in the messages is 8 + 25, the start of
    // the first chunk after IHDR, counted at its length field.
    const Bytes Whole = PNGFile({});
    struct TCase {
        const char* Name;
        Bytes File;
        std::string Problem;
    } Cases[] = {
        {"huge length", Concat({PNGSignatureBytes, PNGHeader(1, 1), BigEndian32(0xFFFFFFF0), B("eXIf"), Bytes(8, 0)}),
         "PNG chunk eXIf at offset 33 (its length runs past the end of the file)"},
        {"cut in a chunk", Bytes(Whole.begin(), Whole.end() - 14),
         "PNG chunk IDAT at offset 33 (its length runs past the end of the file)"},
        {"no IEND", Concat({PNGSignatureBytes, PNGHeader(1, 1)}), "PNG file without its IEND chunk (truncated)"},
        {"text that does not inflate",
         PNGFile({PNGChunk("iTXt", Concat({B("XML:com.adobe.xmp"), B({0, 1, 0, 0, 0}), B("not zlib")}))}),
         "PNG chunk iTXt at offset 33 (compressed text does not inflate)"},
        {"raw profile longer than its digits",
         PNGFile({PNGChunk("tEXt", Concat({B("Raw profile type exif"), B({0}), B("\nexif\n 999999999\n4578")}))}),
         "PNG chunk tEXt at offset 33 (its hex profile does not read)"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // The whole list is compared, so each kind of damage must give exactly one message: the
        // file cut inside IDAT, for instance, must not also be reported for its lost IEND.
        EXPECT_EQ(ReadContainerBlocks(TByteView(Case.File)).Problems, std::vector<std::string>{Case.Problem});
    }
}

// A zlib stream that claims far more than the limit is cut off there: a
// small chunk never asks for a huge allocation.
TEST(PNGWebPTest, InflationIsBounded) {
    const Bytes Zeros(1 << 20, 0);
    std::vector<std::uint8_t> Out;
    EXPECT_FALSE(InflateBounded(TByteView(Deflated(Zeros)), 1000, Out));
    // The output may overshoot the limit, but by no more than 64 KiB, far below the 1 MiB the
    // stream holds.
    EXPECT_LE(Out.size(), 1000U + 65536U);
    // A limit equal to the inflated size must succeed. Out still holds the bytes of the failed
    // call, so the comparison below also shows that they are not kept in front of the new ones.
    EXPECT_TRUE(InflateBounded(TByteView(Deflated(Zeros)), 1 << 20, Out));
    EXPECT_EQ(Out, Zeros);
}

TEST(PNGWebPTest, AWebPFileNamesItsBlocksAndSize) {
    const std::string Packet = XMPPacketWithCreator("Bo");
    // An odd-sized Exif chunk is padded; the chunks after it still read.
    const Bytes OddExif = Concat({B(ExifHeader), Exif, B({0})});
    // Guards the premise: were the block even, no pad byte would be written and the XMP chunk
    // after it would prove nothing about padding.
    ASSERT_EQ(OddExif.size() % 2, 1U);
    // 0x2C sets VP8X's ICC (0x20), Exif (0x08) and XMP (0x04) flags, matching the three metadata
    // chunks that follow.
    const Bytes File = WebPFile({VP8XChunk(0x2C, 640, 480), RIFFChunk("ICCP", Bytes(20, 3)), VP8LChunk(640, 480),
                                 RIFFChunk("EXIF", OddExif), RIFFChunk("XMP ", B(Packet))});
    const auto Container = OpenContainer(TByteView(File));
    ASSERT_NE(Container, nullptr);
    EXPECT_EQ(Container->Kind(), ckWebP);
    EXPECT_FALSE(Container->CanReplaceBlocks());
    const std::vector<TContainerBlock> Blocks = Container->Blocks();
    ASSERT_EQ(Blocks.size(), 3U);
    EXPECT_EQ(Blocks[0].Kind, mbICC);
    // RIFF header with "WEBP" 12, VP8X chunk 18 (8 + 10), ICCP's own header 8: the profile starts
    // at 38.
    EXPECT_EQ(Blocks[0].Bytes, (TByteRange{12 + 18 + 8, 20}));
    EXPECT_EQ(Blocks[1].Kind, mbExif);
    EXPECT_EQ(Blocks[2].Kind, mbXMP);
    // The 28 is the ICCP chunk, 8 + 20. The 8 bytes listed are VP8L's data: signature byte, four
    // size bytes and three more. VP8X is not part of the picture data, unlike IHDR in a PNG file.
    EXPECT_EQ(Container->PictureData(), (std::vector<TByteRange>{{12 + 18 + 28 + 8, 8}}));
    const TLoaded Loaded = Load(File);
    EXPECT_EQ(Loaded.Artist, "Ann Lee");
    EXPECT_EQ(Loaded.Creator, "Bo");
    EXPECT_TRUE(Loaded.Problems.empty());

    // Without VP8X the size is the frame's own, and EXIF may lack the header.
    const Bytes Simple = WebPFile({VP8LChunk(3, 5), RIFFChunk("EXIF", Exif)});
    const TContainerReading Reading = ReadContainerBlocks(TByteView(Simple));
    EXPECT_EQ(Reading.Width, 3);
    EXPECT_EQ(Reading.Height, 5);
    EXPECT_EQ(Load(Simple).Artist, "Ann Lee");
}

TEST(PNGWebPTest, DamagedWebPSizesAreReported) {
    const Bytes Good = WebPFile({VP8LChunk(3, 5), RIFFChunk("EXIF", Exif)});
    Bytes HugeChunk = Good;
    // Byte 19 is the top byte of the little-endian size, so 8 becomes 0x7F000008, far past the end
    // of the file.
    HugeChunk[12 + 4 + 3] = 0x7F; // VP8L's size
    // A RIFF size too small for one chunk header after "WEBP" (the chunks
    // follow in the file all the same).
    const auto WithRIFFSize = [&](std::uint8_t Size) {
        Bytes File = Good;
        File[4] = Size;
        // The size is four little-endian bytes; clearing the upper three makes it exactly Size. At
        // 11, "WEBP" takes 4 and leaves 7, one byte short of a chunk header.
        File[5] = File[6] = File[7] = 0;
        return File;
    };
    struct TCase {
        const char* Name;
        Bytes File;
        std::string Problem;
    } Cases[] = {
        {"RIFF size past the end", Bytes(Good.begin(), Good.end() - 4),
         "WebP file shorter than its RIFF size (truncated)"},
        {"chunk size past the end", HugeChunk, "WebP chunk \"VP8L\" at offset 12 (its size runs past the end of the file)"},
        {"RIFF size 0", WithRIFFSize(0), "WebP file whose RIFF size (0) holds no chunk"},
        {"RIFF size 4", WithRIFFSize(4), "WebP file whose RIFF size (4) holds no chunk"},
        {"RIFF size 11", WithRIFFSize(11), "WebP file whose RIFF size (11) holds no chunk"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const std::vector<std::string> Problems = ReadContainerBlocks(TByteView(Case.File)).Problems;
        ASSERT_FALSE(Problems.empty());
        // Only the first message is compared, so further problems may follow it; the assertion
        // before keeps the index valid.
        EXPECT_EQ(Problems[0], Case.Problem);
    }
}

} // namespace
} // namespace Tavo::Test
