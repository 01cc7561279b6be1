// The container seam: one sniffing function, and JPEG, TIFF and Photoshop
// files saying where their metadata blocks and picture data lie.
#include <string>
#include <vector>

#include "TestSupport.h"
#include "exif/Tavo.Exif.Consts.h"
#include "exif/Tavo.Exif.Containers.h"
#include "exif/Tavo.Exif.h"

namespace Tavo::Test {
namespace {

using namespace Exif;

Bytes BE32(std::size_t Value) {
    return B({static_cast<int>(Value >> 24) & 0xFF, static_cast<int>(Value >> 16) & 0xFF,
              static_cast<int>(Value >> 8) & 0xFF, static_cast<int>(Value) & 0xFF});
}

// An "8BIM" resource block with an empty name.
Bytes ResourceBlock(int TypeID, const Bytes& Data) {
    Bytes Result = Concat({B("8BIM"), B({TypeID >> 8, TypeID & 0xFF, 0, 0}), BE32(Data.size()), Data});
    if (Data.size() % 2 != 0)
        Result.push_back(0);
    return Result;
}

const Bytes JPEGHead =
    Concat({B({0xFF, 0xD8}), Segment(0xE0, Concat({B("JFIF"), B({0, 1, 1, 0, 0, 1, 0, 1, 0, 0})}))});
const Bytes ExifApp1 = Segment(0xE1, Concat({B(ExifHeader), B({'M', 'M', 0, 0x2A, 0, 0, 0, 8, 0, 0, 0, 0})}));
const Bytes Scan = B({0x12, 0x34, 0xFF, 0x00, 0x56});
const Bytes ImageTail =
    Concat({Segment(0xDB, Bytes(65, 1)), Segment(0xC0, B({8, 0, 16, 0, 16, 1, 1, 0x11, 0})),
            Segment(0xDA, B({1, 1, 0, 0, 0x3F, 0})), Scan, B({0xFF, 0xD9})});

// Where Part first occurs in Whole.
std::int64_t OffsetOf(const Bytes& Whole, const Bytes& Part) {
    return std::search(Whole.begin(), Whole.end(), Part.begin(), Part.end()) - Whole.begin();
}

TEST(ContainersTest, OneSniffTellsTheContainersApartAndLeavesThePosition) {
    struct TCase {
        const char* Name;
        Bytes Data;
        TContainerKind Kind;
    } Cases[] = {
        {"JPEG", Concat({JPEGHead, ImageTail}), ckJPEG},
        {"little-endian TIFF", B({'I', 'I', 0x2A, 0, 8, 0, 0, 0}), ckTIFF},
        {"big-endian TIFF", B({'M', 'M', 0, 0x2A, 0, 0, 0, 8}), ckTIFF},
        {"Photoshop", Concat({B(PSDSignature), Bytes(20, 0)}), ckPSD},
        {"PNG", B({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}), ckPNG},
        {"WebP", Concat({B("RIFF"), B({4, 0, 0, 0}), B("WEBP")}), ckWebP},
        {"RIFF but not WebP", Concat({B("RIFF"), B({4, 0, 0, 0}), B("WAVE")}), ckUnknown},
        {"one byte", B({0xFF}), ckUnknown},
        {"nothing", Bytes(), ckUnknown},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(SniffContainer(TByteView(Case.Data)), Case.Kind);
        auto Stream = StreamOf(Concat({B("xy"), Case.Data}));
        Stream->SetPosition(2);
        EXPECT_EQ(SniffContainer(*Stream), Case.Kind);
        EXPECT_EQ(Stream->Position(), 2);
        EXPECT_EQ(OpenContainer(TByteView(Case.Data)) != nullptr, Case.Kind != ckUnknown);
    }
    EXPECT_TRUE(CanReplaceBlocksIn(ckJPEG));
    EXPECT_FALSE(CanReplaceBlocksIn(ckTIFF));
    EXPECT_FALSE(CanReplaceBlocksIn(ckPSD));
    EXPECT_FALSE(CanReplaceBlocksIn(ckPNG));
    EXPECT_FALSE(CanReplaceBlocksIn(ckWebP));
}

TEST(ContainersTest, AJPEGFileSaysWhereItsBlocksAndScansLie) {
    const Bytes XMP = Concat({B(XMPSignature), B("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>")});
    const Bytes ICC =
        Concat({B({'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1}), Bytes(20, 3)});
    const Bytes App13 = Concat({B(PhotoshopSignature), ResourceBlock(0x0404, B({0x1C, 2, 120, 0, 1, 'c'}))});
    const Bytes File =
        Concat({JPEGHead, ExifApp1, Segment(0xE1, XMP), Segment(0xE2, ICC), Segment(0xED, App13), ImageTail});
    const auto Container = OpenContainer(TByteView(File));
    ASSERT_NE(Container, nullptr);
    EXPECT_EQ(Container->Kind(), ckJPEG);
    const std::vector<TContainerBlock> Blocks = Container->Blocks();
    ASSERT_EQ(Blocks.size(), 4U);
    const TMetadataBlockKind Kinds[] = {mbExif, mbXMP, mbICC, mbIPTC};
    const Bytes Payloads[] = {Bytes(ExifApp1.begin() + 4, ExifApp1.end()), XMP, ICC, App13};
    for (std::size_t I = 0; I < Blocks.size(); ++I) {
        SCOPED_TRACE(MetadataBlockName(Kinds[I]));
        EXPECT_EQ(Blocks[I].Kind, Kinds[I]);
        EXPECT_EQ(Blocks[I].Bytes,
                  (TByteRange{OffsetOf(File, Payloads[I]), static_cast<std::int64_t>(Payloads[I].size())}));
    }
    EXPECT_EQ(Container->PictureData(),
              (std::vector<TByteRange>{{OffsetOf(File, Scan), static_cast<std::int64_t>(Scan.size())}}));

    // Writing through the seam is what the Exif writer writes.
    ASSERT_TRUE(Container->CanReplaceBlocks());
    TExifData Data;
    Data.SetCameraMake("Canon");
    Platform::TMemoryStream Seam;
    Container->ReplaceBlocks(&Data, nullptr, Seam);
    Platform::TMemoryStream Direct;
    Data.SaveToJPEG(*StreamOf(File), Direct);
    EXPECT_EQ(BytesOf(Seam), BytesOf(Direct));
    Platform::TMemoryStream Unchanged;
    Container->ReplaceBlocks(nullptr, nullptr, Unchanged);
    EXPECT_EQ(BytesOf(Unchanged), File);
}

TEST(ContainersTest, ATiffFileIsItsExifBlockWithTagsForTheOthers) {
    // IFD0: StripOffsets, StripByteCounts and XMP, then the strip and the packet.
    const Bytes Packet = B("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");
    const Bytes Strip = Bytes(6, 0x55);
    const std::uint32_t DataStart = 8 + 2 + 3 * 12 + 4;
    const std::uint32_t StripAt = DataStart;
    const auto PacketAt = static_cast<std::uint32_t>(DataStart + Strip.size());
    auto Entry = [](int ID, int Type, std::uint32_t Count, std::uint32_t Value) {
        return Concat({B({ID & 0xFF, ID >> 8, Type, 0}), B({static_cast<int>(Count & 0xFF), 0, 0, 0}),
                       B({static_cast<int>(Value & 0xFF), static_cast<int>(Value >> 8), 0, 0})});
    };
    const Bytes File = Concat({B({'I', 'I', 0x2A, 0, 8, 0, 0, 0}), B({3, 0}), Entry(0x0111, 4, 1, StripAt),
                               Entry(0x0117, 4, 1, static_cast<std::uint32_t>(Strip.size())),
                               Entry(0x02BC, 1, static_cast<std::uint32_t>(Packet.size()), PacketAt),
                               B({0, 0, 0, 0}), Strip, Packet});
    const auto Container = OpenContainer(TByteView(File));
    ASSERT_NE(Container, nullptr);
    EXPECT_EQ(Container->Kind(), ckTIFF);
    const std::vector<TContainerBlock> Blocks = Container->Blocks();
    ASSERT_EQ(Blocks.size(), 2U);
    EXPECT_EQ(Blocks[0].Kind, mbExif);
    EXPECT_EQ(Blocks[0].Bytes, (TByteRange{0, static_cast<std::int64_t>(File.size())}));
    EXPECT_EQ(Blocks[1].Kind, mbXMP);
    EXPECT_EQ(Blocks[1].Bytes, (TByteRange{PacketAt, static_cast<std::int64_t>(Packet.size())}));
    EXPECT_EQ(Container->PictureData(), (std::vector<TByteRange>{{StripAt, 6}}));
    // Its writer is the first page's rewrite (TiffWriterTest).
    EXPECT_TRUE(Container->CanReplaceBlocks());
    EXPECT_TRUE(Container->CanWriteBlocks());
}

TEST(ContainersTest, APhotoshopFileSaysWhereItsResourcesAndImageDataLie) {
    const Bytes IIM = B({0x1C, 2, 120, 0, 3, 'c', 'a', 'p'});
    const Bytes Packet = B("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");
    const Bytes Resources = Concat(
        {ResourceBlock(0x03ED, Bytes(16, 7)), ResourceBlock(0x0404, IIM), ResourceBlock(0x0424, Packet)});
    const Bytes ImageData = B({0, 0, 9, 9, 9});
    const Bytes File = Concat({B("8BPS"), B({0, 1, 0, 0, 0, 0, 0, 0}), B({0, 3}), B({0, 0, 0, 16}),
                               B({0, 0, 0, 16}), B({0, 8}), B({0, 3}), B({0, 0, 0, 0}),
                               BE32(Resources.size()), Resources, B({0, 0, 0, 0}), ImageData});
    const auto Container = OpenContainer(TByteView(File));
    ASSERT_NE(Container, nullptr);
    EXPECT_EQ(Container->Kind(), ckPSD);
    const std::vector<TContainerBlock> Blocks = Container->Blocks();
    ASSERT_EQ(Blocks.size(), 2U);
    EXPECT_EQ(Blocks[0].Kind, mbIPTC);
    EXPECT_EQ(Blocks[0].Bytes, (TByteRange{OffsetOf(File, IIM), static_cast<std::int64_t>(IIM.size())}));
    EXPECT_EQ(Blocks[1].Kind, mbXMP);
    EXPECT_EQ(Blocks[1].Bytes,
              (TByteRange{OffsetOf(File, Packet), static_cast<std::int64_t>(Packet.size())}));
    EXPECT_EQ(Container->PictureData(),
              (std::vector<TByteRange>{{static_cast<std::int64_t>(File.size() - ImageData.size()), 5}}));
}

TEST(ContainersTest, DamagedFilesNameOnlyBytesTheyHold) {
    auto Entry = [](int ID, int Type, std::uint32_t Count, std::uint32_t Value) {
        return Concat({B({ID & 0xFF, ID >> 8, Type, 0}),
                       B({static_cast<int>(Count & 0xFF), static_cast<int>((Count >> 8) & 0xFF),
                          static_cast<int>((Count >> 16) & 0xFF), static_cast<int>(Count >> 24)}),
                       B({static_cast<int>(Value & 0xFF), static_cast<int>((Value >> 8) & 0xFF), 0, 0})});
    };
    const Bytes JPEG = Concat({JPEGHead, ExifApp1, ImageTail});
    const Bytes Resources = ResourceBlock(0x0404, B({0x1C, 2, 120, 0, 1, 'c'}));
    const Bytes PSD = Concat({B("8BPS"), B({0, 1, 0, 0, 0, 0, 0, 0}), B({0, 3}), B({0, 0, 0, 16}), B({0, 0, 0, 16}),
                              B({0, 8}), B({0, 3}), B({0, 0, 0, 0}), BE32(Resources.size()), Resources,
                              B({0, 0, 0, 0})});
    struct TCase {
        const char* Name;
        Bytes Data;
    } Cases[] = {
        {"strips past the end, a billion counts",
         Concat({B({'I', 'I', 0x2A, 0, 8, 0, 0, 0}), B({2, 0}), Entry(0x0111, 4, 1000000000, 500),
                 Entry(0x0117, 4, 1, 9000), B({0, 0, 0, 0})})},
        {"a directory past the end", B({'I', 'I', 0x2A, 0, 0xFF, 0xFF, 0, 0})},
        {"a JPEG cut inside its scan", Bytes(JPEG.begin(), JPEG.end() - 4)},
        {"a JPEG with a length past its end", Concat({JPEGHead, B({0xFF, 0xE1, 0x7F, 0xFF, 'E'})})},
        {"a Photoshop file cut in its resources", Bytes(PSD.begin(), PSD.begin() + 40)},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const TByteView File(Case.Data);
        std::unique_ptr<TMetadataContainer> Container;
        ASSERT_NO_THROW(Container = OpenContainer(File));
        ASSERT_NE(Container, nullptr);
        for (const TContainerBlock& Block : Container->Blocks())
            EXPECT_TRUE(File.Contains(Block.Bytes.Offset, Block.Bytes.Size));
        for (const TByteRange& Range : Container->PictureData())
            EXPECT_TRUE(File.Contains(Range.Offset, Range.Size));
    }
}

} // namespace
} // namespace Tavo::Test
