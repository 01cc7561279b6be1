// The Photoshop container: its layout, and the writer that puts new
// resources in place of the metadata ones while carrying every other byte.
#include <string>
#include <vector>

#include "PSDFixtures.h"
#include "TestSupport.h"
#include "exif/Tavo.Exif.BaseUtils.Adobe.h"
#include "exif/Tavo.Exif.Data.h"
#include "exif/Tavo.Exif.IPTC.h"
#include "exif/Tavo.Exif.PSD.h"

namespace Tavo::Test {
namespace {

using namespace Exif;

const Bytes ResolutionInfo = PSDResource(0x03ED, Bytes(16, 7));
const Bytes Thumbnail = PSDResource(0x0409, Bytes(9, 5));

Bytes Written(const Bytes& File, const TNewBlocks& New) {
    const auto Container = OpenContainer(TByteView(File));
    EXPECT_TRUE(Container->CanWriteBlocks());
    Platform::TMemoryStream Out;
    Container->WriteBlocks(New, Out);
    return BytesOf(Out);
}

TNewBlocks With(TBlockChange TNewBlocks::*Kind, TBlockChange Change) {
    TNewBlocks New;
    New.*Kind = std::move(Change);
    return New;
}

TEST(PSDTest, NewResourcesTakeTheOldOnesPlaceAndEverythingElseIsCarried) {
    const Bytes Layers = B({0, 0, 0, 4, 9, 8, 7, 6});
    struct TCase {
        const char* Name;
        std::vector<Bytes> Source;
        TNewBlocks New;
        std::vector<Bytes> Expected;
    } Cases[] = {
        {"nothing replaced", {ResolutionInfo, PSDResource(0x0422, B("MM-old"))}, {}, {ResolutionInfo, PSDResource(0x0422, B("MM-old"))}},
        {"replaced in place, keeping the name",
         {ResolutionInfo, PSDResource(0x0422, B("MM-old"), "ex"), Thumbnail},
         With(&TNewBlocks::Exif, TBlockChange::By(B("MM-new!"))),
         {ResolutionInfo, PSDResource(0x0422, B("MM-new!"), "ex"), Thumbnail}},
        {"added after the last resource, in the order of their IDs",
         {ResolutionInfo, Thumbnail},
         [] {
             TNewBlocks New;
             New.XMP = TBlockChange::By(B("<x/>"));
             New.IPTC = TBlockChange::By(B({0x1C, 2, 120, 0, 1, 'c'}));
             New.ICC = TBlockChange::By(B("profile"));
             return New;
         }(),
         {ResolutionInfo, Thumbnail, PSDResource(0x0404, B({0x1C, 2, 120, 0, 1, 'c'})), PSDResource(0x040F, B("profile")),
          PSDResource(0x0424, B("<x/>"))}},
        {"removed", {PSDResource(0x040F, B("profile")), ResolutionInfo}, With(&TNewBlocks::ICC, TBlockChange::Removed()),
         {ResolutionInfo}},
        {"a second block of a replaced kind goes",
         {PSDResource(0x0424, B("<a/>")), ResolutionInfo, PSDResource(0x0424, B("<b/>"))},
         With(&TNewBlocks::XMP, TBlockChange::By(B("<c/>"))),
         {PSDResource(0x0424, B("<c/>")), ResolutionInfo}},
        {"a resource of another signature is no metadata block",
         {PSDResource(0x0422, B("MM-other"), "", "MeSa")},
         With(&TNewBlocks::Exif, TBlockChange::By(B("MM-new"))),
         {PSDResource(0x0422, B("MM-other"), "", "MeSa"), PSDResource(0x0422, B("MM-new"))}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        for (const int Version : {1, 2}) {
            SCOPED_TRACE(Version);
            EXPECT_EQ(Written(PSDFile(Case.Source, Layers, Version), Case.New), PSDFile(Case.Expected, Layers, Version));
        }
    }
}

TEST(PSDTest, BytesTooFewForAResourceStayAtTheEndOfTheSection) {
    const Bytes Tail = B({0, 0, 0});
    const Bytes Source = PSDFile({ResolutionInfo}, {}, 1, Tail);
    const Bytes Expected = PSDFile({ResolutionInfo, PSDResource(0x0424, B("<x/>"))}, {}, 1, Tail);
    EXPECT_EQ(Written(Source, With(&TNewBlocks::XMP, TBlockChange::By(B("<x/>")))), Expected);
}

// Readers take a last resource whose odd data lacks its pad byte; once
// resources follow it, it needs the byte.
TEST(PSDTest, ALastResourceWithoutItsPadByteGetsItWhenResourcesFollow) {
    const Bytes Padded = PSDResource(0x03ED, Bytes(5, 7));
    const Bytes Unpadded(Padded.begin(), Padded.end() - 1);
    const Bytes XMP = PSDResource(0x0424, B("<x/>"));
    EXPECT_EQ(Written(PSDFile({Unpadded}), With(&TNewBlocks::XMP, TBlockChange::By(B("<x/>")))),
              PSDFile({Padded, XMP}));
    EXPECT_EQ(Written(PSDFile({Unpadded}), {}), PSDFile({Unpadded})) << "carried as it is when nothing follows";
}

// Photoshop's IPTC digest (0x0425) follows the IPTC block as the JPEG
// writer has it follow: one that matched is made anew or goes with the
// block, one that did not match stays, none is added.
TEST(PSDTest, TheIPTCDigestFollowsTheIPTCBlock) {
    const Bytes Old = B({0x1C, 2, 120, 0, 3, 'o', 'l', 'd'});
    const Bytes New = B({0x1C, 2, 120, 0, 3, 'n', 'e', 'w'});
    const Bytes Stale(16, 0xAB);
    const auto Digest = [](const Bytes& Value) { return PSDResource(0x0425, Value, "d"); };
    struct TCase {
        const char* Name;
        std::vector<Bytes> Source;
        TBlockChange IPTC;
        std::vector<Bytes> Expected;
    } Cases[] = {
        {"a matching digest is made for the new block",
         {PSDResource(0x0404, Old), Digest(IPTCDigest(Old))},
         TBlockChange::By(New),
         {PSDResource(0x0404, New), Digest(IPTCDigest(New))}},
        {"a matching digest goes with the block",
         {Digest(IPTCDigest(Old)), PSDResource(0x0404, Old)},
         TBlockChange::Removed(),
         {}},
        {"a digest that did not match stays",
         {PSDResource(0x0404, Old), Digest(Stale)},
         TBlockChange::By(New),
         {PSDResource(0x0404, New), Digest(Stale)}},
        {"none is added", {ResolutionInfo}, TBlockChange::By(New), {ResolutionInfo, PSDResource(0x0404, New)}},
        {"a digest without IPTC to match is made for the new block (kept, it would call it stale)",
         {Digest(Stale)},
         TBlockChange::By(New),
         {Digest(IPTCDigest(New)), PSDResource(0x0404, New)}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(Written(PSDFile(Case.Source), With(&TNewBlocks::IPTC, Case.IPTC)), PSDFile(Case.Expected));
    }
}

TEST(PSDTest, ThePictureIsTheLayerSectionAndTheImageData) {
    const Bytes Exif = B("MM\0*-exif");
    for (const int Version : {1, 2}) {
        SCOPED_TRACE(Version);
        const Bytes Layers = Bytes(6, 0x4C);
        const TPSDFixture Fixture;
        const Bytes File = PSDFile({ResolutionInfo, PSDResource(0x0422, Exif)}, Layers, Version);
        const auto Container = OpenContainer(TByteView(File));
        ASSERT_EQ(Container->Kind(), ckPSD);
        const std::int64_t ImageAt = static_cast<std::int64_t>(File.size() - Fixture.ImageData.size());
        const std::int64_t LayersAt = ImageAt - static_cast<std::int64_t>(Layers.size());
        EXPECT_EQ(Container->PictureData(),
                  (std::vector<TByteRange>{{LayersAt, 6}, {ImageAt, static_cast<std::int64_t>(Fixture.ImageData.size())}}));
        const std::vector<TContainerBlock> Blocks = Container->Blocks();
        ASSERT_EQ(Blocks.size(), 1U);
        EXPECT_EQ(Blocks[0].Kind, mbExif);
        EXPECT_EQ(Bytes(File.begin() + Blocks[0].Bytes.Offset, File.begin() + Blocks[0].Bytes.Offset + Blocks[0].Bytes.Size),
                  Exif);
        // The readers take large documents too.
        TExifData Data;
        auto Stream = StreamOf(File);
        EXPECT_TRUE(Data.LoadFromGraphic(*Stream));
    }
}

TEST(PSDTest, AStructureThatDoesNotReadIsNotWritten) {
    const Bytes Good = PSDFile({ResolutionInfo, Thumbnail});
    // The second resource claims more data than the section holds.
    // Header, colour mode data (2 bytes), the resources' length, the first
    // resource, then the second one's signature, ID and name.
    Bytes Overrun = Good;
    Overrun[26 + 4 + 2 + 4 + ResolutionInfo.size() + 8] = 0x7F;
    struct TCase {
        const char* Name;
        Bytes File;
    } Cases[] = {
        {"a resource past its section", Overrun},
        {"a file cut in its layer section's length", Bytes(Good.begin(), Good.end() - 16)},
        {"image resources past the end", Bytes(Good.begin(), Good.begin() + 40)},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const TPSDLayout Layout = ReadPSDLayout(TByteView(Case.File));
        EXPECT_FALSE(Layout.Problem.empty());
        const auto Container = OpenContainer(TByteView(Case.File));
        ASSERT_NE(Container, nullptr);
        Platform::TMemoryStream Out;
        EXPECT_THROW(Container->WriteBlocks(With(&TNewBlocks::XMP, TBlockChange::By(B("<x/>"))), Out),
                     EInvalidPSDStructure);
        EXPECT_EQ(Out.Size(), 0);
    }
}

} // namespace
} // namespace Tavo::Test
