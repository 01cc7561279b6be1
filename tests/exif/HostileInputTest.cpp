// Hostile lengths: every reader meets sizes, counts and offsets of up to
// 2 GB in inputs of a few bytes. Each must reject them or keep only what the
// input holds, and must never ask for memory the input cannot fill. The
// allocation probe below records the largest single request made while a
// reader runs.
#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "TestSupport.h"
#include "exif/Tavo.Exif.BaseUtils.h"
#include "exif/Tavo.Exif.IPTC.h"
#include "exif/Tavo.Exif.TiffUtils.h"

using namespace Tavo::Exif;
using namespace Tavo::Test;
using Tavo::Platform::EReadError;
using Tavo::Platform::TMemoryStream;

// ---------------------------------------------------------------- allocation probe

// The replacement operators below allocate with malloc and free with free, as
// a pair; g++ cannot see that across inlining at -O3 and warns falsely.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<bool> ProbeActive{false};
std::atomic<std::size_t> LargestRequest{0};

void* Allocate(std::size_t Size) {
    if (ProbeActive.load(std::memory_order_relaxed)) {
        std::size_t Seen = LargestRequest.load(std::memory_order_relaxed);
        while (Size > Seen && !LargestRequest.compare_exchange_weak(Seen, Size)) {
        }
    }
    return std::malloc(Size == 0 ? 1 : Size);
}

} // namespace

// The test program's plain allocation functions go through the probe. The
// aligned forms stay the library's own; they pair among themselves.
void* operator new(std::size_t Size) {
    if (void* P = Allocate(Size))
        return P;
    throw std::bad_alloc();
}
void* operator new[](std::size_t Size) {
    return operator new(Size);
}
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept {
    return Allocate(Size);
}
void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept {
    return Allocate(Size);
}
void operator delete(void* P) noexcept {
    std::free(P);
}
void operator delete[](void* P) noexcept {
    std::free(P);
}
void operator delete(void* P, std::size_t) noexcept {
    std::free(P);
}
void operator delete[](void* P, std::size_t) noexcept {
    std::free(P);
}
void operator delete(void* P, const std::nothrow_t&) noexcept {
    std::free(P);
}
void operator delete[](void* P, const std::nothrow_t&) noexcept {
    std::free(P);
}

namespace {

// Far below any of the declared sizes, far above what a reader of a few
// hundred bytes needs for buffers of its own.
constexpr std::size_t SmallAllocation = 1 << 20;

// Runs Reader and answers the largest single allocation it made. An
// exception from Reader is passed on after the probe is switched off.
std::size_t LargestAllocationOf(const std::function<void()>& Reader) {
    LargestRequest = 0;
    ProbeActive = true;
    try {
        Reader();
    } catch (...) {
        ProbeActive = false;
        throw;
    }
    ProbeActive = false;
    return LargestRequest;
}

Bytes BE16(std::uint32_t V) {
    return B({static_cast<int>((V >> 8) & 0xFF), static_cast<int>(V & 0xFF)});
}
Bytes BE32(std::uint32_t V) {
    return B({static_cast<int>(V >> 24), static_cast<int>((V >> 16) & 0xFF),
              static_cast<int>((V >> 8) & 0xFF), static_cast<int>(V & 0xFF)});
}

constexpr std::uint32_t TwoGB = 0x80000000u;

} // namespace

TEST(HostileInput, ProbeSeesLargeAllocations) {
    // The probe itself must be able to fail.
    const std::size_t Largest = LargestAllocationOf([] { std::string Big(4 * SmallAllocation, 'x'); });
    EXPECT_GE(Largest, 4 * SmallAllocation);
}

// ---------------------------------------------------------------- IPTC

TEST(HostileInput, IPTCDatasetLengthsBeyondTheInput) {
    struct TCase {
        const char* Name;
        Bytes Data;
    };
    const TCase Cases[] = {
        {"32-bit length 2 GB - 1", Concat({B({0x1C, 2, 120}), BE16(0xFFFC), BE32(TwoGB - 1), B("abc")})},
        {"32-bit length 4 GB - 1", Concat({B({0x1C, 2, 120}), BE16(0xFFFC), BE32(0xFFFFFFFF), B("abc")})},
        {"32-bit length 2 GB", Concat({B({0x1C, 2, 120}), BE16(0xFFFC), BE32(TwoGB), B("abc")})},
        {"16-bit length", Concat({B({0x1C, 2, 120}), BE16(0x7FFF), B("abc")})},
        {"second dataset", Concat({B({0x1C, 2, 5}), BE16(2), B("ok"), B({0x1C, 2, 120}), BE16(0xFFFC),
                                   BE32(TwoGB - 1), B("abc")})},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TIPTCData IPTC;
        auto In = StreamOf(Case.Data);
        EXPECT_LT(LargestAllocationOf([&] { IPTC.LoadFromStream(*In); }), SmallAllocation);
        // Only the three bytes that are there are kept as the caption.
        EXPECT_EQ(IPTC.CaptionOrAbstract(), "abc");
        TMemoryStream Out;
        EXPECT_LT(LargestAllocationOf([&] { IPTC.SaveToStream(Out); }), SmallAllocation);
        EXPECT_LT(Out.Size(), 64);
    }
}

// ---------------------------------------------------------------- Adobe blocks and PSD files

TEST(HostileInput, AdobeBlockSizesBeyondTheInput) {
    for (std::uint32_t Size : {TwoGB - 2, TwoGB, 0xFFFFFFF0u}) {
        SCOPED_TRACE(Size);
        const Bytes Data = Concat({B("8BIM"), B({0x04, 0x04, 0, 0}), BE32(Size), B({0x1C, 2, 120, 0, 0})});
        auto In = StreamOf(Data);
        std::shared_ptr<TAdobeBlock> Block;
        EXPECT_LT(LargestAllocationOf([&] { Block = std::make_shared<TAdobeBlock>(*In); }), SmallAllocation);
        EXPECT_FALSE(Block->GetLoadedCleanly());
        EXPECT_EQ(Block->Data().Size(), 0);

        // The same block inside an APP13 segment ends the walk with that block.
        const Bytes Segment = Concat({B(PhotoshopSignature), Data});
        auto SegmentIn = StreamOf(Segment);
        TAdobeResBlockEnumerator Blocks(SegmentIn.get());
        SegmentIn->SetPosition(static_cast<std::int64_t>(PhotoshopSignature.size()));
        int Count = 0;
        EXPECT_LT(LargestAllocationOf([&] {
                      for (const auto& Found : Blocks) {
                          EXPECT_FALSE(Found->GetLoadedCleanly());
                          ++Count;
                      }
                  }),
                  SmallAllocation);
        EXPECT_EQ(Count, 1);
    }
}

TEST(HostileInput, PSDSectionLengthsBeyondTheInput) {
    const Bytes Head =
        Concat({B(PSDSignature), B({0, 3}), BE32(0x7FFFFFFF), BE32(0x7FFFFFFF), B({0, 8, 0, 3})});
    const Bytes Files[] = {
        Concat({Head, BE32(TwoGB - 1), B({1, 2, 3})}),                       // colour data
        Concat({Head, BE32(0xFFFFFFFF), B({1, 2, 3})}),                      // colour data, negative
        Concat({Head, BE32(0), BE32(TwoGB - 1), B("8BIM")}),                 // image resources
        Concat({Head, BE32(0), BE32(4), B("8BIM"), BE32(TwoGB - 1), B({0})}) // layers
    };
    for (const Bytes& File : Files) {
        SCOPED_TRACE(::testing::PrintToString(File));
        auto In = StreamOf(File);
        TPSDInfo Info;
        std::size_t Largest = 0;
        try {
            Largest = LargestAllocationOf([&] {
                auto Parser = ParsePSDHeader(*In, Info);
                for (const auto& Block : Parser->GetEnumerator())
                    EXPECT_LE(Block->GetData().Size(), static_cast<std::int64_t>(File.size()));
            });
        } catch (const EInvalidPSDHeader&) {
            Largest = LargestRequest;
        }
        EXPECT_LT(Largest, SmallAllocation);
        EXPECT_LE(Info.ColorModeData.size(), File.size());
    }
}

// ---------------------------------------------------------------- TIFF

namespace {

Bytes LE16(std::uint32_t V) {
    return B({static_cast<int>(V & 0xFF), static_cast<int>((V >> 8) & 0xFF)});
}
Bytes LE32(std::uint32_t V) {
    return B({static_cast<int>(V & 0xFF), static_cast<int>((V >> 8) & 0xFF),
              static_cast<int>((V >> 16) & 0xFF), static_cast<int>(V >> 24)});
}
Bytes Entry(std::uint16_t ID, std::uint16_t Type, std::uint32_t Count, std::uint32_t Value) {
    return Concat({LE16(ID), LE16(Type), LE32(Count), LE32(Value)});
}

} // namespace

TEST(HostileInput, TiffCountsAndOffsetsBeyondTheInput) {
    // IFD0 at 8 with five entries, then the Exif sub-directory at 74 that
    // claims 65535 entries.
    const Bytes Tiff = Concat({B("II"), LE16(42), LE32(8), LE16(5),
                               Entry(0x010E, ttAscii, TwoGB - 1, 8),   // description of 2 GB
                               Entry(0x0110, ttDouble, 0x10000000, 8), // 2 GB of doubles
                               Entry(0x0111, ttLong, 0xFFFFFFFF, 8),   // count -1
                               Entry(0x0131, ttByte, 16, TwoGB),       // data 2 GB away
                               Entry(0x8769, ttLong, 1, 74),           // Exif sub-directory
                               LE32(TwoGB),                            // next IFD 2 GB away
                               LE16(0xFFFF), Entry(0x9000, ttUndefined, 4, 0x30333230)});
    ASSERT_EQ(Tiff.size(), 88u);
    auto In = StreamOf(Tiff);
    int Directories = 0;
    int SubDirectoryTags = -1;
    const std::size_t Largest = LargestAllocationOf([&] {
        ITiffParserPtr Parser = ParseTiff(*In);
        for (IFoundTiffDirectoryPtr Directory : Parser->GetEnumerator()) {
            ++Directories;
            EXPECT_TRUE(Directory->LoadErrors().Contains(tlBadTagEntry));
            for (ITiffTagPtr Tag : *Directory)
                EXPECT_LE(Tag->GetData().Size(), 16);
            for (const TTiffTagInfo& Info : Directory->TagInfo()) {
                IFoundTiffDirectoryPtr Sub;
                if (Info.ID == 0x8769 && Parser->ParseSubDirectory(Directory, Info, Sub)) {
                    SubDirectoryTags = Sub->TagCount();
                    for (ITiffTagPtr Tag : *Sub)
                        Tag->GetData();
                }
            }
        }
    });
    EXPECT_LT(Largest, SmallAllocation);
    EXPECT_EQ(Directories, 1);
    // A count of 65535 entries in 14 bytes is cut to what is there, or refused.
    EXPECT_LE(SubDirectoryTags, 1);
}

// ---------------------------------------------------------------- JPEG segments

TEST(HostileInput, JPEGSegmentLengthsBeyondTheInput) {
    // The 16-bit length field of a segment can claim at most 64 KB; a file of
    // a few bytes must not get a buffer of that size, nor an APP13 segment
    // whose resource block claims 2 GB.
    const Bytes Files[] = {
        Concat({B({0xFF, 0xD8, 0xFF, 0xE1}), BE16(0xFFFF), B("Exif")}),
        Concat({B({0xFF, 0xD8, 0xFF, 0xED}), BE16(2 + 14 + 12 + 3), B(PhotoshopSignature), B("8BIM"),
                B({0x04, 0x04, 0, 0}), BE32(TwoGB - 1), B("abc"), B({0xFF, 0xD9})}),
    };
    for (const Bytes& File : Files) {
        SCOPED_TRACE(::testing::PrintToString(File));
        auto In = StreamOf(File);
        std::size_t Largest = 0;
        try {
            Largest = LargestAllocationOf([&] {
                for (const IFoundJPEGSegmentPtr& Segment : ParseJPEGHeader(*In)) {
                    auto Blocks = Segment->GetEnumerator();
                    for (const auto& Block : *Blocks)
                        EXPECT_FALSE(Block->GetLoadedCleanly());
                }
            });
        } catch (const EReadError&) {
            Largest = LargestRequest;
        }
        EXPECT_LT(Largest, 4096u);
    }
}

TEST(HostileInput, MPFCountsSizesAndOffsetsBeyondTheInput) {
    // An MP Index IFD whose MPEntry tag claims 2 GB of entries, and entries
    // whose sizes and offsets reach 2 GB past a file of a few hundred bytes.
    const auto MPF = [](std::uint32_t EntryBytes, std::uint32_t Size, std::uint32_t Offset) {
        const Bytes Data = Concat({B(std::string_view("MPF\0", 4)), B("MM"), BE16(42), BE32(8), BE16(1), BE16(0xB002),
                                   BE16(7), BE32(EntryBytes), BE32(26), BE32(0), BE32(0x20030000), BE32(Size),
                                   BE32(0), BE32(0), BE32(0), BE32(Size), BE32(Offset), BE32(0)});
        return Concat({B({0xFF, 0xD8}), Segment(0xE2, Data), B({0xFF, 0xDA, 0, 2, 1, 2, 0xFF, 0xD9}),
                       B({0xFF, 0xD8, 0xFF, 0xD9})});
    };
    const Bytes Files[] = {MPF(TwoGB, 100, 40), MPF(32, TwoGB, 40), MPF(32, 4, TwoGB), MPF(32, TwoGB, TwoGB),
                           MPF(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF)};
    for (const Bytes& File : Files) {
        SCOPED_TRACE(::testing::PrintToString(File));
        const TByteView View(File);
        TMPIndex Index;
        const std::size_t Largest = LargestAllocationOf([&] {
            Index = ReadMPIndex(View);
            TMemoryStream Out;
            WriteImageWithTrailer(View.Sub(0, JPEGImageEnd(View)), View, {}, Out);
            EXPECT_EQ(Out.Size(), View.Size());
        });
        EXPECT_LT(Largest, 4096u);
        for (const TMPEntry& Entry : Index.Entries) {
            if (!Entry.IsFirstImage()) {
                EXPECT_NE(Entry.State, msValid);
            }
        }
    }
}
