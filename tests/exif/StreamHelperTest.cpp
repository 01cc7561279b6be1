#include "TestSupport.h"
#include "exif/Tavo.Exif.StreamHelper.h"

using namespace Tavo::Exif;
using namespace Tavo::Test;
using Tavo::Platform::EReadError;
using Tavo::Platform::TMemoryStream;

TEST(StreamHelper, ReadsBothByteOrders) {
    auto Stream = StreamOf(B({0x00, 0x00, 0x01, 0x02, 0x34, 0x12}));
    std::int32_t Long = 0;
    ASSERT_TRUE(TryReadLongInt(*Stream, boBigEndian, Long));
    EXPECT_EQ(Long, 258);
    std::uint16_t Word = 0;
    ASSERT_TRUE(TryReadWord(*Stream, boLittleEndian, Word));
    EXPECT_EQ(Word, 0x1234);
    Stream->SetPosition(0);
    std::uint32_t LongWord = 0;
    ASSERT_TRUE(TryReadLongWord(*Stream, boLittleEndian, LongWord));
    EXPECT_EQ(LongWord, 0x02010000u);
}

TEST(StreamHelper, ShortReadsLeaveThePositionUnchanged) {
    auto Stream = StreamOf(B({1, 2, 3, 4, 5}));
    Stream->SetPosition(2);
    std::uint32_t LongWord = 0xDEADBEEF;
    EXPECT_FALSE(TryReadLongWord(*Stream, boBigEndian, LongWord));
    EXPECT_EQ(Stream->Position(), 2);
    EXPECT_EQ(LongWord, 0xDEADBEEF) << "a failed read must not touch the output";
    Stream->SetPosition(4);
    std::uint16_t Word = 0;
    EXPECT_FALSE(TryReadWord(*Stream, boLittleEndian, Word));
    EXPECT_EQ(Stream->Position(), 4);
    std::int32_t Long = 0;
    EXPECT_FALSE(TryReadLongInt(*Stream, boLittleEndian, Long));
    EXPECT_EQ(Stream->Position(), 4);
    EXPECT_EQ(ReadByte(*Stream), 5);
    EXPECT_THROW(ReadByte(*Stream), EReadError);
    Stream->SetPosition(0);
    EXPECT_THROW(ReadDouble(*Stream, boLittleEndian), EReadError);
}

TEST(StreamHelper, WritesBothByteOrders) {
    struct Case {
        TTiffByteOrder Order;
        Bytes Expected;
    };
    for (const auto& C : {Case{boBigEndian, B({0x12, 0x34, 0x01, 0x02, 0x03, 0x04, 0xFF, 0xFE})},
                          Case{boLittleEndian, B({0x34, 0x12, 0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF})}}) {
        TMemoryStream Stream;
        WriteWord(Stream, 0x1234, C.Order);
        WriteLongWord(Stream, 0x01020304, C.Order);
        WriteSmallInt(Stream, -2, C.Order);
        EXPECT_EQ(BytesOf(Stream), C.Expected) << "order " << int(C.Order);
    }
}

TEST(StreamHelper, DoublesSwapAsAWhole) {
    for (const auto Order : {boLittleEndian, boBigEndian}) {
        TMemoryStream Stream;
        WriteDouble(Stream, Order, 1.5);
        Stream.SetPosition(0);
        EXPECT_EQ(ReadDouble(Stream, Order), 1.5);
    }
    TMemoryStream Big;
    WriteDouble(Big, boBigEndian, 1.0);
    EXPECT_EQ(BytesOf(Big), B({0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(SwapLongWord(0x01020304u), 0x04030201u);
    EXPECT_EQ(SwapLongInt(static_cast<std::int32_t>(0x80000001u)), 0x01000080);
}

TEST(StreamHelper, WideCharsInEitherOrder) {
    TMemoryStream Big;
    WriteWideChars(Big, "AB", true);
    EXPECT_EQ(BytesOf(Big), B({0x00, 0x41, 0x00, 0x42}));
    TMemoryStream Little;
    WriteWideChars(Little, "A\xC3\xA9", false);
    EXPECT_EQ(BytesOf(Little), B({0x41, 0x00, 0xE9, 0x00}));
}

TEST(StreamHelper, TryReadHeaderRestoresOnMismatchOrRequest) {
    auto Stream = StreamOf(B({'E', 'x', 'i', 'f', 0, 0, 'M', 'M'}));
    EXPECT_FALSE(TryReadHeader(*Stream, "Exit"));
    EXPECT_EQ(Stream->Position(), 0);
    EXPECT_TRUE(TryReadHeader(*Stream, "Exif", true));
    EXPECT_EQ(Stream->Position(), 0);
    EXPECT_TRUE(TryReadHeader(*Stream, {'E', 'x', 'i', 'f', 0, 0}));
    EXPECT_EQ(Stream->Position(), 6);
    EXPECT_FALSE(TryReadHeader(*Stream, "MMxx"));
    EXPECT_EQ(Stream->Position(), 6);
}

TEST(StreamHelper, RangeFitsIsOverflowSafe) {
    EXPECT_TRUE(RangeFits(0, 10, 1, 10));
    EXPECT_FALSE(RangeFits(1, 10, 1, 10));
    EXPECT_TRUE(RangeFits(10, 0, 4, 10));
    EXPECT_FALSE(RangeFits(-1, 1, 1, 10));
    EXPECT_FALSE(RangeFits(0, INT64_MAX / 2, 8, INT64_MAX));
    EXPECT_FALSE(RangeFits(INT64_MAX, 1, 1, INT64_MAX));
}

TEST(StreamHelper, TryReadBlockReadsAllOrNothing) {
    auto Stream = StreamOf(B({1, 2, 3, 4, 5}));
    Stream->SetPosition(1);
    TMemoryStream Block;
    ASSERT_TRUE(TryReadBlock(*Stream, 3, Block));
    EXPECT_EQ(BytesOf(Block), B({2, 3, 4}));
    EXPECT_EQ(Stream->Position(), 4);
    // More than is left, or a negative count: nothing read, nothing allocated.
    for (const std::int64_t Count : {std::int64_t{2}, std::int64_t{1} << 40, std::int64_t{-1}}) {
        EXPECT_FALSE(TryReadBlock(*Stream, Count, Block)) << Count;
        EXPECT_EQ(Block.Size(), 0) << Count;
        EXPECT_EQ(Stream->Position(), 4) << Count;
    }
}
