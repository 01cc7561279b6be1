// The byte view every in-memory reader goes through, the writer that
// assembles bytes in memory, and the one JPEG marker walker: segments with
// their offsets and lengths, scans skipped as entropy-coded data, the first
// EOI, and the structure check built on it.
#include <string>
#include <vector>

#include "TestSupport.h"
#include "exif/Tavo.Exif.BaseUtils.JPEGWalker.h"
#include "exif/Tavo.Exif.Consts.h"

namespace Tavo::Test {
namespace {

using namespace Exif;

// ---------------------------------------------------------------- byte view

TEST(ByteView, ReadsInEitherOrderAndRefusesToReadPastItsEnd) {
    const Bytes Data = B({0x12, 0x34, 0x56, 0x78, 0x9A});
    const TByteView Big(Data.data(), static_cast<std::int64_t>(Data.size()), boBigEndian);
    const TByteView Little = Big.WithByteOrder(boLittleEndian);
    EXPECT_EQ(Big.Word(1), 0x3456);
    EXPECT_EQ(Little.Word(1), 0x5634);
    EXPECT_EQ(Big.LongWord(1), 0x3456789Au);
    EXPECT_EQ(Little.LongWord(0), 0x78563412u);
    EXPECT_EQ(Big.LongInt(1), static_cast<std::int32_t>(0x3456789A));

    try {
        (void)Big.LongWord(2);
        ADD_FAILURE() << "a read past the end passed";
    } catch (const EByteRangeError& E) {
        EXPECT_EQ(E.Message(), "Cannot read 4 bytes at offset 2 of 5 bytes of data");
    }
    EXPECT_THROW((void)Big.Byte(-1), Platform::EReadError) << "a stream read error, as callers expect";
    EXPECT_THROW((void)Big.Sub(4, 2), EByteRangeError);
    EXPECT_FALSE(Big.HasAt(4, std::string_view("\x9A\x00", 2)));
    EXPECT_TRUE(Big.HasAt(4, "\x9A"));
}

TEST(ByteView, SubViewsCountFromTheirOwnStart) {
    const Bytes Data = B({0, 0, 0xFF, 0x01, 0x02, 0xFF});
    const TByteView All(Data.data(), static_cast<std::int64_t>(Data.size()));
    const TByteView Part = All.Sub(2, 3);
    EXPECT_EQ(Part.Size(), 3);
    EXPECT_EQ(Part.Word(1), 0x0102);
    EXPECT_THROW((void)Part.Byte(3), EByteRangeError) << "the byte after the sub-view is not part of it";
    EXPECT_EQ(Part.Find(0xFF, 1), 3) << "Size() when not found";
    EXPECT_EQ(All.Find(0xFF, 3), 5);
    EXPECT_EQ(All.From(6).Size(), 0);
}

// ---------------------------------------------------------------- byte writer

TEST(ByteWriter, WritesWhatTheViewReadsInEitherOrder) {
    for (const TTiffByteOrder Order : {boBigEndian, boLittleEndian}) {
        TByteWriter Writer(Order);
        Writer.Byte(0xAB).Word(0x1234).LongWord(0x89ABCDEFu).LongInt(-2).Double(-1.5).Append("xy");
        ASSERT_EQ(Writer.Size(), 1 + 2 + 4 + 4 + 8 + 2);
        const TByteView View = Writer.View();
        EXPECT_EQ(View.ByteOrder(), Order);
        EXPECT_EQ(View.Byte(0), 0xAB);
        EXPECT_EQ(View.Word(1), 0x1234);
        EXPECT_EQ(View.LongWord(3), 0x89ABCDEFu);
        EXPECT_EQ(View.LongInt(7), -2);
        EXPECT_EQ(View.Double(11), -1.5);
        EXPECT_TRUE(View.HasAt(19, "xy"));
    }
    TByteWriter Big(boBigEndian);
    Big.Word(0x0102).LongWord(0x03040506u);
    EXPECT_EQ(Big.Take(), B({1, 2, 3, 4, 5, 6})) << "the high byte first";
    EXPECT_EQ(Big.Size(), 0) << "Take leaves the writer empty";
}

TEST(ByteWriter, WritesUTF16CodeUnitsInItsOrder) {
    // "é", then U+1F600 as a surrogate pair; no mark and no terminator.
    const std::string Text = "\xC3\xA9\xF0\x9F\x98\x80";
    TByteWriter Big(boBigEndian);
    Big.UTF16(Text);
    EXPECT_EQ(Big.Bytes(), B({0x00, 0xE9, 0xD8, 0x3D, 0xDE, 0x00}));
    TByteWriter Little(boLittleEndian);
    Little.UTF16(Text);
    EXPECT_EQ(Little.Bytes(), B({0xE9, 0x00, 0x3D, 0xD8, 0x00, 0xDE}));
    TByteWriter Empty(boLittleEndian);
    EXPECT_EQ(Empty.UTF16("").Size(), 0);
}

// ---------------------------------------------------------------- walker

const Bytes SOI = B({0xFF, 0xD8});
const Bytes EOI = B({0xFF, 0xD9});
const Bytes SOS = Segment(0xDA, B({1, 1, 0, 0, 63, 0}));
// Entropy-coded data with a stuffed zero byte, a restart marker and fill.
const Bytes Scan = B({0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56, 0xFF, 0xFF});

struct TStep {
    TJPEGWalkStep Step;
    TJPEGSegmentInfo Segment;
};

std::vector<TStep> WalkAll(const Bytes& Data) {
    TJPEGWalker Walker(TByteView(Data.data(), static_cast<std::int64_t>(Data.size())));
    std::vector<TStep> Steps;
    for (;;) {
        TStep Step{};
        Step.Step = Walker.Next(Step.Segment);
        Steps.push_back(Step);
        if (Step.Step != jwSegment)
            return Steps;
    }
}

TEST(JPEGWalker, ReportsEverySegmentEachScanAndTheFirstEOI) {
    // Two scans with a table between them, as progressive files have, an
    // FF D9 inside that table's data, and a second picture after the EOI.
    const Bytes Table = Segment(0xC4, B({0xFF, 0xD9, 0}));
    const Bytes Data = Concat({SOI, Segment(0xE1, B("abc")), SOS, Scan, Table, SOS, Scan, EOI, SOI, EOI});
    const auto Steps = WalkAll(Data);
    ASSERT_EQ(Steps.size(), 5u);

    const std::int64_t App1 = 2;
    const std::int64_t FirstSOS = App1 + 7;
    const std::int64_t FirstScan = FirstSOS + static_cast<std::int64_t>(SOS.size());
    const std::int64_t TableAt = FirstScan + static_cast<std::int64_t>(Scan.size());
    const std::int64_t SecondSOS = TableAt + static_cast<std::int64_t>(Table.size());
    const std::int64_t EOIAt = SecondSOS + static_cast<std::int64_t>(SOS.size() + Scan.size());

    const TJPEGSegmentInfo& First = Steps[0].Segment;
    EXPECT_EQ(First.Marker, jmApp1);
    EXPECT_EQ(First.Offset, App1);
    EXPECT_EQ(First.Length, 5);
    EXPECT_EQ(First.DataOffset, App1 + 4);
    EXPECT_EQ(First.DataSize, 3);
    EXPECT_EQ(First.EntropyEnd, First.End());

    EXPECT_EQ(Steps[1].Segment.Marker, jmSOS);
    EXPECT_EQ(Steps[1].Segment.Offset, FirstSOS);
    EXPECT_EQ(Steps[1].Segment.End(), FirstScan);
    // The scan's last two bytes are fill bytes before the table's marker,
    // whose own FF ends the entropy-coded data.
    EXPECT_EQ(Steps[1].Segment.EntropyEnd, TableAt);
    EXPECT_EQ(Steps[2].Segment.Marker, jmDHT);
    EXPECT_EQ(Steps[2].Segment.Offset, TableAt);
    EXPECT_EQ(Steps[3].Segment.Marker, jmSOS);
    EXPECT_EQ(Steps[3].Segment.Offset, SecondSOS);
    EXPECT_EQ(Steps[3].Segment.EntropyEnd, EOIAt);

    EXPECT_EQ(Steps[4].Step, jwEndOfImage);
    EXPECT_EQ(Steps[4].Segment.Offset, EOIAt);
    EXPECT_EQ(static_cast<std::int64_t>(Data.size()) - Steps[4].Segment.End(), 4)
        << "what follows the first EOI";

    TJPEGWalker Walker(TByteView(Data.data(), static_cast<std::int64_t>(Data.size())));
    EXPECT_EQ(Walker.FindEOI(FirstScan), EOIAt) << "the FF D9 inside the table is no EOI";
}

TEST(JPEGWalker, AWalkThatStopsAtTheScanHeaderLeavesTheScanUnsearched) {
    const Bytes Table = Segment(0xC4, B({0xFF, 0xD9, 0}));
    const Bytes Data = Concat({SOI, Segment(0xE1, B("abc")), SOS, Scan, Table, SOS, Scan, EOI});
    const auto Full = WalkAll(Data);
    TJPEGWalker Walker(TByteView(Data.data(), static_cast<std::int64_t>(Data.size())));
    TStep First{};
    First.Step = Walker.NextBeforeScan(First.Segment);
    TStep Header{};
    Header.Step = Walker.NextBeforeScan(Header.Segment);
    ASSERT_EQ(Header.Step, jwSegment);
    ASSERT_EQ(Header.Segment.Marker, jmSOS);
    EXPECT_EQ(Header.Segment.Offset, Full[1].Segment.Offset);
    EXPECT_EQ(Header.Segment.EntropyEnd, Header.Segment.End()) << "the scan is not searched";
    // Walking on goes past the scan to the same segments as Next.
    for (std::size_t Index = 2; Index < Full.size(); ++Index) {
        TStep Later{};
        Later.Step = Walker.Next(Later.Segment);
        EXPECT_EQ(Later.Step, Full[Index].Step) << Index;
        EXPECT_EQ(Later.Segment.Offset, Full[Index].Segment.Offset) << Index;
        EXPECT_EQ(Later.Segment.EntropyEnd, Full[Index].Segment.EntropyEnd) << Index;
    }
}

TEST(JPEGWalker, StreamsAreWalkedLikeMemory) {
    // Entropy-coded data longer than one read of a stream that is not in memory.
    const Bytes Long(70000, 0x11);
    const Bytes Data = Concat({SOI, SOS, Long, Segment(0xC4, B({0xFF, 0xD9})), SOS, Long, EOI, B({7})});
    Platform::TMemoryStream Memory;
    Memory.WriteBuffer(Data.data(), static_cast<std::int64_t>(Data.size()));
    struct TPlain : Platform::TStream {
        explicit TPlain(Platform::TMemoryStream& AData) : Data(AData) {}
        std::int64_t Read(void* Buffer, std::int64_t Count) override { return Data.Read(Buffer, Count); }
        std::int64_t Write(const void*, std::int64_t) override { return 0; }
        std::int64_t Seek(std::int64_t Offset, Platform::TSeekOrigin Origin) override {
            return Data.Seek(Offset, Origin);
        }
        Platform::TMemoryStream& Data;
    } Plain(Memory);
    TJPEGWalker InMemory(Memory);
    TJPEGWalker FromStream(Plain);
    const std::int64_t Expected = static_cast<std::int64_t>(Data.size()) - 3;
    EXPECT_EQ(InMemory.FindEOI(2 + static_cast<std::int64_t>(SOS.size())), Expected);
    EXPECT_EQ(FromStream.FindEOI(2 + static_cast<std::int64_t>(SOS.size())), Expected);
    TJPEGSegmentInfo Segment;
    ASSERT_EQ(FromStream.ReadMarker(2, Segment), jrSegment);
    EXPECT_EQ(Segment.Marker, jmSOS);
    EXPECT_EQ(Segment.Length, 8);
}

TEST(JPEGWalker, ChecksEveryLengthWhereItIsRead) {
    struct TCase {
        const char* Name;
        Bytes Data;
        TJPEGMarkerRead Expected;
        std::int64_t Length;
    };
    const TCase Cases[] = {
        {"fits", Concat({SOI, B({0xFF, 0xE2, 0x00, 0x04, 1, 2})}), jrSegment, 4},
        {"runs past the end", Concat({SOI, B({0xFF, 0xE2, 0x00, 0x05, 1, 2})}), jrBadLength, 5},
        {"below 2", Concat({SOI, B({0xFF, 0xE2, 0x00, 0x01, 1, 2})}), jrBadLength, 1},
        {"length cut off", Concat({SOI, B({0xFF, 0xE2, 0x00})}), jrBadLength, -1},
        {"marker cut off", Concat({SOI, B({0xFF, 0xFF})}), jrCutShort, -1},
        {"no marker", Concat({SOI, B({0x00, 0xFF})}), jrNoMarker, -1},
        {"without length", Concat({SOI, B({0xFF, 0xD9})}), jrSegment, -1},
    };
    for (const auto& Case : Cases) {
        TJPEGWalker Walker(TByteView(Case.Data.data(), static_cast<std::int64_t>(Case.Data.size())));
        TJPEGSegmentInfo Segment;
        EXPECT_EQ(Walker.ReadMarker(2, Segment), Case.Expected) << Case.Name;
        EXPECT_EQ(Segment.Length, Case.Length) << Case.Name;
    }
}

TEST(JPEGStructureTest, FindsTheFirstProblem) {
    const Bytes App0 = Segment(0xE0, B("JFIF"));
    struct TCase {
        const char* Name;
        Bytes Data;
        std::string Problem;
    };
    const TCase Cases[] = {
        {"whole", Concat({SOI, App0, SOS, Scan, EOI}), ""},
        {"two scans", Concat({SOI, SOS, Scan, Segment(0xC4, B({0})), SOS, Scan, EOI}), ""},
        {"no SOI", Concat({App0, EOI}), std::string(SNoStartOfImage)},
        {"length past the end", Concat({SOI, B({0xFF, 0xE1, 0x00, 0x20, 1, 2})}),
         "segment FF E1 at offset 2 has length 32, but 4 bytes remain"},
        {"no EOI", Concat({SOI, App0, SOS, Scan}), std::string(SNoEndOfImage)},
        {"bytes after EOI", Concat({SOI, SOS, Scan, EOI, B({0, 0, 0})}),
         "3 bytes follow the end-of-image marker at offset " + std::to_string(2 + SOS.size() + Scan.size())},
        {"no marker before the scan", Concat({SOI, B({0x12, 0x34}), EOI}),
         "a marker was expected at offset 2, found byte 0x12"},
        {"restart marker before the scan", Concat({SOI, B({0xFF, 0xD0}), EOI}),
         "marker FF D0 at offset 2 stands outside a scan"},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(JPEGStructureProblem(Case.Data), Case.Problem) << Case.Name;
}

TEST(JPEGWalker, FindsMarkerBytesWhereAWalkStopped) {
    const TJPEGMarkers Wanted{jmApp1, jmSOS};
    struct TCase {
        const char* Name;
        Bytes Data;
        std::int64_t Found;
    } Cases[] = {
        {"a wanted marker", B({0x12, 0xFF, 0xE1, 0}), 1},
        {"fill bytes before it", B({0xFF, 0xFF, 0xFF, 0xDA}), 2},
        {"another marker first", B({0xFF, 0xDB, 0xFF, 0xE1}), 2},
        {"stuffing is no marker", B({0xFF, 0x00, 0xE1}), -1},
        {"a 0xFF as the last byte", B({0x12, 0xFF}), -1},
        {"nothing", Bytes(), -1},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TJPEGWalker Walker{TByteView(Case.Data)};
        EXPECT_EQ(Walker.FindMarkerBytes(0, Wanted), Case.Found);
        EXPECT_EQ(Walker.FindMarkerBytes(-3, Wanted), Case.Found)
            << "a position before the data starts at it";
    }
}

} // namespace
} // namespace Tavo::Test
