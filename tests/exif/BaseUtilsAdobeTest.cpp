#include <string>

#include "FixedSource.h"
#include "TestSupport.h"
#include "exif/Tavo.Exif.BaseUtils.h"
#include "exif/Tavo.Exif.Consts.h"

using namespace Tavo::Exif;
using namespace Tavo::Test;
using Tavo::Platform::EIntfCastError;
using Tavo::Platform::EReadError;
using Tavo::Platform::TMemoryStream;
using Tavo::Platform::TStream;

namespace {

Bytes BE32(std::int64_t Value) {
    const auto V = static_cast<std::uint32_t>(Value);
    return B({static_cast<int>(V >> 24), static_cast<int>((V >> 16) & 0xFF),
              static_cast<int>((V >> 8) & 0xFF), static_cast<int>(V & 0xFF)});
}

// The 18-byte block: 8BIM, ID 0x0404, empty name and its pad, 5 data bytes
// (an IIM dataset header) and their pad.
Bytes IPTCBlock() {
    return Concat(
        {B("8BIM"), B({0x04, 0x04, 0x00, 0x00}), BE32(5), B({0x1C, 0x02, 0x78, 0x00, 0x00}), B({0})});
}

// A block with a 3-character name (no name pad) and 2 data bytes (no pad).
Bytes NamedBlock() {
    return Concat({B("8BIM"), B({0x03, 0xED, 3}), B("abc"), BE32(2), B({7, 8})});
}

template <class TBlocks> std::vector<IAdobeResBlockPtr> Enumerate(TBlocks&& Blocks) {
    std::vector<IAdobeResBlockPtr> Result;
    for (const auto& Block : Blocks)
        Result.push_back(Block);
    return Result;
}

Bytes Saved(IAdobeResBlock& Block) {
    TMemoryStream Out;
    Block.SaveToStream(Out);
    return BytesOf(Out);
}

std::shared_ptr<TUserJPEGSegment> App13(const Bytes& Data) {
    auto Segment = std::make_shared<TUserJPEGSegment>(jmApp13, nullptr);
    Segment->Data().WriteBuffer(Data.data(), static_cast<std::int64_t>(Data.size()));
    return Segment;
}

} // namespace

// ---------------------------------------------------------------- blocks

TEST(AdobeBlock, LoadsTheEighteenByteBlock) {
    auto In = StreamOf(Concat({IPTCBlock(), B("next")}));
    TAdobeBlock Block(*In);
    EXPECT_TRUE(Block.GetLoadedCleanly());
    EXPECT_EQ(Block.GetSignature(), "8BIM");
    EXPECT_EQ(Block.GetTypeID(), 0x0404);
    EXPECT_EQ(Block.GetName(), "");
    EXPECT_EQ(BytesOf(Block.Data()), B({0x1C, 0x02, 0x78, 0x00, 0x00}));
    EXPECT_EQ(In->Position(), 18);
    EXPECT_EQ(Block.GetTotalSize(), 18);
    EXPECT_TRUE(Block.HasIPTCData());
    EXPECT_EQ(Saved(Block), IPTCBlock());
}

TEST(AdobeBlock, IdentityFollowsTheTypeID) {
    TFixedSource Tiff(B({'I', 'I', 0x2A, 0x00, 8, 0, 0, 0}));
    EXPECT_TRUE(CreateAdobeBlock(AdobeExifResourceID, &Tiff)->IsExifBlock(true));
    EXPECT_FALSE(CreateAdobeBlock(AdobeIPTCResourceID, &Tiff)->IsExifBlock(true));
    TFixedSource IPTC(B({0x1C, 0x02, 0x78, 0x00, 0x00}));
    EXPECT_TRUE(CreateAdobeBlock(AdobeIPTCResourceID, &IPTC)->HasIPTCData());
    EXPECT_FALSE(CreateAdobeBlock(0x040C, &IPTC)->HasIPTCData());
    EXPECT_TRUE(CreateAdobeBlock(0x040C, &IPTC)->IsIPTCBlock(false));
}

TEST(AdobeBlock, NameAndDataArePaddedToEvenLengths) {
    struct Case {
        std::string Name;
        std::size_t Data;
        Bytes NameBytes; // length byte, name, pad
        bool DataPad;
    };
    const Case Cases[] = {
        {"", 0, B({0, 0}), false},
        {"a", 1, B({1, 'a'}), true},
        {"ab", 2, B({2, 'a', 'b', 0}), false},
        {"abc", 3, B({3, 'a', 'b', 'c'}), true},
    };
    for (const auto& C : Cases) {
        TFixedSource Source(Bytes(C.Data, 0x55));
        TAdobeBlock Block("8BIM", 0x0400, C.Name, &Source);
        const Bytes Expected =
            Concat({B("8BIM"), B({0x04, 0x00}), C.NameBytes, BE32(static_cast<std::int64_t>(C.Data)),
                    Bytes(C.Data, 0x55), C.DataPad ? B({0}) : Bytes{}});
        const Bytes Written = Saved(Block);
        EXPECT_EQ(Written, Expected) << "name " << C.Name;
        EXPECT_EQ(Block.GetTotalSize(), static_cast<std::int64_t>(Written.size()));

        auto In = StreamOf(Written);
        TAdobeBlock Loaded(*In);
        EXPECT_TRUE(Loaded.GetLoadedCleanly());
        EXPECT_EQ(Loaded.GetName(), C.Name);
        EXPECT_EQ(Loaded.Data().Size(), static_cast<std::int64_t>(C.Data));
        EXPECT_EQ(In->Position(), In->Size());
    }
}

TEST(AdobeBlock, LongNamesAreCutTo255Bytes) {
    const std::string Name(300, 'n');
    TAdobeBlock Block("8BIM", 1, Name, nullptr);
    const Bytes Written = Saved(Block);
    ASSERT_EQ(Written.size(), 4u + 2 + 1 + 255 + 4);
    EXPECT_EQ(Written[6], 255);
    EXPECT_EQ(Block.GetTotalSize(), 11 + 255);
    auto In = StreamOf(Written);
    TAdobeBlock Loaded(*In);
    EXPECT_TRUE(Loaded.GetLoadedCleanly());
    EXPECT_EQ(Loaded.GetName(), Name.substr(0, 255));
}

TEST(AdobeBlock, SignatureIsNormalisedToFourCharacters) {
    const std::pair<std::string, std::string> Cases[] = {
        {"8BIM", "8BIM"},
        {"AB", std::string("AB\0 ", 4)},
        {"", std::string("\0   ", 4)},
        {"8BIMX", "8BIM"},
    };
    for (const auto& [Given, Expected] : Cases) {
        TAdobeBlock Block(Given, 0, "", nullptr);
        EXPECT_EQ(Block.GetSignature(), Expected);
    }
    TAdobeBlock Short("AB", 0, "", nullptr);
    const Bytes Written = Saved(Short);
    EXPECT_EQ(Bytes(Written.begin(), Written.begin() + 4), B({'A', 'B', 0, 0}))
        << "zero after the zero character";
}

TEST(AdobeBlock, DamagedBlocksLoadAsNotClean) {
    struct Case {
        Bytes Data;
        std::int64_t StopsAt; // where the stream is left
    };
    const Case Cases[] = {
        {B("8BIM"), 0},                                                                // head cut short
        {Concat({B("8BIM"), B({0x04, 0x04, 3}), B("ab")}), 7},                         // name cut short
        {Concat({B("8BIM"), B({0x04, 0x04, 0})}), 7},                                  // name pad missing
        {Concat({B("8BIM"), B({0x04, 0x04, 0, 0}), B({0, 0})}), 8},                    // size cut short
        {Concat({B("8BIM"), B({0x04, 0x04, 0, 0}), BE32(-1)}), 12},                    // negative size
        {Concat({B("8BIM"), B({0x04, 0x04, 0, 0}), BE32(0x7FFFFFFF), B({1, 2})}), 12}, // size past the end
        {Concat({B("8BIM"), B({0x04, 0x04, 0, 0}), BE32(3), B({1, 2, 3})}), 15},       // data pad missing
    };
    for (const auto& C : Cases) {
        auto In = StreamOf(C.Data);
        TAdobeBlock Block(*In);
        EXPECT_FALSE(Block.GetLoadedCleanly()) << ::testing::PrintToString(C.Data);
        EXPECT_EQ(In->Position(), C.StopsAt) << ::testing::PrintToString(C.Data);
        EXPECT_LE(Block.Data().Size(), 3);
    }
    auto In = StreamOf(Concat({B("8BIM"), B({0x04, 0x04, 0, 0}), BE32(-1)}));
    TAdobeBlock Negative(*In);
    EXPECT_EQ(Negative.GetTypeID(), 0x0404) << "fields read before the damage are kept";
}

TEST(AdobeBlock, ClearResetsEverything) {
    auto In = StreamOf(NamedBlock());
    TAdobeBlock Block(*In);
    Block.Clear();
    EXPECT_TRUE(Block.GetLoadedCleanly());
    EXPECT_EQ(Block.GetSignature(), std::string("\0   ", 4));
    EXPECT_EQ(Block.GetTypeID(), 0);
    EXPECT_EQ(Block.GetName(), "");
    EXPECT_EQ(Block.Data().Size(), 0);
}

// ---------------------------------------------------------------- enumeration

TEST(AdobeResBlockEnumerator, WalksTheBlocksOfAnApp13Segment) {
    const auto Segment = App13(Concat({B(PhotoshopSignature), IPTCBlock()}));
    const auto Blocks = Enumerate(Segment->GetEnumerator());
    ASSERT_EQ(Blocks.size(), 1u);
    EXPECT_EQ(Blocks[0]->GetTypeID(), 0x0404);
    EXPECT_TRUE(Segment->IsIPTCBlock(true));

    const auto Two = App13(Concat({B(Photoshop25Signature), NamedBlock(), IPTCBlock()}));
    const auto Both = Enumerate(Two->GetEnumerator());
    ASSERT_EQ(Both.size(), 2u);
    EXPECT_EQ(Both[0]->GetName(), "abc");
    EXPECT_EQ(Both[1]->GetTypeID(), 0x0404);
}

TEST(AdobeResBlockEnumerator, SegmentWithoutIPTCBlock) {
    EXPECT_FALSE(App13(Concat({B(PhotoshopSignature), NamedBlock()}))->IsIPTCBlock(true));
    EXPECT_FALSE(App13(B("not a Photoshop segment at all"))->IsIPTCBlock(false));
}

TEST(AdobeResBlockEnumerator, ATrailingTwelveByteBlockIsNotReturned) {
    const Bytes Smallest = Concat({B("8BIM"), B({0x04, 0x04, 0, 0}), BE32(0)});
    ASSERT_EQ(Smallest.size(), 12u);
    const auto Segment = App13(Concat({B(PhotoshopSignature), NamedBlock(), Smallest}));
    EXPECT_EQ(Enumerate(Segment->GetEnumerator()).size(), 1u);
}

TEST(AdobeResBlockEnumerator, ADamagedBlockIsReturnedAndEndsTheWalk) {
    const Bytes Negative = Concat({B("8BIM"), B({0x04, 0x04, 0, 0}), BE32(-1)});
    const auto Segment = App13(Concat({B(PhotoshopSignature), NamedBlock(), Negative, IPTCBlock()}));
    const auto Blocks = Enumerate(Segment->GetEnumerator());
    ASSERT_EQ(Blocks.size(), 2u);
    EXPECT_TRUE(Blocks[0]->GetLoadedCleanly());
    EXPECT_FALSE(Blocks[1]->GetLoadedCleanly());
    EXPECT_FALSE(Segment->IsIPTCBlock(true)) << "the IPTC block after the damage is never reached";
}

TEST(AdobeResBlockEnumerator, OutlivesItsSegment) {
    IAdobeResBlockEnumeratorPtr Blocks = App13(Concat({B(PhotoshopSignature), IPTCBlock()}))->GetEnumerator();
    ASSERT_TRUE(Blocks->MoveNext());
    EXPECT_EQ(Blocks->GetCurrent()->GetTypeID(), 0x0404);
}

TEST(AdobeResBlockEnumerator, OwnedStreamIsFreedAtTheEnd) {
    bool Freed = false;
    TAdobeResBlockEnumerator Blocks(std::make_unique<TTrackedStream>(IPTCBlock(), Freed));
    EXPECT_TRUE(Blocks.MoveNext());
    EXPECT_FALSE(Freed);
    EXPECT_FALSE(Blocks.MoveNext());
    EXPECT_TRUE(Freed);
    EXPECT_FALSE(TAdobeResBlockEnumerator().MoveNext());
}

// ---------------------------------------------------------------- builders

TEST(AdobeBuilders, App13SegmentHoldsTheBlocksInOrder) {
    TFixedSource IPTC(B({0x1C, 0x02, 0x78, 0x00, 0x00}));
    const auto IPTCData = CreateAdobeBlock(0x0404, &IPTC);
    EXPECT_EQ(IPTCData->GetSignature(), "8BIM");
    EXPECT_EQ(IPTCData->GetName(), "");
    auto In = StreamOf(NamedBlock());
    const IAdobeResBlockPtr Named = std::make_shared<TAdobeBlock>(*In);

    const auto Segment = CreateAdobeApp13Segment({IPTCData, Named});
    EXPECT_EQ(Segment->GetMarkerNum(), jmApp13);
    EXPECT_EQ(BytesOf(Segment->GetData()), Concat({B(PhotoshopSignature), IPTCBlock(), NamedBlock()}));
    EXPECT_TRUE(Segment->IsAdobeApp13());
    EXPECT_EQ(Enumerate(Segment->GetEnumerator()).size(), 2u);
}

TEST(AdobeBuilders, App13SegmentFromAnInterfaceList) {
    EXPECT_EQ(BytesOf(CreateAdobeApp13Segment(nullptr)->GetData()), B(PhotoshopSignature));
    const std::vector<std::shared_ptr<Tavo::Platform::IInterface>> Blocks = {
        CreateAdobeBlock(0x0404, nullptr)};
    EXPECT_EQ(BytesOf(CreateAdobeApp13Segment(&Blocks)->GetData()),
              Concat({B(PhotoshopSignature), B("8BIM"), B({0x04, 0x04, 0, 0}), BE32(0)}));
    const std::vector<std::shared_ptr<Tavo::Platform::IInterface>> Wrong = {
        std::make_shared<TUserJPEGSegment>(jmApp1, nullptr)};
    EXPECT_THROW(CreateAdobeApp13Segment(&Wrong), EIntfCastError);
}

// ---------------------------------------------------------------- Photoshop files

namespace {

Bytes PSDFile(const Bytes& Signature, const Bytes& Resources, std::int64_t ResourcesLength) {
    return Concat({Signature, B({0, 3}), BE32(480), BE32(640), B({0, 8}), B({0, 3}), BE32(2), B({0xC1, 0xC2}),
                   BE32(ResourcesLength), Resources, BE32(10), Bytes(10, 0)});
}

Bytes PSDHead() {
    return B(PSDSignature);
}

} // namespace

TEST(PSDHeader, ReadsTheHeadAndWalksTheResources) {
    const Bytes Resources = Concat({NamedBlock(), IPTCBlock()});
    const Bytes File = PSDFile(PSDHead(), Resources, static_cast<std::int64_t>(Resources.size()));
    auto In = StreamOf(File);
    EXPECT_TRUE(HasPSDHeader(*In));
    EXPECT_EQ(In->Position(), 0);
    TPSDInfo Info;
    const auto Parser = ParsePSDHeader(*In, Info);
    EXPECT_EQ(Info.Channels, 3);
    EXPECT_EQ(Info.Height, 480u);
    EXPECT_EQ(Info.Width, 640u);
    EXPECT_EQ(Info.Depth, 8);
    EXPECT_EQ(Info.ColorMode, 3);
    EXPECT_EQ(Info.ColorModeData, B({0xC1, 0xC2}));
    EXPECT_EQ(Info.ResourceSectionSize, Resources.size() + 4);
    EXPECT_EQ(Info.LayersSectionSize, 14u);
    const auto Blocks = Enumerate(Parser->GetEnumerator());
    ASSERT_EQ(Blocks.size(), 2u);
    EXPECT_EQ(Blocks[1]->GetTypeID(), 0x0404);
}

TEST(PSDHeader, WalkStopsAtTheEndOfTheResourceSection) {
    // Only the first block lies inside the declared section.
    const Bytes Resources = Concat({NamedBlock(), IPTCBlock()});
    auto In = StreamOf(PSDFile(PSDHead(), Resources, static_cast<std::int64_t>(NamedBlock().size())));
    TPSDInfo Info;
    EXPECT_EQ(Enumerate(ParsePSDHeader(*In, Info)).size(), 1u);
}

TEST(PSDHeader, ALargeDocumentGivesItsLayerSectionLengthInEightBytes) {
    const Bytes Resources = IPTCBlock();
    // The layer section of 0x1'0000'0002 bytes is measured, not read.
    const Bytes File = Concat({B(PSBSignature), B({0, 3}), BE32(480), BE32(640), B({0, 8}), B({0, 3}), BE32(0),
                               BE32(Resources.size()), Resources, BE32(1), BE32(2), Bytes(2, 0)});
    auto In = StreamOf(File);
    EXPECT_TRUE(HasPSDHeader(*In));
    TPSDInfo Info;
    const auto Parser = ParsePSDHeader(*In, Info);
    EXPECT_EQ(Info.Version, 2);
    EXPECT_EQ(Info.LayersSectionSize, 0x100000002ull + 8);
    EXPECT_EQ(Enumerate(Parser->GetEnumerator()).size(), 1u);
}

TEST(PSDHeader, RefusesBadHeadsAndSections) {
    Bytes Version3 = PSDHead();
    Version3[5] = 3;
    const Bytes Head = PSDHead();
    const Bytes Resources = IPTCBlock();
    const auto Size = static_cast<std::int64_t>(Resources.size());
    const Bytes Cases[] = {
        PSDFile(Version3, Resources, Size),
        PSDFile(PSDHead(), Resources, -1),     // negative section length
        PSDFile(PSDHead(), Resources, 100000), // section past the end
        Bytes(Head.begin(), Head.begin() + 8),
    };
    for (const auto& File : Cases) {
        auto In = StreamOf(File);
        TPSDInfo Info;
        EXPECT_THROW(ParsePSDHeader(*In, Info), EInvalidPSDHeader) << ::testing::PrintToString(File);
    }
    auto Huge = StreamOf(Concat({PSDHead(), B({0, 3}), BE32(1), BE32(1), B({0, 8, 0, 3}), BE32(0x7FFFFFF0)}));
    TPSDInfo Info;
    EXPECT_THROW(ParsePSDHeader(*Huge, Info), EInvalidPSDHeader) << "colour data past the end";
    EXPECT_TRUE(Info.ColorModeData.empty());
}

TEST(PSDHeader, ShortFixedFieldsRaiseTheReadError) {
    auto In = StreamOf(Concat({PSDHead(), B({0, 3}), BE32(480)}));
    TPSDInfo Info;
    EXPECT_THROW(ParsePSDHeader(*In, Info), EReadError);
}

TEST(PSDHeader, OwnedStreamIsFreedOnFailureAndAtTheEnd) {
    bool Freed = false;
    TPSDInfo Info;
    EXPECT_THROW(ParsePSDHeader(std::make_unique<TTrackedStream>(B("8BPX and more bytes"), Freed), Info),
                 EInvalidPSDHeader);
    EXPECT_TRUE(Freed);
    Freed = false;
    const auto Parser =
        ParsePSDHeader(std::make_unique<TTrackedStream>(PSDFile(PSDHead(), IPTCBlock(), 18), Freed), Info);
    EXPECT_EQ(Enumerate(Parser).size(), 1u);
    EXPECT_TRUE(Freed);
}

TEST(PSDHeader, ProbeAnswersFalseOnShortOrOtherData) {
    auto Short = StreamOf(B("8BPS"));
    EXPECT_FALSE(HasPSDHeader(*Short));
    EXPECT_EQ(Short->Position(), 0);
    auto Jpeg = StreamOf(B({0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(HasPSDHeader(*Jpeg));
}

// ---------------------------------------------------------------- real files

TEST(AdobeCorpus, App13SegmentsOfRealFiles) {
    TAVO_REQUIRE_CORPUS();
    int Seen = 0;
    for (const auto& File : CorpusFiles()) {
        SCOPED_TRACE(File.filename().string());
        auto Stream = StreamOf(ReadFile(File));
        for (const auto& Segment : ParseJPEGHeader(*Stream, {jmApp13})) {
            if (!Segment->IsAdobeApp13())
                continue;
            ++Seen;
            // Blocks written back give the segment's bytes again.
            std::vector<IAdobeResBlockPtr> Blocks;
            for (const auto& Block : Segment->GetEnumerator()) {
                EXPECT_TRUE(Block->GetLoadedCleanly());
                Blocks.push_back(Block);
            }
            const Bytes Original = BytesOf(Segment->GetData());
            const Bytes Rebuilt = BytesOf(CreateAdobeApp13Segment(Blocks)->GetData());
            const auto* User = dynamic_cast<TUserJPEGSegment*>(Segment.get());
            ASSERT_NE(User, nullptr);
            const auto Header = static_cast<std::size_t>(User->AdobeHeaderSize());
            ASSERT_LE(Rebuilt.size() - 14, Original.size() - Header);
            EXPECT_TRUE(std::equal(Rebuilt.begin() + 14, Rebuilt.end(),
                                   Original.begin() + static_cast<std::ptrdiff_t>(Header)));
        }
    }
    if (Seen == 0)
        GTEST_SKIP() << "no Photoshop APP13 segment in the corpus";
}
