// The JPEG XL writer (WriteBlocks): Exif and XMP boxes replaced in their
// own form, added, removed; every other box carried byte for byte; a bare
// codestream wrapped; the JPEG file a recompressed one rebuilds kept
// rebuildable; what has no place refused. libjxl decodes every output.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "HeadFixtures.h"
#include "exif/JXLFixtures.h"
#include "exif/MultiPictureSupport.h"
#include "exif/Tavo.Exif.Containers.h"
#include "exif/Tavo.Exif.JXL.h"
#include "exif/Tavo.Exif.h"

namespace Tavo::Test {
namespace {

using namespace Tavo::Exif;

const Bytes OldExif = ExifBlockWithArtist("Ann Lee");
const Bytes NewExif = ExifBlockWithArtist("Bob Ray, the harbour photographer");
const std::string OldPacket = XMPPacketWithCreator("Bo");
const std::string NewPacket = XMPPacketWithCreator("Cy");

TByteView View(const Bytes& File) {
    return TByteView(File.data(), static_cast<std::int64_t>(File.size()));
}

Bytes Written(const Bytes& Source, const TNewBlocks& New) {
    const std::unique_ptr<TMetadataContainer> Container = OpenContainer(View(Source));
    EXPECT_TRUE(Container && Container->CanWriteBlocks());
    Platform::TMemoryStream Out;
    Container->WriteBlocks(New, Out);
    return BytesOf(Out);
}

std::string ArtistOf(const Bytes& File) {
    TExifData Data;
    auto Stream = StreamOf(File);
    Data.LoadFromGraphic(*Stream);
    return Data[skMain].GetStringValue(TagIDs::ttArtist);
}

std::string CreatorOf(const Bytes& File) {
    TExifData Data;
    auto Stream = StreamOf(File);
    Data.LoadFromGraphic(*Stream);
    TXMPSchema* DC = nullptr;
    TXMPProperty* Creator = nullptr;
    if (Data.XMPPacket().FindSchema(KnownXMPNamespaceURI(xsDublinCore), DC) &&
        DC->FindProperty("creator", Creator))
        return Creator->ReadValue();
    return "";
}

// Each box of a file as its type and bytes, header included.
std::vector<std::pair<std::string, Bytes>> BoxesOf(const Bytes& File) {
    std::vector<std::pair<std::string, Bytes>> Boxes;
    const TJXLLayout Layout = ReadJXLLayout(View(File));
    for (const TJXLBox& Box : Layout.Boxes)
        Boxes.emplace_back(Box.InnerType, Bytes(File.begin() + Box.Offset, File.begin() + Box.End()));
    return Boxes;
}

// The boxes of a file other than its Exif and XMP boxes.
std::vector<std::pair<std::string, Bytes>> OtherBoxesOf(const Bytes& File) {
    std::vector<std::pair<std::string, Bytes>> Boxes = BoxesOf(File);
    std::erase_if(Boxes, [](const auto& Box) { return Box.first == "Exif" || Box.first == "xml "; });
    return Boxes;
}

// Every byte the container calls picture, in order.
Bytes PictureBytes(const Bytes& File) {
    Bytes Picture;
    for (const TByteRange& Range : OpenContainer(View(File))->PictureData())
        Picture.insert(Picture.end(), File.begin() + Range.Offset, File.begin() + Range.Offset + Range.Size);
    return Picture;
}

void ExpectSamePicture(const Bytes& Source, const Bytes& Output) {
    EXPECT_EQ(PictureBytes(Output), PictureBytes(Source));
    const TJXLDecoded Before = DecodeJXL(Source);
    const TJXLDecoded After = DecodeJXL(Output);
    ASSERT_TRUE(Before.Decoded);
    ASSERT_TRUE(After.Decoded) << "libjxl does not decode the output";
    EXPECT_EQ(After.Width, Before.Width);
    EXPECT_EQ(After.Height, Before.Height);
    EXPECT_TRUE(After.Pixels == Before.Pixels) << "the pixels changed";
}

// The contents of the box libjxl's decoder sees of Type (decompressed).
Bytes DecodedBox(const Bytes& File, const std::string& Type) {
    for (const auto& [BoxType, Contents] : DecodeJXL(File).Boxes)
        if (BoxType == Type)
            return Contents;
    return {};
}

TEST(JXLWriterTest, ReplacingTheExifCarriesEveryOtherBoxAndThePicture) {
    const Bytes Source = EncodeJXL(
        40, 30, {{"Exif", JXLExifData(OldExif)}, {"xml ", B(OldPacket), true}, {"abcd", B("own data")}});
    ASSERT_FALSE(Source.empty());
    TNewBlocks New;
    New.Exif = TBlockChange::By(NewExif);
    const Bytes Output = Written(Source, New);

    EXPECT_EQ(ArtistOf(Output), "Bob Ray, the harbour photographer");
    EXPECT_EQ(CreatorOf(Output), "Bo");
    EXPECT_EQ(DecodedBox(Output, "Exif"), JXLExifData(NewExif));
    EXPECT_EQ(OtherBoxesOf(Output), OtherBoxesOf(Source));
    // The compressed XMP box, unchanged, is carried as it was.
    const auto XMPBox = [](const Bytes& File) {
        for (const auto& Box : BoxesOf(File))
            if (Box.first == "xml ")
                return Box.second;
        return Bytes{};
    };
    EXPECT_FALSE(XMPBox(Source).empty());
    EXPECT_EQ(XMPBox(Output), XMPBox(Source));
    ExpectSamePicture(Source, Output);
    EXPECT_TRUE(Written(Source, TNewBlocks{}) == Source) << "nothing asked, nothing changed";
}

// Each block goes back in the form it came in: compressed or not, in the
// 64-bit size form, after the same offset field; new blocks go in plain,
// before the first codestream box.
TEST(JXLWriterTest, EveryBlockKeepsItsForm) {
    const Bytes Codestream = JXLCodestream(24, 16);
    const Bytes Prefixed = Concat({BigEndian32(6), B("Exif"), B({0, 0})});
    struct TCase {
        const char* Name;
        Bytes Source;
        bool Compressed;
        std::int64_t HeaderSize;
        Bytes ExifPrefix;
    } Cases[] = {
        {"plain",
         JXLContainer({JXLBox("Exif", JXLExifData(OldExif)), JXLBox("jxlc", Codestream),
                       JXLBox("xml ", B(OldPacket))}),
         false, 8, BigEndian32(0)},
        {"compressed",
         JXLContainer({JXLBox("jxlc", Codestream), JXLBrotliBox("Exif", JXLExifData(OldExif)),
                       JXLBrotliBox("xml ", B(OldPacket))}),
         true, 8, BigEndian32(0)},
        {"64-bit sizes",
         JXLContainer({JXLBox("jxlc", Codestream), JXLBox("Exif", JXLExifData(OldExif), true),
                       JXLBox("xml ", B(OldPacket), true)}),
         false, 16, BigEndian32(0)},
        {"offset before the TIFF header",
         JXLContainer({JXLBox("Exif", Concat({Prefixed, OldExif})), JXLBox("jxlc", Codestream),
                       JXLBox("xml ", B(OldPacket))}),
         false, 8, Prefixed},
        {"added", JXLContainer({JXLBox("jxll", B({5})), JXLBox("jxlc", Codestream)}), false, 8,
         BigEndian32(0)},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TNewBlocks New;
        New.Exif = TBlockChange::By(NewExif);
        New.XMP = TBlockChange::By(B(NewPacket));
        const Bytes Output = Written(Case.Source, New);
        EXPECT_EQ(ArtistOf(Output), "Bob Ray, the harbour photographer");
        EXPECT_EQ(CreatorOf(Output), "Cy");
        const TJXLLayout Layout = ReadJXLLayout(View(Output));
        ASSERT_TRUE(Layout.Reading.Problems.empty()) << Layout.Reading.Problems.front();
        ASSERT_EQ(Layout.BlockBoxes.size(), 2u);
        for (const std::size_t Index : Layout.BlockBoxes) {
            EXPECT_EQ(Layout.Boxes[Index].Compressed(), Case.Compressed);
            EXPECT_EQ(Layout.Boxes[Index].HeaderSize, Case.HeaderSize);
        }
        EXPECT_EQ(Layout.ExifPrefix, Case.ExifPrefix);
        EXPECT_EQ(OtherBoxesOf(Output), OtherBoxesOf(Case.Source));
        if (std::string(Case.Name) == "added") {
            // Signature, ftyp, jxll, then the new boxes before the codestream.
            const std::vector<std::pair<std::string, Bytes>> Boxes = BoxesOf(Output);
            ASSERT_EQ(Boxes.size(), 6u);
            EXPECT_EQ(Boxes[3].first, "Exif");
            EXPECT_EQ(Boxes[4].first, "xml ");
            EXPECT_EQ(Boxes[5].first, "jxlc");
        }
        // libjxl 0.7 stops at boxes of 64-bit size, the source's too.
        if (Case.HeaderSize == 16)
            EXPECT_EQ(PictureBytes(Output), PictureBytes(Case.Source));
        else
            ExpectSamePicture(Case.Source, Output);
    }
}

TEST(JXLWriterTest, RemovedBlocksLeaveTheirBoxesOut) {
    const Bytes Source = EncodeJXL(16, 16, {{"Exif", JXLExifData(OldExif), true}, {"xml ", B(OldPacket)}});
    TNewBlocks New;
    New.Exif = TBlockChange::Removed();
    New.XMP = TBlockChange::Removed();
    New.IPTC = TBlockChange::Removed(); // none to remove: nothing refused
    const Bytes Output = Written(Source, New);
    EXPECT_EQ(ArtistOf(Output), "");
    EXPECT_EQ(CreatorOf(Output), "");
    EXPECT_TRUE(ReadJXL(View(Output)).Blocks.empty());
    EXPECT_EQ(BoxesOf(Output), OtherBoxesOf(Source));
    ExpectSamePicture(Source, Output);
}

TEST(JXLWriterTest, ABareCodestreamIsWrappedOnlyWhenABlockComes) {
    const Bytes Bare = JXLCodestream(30, 20);
    TNewBlocks Removing;
    Removing.Exif = TBlockChange::Removed();
    EXPECT_TRUE(Written(Bare, Removing) == Bare);

    TNewBlocks New;
    New.Exif = TBlockChange::By(NewExif);
    const Bytes Output = Written(Bare, New);
    const std::vector<std::pair<std::string, Bytes>> Boxes = BoxesOf(Output);
    ASSERT_EQ(Boxes.size(), 4u);
    EXPECT_EQ(Boxes[0].second, JXLSignature);
    EXPECT_EQ(Boxes[1].second, JXLFileType);
    EXPECT_EQ(Boxes[2].first, "Exif");
    EXPECT_EQ(Boxes[3].second, JXLBox("jxlc", Bare));
    EXPECT_EQ(ArtistOf(Output), "Bob Ray, the harbour photographer");
    ExpectSamePicture(Bare, Output);
}

TEST(JXLWriterTest, WhatHasNoPlaceOrDoesNotReadIsRefusedBeforeAnyByte) {
    const Bytes Good = EncodeJXL(8, 8, {{"Exif", JXLExifData(OldExif)}});
    const Bytes Damaged = JXLContainer({JXLBox("Exif", JXLExifData(OldExif)), JXLBrotliBox("brob", B("x")),
                                        JXLBox("jxlc", JXLCodestream(8, 8))});
    const Bytes NoCodestream = JXLContainer({JXLBox("Exif", JXLExifData(OldExif))});
    TNewBlocks ICC;
    ICC.ICC = TBlockChange::By(B("profile"));
    TNewBlocks IPTC;
    IPTC.IPTC = TBlockChange::By(B({0x1C, 2, 0x78, 0, 1, 'x'}));
    TNewBlocks Exif;
    Exif.Exif = TBlockChange::By(NewExif);
    struct TCase {
        const char* Name;
        const Bytes& Source;
        const TNewBlocks& New;
        std::string Message;
    } Cases[] = {
        {"ICC profile", Good, ICC, "the ICC profile of a JPEG XL file is coded in its codestream"},
        {"IPTC", Good, IPTC, "JPEG XL files have no place for IPTC records"},
        {"damaged", Damaged, Exif,
         "the boxes of this JPEG XL file do not all read (JPEG XL box 'brob' at offset"},
        {"no codestream", NoCodestream, Exif, "JPEG XL file without a codestream box"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const std::unique_ptr<TMetadataContainer> Container = OpenContainer(View(Case.Source));
        Platform::TMemoryStream Out;
        try {
            Container->WriteBlocks(Case.New, Out);
            ADD_FAILURE() << "not refused";
        } catch (const EContainerNotWritten& Error) {
            EXPECT_NE(std::string(Error.what()).find(Case.Message), std::string::npos) << Error.what();
        }
        EXPECT_EQ(Out.Size(), 0);
    }
}

// A JPEG file with an Exif and an XMP segment.
Bytes JPEGWith(const Bytes& ExifBlock, const std::string& Packet) {
    return WithSegment(WithSegment(PlainJPEGFile(32, 24, 10, 20, 30), XMPApp1Segment(Packet)),
                       Segment(jmApp1, Concat({B("Exif"), B({0, 0}), ExifBlock})));
}

// A JPEG file recompressed by libjxl rebuilds from its "jbrd" box, which
// records the lengths of the Exif and XMP segments: the writer rewrites them
// to the new blocks' (here one grows, one shrinks), so the file rebuilds the
// source JPEG file with only those two segments changed, and the rest of the
// box is picture as it was.
TEST(JXLWriterTest, ARecompressedJPEGRebuildsWithTheNewBlocks) {
    const Bytes JPEG = JPEGWith(ExifBlockWithArtist("Ann Lee"), XMPPacketWithCreator("Bo Bo Harbour"));
    const Bytes Source = RecompressJPEG(JPEG);
    ASSERT_FALSE(Source.empty());
    const TJXLLayout Layout = ReadJXLLayout(View(Source));
    ASSERT_TRUE(Layout.RebuildsJPEG);
    ASSERT_TRUE(Layout.RebuildSizes && Layout.RebuildSizes->Exif && Layout.RebuildSizes->XMP);
    ASSERT_EQ(RebuiltJPEG(Source), JPEG);

    const std::string Packet = XMPPacketWithCreator("Di");
    TNewBlocks New;
    New.Exif = TBlockChange::By(NewExif);
    New.XMP = TBlockChange::By(B(Packet));
    const Bytes Output = Written(Source, New);
    EXPECT_EQ(ArtistOf(Output), "Bob Ray, the harbour photographer");
    EXPECT_EQ(CreatorOf(Output), "Di");
    ExpectSamePicture(Source, Output);
    EXPECT_EQ(RebuiltJPEG(Output), JPEGWith(NewExif, Packet)) << "the JPEG file does not rebuild as edited";
    // Only the bytes of the two length fields are left out of the picture.
    const std::int64_t JbrdData = std::ranges::find(Layout.Boxes, "jbrd", &TJXLBox::Type)->DataSize();
    std::int64_t Compared = 0;
    for (const TByteRange& Range : OpenContainer(View(Source))->PictureData())
        Compared += Range.Size;
    std::int64_t Codestream = 0;
    for (const TJXLBox& Box : Layout.Boxes)
        if (Box.Type == "jxlc" || Box.Type == "jxlp")
            Codestream += Box.DataSize();
    EXPECT_GE(Compared - Codestream, JbrdData - 6);
    EXPECT_LT(Compared - Codestream, JbrdData);
}

// What the rebuilt JPEG file cannot take is refused, the output untouched:
// a segment removed (its marker stays listed), or grown past the 65535 bytes
// a JPEG segment holds.
TEST(JXLWriterTest, ARecompressedJPEGRefusesWhatCannotRebuild) {
    const Bytes Source = RecompressJPEG(JPEGWith(OldExif, OldPacket));
    ASSERT_FALSE(Source.empty());
    struct TCase {
        const char* Name;
        TNewBlocks New;
        const char* Message;
    } Cases[3] = {{"Exif removed", {}, "needs its Exif block: it cannot be removed"},
                  {"XMP removed", {}, "needs its XMP block: it cannot be removed"},
                  {"Exif too large", {}, "whose Exif segment holds at most 65535 bytes"}};
    Cases[0].New.Exif = TBlockChange::Removed();
    Cases[1].New.XMP = TBlockChange::Removed();
    Bytes Huge = OldExif;
    Huge.resize(0xFFFF - 8 + 1, 0);
    Cases[2].New.Exif = TBlockChange::By(Huge);
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Platform::TMemoryStream Out;
        try {
            OpenContainer(View(Source))->WriteBlocks(Case.New, Out);
            ADD_FAILURE() << "not refused";
        } catch (const EContainerNotWritten& Error) {
            EXPECT_NE(std::string(Error.what()).find(Case.Message), std::string::npos) << Error.what();
        }
        EXPECT_EQ(Out.Size(), 0);
    }
    // The largest segment a JPEG file holds still rebuilds.
    Bytes Largest = OldExif;
    Largest.resize(0xFFFF - 8, 0);
    TNewBlocks New;
    New.Exif = TBlockChange::By(Largest);
    EXPECT_EQ(RebuiltJPEG(Written(Source, New)), JPEGWith(Largest, OldPacket));
}

// A jbrd box whose head does not read (cut short before its end-of-image
// marker) gives no length fields to rewrite: a block keeps its size there,
// padded when smaller, refused when larger.
TEST(JXLWriterTest, AJbrdBoxThatDoesNotReadKeepsTheBlockSizes) {
    const Bytes Source = JXLContainer({JXLBox("jbrd", B({0x00, 0x01})), JXLBox("Exif", JXLExifData(NewExif)),
                                       JXLBox("jxlc", JXLCodestream(40, 30))});
    const TJXLLayout Layout = ReadJXLLayout(View(Source));
    ASSERT_TRUE(Layout.RebuildsJPEG);
    EXPECT_FALSE(Layout.RebuildSizes);
    TNewBlocks Smaller;
    Smaller.Exif = TBlockChange::By(OldExif);
    const Bytes Output = Written(Source, Smaller);
    EXPECT_EQ(ArtistOf(Output), "Ann Lee");
    EXPECT_EQ(DecodedBox(Output, "Exif").size(), JXLExifData(NewExif).size());
    TNewBlocks Larger;
    Larger.Exif = TBlockChange::By(ExifBlockWithArtist("Bob Ray, the harbour photographer, and more"));
    Platform::TMemoryStream Out;
    try {
        OpenContainer(View(Output))->WriteBlocks(Larger, Out);
        ADD_FAILURE() << "not refused";
    } catch (const EContainerNotWritten& Error) {
        EXPECT_NE(std::string(Error.what()).find("which needs its Exif block at"), std::string::npos)
            << Error.what();
    }
}

// exiftool reads what was written without a warning. Its Brotli module is
// not always installed, so the boxes here are plain.
TEST(JXLWriterTest, ExifToolValidatesTheOutput) {
    const Bytes Sources[] = {EncodeJXL(40, 30, {{"Exif", JXLExifData(OldExif)}, {"xml ", B(OldPacket)}}),
                             EncodeJXL(40, 30), JXLCodestream(40, 30)};
    const std::filesystem::path Folder =
        std::filesystem::temp_directory_path() / ("tavo-jxl-" + std::to_string(::getpid()));
    std::filesystem::create_directories(Folder);
    for (std::size_t I = 0; I < std::size(Sources); ++I) {
        SCOPED_TRACE(I);
        TNewBlocks New;
        New.Exif = TBlockChange::By(NewExif);
        New.XMP = TBlockChange::By(B(NewPacket));
        const std::string Path = (Folder / ("out" + std::to_string(I) + ".jxl")).string();
        const Bytes Output = Written(Sources[I], New);
        std::ofstream(Path, std::ios::binary)
            .write(reinterpret_cast<const char*>(Output.data()), static_cast<std::streamsize>(Output.size()));
        const std::optional<std::string> Warnings = Peer("exiftool -validate -warning -a -s -s -s " + Path);
        const std::optional<std::string> Values = Peer("exiftool -s -s -s -Artist -XMP-dc:Creator " + Path);
        if (!Warnings || !Values)
            GTEST_SKIP() << "exiftool is not installed";
        EXPECT_EQ(*Warnings, "OK\n");
        EXPECT_EQ(*Values, "Bob Ray, the harbour photographer\nCy\n");
    }
    std::filesystem::remove_all(Folder);
}

} // namespace
} // namespace Tavo::Test
