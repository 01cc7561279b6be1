// PNG and WebP files written through WriteBlocks: the new blocks read back,
// the picture decodes to the source's pixels (libpng, libwebp), every other
// chunk is carried byte for byte, the chunk order, sizes, flags and CRCs are
// what the formats ask, exiftool finds nothing new to warn about, and files
// that cannot be written are refused by name.
#include <string>
#include <vector>

#include "PNGWebPCodecs.h"
#include "exif/Tavo.Exif.Consts.h"
#include "exif/Tavo.Exif.Containers.h"
#include "exif/Tavo.Exif.PNG.h"
#include "exif/Tavo.Exif.ReadOnlyContainer.h"
#include "exif/Tavo.Exif.WebP.h"

namespace Tavo::Test {
namespace {

using namespace Exif;

const Bytes NewExif = ExifBlockWithArtist("Bo"); // an odd size
const std::string NewPacket = XMPPacketWithCreator("Ann Lee");

// A small profile with a header and one tag (a white point), as a reader
// takes it for one (ICC.1, 7.2 and 7.3).
Bytes ICCProfile() {
    const Bytes WhitePoint = Concat({B("XYZ "), Bytes(4, 0), BigEndian32(0xF6D6), BigEndian32(0x10000), BigEndian32(0xD32D)});
    return Concat({BigEndian32(164), B("none"), BigEndian32(0x04300000), B("mntrRGB XYZ "), Bytes(12, 0), B("acsp"),
                   Bytes(128 - 40, 0), BigEndian32(1), B("wtpt"), BigEndian32(144), BigEndian32(20), WhitePoint});
}

TNewBlocks AllAdded() {
    TNewBlocks New;
    New.Exif = TBlockChange::By(NewExif);
    New.XMP = TBlockChange::By(B(NewPacket));
    New.ICC = TBlockChange::By(ICCProfile());
    return New;
}

TNewBlocks AllRemoved() {
    TNewBlocks New;
    New.Exif = TBlockChange::Removed();
    New.XMP = TBlockChange::Removed();
    New.ICC = TBlockChange::Removed();
    return New;
}

Bytes Written(const Bytes& Source, const TNewBlocks& New) {
    const auto Container = OpenContainer(TByteView(Source));
    EXPECT_TRUE(Container && Container->CanWriteBlocks());
    Platform::TMemoryStream Out;
    Container->WriteBlocks(New, Out);
    const TByteView View = ViewOf(Out);
    return Bytes(View.Bytes().begin(), View.Bytes().end());
}

// The message WriteBlocks refuses Source with, empty when it writes it.
std::string Refusal(const Bytes& Source, const TNewBlocks& New) {
    try {
        Written(Source, New);
    } catch (const EContainerNotWritten& Error) {
        return Error.what();
    }
    return "";
}

// The bytes of the coded picture as the container lists them.
std::vector<Bytes> PictureBytes(const Bytes& File) {
    std::vector<Bytes> Pieces;
    for (const TByteRange& Range : OpenContainer(TByteView(File))->PictureData())
        Pieces.emplace_back(File.begin() + Range.Offset, File.begin() + Range.Offset + Range.Size);
    return Pieces;
}

// The payload of each block the reader finds, by kind.
std::vector<std::pair<TMetadataBlockKind, Bytes>> BlocksOf(const Bytes& File) {
    std::vector<std::pair<TMetadataBlockKind, Bytes>> Blocks;
    for (const TReadBlock& Block : ReadContainerBlocks(TByteView(File)).Blocks)
        Blocks.emplace_back(Block.Kind, Block.Payload);
    return Blocks;
}

std::vector<std::pair<TMetadataBlockKind, Bytes>> AllAddedBlocks(bool ICCFirst) {
    if (ICCFirst)
        return {{mbICC, ICCProfile()}, {mbExif, NewExif}, {mbXMP, B(NewPacket)}};
    return {{mbExif, NewExif}, {mbXMP, B(NewPacket)}, {mbICC, ICCProfile()}};
}

class PNGWebPWriterTest : public TempDirTest {
protected:
    std::vector<std::string> NewWarnings(const Bytes& Source, const Bytes& Output, const std::string& Extension) {
        return NewExifToolWarnings(Write("source" + Extension, Source), Write("output" + Extension, Output));
    }
};

// ---------------------------------------------------------------- WebP

struct TWebPCase {
    const char* Name;
    TWebPKind Kind;
    std::vector<std::string> Added;   // chunk types after adding every block
    std::vector<std::string> Removed; // and after removing them again
    int AddedFlags;                   // VP8X's flags byte after adding
};

const TWebPCase WebPCases[] = {
    {"simple lossy", wkLossy, {"VP8X", "ICCP", "VP8 ", "EXIF", "XMP "}, {"VP8X", "VP8 "}, 0x2C},
    {"simple lossless with alpha", wkLosslessAlpha, {"VP8X", "ICCP", "VP8L", "EXIF", "XMP "}, {"VP8X", "VP8L"}, 0x3C},
    {"extended with alpha", wkLossyAlpha, {"VP8X", "ICCP", "ALPH", "VP8 ", "EXIF", "XMP "}, {"VP8X", "ALPH", "VP8 "}, 0x3C},
    {"animated", wkAnimated, {"VP8X", "ICCP", "ANIM", "ANMF", "ANMF", "EXIF", "XMP "}, {"VP8X", "ANIM", "ANMF", "ANMF"}, 0x3E},
};

TEST_F(PNGWebPWriterTest, WebPBlocksAreAddedAndRemovedAroundAnUntouchedPicture) {
    for (const TWebPCase& Case : WebPCases) {
        SCOPED_TRACE(Case.Name);
        const Bytes Source = EncodeWebP(Case.Kind, 37, 21);
        const std::optional<TPixels> Pixels = DecodeWebP(Source);
        ASSERT_TRUE(Pixels);
        ASSERT_EQ(Pixels->Width, 37);

        const Bytes Added = Written(Source, AllAdded());
        bool RIFFSound = false;
        const std::vector<TListedChunk> Chunks = WebPChunks(Added, &RIFFSound);
        EXPECT_TRUE(RIFFSound);
        EXPECT_EQ(TypesOf(Chunks), Case.Added);
        ASSERT_FALSE(Chunks.empty());
        EXPECT_EQ(Chunks[0].Data, Concat({B({Case.AddedFlags, 0, 0, 0, 36, 0, 0, 20, 0, 0})}));
        for (const TListedChunk& Chunk : Chunks)
            EXPECT_TRUE(Chunk.Sound) << Chunk.Type;
        EXPECT_EQ(BlocksOf(Added), AllAddedBlocks(true));
        EXPECT_TRUE(ReadContainerBlocks(TByteView(Added)).Problems.empty());
        EXPECT_EQ(PictureBytes(Added), PictureBytes(Source));
        EXPECT_EQ(DecodeWebP(Added), Pixels);
        EXPECT_EQ(NewWarnings(Source, Added, ".webp"), std::vector<std::string>{});

        const Bytes Removed = Written(Added, AllRemoved());
        EXPECT_EQ(TypesOf(WebPChunks(Removed, &RIFFSound)), Case.Removed);
        EXPECT_TRUE(RIFFSound);
        EXPECT_EQ(WebPChunks(Removed)[0].Data[0], Case.AddedFlags & ~0x2C);
        EXPECT_TRUE(BlocksOf(Removed).empty());
        EXPECT_EQ(PictureBytes(Removed), PictureBytes(Source));
        EXPECT_EQ(DecodeWebP(Removed), Pixels);
    }
}

// Chunks of a replaced kind give way to one new chunk in the first one's
// place; chunks of other kinds and unknown chunks stay as they were, odd
// sizes padded.
TEST_F(PNGWebPWriterTest, WebPChunksAreReplacedInPlaceAndTheRestCarried) {
    const Bytes Unknown = RIFFChunk("ABCD", B("odd"));
    const Bytes OldExif = RIFFChunk("EXIF", Concat({B(ExifHeader), ExifBlockWithArtist("Ann Lee")}));
    const Bytes XMP = RIFFChunk("XMP ", B(XMPPacketWithCreator("Cy")));
    const Bytes Source = WebPFile({VP8XChunk(0x08 | 0x04, 640, 480), VP8LChunk(640, 480), OldExif, Unknown, XMP,
                                   RIFFChunk("EXIF", ExifBlockWithArtist("stale"))});
    TNewBlocks New;
    New.Exif = TBlockChange::By(NewExif);
    const Bytes Output = Written(Source, New);
    const Bytes Expected = WebPFile({VP8XChunk(0x08 | 0x04, 640, 480), VP8LChunk(640, 480), RIFFChunk("EXIF", NewExif),
                                     Unknown, XMP});
    EXPECT_EQ(Output, Expected);

    // Nothing replaced: the file as it was.
    EXPECT_EQ(Written(Source, TNewBlocks{}), Source);
}

// A last chunk without its pad byte and bytes after the RIFF data (which
// are no chunk) are carried; the pad is written.
TEST_F(PNGWebPWriterTest, WebPPadAndBytesAfterTheRIFFDataAreKeptRight) {
    Bytes Unpadded = WebPFile({VP8LChunk(3, 5)});
    // VP8L's 8 bytes and an odd unknown chunk cut before its pad byte.
    Unpadded = Concat({Unpadded, B("ABCD"), LittleEndian32(1), B("x")});
    Unpadded[4] = static_cast<std::uint8_t>(Unpadded.size() - 8);
    TNewBlocks New;
    New.XMP = TBlockChange::By(B(NewPacket));
    const Bytes Output = Written(Unpadded, New);
    EXPECT_EQ(Output, WebPFile({VP8XChunk(0x04, 3, 5), VP8LChunk(3, 5), RIFFChunk("XMP ", B(NewPacket)),
                                RIFFChunk("ABCD", B("x"))}));

    const Bytes Trailer = B("trailing bytes");
    const Bytes WithTrailer = Concat({WebPFile({VP8LChunk(3, 5)}), Trailer});
    const Bytes Kept = Written(WithTrailer, New);
    EXPECT_EQ(Bytes(Kept.end() - static_cast<std::ptrdiff_t>(Trailer.size()), Kept.end()), Trailer);
    EXPECT_EQ(BlocksOf(Kept), (std::vector<std::pair<TMetadataBlockKind, Bytes>>{{mbXMP, B(NewPacket)}}));
}

TEST_F(PNGWebPWriterTest, WebPFilesThatCannotBeWrittenAreRefused) {
    const Bytes Good = WebPFile({VP8LChunk(3, 5), RIFFChunk("EXIF", NewExif)});
    Bytes HugeChunk = Good;
    HugeChunk[12 + 4 + 3] = 0x7F;
    TNewBlocks IPTC;
    IPTC.IPTC = TBlockChange::By(B({0x1C, 2, 0, 0, 2, 0, 4}));
    TNewBlocks RemoveIPTC;
    RemoveIPTC.IPTC = TBlockChange::Removed();
    struct TCase {
        const char* Name;
        Bytes File;
        TNewBlocks New;
        std::string Message;
    } Cases[] = {
        {"cut short", Bytes(Good.begin(), Good.end() - 4), AllAdded(),
         "WebP file not written: WebP file shorter than its RIFF size (truncated)"},
        {"chunk size past the end", HugeChunk, AllAdded(),
         "WebP file not written: WebP chunk \"VP8L\" at offset 12 (its size runs past the end of the file)"},
        {"VP8X too short", WebPFile({RIFFChunk("VP8X", B({0, 0})), VP8LChunk(3, 5)}), AllAdded(),
         "WebP file not written: WebP chunk \"VP8X\" at offset 12 (too short)"},
        {"an IPTC block", Good, IPTC, "WebP file not written: it has no place for an IPTC block"},
        {"a frame header without a size", WebPFile({RIFFChunk("VP8L", B({0x2E, 1, 2, 3, 4}))}), AllAdded(),
         "WebP file not written: its picture's size does not read from the VP8L chunk, so no VP8X chunk can be made"},
        {"no image", WebPFile({RIFFChunk("ABCD", B("data"))}), AllAdded(), "WebP file not written: it has no image chunk"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(Refusal(Case.File, Case.New), Case.Message);
    }
    // Removing what WebP cannot hold is nothing to do.
    EXPECT_EQ(Written(Good, RemoveIPTC), Good);
}

// ---------------------------------------------------------------- PNG

TEST_F(PNGWebPWriterTest, PNGBlocksAreAddedAndRemovedAroundAnUntouchedPicture) {
    for (const bool Alpha : {false, true}) {
        SCOPED_TRACE(Alpha ? "RGBA" : "RGB");
        const Bytes Source = EncodePNG(29, 17, Alpha);
        const std::optional<TPixels> Pixels = DecodePNG(Source);
        ASSERT_TRUE(Pixels);
        const Bytes Added = Written(Source, AllAdded());
        std::vector<std::string> Types = TypesOf(PNGChunks(Source));
        // The new chunks go just before the image data.
        const auto IDAT = std::find(Types.begin(), Types.end(), "IDAT");
        ASSERT_NE(IDAT, Types.end());
        Types.insert(IDAT, {"iCCP", "eXIf", "iTXt"});
        // A new profile takes the sRGB chunk's place.
        std::erase(Types, "sRGB");
        const std::vector<TListedChunk> Chunks = PNGChunks(Added);
        EXPECT_EQ(TypesOf(Chunks), Types);
        for (const TListedChunk& Chunk : Chunks)
            EXPECT_TRUE(Chunk.Sound) << Chunk.Type;
        EXPECT_EQ(BlocksOf(Added), AllAddedBlocks(true));
        EXPECT_TRUE(ReadContainerBlocks(TByteView(Added)).Problems.empty());
        EXPECT_EQ(PictureBytes(Added), PictureBytes(Source));
        EXPECT_EQ(DecodePNG(Added), Pixels);
        EXPECT_EQ(NewWarnings(Source, Added, ".png"), std::vector<std::string>{});

        const Bytes Removed = Written(Added, AllRemoved());
        std::vector<std::string> Without = TypesOf(PNGChunks(Source));
        std::erase(Without, "sRGB");
        EXPECT_EQ(TypesOf(PNGChunks(Removed)), Without);
        EXPECT_TRUE(BlocksOf(Removed).empty());
        EXPECT_EQ(DecodePNG(Removed), Pixels);
    }
}

// The edited Exif goes to eXIf before the image data, and the blocks it
// came from (an eXIf after IDAT, ImageMagick's raw profile) go, so the file
// holds one Exif block; the raw XMP profile, not edited, stays; every other
// chunk, an animation's among them, and the bytes after IEND are carried.
TEST_F(PNGWebPWriterTest, PNGEditedExifReplacesEveryOldExifBlock) {
    const Bytes RawExif = PNGChunk("zTXt", Concat({B("Raw profile type exif"), B({0, 0}),
                                                  Deflated(B(RawProfileText("exif", Concat({B(ExifHeader), NewExif}))))}));
    const Bytes RawXMP = PNGChunk("tEXt", Concat({B("Raw profile type xmp"), B({0}), B(RawProfileText("xmp", B(NewPacket)))}));
    const Bytes Comment = PNGChunk("tEXt", Concat({B("Comment"), B({0}), B("kept")}));
    const Bytes ACTL = PNGChunk("acTL", Concat({BigEndian32(2), BigEndian32(0)}));
    const Bytes FCTL = PNGChunk("fcTL", Bytes(26, 0));
    const Bytes FDAT = PNGChunk("fdAT", Concat({BigEndian32(2), Deflated(B({0, 9, 9, 9, 0, 8, 8, 8}))}));
    const Bytes LateExif = PNGChunk("eXIf", ExifBlockWithArtist("late"));
    const Bytes Trailer = B("after IEND");
    const Bytes Head = Concat({PNGSignatureBytes, PNGHeader(1, 2)});
    const Bytes Source =
        Concat({Head, RawExif, Comment, RawXMP, ACTL, FCTL, PNGPicture, LateExif, FCTL, FDAT, PNGEnd, Trailer});
    TNewBlocks New;
    New.Exif = TBlockChange::By(ExifBlockWithArtist("Cy"));
    const Bytes Output = Written(Source, New);
    EXPECT_EQ(Output, Concat({Head, Comment, RawXMP, PNGChunk("eXIf", ExifBlockWithArtist("Cy")), ACTL, FCTL, PNGPicture,
                              FCTL, FDAT, PNGEnd, Trailer}));
    EXPECT_EQ(PictureBytes(Output), PictureBytes(Source));
    EXPECT_EQ(Written(Source, TNewBlocks{}), Source);

    // With no picture chunk at all, before IEND.
    EXPECT_EQ(Written(Concat({PNGSignatureBytes, PNGEnd, Trailer}), New),
              Concat({PNGSignatureBytes, PNGChunk("eXIf", ExifBlockWithArtist("Cy")), PNGEnd, Trailer}));
}

// An XMP packet and a profile replace theirs where they are; the profile
// keeps its name and is deflated anew.
TEST_F(PNGWebPWriterTest, PNGPacketAndProfileAreReplacedInPlace) {
    const Bytes OldProfile = PNGChunk("iCCP", Concat({B("Display P3"), B({0, 0}), Deflated(Bytes(200, 1))}));
    const Bytes Source =
        PNGFile({OldProfile, PNGChunk("tIME", Bytes(7, 1)), PNGXMPChunk(XMPPacketWithCreator("Cy"), true)});
    TNewBlocks New;
    New.XMP = TBlockChange::By(B(NewPacket));
    New.ICC = TBlockChange::By(ICCProfile());
    const Bytes Output = Written(Source, New);
    const std::vector<TListedChunk> Chunks = PNGChunks(Output);
    ASSERT_EQ(TypesOf(Chunks), (std::vector<std::string>{"IHDR", "iCCP", "tIME", "iTXt", "IDAT", "IEND"}));
    EXPECT_EQ(Bytes(Chunks[1].Data.begin(), Chunks[1].Data.begin() + 12), Concat({B("Display P3"), B({0, 0})}));
    EXPECT_EQ(Chunks[3].Data, Concat({B("XML:com.adobe.xmp"), B({0, 0, 0, 0, 0}), B(NewPacket)}));
    EXPECT_EQ(BlocksOf(Output),
              (std::vector<std::pair<TMetadataBlockKind, Bytes>>{{mbICC, ICCProfile()}, {mbXMP, B(NewPacket)}}));
}

// PNG allows an sRGB chunk or an iCCP profile: a new profile takes the sRGB
// chunk's place; an edit that leaves the profile alone leaves sRGB too.
TEST_F(PNGWebPWriterTest, PNGNewProfileReplacesTheSRGBChunk) {
    const Bytes SRGB = PNGChunk("sRGB", B({0}));
    const Bytes Source = PNGFile({SRGB, PNGChunk("gAMA", BigEndian32(45455))});
    TNewBlocks Profile;
    Profile.ICC = TBlockChange::By(ICCProfile());
    EXPECT_EQ(TypesOf(PNGChunks(Written(Source, Profile))),
              (std::vector<std::string>{"IHDR", "gAMA", "iCCP", "IDAT", "IEND"}));
    TNewBlocks Exif;
    Exif.Exif = TBlockChange::By(NewExif);
    EXPECT_EQ(Written(Source, Exif), PNGFile({SRGB, PNGChunk("gAMA", BigEndian32(45455)), PNGChunk("eXIf", NewExif)}));
}

TEST_F(PNGWebPWriterTest, PNGFilesThatCannotBeWrittenAreRefused) {
    Bytes BadExif = PNGChunk("eXIf", ExifBlockWithArtist("Ann Lee"));
    BadExif.back() ^= 1;
    const Bytes WithBadExif = PNGFile({BadExif});
    TNewBlocks Exif;
    Exif.Exif = TBlockChange::By(NewExif);
    TNewBlocks XMP;
    XMP.XMP = TBlockChange::By(B(NewPacket));
    TNewBlocks IPTC;
    IPTC.IPTC = TBlockChange::By(B({0x1C, 2, 0, 0, 2, 0, 4}));
    const Bytes Whole = PNGFile({});
    struct TCase {
        const char* Name;
        Bytes File;
        TNewBlocks New;
        std::string Message;
    } Cases[] = {
        {"a bad CRC on a chunk to replace", WithBadExif, Exif,
         "PNG file not written: PNG chunk eXIf at offset 33 (its CRC does not match)"},
        {"a length past the end", Bytes(Whole.begin(), Whole.end() - 14), XMP,
         "PNG file not written: PNG chunk IDAT at offset 33 (its length runs past the end of the file)"},
        {"no IEND", Concat({PNGSignatureBytes, PNGHeader(1, 1), PNGPicture}), XMP,
         "PNG file not written: PNG file without its IEND chunk (truncated)"},
        {"an IPTC block", Whole, IPTC, "PNG file not written: it has no place for an IPTC block"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(Refusal(Case.File, Case.New), Case.Message);
    }
    // A damaged chunk the edit does not touch is carried as it is.
    const Bytes Output = Written(WithBadExif, XMP);
    EXPECT_NE(std::search(Output.begin(), Output.end(), BadExif.begin(), BadExif.end()), Output.end());
}

} // namespace
} // namespace Tavo::Test
