#include <filesystem>
#include <unistd.h>

#include "TestSupport.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"

using namespace Tavo::Platform;
using namespace Tavo::Test;

TEST(MemoryStream, GrowsWithZerosWhenWritingPastTheEnd) {
    TMemoryStream Stream;
    Stream.SetPosition(4);
    const std::uint8_t Value = 0xAB;
    Stream.WriteBuffer(&Value, 1);
    EXPECT_EQ(BytesOf(Stream), B({0, 0, 0, 0, 0xAB}));
}

TEST(MemoryStream, ReadBufferRaisesOnShortReadAndReadAnswersCount) {
    auto Stream = StreamOf(B({1, 2, 3}));
    std::uint8_t Buffer[4] = {};
    EXPECT_EQ(Stream->Read(Buffer, 4), 3);
    Stream->SetPosition(1);
    EXPECT_THROW(Stream->ReadBuffer(Buffer, 3), EReadError);
}

TEST(MemoryStream, SetSizeKeepsBytesAndClampsPosition) {
    auto Stream = StreamOf(B({1, 2, 3, 4}));
    Stream->SetPosition(4);
    Stream->SetSize(2);
    EXPECT_EQ(Stream->Position(), 2);
    EXPECT_EQ(BytesOf(*Stream), B({1, 2}));
}

TEST(Stream, CopyFromWithZeroCountCopiesWholeSource) {
    auto Source = StreamOf(B({5, 6, 7}));
    Source->SetPosition(2);
    TMemoryStream Dest;
    EXPECT_EQ(Dest.CopyFrom(*Source, 0), 3);
    EXPECT_EQ(BytesOf(Dest), B({5, 6, 7}));
    Source->SetPosition(2);
    EXPECT_THROW(Dest.CopyFrom(*Source, 2), EReadError);
}

TEST(FileStream, WritesReadsAndReportsMissingFiles) {
    const auto Path = std::filesystem::temp_directory_path() / ("tavo-stream-" + std::to_string(getpid()));
    {
        TFileStream File(Path.string(), fmCreate);
        File.WriteBuffer("abcdef", 6);
        File.SetSize(4);
    }
    TFileStream File(Path.string(), fmOpenRead | fmShareDenyNone);
    EXPECT_EQ(File.Size(), 4);
    char Buffer[4];
    File.ReadBuffer(Buffer, 4);
    EXPECT_EQ(std::string(Buffer, 4), "abcd");
    std::filesystem::remove(Path);
    EXPECT_THROW(TFileStream((Path.string() + ".missing"), fmOpenRead), EFOpenError);
}
