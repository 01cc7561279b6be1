/*
 * Tests how a directory rewriter turns a parsed TIFF directory, a section or a callback's
 * additions into a list of tags to write. Fixtures are built as bytes, parsed, and handed to a
 * rewriter, whose items are then checked one by one or written out as a new file and parsed again.
 * Building the rewriter fills its list and asks the callback; writing comes later and needs the
 * new offsets of image data and sub-directories to be set first. The last tests run this path with
 * IPTC, XMP and Exif objects as callbacks and over real files.
 */
#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "FixedSource.h"
#include "TestSupport.h"
#include "TiffFixtures.h"
#include "exif/Tavo.Exif.BaseUtils.JPEG.h"
#include "exif/Tavo.Exif.Data.h"
#include "exif/Tavo.Exif.IPTC.h"
#include "exif/Tavo.Exif.StreamHelper.h"
#include "exif/Tavo.Exif.TagIDs.h"
#include "exif/Tavo.Exif.TiffUtils.Rewriter.h"
#include "exif/Tavo.Exif.TiffUtils.h"
#include "exif/Tavo.Exif.XMPUtils.h"

using namespace Tavo::Exif;
using namespace Tavo::Test;
using Tavo::Platform::EInvalidOperation;
using Tavo::Platform::TMemoryStream;

using TTagToWrite = TTiffDirectoryRewriter::TTagToWrite;
using TInternalTag = TTiffDirectoryRewriter::TInternaTiffTagToWrite;
using TExternalTag = TTiffDirectoryRewriter::TExternalTiffTagToWrite;
using TSubDirTag = TTiffDirectoryRewriter::TTiffSubDirToWrite;
using TWriteMode = TTiffDirectoryRewriter::TWriteMode;

namespace {

// ---------------------------------------------------------------- building TIFF files

// Text padded with NULs to Size bytes.
Bytes Text(std::string_view Value, std::size_t Size) {
    Bytes Out = B(Value);
    // Makes room for the NUL that an ASCII tag's count includes: "Test chart" has 10 characters,
    // so Size 12 adds two NULs. A Size smaller than the text would cut it.
    Out.resize(Size, 0);
    return Out;
}

// A tag as stored: Data holds its bytes in the file's order. Data of more
// than 4 bytes goes after the directory; RawValue replaces the 4-byte field.
struct TTag {
    std::uint16_t ID;
    std::uint16_t Type;
    std::uint32_t Count;
    // Left empty without a RawValue, the tag gets a field of four zero bytes, as in the entries of
    // unknown type below.
    Bytes Data = {};
    // Looked at before Data and written as a number in the file's order, so a fixture can point
    // anywhere: Count 20 with 0xFFFFFF00 makes an ASCII tag whose data would lie outside the file.
    std::optional<std::uint32_t> RawValue = std::nullopt;
};

// The directory at Offset with its out-of-line data right after it.
Bytes Directory(TTiffByteOrder Order, std::uint32_t Offset, const std::vector<TTag>& Tags,
                std::uint32_t Next = 0) {
    Bytes Entries;
    Bytes Area;
    // Data starts after the 2-byte count, the 12-byte entries and the 4-byte link to the next
    // directory. Two entries at offset 8 give 8 + 2 + 24 + 4 = 38. Bytes(Tags.size()) is a
    // throwaway vector with one byte per tag, so that SizeOf returns the number of tags in 32
    // bits.
    const std::uint32_t AreaStart = Offset + 2 + 12 * SizeOf(Bytes(Tags.size())) + 4;
    Put16(Entries, Order, static_cast<std::uint16_t>(Tags.size()));
    for (const TTag& Tag : Tags) {
        Put16(Entries, Order, Tag.ID);
        Put16(Entries, Order, Tag.Type);
        Put32(Entries, Order, Tag.Count);
        if (Tag.RawValue) {
            Put32(Entries, Order, *Tag.RawValue);
        } else if (Tag.Data.size() <= 4) {
            // Short values sit at the start of the field in both byte orders with zeros behind
            // them, so a big-endian SHORT 64 is stored as 00 40 00 00.
            Bytes Field = Tag.Data;
            Field.resize(4, 0);
            Entries.insert(Entries.end(), Field.begin(), Field.end());
        } else {
            Put32(Entries, Order, AreaStart + SizeOf(Area));
            Area.insert(Area.end(), Tag.Data.begin(), Tag.Data.end());
            // Keeps the next value on an even offset. The pad byte adds to the directory's size
            // but not to the tag's count, so a 5-byte value takes 6 bytes here.
            if (Area.size() % 2 != 0)
                Area.push_back(0);
        }
    }
    Put32(Entries, Order, Next);
    return Concat({Entries, Area});
}

// Measures by building the directory at offset 0. Offsets and pointer values change the bytes but
// not the length, so callers can pass 0 for pointers they do not know yet and work those pointers
// out from the size.
std::uint32_t DirectorySize(TTiffByteOrder Order, const std::vector<TTag>& Tags) {
    return SizeOf(Directory(Order, 0, Tags));
}

// Follows the chain of main directories; sub-directories are not in the result. A file with IFD0,
// IFD1 and a sub-directory under each gives two entries.
std::vector<IFoundTiffDirectoryPtr> Walk(const ITiffParserPtr& Parser) {
    std::vector<IFoundTiffDirectoryPtr> Result;
    for (IFoundTiffDirectoryPtr Found : Parser->GetEnumerator())
        Result.push_back(Found);
    return Result;
}

IFoundTiffDirectoryPtr FirstDirectory(const Bytes& File) {
    // at(0) throws when the file gives no directory, which fails the test instead of reading past
    // the vector. The parser pointer is a temporary, so the returned directory has to be enough
    // for a rewriter to reach the tag data later.
    return Walk(ParseTiff(StreamOf(File))).at(0);
}

// ---------------------------------------------------------------- inspecting a rewriter

std::vector<std::uint16_t> IDsOf(const TTiffDirectoryRewriter& Rewriter) {
    // Keeps the rewriter's order, so comparing the result with a literal list checks the ID order
    // as well as which tags are there.
    std::vector<std::uint16_t> Result;
    for (const auto& Tag : Rewriter.TagsToWrite())
        Result.push_back(Tag->ID());
    return Result;
}

template <class T> T& ItemAs(const TTiffDirectoryRewriter& Rewriter, std::uint16_t ID) {
    TTagToWrite* Tag = nullptr;
    // EXPECT_TRUE only records a failure, so Tag may still be null on the next line. Casting a
    // null pointer gives null, and the check after it throws for a missing tag and for one of
    // another kind alike, so a reference is returned only when it is valid.
    EXPECT_TRUE(Rewriter.FindTag(ID, Tag)) << "tag " << ID;
    T* Result = dynamic_cast<T*>(Tag);
    if (Result == nullptr)
        throw std::runtime_error("tag " + std::to_string(ID) + " is not of the expected kind");
    return *Result;
}

// What WriteData produces, checked against what the entry announces.
Bytes WrittenData(TTagToWrite& Tag, TTiffByteOrder Order) {
    TMemoryStream Out;
    Tag.WriteData(Out, Order);
    // An item writes at least the 4 bytes of the entry field and pads shorter data: DataSize 3
    // gives 4 bytes, DataSize 10 gives 10. WriteDirectoryTree depends on this when it writes small
    // values straight into the entry.
    EXPECT_EQ(Out.Size(), std::max<std::int64_t>(4, Tag.DataSize())) << "tag " << Tag.ID();
    return BytesOf(Out);
}

// ---------------------------------------------------------------- callbacks

// Lets a test add tags and drop old ones, and records what it was asked.
class TTestCallback : public ITiffRewriteCallback {
public:
    // May be left empty. It runs inside AddTagsToWrite, while the rewriter still takes additions.
    std::function<void(TTiffDirectoryRewriter&)> OnAdd;
    // IDs to refuse in whichever directory they turn up, since Source is not looked at for the
    // decision.
    std::set<std::uint16_t> Drop;
    std::vector<std::pair<std::int32_t, std::uint16_t>> Asked; // directory index, tag ID

    void AddTagsToWrite(TTiffDirectoryRewriter& Rewriter) override {
        if (OnAdd)
            OnAdd(Rewriter);
    }
    void RewritingOldTag(ITiffDirectory& Source, std::uint16_t TagID, TTiffDataType, bool& Rewrite) override {
        // Recorded before the decision, so refused tags show up in Asked too. Rewrite is changed
        // only to refuse; otherwise the value passed in stands.
        Asked.emplace_back(Source.Index(), TagID);
        if (Drop.contains(TagID))
            Rewrite = false;
    }
};

// Several callbacks take part in one rewrite, in order.
class TCallbackList : public ITiffRewriteCallback {
public:
    // Keeps plain pointers and owns nothing, so the callbacks must live as long as the list is in
    // use.
    explicit TCallbackList(std::vector<ITiffRewriteCallback*> List) : FList(std::move(List)) {}
    void AddTagsToWrite(TTiffDirectoryRewriter& Rewriter) override {
        // The additions go into one rewriter, where adding an ID twice raises ETagAlreadyExists,
        // so the callbacks must not add the same ID.
        for (auto* Callback : FList)
            Callback->AddTagsToWrite(Rewriter);
    }
    void RewritingOldTag(ITiffDirectory& Source, std::uint16_t TagID, TTiffDataType DataType,
                         bool& Rewrite) override {
        // A refusal is final: once a callback sets Rewrite to false, those after it are not asked
        // about that tag.
        for (auto* Callback : FList)
            if (Rewrite)
                Callback->RewritingOldTag(Source, TagID, DataType, Rewrite);
    }

private:
    std::vector<ITiffRewriteCallback*> FList;
};

// ---------------------------------------------------------------- the worked directory

// IFD0 with width, three strips, their byte counts and an Exif pointer; the
// Exif sub-directory holds two tags; the strips follow.
struct TStripFile {
    Bytes File;
    std::vector<std::uint32_t> StripOffsets;
    // Lengths in the order of StripOffsets. They repeat the values stored in tag 279 and add up to
    // the 36 bytes of strip data.
    std::vector<std::uint32_t> StripCounts{10, 20, 6};
};

TStripFile StripFile(TTiffByteOrder Order, std::uint16_t OffsetsType = ttLong) {
    TStripFile Result;
    // Called twice: with zeros to learn the size of IFD0, then with the real offsets. OffsetsType
    // affects that size, since three offsets take 12 bytes as LONGs and 6 as SHORTs.
    auto IFD0 = [&](std::uint32_t ExifOffset, std::vector<std::uint32_t> Offsets) {
        Bytes OffsetBytes;
        for (std::uint32_t O : Offsets)
            OffsetsType == ttShort ? Put16(OffsetBytes, Order, static_cast<std::uint16_t>(O))
                                   : Put32(OffsetBytes, Order, O);
        return std::vector<TTag>{
            {256, ttShort, 1, Shorts(Order, {64})},
            {273, OffsetsType, 3, OffsetBytes},
            {279, ttLong, 3, Longs(Order, {10, 20, 6})},
            {34665, ttLong, 1, Longs(Order, {ExifOffset})},
        };
    };
    const std::vector<TTag> Exif{{33434, ttRational, 1, Longs(Order, {1, 60})},
                                 {36864, ttUndefined, 4, B("0232")}};
    // With LONG offsets IFD0 takes 54 bytes plus 24 of data, so the Exif directory is at 86 and,
    // being 38 bytes long, puts the strips at 124, 134 and 154. With SHORT offsets everything
    // after IFD0 moves down by 6.
    const std::uint32_t ExifOffset = 8 + DirectorySize(Order, IFD0(0, {0, 0, 0}));
    const std::uint32_t StripStart = ExifOffset + DirectorySize(Order, Exif);
    Result.StripOffsets = {StripStart, StripStart + 10, StripStart + 30};
    Bytes Strips;
    for (std::size_t I = 0; I < 36; ++I)
        Strips.push_back(static_cast<std::uint8_t>(I + 1));
    Result.File = Concat({Header(Order), Directory(Order, 8, IFD0(ExifOffset, Result.StripOffsets)),
                          Directory(Order, ExifOffset, Exif), Strips});
    return Result;
}

// The parameter is the byte order of the fixture file and of what is written from it.
class TiffRewriterOrders : public ::testing::TestWithParam<TTiffByteOrder> {};

} // namespace

// ---------------------------------------------------------------- building the list

TEST_P(TiffRewriterOrders, StripsAreLinkedAndTheExifPointerBecomesASubDirectory) {
    const TTiffByteOrder Order = GetParam();
    // The stored type of the offsets must not matter for linking. The SHORT pass is the one in
    // which the written type differs from the stored one.
    for (std::uint16_t OffsetsType : {ttShort, ttLong}) {
        SCOPED_TRACE(OffsetsType == ttShort ? "SHORT offsets" : "LONG offsets");
        TStripFile Fixture = StripFile(Order, OffsetsType);
        TTiffDirectoryRewriter Rewriter(FirstDirectory(Fixture.File));

        EXPECT_EQ(IDsOf(Rewriter), (std::vector<std::uint16_t>{256, 273, 279, 34665}));
        auto& Sub = ItemAs<TSubDirTag>(Rewriter, 34665);
        EXPECT_EQ(IDsOf(Sub.Child()), (std::vector<std::uint16_t>{33434, 36864}));
        // A sub-directory reports the ID of its pointer tag as its index, while main directories
        // count up from 0.
        EXPECT_EQ(Sub.Child().SourceDirectory()->Index(), 34665);
        EXPECT_TRUE(Sub.Child().ImageData().empty());

        ASSERT_EQ(Rewriter.ImageData().size(), 3U);
        for (std::size_t I = 0; I < 3; ++I) {
            EXPECT_EQ(Rewriter.ImageData()[I].OldOffset, Fixture.StripOffsets[I]);
            EXPECT_EQ(Rewriter.ImageData()[I].ByteCount, Fixture.StripCounts[I]);
            // Zero until an output pass fills it in; building the rewriter places no data.
            EXPECT_EQ(Rewriter.ImageData()[I].NewOffset, 0U);
        }
        auto& Offsets = ItemAs<TInternalTag>(Rewriter, 273);
        auto& Counts = ItemAs<TInternalTag>(Rewriter, 279);
        EXPECT_EQ(Offsets.WriteMode(), TWriteMode::wmNewOffsets);
        EXPECT_EQ(Counts.WriteMode(), TWriteMode::wmByteCounts);
        EXPECT_EQ(ItemAs<TInternalTag>(Rewriter, 256).WriteMode(), TWriteMode::wmAsRead);
        // New offsets are written as LONGs whatever the old type was.
        EXPECT_EQ(Offsets.DataType(), ttLong);

        // Plays the part of the output pass. The values are set after the rewriter was built, so
        // the offsets tag has to read ImageData at the time it is written. 70000 needs more than
        // 16 bits and would not fit a SHORT.
        Rewriter.ImageData()[0].NewOffset = 1000;
        Rewriter.ImageData()[1].NewOffset = 70000;
        Rewriter.ImageData()[2].NewOffset = 3;
        Sub.Child().SetOutputOffset(0x12345678);
        EXPECT_EQ(WrittenData(Offsets, Order), Longs(Order, {1000, 70000, 3}));
        EXPECT_EQ(WrittenData(Counts, Order), Longs(Order, {10, 20, 6}));
        EXPECT_EQ(WrittenData(Sub, Order), Longs(Order, {0x12345678}));
        EXPECT_EQ(WrittenData(ItemAs<TInternalTag>(Rewriter, 256), Order),
                  Concat({Shorts(Order, {64}), B({0, 0})}));
        EXPECT_EQ(WrittenData(ItemAs<TInternalTag>(Sub.Child(), 33434), Order), Longs(Order, {1, 60}));
        EXPECT_EQ(WrittenData(ItemAs<TInternalTag>(Sub.Child(), 36864), Order), B("0232"));
    }
}

INSTANTIATE_TEST_SUITE_P(BothOrders, TiffRewriterOrders, ::testing::Values(boLittleEndian, boBigEndian));

TEST(TiffRewriter, WithoutSourceHoldsOnlyWhatTheCallbackAdded) {
    TFixedSource Owner(B("abc"));
    TTestCallback Callback;
    Callback.OnAdd = [&](TTiffDirectoryRewriter& Rewriter) { Rewriter.AddTag(40000, Owner, ttByte); };
    // With no source directory there are no old tags to ask about, so the callback's additions are
    // the whole list.
    TTiffDirectoryRewriter Rewriter(nullptr, &Callback);
    EXPECT_EQ(IDsOf(Rewriter), (std::vector<std::uint16_t>{40000}));
    // Three BYTEs leave one byte of the entry field over, which is filled with zero.
    EXPECT_EQ(WrittenData(Rewriter.Tags(0), boLittleEndian), B({'a', 'b', 'c', 0}));
    EXPECT_TRUE(Callback.Asked.empty());
}

TEST(TiffRewriter, AddedTagsStayInIDOrderAndFindIndexGivesTheInsertPosition) {
    TFixedSource Owner(B("x"));
    TTestCallback Callback;
    Callback.OnAdd = [&](TTiffDirectoryRewriter& Rewriter) {
        // Added out of order, so each ID has to find its place among those before it. TIFF
        // requires the entries of a directory in ascending ID order.
        for (std::uint16_t ID : {300, 100, 500, 200, 400})
            Rewriter.AddTag(ID, Owner, ttUndefined);
    };
    TTiffDirectoryRewriter Rewriter(nullptr, &Callback);
    EXPECT_EQ(IDsOf(Rewriter), (std::vector<std::uint16_t>{100, 200, 300, 400, 500}));

    struct TCase {
        std::uint16_t ID;
        bool Found;
        std::int32_t Index;
    };
    // For a missing ID, Index is the number of smaller IDs, which is where it would be inserted:
    // 150 has just 100 before it and gives 1, 450 gives 4, and 600 gives 5, the length of the
    // list.
    for (const TCase& Case : {TCase{50, false, 0}, TCase{100, true, 0}, TCase{150, false, 1},
                              TCase{400, true, 3}, TCase{450, false, 4}, TCase{600, false, 5}}) {
        // No case expects -1, so an Index that was left unset would show.
        std::int32_t Index = -1;
        EXPECT_EQ(Rewriter.FindIndex(Case.ID, Index), Case.Found) << Case.ID;
        EXPECT_EQ(Index, Case.Index) << Case.ID;
        TTagToWrite* Tag = nullptr;
        EXPECT_EQ(Rewriter.FindTag(Case.ID, Tag), Case.Found) << Case.ID;
        EXPECT_EQ(Tag != nullptr && Tag->ID() == Case.ID, Case.Found) << Case.ID;
    }
}

TEST(TiffRewriter, AddedTagReplacesTheSourceTagOfTheSameID) {
    const TTiffByteOrder Order = boBigEndian;
    // Both blocks are longer than 4 bytes and so lie out of line. The new XMP has 10 bytes against
    // the old 8, so the count must come from the new owner and not from the old entry.
    Bytes File = Concat({Header(Order), Directory(Order, 8,
                                                  {{256, ttShort, 1, Shorts(Order, {9})},
                                                   {700, ttUndefined, 8, B("<old xmp")},
                                                   {33723, ttUndefined, 6, B("oldipt")}})});
    TFixedSource NewXMP(B("<new xmp/>"));
    TSimpleTiffRewriteCallbackImpl Callback(NewXMP, TagIDs::ttXMP);
    TTiffDirectoryRewriter Rewriter(FirstDirectory(File), &Callback);

    EXPECT_EQ(IDsOf(Rewriter), (std::vector<std::uint16_t>{256, 700, 33723}));
    auto& XMP = ItemAs<TExternalTag>(Rewriter, 700);
    EXPECT_EQ(XMP.DataType(), ttUndefined);
    EXPECT_EQ(XMP.ElementCount(), 10);
    EXPECT_EQ(WrittenData(XMP, Order), B("<new xmp/>"));
    // The other tags are carried over as read.
    EXPECT_EQ(WrittenData(ItemAs<TInternalTag>(Rewriter, 33723), Order), B("oldipt"));
}

TEST(TiffRewriter, SimpleCallbackActsOnTheFirstMainDirectoryOnly) {
    // IFD0 and IFD1 both hold tag 700 and a sub-directory that also holds one.
    const TTiffByteOrder Order = boLittleEndian;
    auto IFD = [&](std::uint32_t SubOffset) {
        return std::vector<TTag>{{700, ttUndefined, 5, B("<old>")},
                                 {34665, ttLong, 1, Longs(Order, {SubOffset})}};
    };
    const std::vector<TTag> Sub{{700, ttUndefined, 5, B("<sub>")}, {33434, ttShort, 1, Shorts(Order, {1})}};
    // Each directory has two entries and one 5-byte value padded to 6, so both sizes are 36. That
    // puts Sub0 at 44, IFD1 at 80 and Sub1 at 116. IFD1 can reuse IFD0Size because it holds tags
    // of the same lengths.
    const std::uint32_t IFD0Size = DirectorySize(Order, IFD(0));
    const std::uint32_t SubSize = DirectorySize(Order, Sub);
    const std::uint32_t Sub0 = 8 + IFD0Size, IFD1 = Sub0 + SubSize, Sub1 = IFD1 + IFD0Size;
    Bytes File = Concat({Header(Order), Directory(Order, 8, IFD(Sub0), IFD1), Directory(Order, Sub0, Sub),
                         Directory(Order, IFD1, IFD(Sub1)), Directory(Order, Sub1, Sub)});
    auto Directories = Walk(ParseTiff(StreamOf(File)));
    ASSERT_EQ(Directories.size(), 2U);

    struct TCase {
        const char* Name;
        Bytes Owned;
        // Expected content of tag 700 in IFD0, IFD0's sub-directory, IFD1 and
        // IFD1's sub-directory; empty: no tag 700.
        std::array<Bytes, 4> Expected;
    };
    const TCase Cases[] = {
        {"owner with data", B("<mine/>"), {B("<mine/>"), B("<sub>"), B("<old>"), B("<sub>")}},
        {"empty owner", {}, {Bytes{}, B("<sub>"), B("<old>"), B("<sub>")}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TFixedSource Owner(Case.Owned);
        TSimpleTiffRewriteCallbackImpl Callback(Owner, TagIDs::ttXMP);
        // Filled in the order IFD0, its sub-directory, IFD1, its sub-directory, to match Expected.
        // An empty owner removes the old tag 700 from IFD0 and puts none in its place, which shows
        // as empty bytes and a count of 1.
        std::vector<Bytes> Found;
        for (const auto& Source : Directories) {
            TTiffDirectoryRewriter Rewriter(Source, &Callback);
            for (TTiffDirectoryRewriter* R : {&Rewriter, &ItemAs<TSubDirTag>(Rewriter, 34665).Child()}) {
                TTagToWrite* Tag = nullptr;
                Found.push_back(R->FindTag(700, Tag) ? WrittenData(*Tag, Order) : Bytes{});
                // Every other tag of every directory is kept.
                EXPECT_EQ(R->Count(), Tag != nullptr ? 2 : 1);
            }
        }
        EXPECT_EQ(Found, std::vector<Bytes>(Case.Expected.begin(), Case.Expected.end()));
    }
}

TEST(TiffRewriter, CallbackDropsOldTagsAndIsAskedOnlyAboutWellFormedNewIDs) {
    const TTiffByteOrder Order = boLittleEndian;
    Bytes File =
        Concat({Header(Order), Directory(Order, 8,
                                         {{256, ttShort, 1, Shorts(Order, {1})},
                                          {257, 14, 1}, // unknown type
                                          {258, ttShort, 1, Shorts(Order, {8})},
                                          {270, ttAscii, 20, {}, 0xFFFFFF00}, // data outside the file
                                          {271, ttAscii, 6, B("Maker")},
                                          {272, ttAscii, 4, B("Mod")},
                                          {272, ttAscii, 4, B("Dup")}})});
    auto Source = FirstDirectory(File);
    // The parser still counts all seven entries; the selection happens in the rewriter. It passes
    // over 257 for its type, 270 for its data and the second 272 for its repeated ID without
    // asking. 258 is asked about and refused, which leaves 256, 271 and 272.
    ASSERT_EQ(Source->TagCount(), 7);
    TTestCallback Callback;
    Callback.Drop = {258};
    TTiffDirectoryRewriter Rewriter(Source, &Callback);

    EXPECT_EQ(IDsOf(Rewriter), (std::vector<std::uint16_t>{256, 271, 272}));
    EXPECT_EQ((Callback.Asked),
              (std::vector<std::pair<std::int32_t, std::uint16_t>>{{0, 256}, {0, 258}, {0, 271}, {0, 272}}));
    // The first of two entries with the same ID wins.
    EXPECT_EQ(WrittenData(ItemAs<TInternalTag>(Rewriter, 272), Order), Text("Mod", 4));
}

// ---------------------------------------------------------------- linking image data

TEST(TiffRewriter, OffsetsOutsideTheFileLeaveThePairUnlinked) {
    const TTiffByteOrder Order = boLittleEndian;
    // A directory of 2 entries at 8 and 4 bytes of pixels after it.
    const std::uint32_t FileSize = 8 + 2 + 24 + 4 + 4;
    struct TCase {
        std::uint32_t Offset;
        bool Linked;
    };
    // Offsets 0 to 7 belong to the TIFF header and 42 is the end of the file, so both limits are
    // tested from either side. The start of the strip decides: 41, the last byte, is linked with
    // its count of 4.
    for (const TCase& Case : {TCase{4, false}, TCase{7, false}, TCase{8, true}, TCase{FileSize - 1, true},
                              TCase{FileSize, false}, TCase{0xFFFFFFFF, false}}) {
        SCOPED_TRACE(::testing::Message() << "offset " << Case.Offset);
        Bytes File = Concat({Header(Order),
                             Directory(Order, 8,
                                       {{273, ttLong, 1, Longs(Order, {Case.Offset})},
                                        {279, ttShort, 1, Shorts(Order, {4})}}),
                             B({1, 2, 3, 4})});
        ASSERT_EQ(File.size(), FileSize);
        TTiffDirectoryRewriter Rewriter(FirstDirectory(File));
        EXPECT_EQ(Rewriter.ImageData().size(), Case.Linked ? 1U : 0U);
        auto& Offsets = ItemAs<TInternalTag>(Rewriter, 273);
        auto& Counts = ItemAs<TInternalTag>(Rewriter, 279);
        EXPECT_EQ(Offsets.WriteMode(), Case.Linked ? TWriteMode::wmNewOffsets : TWriteMode::wmAsRead);
        EXPECT_EQ(Counts.WriteMode(), Case.Linked ? TWriteMode::wmByteCounts : TWriteMode::wmAsRead);
        // Without linking nothing may be converted: the offset is written back as it stood, even
        // 0xFFFFFFFF, and the count stays a SHORT in a padded field.
        if (!Case.Linked) {
            EXPECT_EQ(WrittenData(Offsets, Order), Longs(Order, {Case.Offset}));
            EXPECT_EQ(WrittenData(Counts, Order), Concat({Shorts(Order, {4}), B({0, 0})}));
            EXPECT_EQ(Counts.DataType(), ttShort);
        }
    }
}

TEST(TiffRewriter, OnlyTheFirstPairIsLinked) {
    const TTiffByteOrder Order = boLittleEndian;
    struct TCase {
        const char* Name;
        std::vector<TTag> Tags;
        // No tag in the cases has ID 0, so with it every tag is expected to be carried as read.
        std::uint16_t LinkedOffsetsID; // 0: none
        std::uint16_t LinkedCountsID;
        std::uint32_t OldOffset;
        std::uint32_t ByteCount;
    };
    // The two tags of a pair must both be there, agree in count and have types that fit, and the
    // offsets must lie in the file. Strips go before the thumbnail, but when the strips fail, as
    // with offset 2 inside the header, the thumbnail pair gets its turn. Pairs that are not linked
    // stay in the list as plain values.
    const std::vector<TCase> Cases{
        {"strips and thumbnail",
         {{273, ttLong, 1, Longs(Order, {100})},
          {279, ttLong, 1, Longs(Order, {5})},
          {513, ttLong, 1, Longs(Order, {110})},
          {514, ttLong, 1, Longs(Order, {7})}},
         273,
         279,
         100,
         5},
        {"tiles",
         {{324, ttLong, 2, Longs(Order, {100, 120})}, {325, ttShort, 2, Shorts(Order, {20, 9})}},
         324,
         325,
         100,
         20},
        {"thumbnail",
         {{513, ttLong, 1, Longs(Order, {110})}, {514, ttLong, 1, Longs(Order, {7})}},
         513,
         514,
         110,
         7},
        {"bad strips leave the thumbnail free",
         {{273, ttLong, 1, Longs(Order, {2})},
          {279, ttLong, 1, Longs(Order, {5})},
          {513, ttLong, 1, Longs(Order, {110})},
          {514, ttLong, 1, Longs(Order, {7})}},
         513,
         514,
         110,
         7},
        {"counts differ",
         {{273, ttLong, 2, Longs(Order, {100, 101})}, {279, ttLong, 1, Longs(Order, {5})}},
         0,
         0,
         0,
         0},
        {"offsets of type BYTE",
         {{273, ttByte, 1, B({100})}, {279, ttLong, 1, Longs(Order, {5})}},
         0,
         0,
         0,
         0},
        {"byte counts of type RATIONAL",
         {{273, ttLong, 1, Longs(Order, {100})}, {279, ttRational, 1, Longs(Order, {5, 1})}},
         0,
         0,
         0,
         0},
        {"byte counts without offsets", {{279, ttLong, 1, Longs(Order, {5})}}, 0, 0, 0, 0},
        {"SLONG byte counts, IFD offsets",
         {{273, ttIfd, 2, Longs(Order, {100, 105})}, {279, ttSLong, 2, Longs(Order, {5, 5})}},
         273,
         279,
         100,
         5},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Bytes File = Concat({Header(Order), Directory(Order, 8, Case.Tags)});
        // Filler puts offsets such as 100 and 110 inside the file; without it they would lie past
        // the end and no pair could be linked. The longest directory ends at 62, so resizing to
        // 200 only appends.
        File.resize(200, 0xAB);
        TTiffDirectoryRewriter Rewriter(FirstDirectory(File));
        EXPECT_EQ(Rewriter.Count(), static_cast<std::int32_t>(Case.Tags.size()));
        for (const auto& Item : Rewriter.TagsToWrite()) {
            // Casting to a reference throws for another kind of item. With no callback and no
            // pointer tags, each item here was read from the file.
            auto& Tag = dynamic_cast<TInternalTag&>(*Item);
            const bool IsLinkedOffsets = Tag.ID() == Case.LinkedOffsetsID;
            const bool IsLinkedCounts = Tag.ID() == Case.LinkedCountsID;
            EXPECT_EQ(Tag.WriteMode(), IsLinkedOffsets  ? TWriteMode::wmNewOffsets
                                       : IsLinkedCounts ? TWriteMode::wmByteCounts
                                                        : TWriteMode::wmAsRead)
                << "tag " << Tag.ID();
        }
        if (Case.LinkedOffsetsID == 0) {
            EXPECT_TRUE(Rewriter.ImageData().empty());
            continue;
        }
        ASSERT_FALSE(Rewriter.ImageData().empty());
        EXPECT_EQ(Rewriter.ImageData()[0].OldOffset, Case.OldOffset);
        EXPECT_EQ(Rewriter.ImageData()[0].ByteCount, Case.ByteCount);
    }
}

// ---------------------------------------------------------------- sub-directories

TEST(TiffRewriter, RejectedOrRepeatedSubDirectoriesAreCarriedAsPlainValues) {
    const TTiffByteOrder Order = boLittleEndian;
    struct TCase {
        const char* Name;
        std::uint32_t Pointer; // offset in the file below
    };
    // IFD0 at 8 with a GPS pointer; a damaged 1-entry directory at 100; a
    // good directory at 140 whose own Exif pointer leads back to IFD0 and
    // whose interop pointer leads to itself.
    const std::vector<TTag> Good{{33434, ttShort, 1, Shorts(Order, {1})},
                                 {34665, ttLong, 1, Longs(Order, {8})},
                                 {40965, ttLong, 1, Longs(Order, {140})}};
    for (const TCase& Case : {TCase{"damaged", 100}, TCase{"outside the file", 5000}, TCase{"to itself", 8},
                              TCase{"loop back", 140}}) {
        SCOPED_TRACE(Case.Name);
        Bytes Data =
            Concat({Header(Order), Directory(Order, 8, {{34853, ttLong, 1, Longs(Order, {Case.Pointer})}})});
        // Pads up to the fixed offsets that the pointers name: IFD0 ends at 26, the damaged
        // directory covers 100 to 117 and the good one 140 to 181.
        Data.resize(100, 0);
        // Its single entry has the unknown type 14, so it holds no usable tag.
        Bytes Damaged = Directory(Order, 100, {{1, 14, 1}});
        Data.insert(Data.end(), Damaged.begin(), Damaged.end());
        Data.resize(140, 0);
        Bytes GoodBytes = Directory(Order, 140, Good);
        Data.insert(Data.end(), GoodBytes.begin(), GoodBytes.end());

        TTiffDirectoryRewriter Rewriter(FirstDirectory(Data));
        ASSERT_EQ(IDsOf(Rewriter), (std::vector<std::uint16_t>{34853}));
        // A pointer that is not followed keeps its tag and its old number.
        if (Case.Pointer != 140) {
            EXPECT_EQ(WrittenData(ItemAs<TInternalTag>(Rewriter, 34853), Order),
                      Longs(Order, {Case.Pointer}));
            continue;
        }
        // The good directory is rewritten once; its pointers back to IFD0 and
        // to itself stay plain values instead of looping for ever.
        TTiffDirectoryRewriter& Child = ItemAs<TSubDirTag>(Rewriter, 34853).Child();
        EXPECT_EQ(IDsOf(Child), (std::vector<std::uint16_t>{33434, 34665, 40965}));
        EXPECT_EQ(WrittenData(ItemAs<TInternalTag>(Child, 34665), Order), Longs(Order, {8}));
        EXPECT_EQ(WrittenData(ItemAs<TInternalTag>(Child, 40965), Order), Longs(Order, {140}));
    }
}

TEST(TiffRewriter, DeeplyNestedPointersStopBeingFollowed) {
    // 40 directories, each pointing to the next: a chain no real file has.
    const TTiffByteOrder Order = boLittleEndian;
    constexpr std::uint32_t Levels = 40;
    const std::uint32_t Size = DirectorySize(Order, {{34665, ttLong, 1, Longs(Order, {0})}});
    Bytes File = Header(Order);
    for (std::uint32_t I = 0; I < Levels; ++I) {
        Bytes Dir = Directory(Order, 8 + I * Size, {{34665, ttLong, 1, Longs(Order, {8 + (I + 1) * Size})}});
        File.insert(File.end(), Dir.begin(), Dir.end());
    }
    TTiffDirectoryRewriter Rewriter(FirstDirectory(File));
    std::uint32_t Depth = 0;
    const TTiffDirectoryRewriter* Current = &Rewriter;
    TTagToWrite* Tag = nullptr;
    // Steps down while the pointer tag is a sub-directory item and ends with Tag on the first
    // pointer that was kept as a plain value.
    while (Current->FindTag(34665, Tag) && dynamic_cast<TSubDirTag*>(Tag) != nullptr) {
        Current = &dynamic_cast<TSubDirTag*>(Tag)->Child();
        ++Depth;
    }
    // Following the whole chain would take 39 steps, one for each directory after the first, so a
    // smaller number shows that a depth limit ended it. The test leaves the exact limit open and
    // asks only that four levels are followed.
    EXPECT_GE(Depth, 4U);
    EXPECT_LT(Depth, Levels - 1);
    EXPECT_NE(dynamic_cast<TInternalTag*>(Tag), nullptr);
}

// An in-memory directory, standing in for an Exif section.
class TListDirectory : public ITiffDirectory, public std::enable_shared_from_this<TListDirectory> {
public:
    explicit TListDirectory(std::vector<ITiffTagPtr> Tags) : FTags(std::move(Tags)) {}

    // shared_from_this needs the directory to be owned by a shared_ptr, so the tests create it
    // with make_shared. The enumerator holds its own reference, which keeps the directory alive
    // while it is being walked.
    ITiffTagEnumeratorPtr GetEnumerator() override {
        class TEnumerator : public ITiffTagEnumerator {
        public:
            explicit TEnumerator(std::shared_ptr<TListDirectory> Owner) : FOwner(std::move(Owner)) {}
            ITiffTagPtr GetCurrent() override { return FOwner->FTags.at(FIndex); }
            bool MoveNext() override { return ++FIndex < FOwner->FTags.size(); }

        private:
            std::shared_ptr<TListDirectory> FOwner;
            // Starts one before the first tag: the unsigned value wraps to 0 on the first
            // MoveNext. Calling GetCurrent earlier makes at() throw.
            std::size_t FIndex = static_cast<std::size_t>(-1);
        };
        return std::make_shared<TEnumerator>(shared_from_this());
    }
    // The ID of the Exif pointer tag, just as a sub-directory read from a file reports it. It
    // stays the same whichever ID the section is added under.
    std::int32_t Index() override { return 34665; }
    ITiffDirectoryPtr Parent() override { return nullptr; }
    std::int32_t TagCount() override { return static_cast<std::int32_t>(FTags.size()); }
    // Answers false even for IDs in FTags, so the tags can be reached only through the enumerator.
    bool FindTag(std::uint16_t, ITiffTagPtr&) override { return false; }
    bool TagExists(std::uint16_t, TTiffDataTypes, std::int32_t, std::int32_t) override { return false; }

private:
    std::vector<ITiffTagPtr> FTags;
};

TEST(TiffRewriter, SectionSourcesAreCarriedOverAsExternalTags) {
    TFixedSource Maker(Text("Maker", 6));
    TFixedSource Odd(B("abcde")); // 5 bytes: two SHORTs and a stray byte
    TFixedSource Pointer(Bytes{0x40, 0, 0, 0});
    // The second 271 repeats an ID: the first one is kept and the callback is not asked again,
    // which leaves 3 questions for 4 tags.
    auto Section = std::make_shared<TListDirectory>(std::vector<ITiffTagPtr>{
        std::make_shared<TFoundTiffTag>(271, ttAscii, &Maker),
        std::make_shared<TFoundTiffTag>(282, ttShort, &Odd),
        std::make_shared<TFoundTiffTag>(40965, ttLong, &Pointer),
        std::make_shared<TFoundTiffTag>(271, ttAscii, &Odd),
    });
    TTestCallback Callback;
    TTiffDirectoryRewriter Rewriter(Section, &Callback);
    EXPECT_EQ(IDsOf(Rewriter), (std::vector<std::uint16_t>{271, 282, 40965}));
    EXPECT_EQ(WrittenData(ItemAs<TExternalTag>(Rewriter, 271), boBigEndian), Text("Maker", 6));
    auto& Shorts2 = ItemAs<TExternalTag>(Rewriter, 282);
    // Only whole elements count: 5 bytes hold two SHORTs, and the last byte is not written.
    EXPECT_EQ(Shorts2.ElementCount(), 2);
    // The source bytes are taken as little-endian, so big-endian output swaps the two bytes of
    // each SHORT: "abcd" becomes "badc". The ASCII tag above has one-byte elements and stays as it
    // is.
    EXPECT_EQ(WrittenData(Shorts2, boBigEndian), B("badc"));
    // A pointer of a section is a plain value.
    EXPECT_EQ(WrittenData(ItemAs<TExternalTag>(Rewriter, 40965), boBigEndian), B({0, 0, 0, 0x40}));
    EXPECT_EQ(Callback.Asked.size(), 3U);
}

TEST(TiffRewriter, AddSubDirectoryRewritesTheGivenDirectoryWithItsOwnCallback) {
    TFixedSource Comment(B("Hi"));
    auto Section = std::make_shared<TListDirectory>(
        std::vector<ITiffTagPtr>{std::make_shared<TFoundTiffTag>(37510, ttUndefined, &Comment)});
    TTestCallback Inner;
    Inner.Drop = {37510};
    TTestCallback Outer;
    Outer.OnAdd = [&](TTiffDirectoryRewriter& Rewriter) {
        // The same section may be added under two IDs, and each pointer gets a child of its own.
        // Without a callback the child keeps the section's tag; with Inner, it is Inner and not
        // Outer that is asked about it.
        Rewriter.AddSubDirectory(34665, Section);
        Rewriter.AddSubDirectory(34853, Section, &Inner);
    };
    TTiffDirectoryRewriter Rewriter(nullptr, &Outer);
    EXPECT_EQ(IDsOf(Rewriter), (std::vector<std::uint16_t>{34665, 34853}));
    EXPECT_EQ(IDsOf(ItemAs<TSubDirTag>(Rewriter, 34665).Child()), (std::vector<std::uint16_t>{37510}));
    // A child whose tags were all refused stays in the list as an empty directory.
    EXPECT_EQ(ItemAs<TSubDirTag>(Rewriter, 34853).Child().Count(), 0);
    EXPECT_EQ(Inner.Asked.size(), 1U);
    EXPECT_TRUE(Outer.Asked.empty());
}

// ---------------------------------------------------------------- errors

TEST(TiffRewriter, AddingOutsideAddTagsToWriteIsRefused) {
    TFixedSource Owner(B("x"));
    // Additions are taken only while the constructor runs the callback, so without one the list is
    // already closed when the constructor returns.
    TTiffDirectoryRewriter Rewriter(nullptr);
    EXPECT_TRUE(Rewriter.AddingClosed());
    auto ExpectRefused = [](const std::function<void()>& Add) {
        try {
            Add();
            // Records a failure without throwing, so the catch cannot take it for a refusal and
            // the remaining calls still run.
            ADD_FAILURE() << "no exception";
        } catch (const EInvalidOperation& E) {
            EXPECT_STREQ(E.what(), "Tags can only be added during AddTagsToWrite");
        }
    };
    ExpectRefused([&] { Rewriter.AddTag(1, Owner, ttByte); });
    // Null is enough here, because the closed list is what gets reported.
    ExpectRefused([&] { Rewriter.AddSubDirectory(34665, nullptr); });
    ExpectRefused([&] {
        Rewriter.AddTag(std::make_unique<TExternalTag>(Rewriter, std::make_shared<TFoundTiffTag>(2, ttByte)));
    });
    // Refused additions leave nothing behind in the list.
    EXPECT_EQ(Rewriter.Count(), 0);
}

TEST(TiffRewriter, AddingAnIDTwiceRaisesTagAlreadyExists) {
    TFixedSource Owner(B("x"));
    struct TCase {
        const char* Name;
        std::function<void(TTiffDirectoryRewriter&)> AddAgain;
    };
    const TCase Cases[] = {
        {"AddTag", [&](TTiffDirectoryRewriter& R) { R.AddTag(700, Owner, ttByte); }},
        {"AddSubDirectory", [&](TTiffDirectoryRewriter& R) { R.AddSubDirectory(700, nullptr); }},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        std::string Message;
        TTestCallback Callback;
        Callback.OnAdd = [&](TTiffDirectoryRewriter& Rewriter) {
            Rewriter.AddTag(700, Owner, ttUndefined);
            // Caught inside the callback, so the constructor runs to its end and the list can be
            // checked afterwards. The failed call must leave the first tag alone: its type is
            // still ttUndefined and not the ttByte of the second call.
            try {
                Case.AddAgain(Rewriter);
            } catch (const ETagAlreadyExists& E) {
                Message = E.what();
            }
        };
        TTiffDirectoryRewriter Rewriter(nullptr, &Callback);
        EXPECT_EQ(Message, "Tag with ID of \"700\" already exists in section");
        EXPECT_EQ(IDsOf(Rewriter), (std::vector<std::uint16_t>{700}));
        EXPECT_EQ(Rewriter.Tags(0).DataType(), ttUndefined);
    }
}

// ---------------------------------------------------------------- a whole TIFF file

namespace {

// A 16 x 12 grey image in 3 strips of 5, 5 and 2 rows, stored last to first,
// with descriptive tags, old XMP and IPTC blocks and an Exif sub-directory.
struct TGreyTiff {
    Bytes File;
    Bytes Pixels;
};

TGreyTiff GreyTiff(TTiffByteOrder Order) {
    TGreyTiff Result;
    // 7 is odd, so the 192 products all differ modulo 256, and rows that end up in the wrong place
    // show in the comparison.
    for (int I = 0; I < 16 * 12; ++I)
        Result.Pixels.push_back(static_cast<std::uint8_t>(I * 7));
    // The strip offsets run from high to low, because the file holds the 32-byte last strip first
    // and the 80-byte first strip last. With StripStart 302 they are 414, 334 and 302. The order
    // in the tag, not the order in the file, gives the order of the rows.
    auto IFD0 = [&](std::uint32_t ExifOffset, std::uint32_t StripStart) {
        return std::vector<TTag>{
            {256, ttShort, 1, Shorts(Order, {16})},
            {257, ttShort, 1, Shorts(Order, {12})},
            {258, ttShort, 1, Shorts(Order, {8})},
            {259, ttShort, 1, Shorts(Order, {1})},
            {262, ttShort, 1, Shorts(Order, {1})},
            {270, ttAscii, 12, Text("Test chart", 12)},
            {273, ttShort, 3,
             Shorts(Order,
                    {static_cast<std::uint16_t>(StripStart + 112),
                     static_cast<std::uint16_t>(StripStart + 32), static_cast<std::uint16_t>(StripStart)})},
            {277, ttShort, 1, Shorts(Order, {1})},
            {278, ttShort, 1, Shorts(Order, {5})},
            {279, ttShort, 3, Shorts(Order, {80, 80, 32})},
            {282, ttRational, 1, Longs(Order, {72, 1})},
            {283, ttRational, 1, Longs(Order, {72, 1})},
            {296, ttShort, 1, Shorts(Order, {2})},
            {700, ttUndefined, 10, B("<old-xmp/>")},
            {33723, ttUndefined, 8, B("old-iptc")},
            {34665, ttLong, 1, Longs(Order, {ExifOffset})},
        };
    };
    const std::vector<TTag> Exif{{36867, ttAscii, 20, Text("2024:01:02 03:04:05", 20)}};
    // IFD0 has 16 entries: 198 bytes plus 58 of data make 256. The Exif directory is therefore at
    // 264, takes 38 bytes and leaves StripStart at 302.
    const std::uint32_t ExifOffset = 8 + DirectorySize(Order, IFD0(0, 0));
    const std::uint32_t StripStart = ExifOffset + DirectorySize(Order, Exif);
    const Bytes& P = Result.Pixels;
    Result.File = Concat({Header(Order), Directory(Order, 8, IFD0(ExifOffset, StripStart)),
                          Directory(Order, ExifOffset, Exif), Bytes(P.begin() + 160, P.end()),
                          Bytes(P.begin() + 80, P.begin() + 160), Bytes(P.begin(), P.begin() + 80)});
    return Result;
}

// A minimal output pass: image data first, then each directory after its
// sub-directories, each directory followed by its out-of-line data.
void WriteDirectoryTree(TTiffDirectoryRewriter& Rewriter, TTiffByteOrder Order, TStream& Source,
                        std::int64_t SourceBase, TMemoryStream& Out) {
    // Children go first, because the pointer tag in this directory needs the child's output
    // offset, which is set in the child's own call.
    for (const auto& Item : Rewriter.TagsToWrite())
        if (auto* Sub = dynamic_cast<TSubDirTag*>(Item.get()))
            WriteDirectoryTree(Sub->Child(), Order, Source, SourceBase, Out);
    // These offsets must be set before the entries are written, since the offsets tag takes its
    // values from the records. Old offsets count from the start of the TIFF structure, so
    // SourceBase is added. A record with no bytes still gets an offset but copies nothing.
    for (auto& Record : Rewriter.ImageData()) {
        Record.NewOffset = static_cast<std::uint32_t>(Out.Position());
        Source.SetPosition(SourceBase + Record.OldOffset);
        if (Record.ByteCount > 0)
            Out.CopyFrom(Source, Record.ByteCount);
    }
    // TIFF wants directories on a word boundary, and image data may end on an odd byte.
    if (Out.Position() % 2 != 0)
        WriteByte(Out, 0);
    const auto Offset = static_cast<std::uint32_t>(Out.Position());
    Rewriter.SetOutputOffset(Offset);
    TMemoryStream Area;
    const std::uint32_t AreaStart = Offset + 2 + 12 * static_cast<std::uint32_t>(Rewriter.Count()) + 4;
    WriteWord(Out, static_cast<std::uint16_t>(Rewriter.Count()), Order);
    for (const auto& Item : Rewriter.TagsToWrite()) {
        WriteWord(Out, Item->ID(), Order);
        WriteWord(Out, Item->DataType(), Order);
        WriteLongWord(Out, static_cast<std::uint32_t>(Item->ElementCount()), Order);
        if (Item->DataSize() <= 4) {
            Item->WriteData(Out, Order);
            continue;
        }
        // The offset is known before the data is in the file: Area collects the values and is
        // appended at AreaStart once the entries are complete.
        WriteLongWord(Out, AreaStart + static_cast<std::uint32_t>(Area.Position()), Order);
        Item->WriteData(Area, Order);
        if (Area.Position() % 2 != 0)
            WriteByte(Area, 0);
    }
    // Ends the chain, so the new file has a single main directory whichever page was rewritten.
    WriteLongWord(Out, 0, Order);
    // Holds only if every entry took exactly 12 bytes; otherwise the offsets written into the
    // entries would miss their data. A failure leaves this call before the data area is written.
    ASSERT_EQ(Out.Position(), AreaStart);
    Out.WriteBuffer(Area.Memory(), Area.Size());
}

Bytes WriteTiff(TTiffDirectoryRewriter& Rewriter, TTiffByteOrder Order, const ITiffParserPtr& Source) {
    TMemoryStream Out;
    // The place of the top directory is known only after its children and image data are out. The
    // header is therefore written with 0, and the 4 bytes at offset 4 are filled in at the end.
    WriteTiffHeader(Out, Order, 0);
    WriteDirectoryTree(Rewriter, Order, Source->Stream(), Source->BasePosition(), Out);
    Out.SetPosition(4);
    WriteLongWord(Out, Rewriter.OutputOffset(), Order);
    return BytesOf(Out);
}

Bytes TagBytes(ITiffDirectory& Directory, std::uint16_t ID) {
    ITiffTagPtr Tag;
    // A missing tag gives empty bytes and no failure of its own.
    if (!Directory.FindTag(ID, Tag))
        return {};
    return BytesOf(Tag->GetData());
}

} // namespace

TEST_P(TiffRewriterOrders, FirstDirectoryOfATiffFileIsRewrittenWithTheMetadataCallbacks) {
    const TTiffByteOrder Order = GetParam();
    TGreyTiff Tiff = GreyTiff(Order);
    auto Parser = ParseTiff(StreamOf(Tiff.File));
    auto IFD0 = Walk(Parser).at(0);

    TIPTCData IPTC;
    IPTC.SetKeywords({"grey", "chart"});
    // Saved separately so that what the callbacks put into tags 33723 and 700 can be compared byte
    // for byte.
    TMemoryStream IPTCBytes;
    IPTC.SaveToStream(IPTCBytes);
    TXMPPacket XMP;
    XMP.UpdateProperty(xsExif, "ExposureTime", xpSimple, "1/60");
    TMemoryStream XMPBytes;
    XMP.SaveToStream(XMPBytes);
    TCallbackList Callbacks({&IPTC, &XMP});
    TTiffDirectoryRewriter Rewriter(IFD0, &Callbacks);

    // The XMP packet and the IPTC data replaced their tags.
    EXPECT_EQ(IDsOf(Rewriter), (std::vector<std::uint16_t>{256, 257, 258, 259, 262, 270, 273, 277, 278, 279,
                                                           282, 283, 296, 700, 33723, 34665}));
    ASSERT_EQ(Rewriter.ImageData().size(), 3U);

    // Parser supplies the old stream, from which the strips are copied, so it has to stay alive
    // until the new file is complete.
    const Bytes Written = WriteTiff(Rewriter, Order, Parser);
    auto NewParser = ParseTiff(StreamOf(Written));
    auto Directories = Walk(NewParser);
    ASSERT_EQ(Directories.size(), 1U);
    auto& New = *Directories[0];
    EXPECT_TRUE(New.LoadErrors().Empty());
    ASSERT_EQ(New.TagCount(), Rewriter.Count());

    // Every carried-over tag reads back as it was.
    for (std::uint16_t ID : {256, 257, 258, 259, 262, 270, 277, 278, 282, 283, 296})
        EXPECT_EQ(TagBytes(New, ID), TagBytes(*IFD0, ID)) << "tag " << ID;
    // The loop above leaves out 273, 279, 700, 33723 and 34665, whose contents are replaced or
    // moved; each is checked in its own way from here on.
    EXPECT_EQ(TagBytes(New, 33723), BytesOf(IPTCBytes));
    TIPTCData ReadBack;
    TMemoryStream IPTCStream;
    const Bytes IPTCTag = TagBytes(New, 33723);
    IPTCStream.WriteBuffer(IPTCTag.data(), SizeOf(IPTCTag));
    // Writing left the position at the end, so the stream is rewound before loading.
    IPTCStream.SetPosition(0);
    ReadBack.LoadFromStream(IPTCStream);
    EXPECT_EQ(ReadBack.Keywords(), (std::vector<std::string>{"grey", "chart"}));
    EXPECT_EQ(TagBytes(New, 700), BytesOf(XMPBytes));
    TXMPPacket XMPBack;
    TMemoryStream XMPStream;
    const Bytes XMPTag = TagBytes(New, 700);
    XMPStream.WriteBuffer(XMPTag.data(), SizeOf(XMPTag));
    XMPStream.SetPosition(0);
    XMPBack.LoadFromStream(XMPStream);
    ASSERT_EQ(XMPBack.SchemaCount(), 1);
    TXMPProperty* Property = nullptr;
    EXPECT_TRUE(XMPBack.Schemas(0)->FindProperty("ExposureTime", Property));

    // The strips moved and still hold the rows in order.
    ITiffTagPtr Offsets, Counts;
    ASSERT_TRUE(New.FindTag(273, Offsets));
    ASSERT_TRUE(New.FindTag(279, Counts));
    EXPECT_EQ(Offsets->DataType(), ttLong);
    ASSERT_EQ(Offsets->ElementCount(), 3);
    Bytes Pixels;
    // Both tables are read in steps of 4 bytes: the byte counts, SHORTs in the fixture, come out
    // as LONGs once linked. GetData gives numbers in the machine's order for either file order, so
    // nothing is swapped here.
    for (int I = 0; I < 3; ++I) {
        std::uint32_t Offset, Count;
        std::memcpy(&Offset, Offsets->GetData().Memory() + 4 * I, 4);
        std::memcpy(&Count, Counts->GetData().Memory() + 4 * I, 4);
        // Keeps the iterators of the next line inside the file.
        ASSERT_LE(Offset + Count, Written.size());
        Pixels.insert(Pixels.end(), Written.begin() + Offset, Written.begin() + Offset + Count);
    }
    // Joining the strips in tag order gives the rows from the top, although the fixture stored
    // them backwards.
    EXPECT_EQ(Pixels, Tiff.Pixels);

    // The Exif sub-directory followed.
    ITiffTagPtr ExifPointer;
    ASSERT_TRUE(New.FindTag(34665, ExifPointer));
    IFoundTiffDirectoryPtr Exif;
    // The pointer holds an offset in the new file, so the new parser must follow it.
    ASSERT_TRUE(NewParser->ParseSubDirectory(*ExifPointer, Exif));
    EXPECT_EQ(TagBytes(*Exif, 36867), Text("2024:01:02 03:04:05", 20));
}

// ---------------------------------------------------------------- the Exif data object

TEST_P(TiffRewriterOrders, ExifDataRewritesTheFirstPageOfATiffFileWithItsEmbeddedBlocks) {
    const TTiffByteOrder Order = GetParam();
    TGreyTiff Tiff = GreyTiff(Order);
    auto Parser = ParseTiff(StreamOf(Tiff.File));
    auto IFD0 = Walk(Parser).at(0);

    TExifData Exif;
    // A second stream over the same bytes, so that loading the Exif data does not move the one
    // Parser copies the strips from.
    auto Source = StreamOf(Tiff.File);
    ASSERT_TRUE(Exif.LoadFromGraphic(*Source));
    Exif.SetImageDescription("New title");
    // The fixture has neither tag 271 nor a GPS pointer: this line brings in 271, and the GPS tag
    // set below brings in 34853.
    Exif.SetCameraMake("Tavo");
    const std::uint8_t GPSVersion[4] = {2, 2, 0, 0};
    Exif[skGPS].SetTagData(0, ttByte, 4, GPSVersion);
    Exif.EmbeddedIPTC().SetKeywords({"grey"});
    Exif.XMPPacket().DoUpdateProperty(xwAlwaysUpdate, xsExif, "ExposureTime", xpSimple, "1/60");
    // The embedded IPTC and XMP objects take part as callbacks of their own beside the Exif data.
    // The list below holds each ID once, so their additions do not collide.
    TCallbackList Callbacks({&Exif, &Exif.EmbeddedIPTC(), &Exif.XMPPacket()});
    TTiffDirectoryRewriter Rewriter(IFD0, &Callbacks);

    // Image structure tags stay; the metadata tags come from the Exif data,
    // the Exif and GPS sections become sub-directories.
    EXPECT_EQ(IDsOf(Rewriter), (std::vector<std::uint16_t>{256, 257, 258, 259, 262, 270, 271, 273, 277, 278,
                                                           279, 282, 283, 296, 700, 33723, 34665, 34853}));
    // An external item shows that 270 comes from the Exif data; a carried-over tag would be an
    // internal item. ItemAs with the base type accepts either kind.
    EXPECT_NE(dynamic_cast<TExternalTag*>(&ItemAs<TTagToWrite>(Rewriter, 270)), nullptr);
    EXPECT_EQ(ItemAs<TSubDirTag>(Rewriter, 34665).Child().Count(), Exif[skExif].Count());
    ASSERT_EQ(Rewriter.ImageData().size(), 3U);

    const Bytes Written = WriteTiff(Rewriter, Order, Parser);
    TExifData ReadBack;
    auto WrittenStream = StreamOf(Written);
    ASSERT_TRUE(ReadBack.LoadFromGraphic(*WrittenStream));
    EXPECT_EQ(ReadBack.ImageDescription(), "New title");
    EXPECT_EQ(ReadBack.CameraMake(), "Tavo");
    // Nothing above sets this tag: it was loaded from the fixture and has to survive the way
    // through the Exif section.
    EXPECT_EQ(ReadBack[skExif].GetStringValue(36867), "2024:01:02 03:04:05");
    std::uint8_t Version = 0;
    EXPECT_TRUE(ReadBack[skGPS].TryGetByteValue(0, 0, Version));
    EXPECT_EQ(Version, 2);
    EXPECT_EQ(ReadBack.EmbeddedIPTC().Keywords(), (std::vector<std::string>{"grey"}));
    TXMPProperty* Property = nullptr;
    ASSERT_EQ(ReadBack.XMPPacket().SchemaCount(), 1);
    EXPECT_TRUE(ReadBack.XMPPacket().Schemas(0)->FindProperty("ExposureTime", Property));

    auto New = Walk(ParseTiff(StreamOf(Written))).at(0);
    // 270 is missing from this list because it now holds the new title. The resolution tags 282,
    // 283 and 296 are in it, since they must come out with their old values.
    for (std::uint16_t ID : {256, 257, 258, 259, 262, 277, 278, 282, 283, 296})
        EXPECT_EQ(TagBytes(*New, ID), TagBytes(*IFD0, ID)) << "tag " << ID;
}

TEST(TiffRewriter, ExifDataLeavesOtherPagesAndSubDirectoriesAlone) {
    // A second page with its own description and resolution, and a
    // sub-directory holding a tag that the Exif data manages in IFD0.
    const TTiffByteOrder Order = boLittleEndian;
    const std::vector<TTag> Sub{{270, ttAscii, 4, Text("Sub", 4)}};
    auto Page = [&](std::uint32_t SubOffset) {
        return std::vector<TTag>{{270, ttAscii, 6, Text("Page2", 6)},
                                 {282, ttRational, 1, Longs(Order, {300, 1})},
                                 {330, ttLong, 1, Longs(Order, {SubOffset})}};
    };
    const std::vector<TTag> First{{270, ttAscii, 6, Text("Page1", 6)}};
    // First takes 18 + 6 bytes, so the second page is at 32. That page takes 42 + 14 bytes, which
    // puts the sub-directory at 88.
    const std::uint32_t Page2 = 8 + DirectorySize(Order, First);
    const std::uint32_t SubOffset = Page2 + DirectorySize(Order, Page(0));
    Bytes File = Concat({Header(Order), Directory(Order, 8, First, Page2),
                         Directory(Order, Page2, Page(SubOffset)), Directory(Order, SubOffset, Sub)});
    TExifData Exif;
    auto Stream = StreamOf(File);
    ASSERT_TRUE(Exif.LoadFromGraphic(*Stream));
    Exif.SetImageDescription("New");
    auto Directories = Walk(ParseTiff(StreamOf(File)));
    ASSERT_EQ(Directories.size(), 2U);

    TTiffDirectoryRewriter FirstPage(Directories[0], &Exif);
    EXPECT_EQ(WrittenData(ItemAs<TExternalTag>(FirstPage, 270), Order), Text("New", 4));
    // The same Exif data is the callback again, but for the page with index 1 it neither adds nor
    // refuses: 270 stays an internal item with its old text, and the sub-directory under 330 keeps
    // its own 270.
    TTiffDirectoryRewriter SecondPage(Directories[1], &Exif);
    EXPECT_EQ(IDsOf(SecondPage), (std::vector<std::uint16_t>{270, 282, 330}));
    EXPECT_EQ(WrittenData(ItemAs<TInternalTag>(SecondPage, 270), Order), Text("Page2", 6));
    TTiffDirectoryRewriter& SubDir = ItemAs<TSubDirTag>(SecondPage, 330).Child();
    EXPECT_EQ(IDsOf(SubDir), (std::vector<std::uint16_t>{270}));
}

// ---------------------------------------------------------------- real files

namespace {

// The Exif block (after "Exif\0\0") of the first APP1 segment that holds one.
Bytes ExifBlockOf(const Bytes& File) {
    auto Stream = StreamOf(File);
    for (const auto& Segment : ParseJPEGHeader(*Stream, {jmApp1}))
        if (Segment->IsExifBlock()) {
            TCustomMemoryStream& Data = Segment->GetData();
            return Bytes(Data.Memory() + 6, Data.Memory() + Data.Size());
        }
    // Files without such a segment give an empty block, which the corpus test skips.
    return {};
}

Bytes BytesAt(const Bytes& File, std::uint32_t Offset, std::uint32_t Count) {
    // The sum is taken in 64 bits, as a 32-bit one could wrap: 0xFFFFFFFF + 2 would become 1 and
    // pass. A range that leaves the file gives empty bytes.
    if (std::uint64_t{Offset} + Count > File.size())
        return {};
    return Bytes(File.begin() + Offset, File.begin() + Offset + Count);
}

// Each item of Rewriter reads back from the written directory New: data read
// as it was, linked image data moved intact, sub-directories followed.
void ExpectWrittenAsPrepared(TTiffDirectoryRewriter& Rewriter, const Bytes& OldFile, ITiffParser& NewParser,
                             const IFoundTiffDirectoryPtr& New, const Bytes& NewFile, std::size_t& Checked) {
    ASSERT_EQ(New->TagCount(), Rewriter.Count());
    for (std::int32_t I = 0; I < Rewriter.Count(); ++I) {
        TTagToWrite& Item = Rewriter.Tags(I);
        const TTiffTagInfo& Written = New->TagInfo()[static_cast<std::size_t>(I)];
        ASSERT_EQ(Written.ID, Item.ID());
        ASSERT_EQ(Written.DataType, Item.DataType());
        ASSERT_EQ(Written.ElementCount, Item.ElementCount());
        ++Checked;
        // The pointer's number belongs to the new layout, so the child directories are compared
        // instead. Checked is passed by reference and adds up the tags of all levels.
        if (auto* Sub = dynamic_cast<TSubDirTag*>(&Item)) {
            IFoundTiffDirectoryPtr Child;
            ASSERT_TRUE(NewParser.ParseSubDirectory(New, Written, Child)) << "tag " << Item.ID();
            ExpectWrittenAsPrepared(Sub->Child(), OldFile, NewParser, Child, NewFile, Checked);
            continue;
        }
        // Meant for rewriters built without a callback, where an item that is no sub-directory was
        // read from the file. An external item would make the cast throw.
        auto& Internal = dynamic_cast<TInternalTag&>(Item);
        if (Internal.WriteMode() == TWriteMode::wmAsRead) {
            EXPECT_EQ(NewParser.LoadTagData(Written), Internal.Parser()->LoadTagData(Internal.Info()))
                << "tag " << Item.ID();
            continue;
        }
        // Reached for the offsets and byte counts of a linked pair. Their numbers describe a new
        // place, so the image data they lead to is compared between the two files.
        for (const auto& Record : Rewriter.ImageData())
            EXPECT_EQ(BytesAt(NewFile, Record.NewOffset, Record.ByteCount),
                      BytesAt(OldFile, Record.OldOffset, Record.ByteCount));
    }
}

} // namespace

TEST(TiffRewriterCorpus, ExifDirectoriesOfRealFilesAreWrittenAsPrepared) {
    TAVO_REQUIRE_CORPUS();
    std::size_t Directories = 0;
    std::size_t Thumbnails = 0;
    std::size_t Checked = 0;
    for (const auto& Path : CorpusFiles()) {
        SCOPED_TRACE(Path.filename().string());
        const Bytes Block = ExifBlockOf(ReadFile(Path));
        if (Block.empty())
            continue;
        auto Parser = ParseTiff(StreamOf(Block));
        for (IFoundTiffDirectoryPtr Source : Parser->GetEnumerator()) {
            if (Source->Index() > 1)
                break; // IFD0 and IFD1 are the Exif block's directories
            TTiffDirectoryRewriter Rewriter(Source);
            ++Directories;
            if (Source->IsExifThumbnailDirectory()) {
                ++Thumbnails;
                // A thumbnail is one block of data, so its pair gives one record.
                EXPECT_EQ(Rewriter.ImageData().size(), 1U);
            }
            // Each directory goes into a file of its own in the byte order of the block, so IFD1
            // becomes the first directory of its file.
            const Bytes Written = WriteTiff(Rewriter, Parser->ByteOrder(), Parser);
            auto NewParser = ParseTiff(StreamOf(Written));
            auto New = Walk(NewParser);
            ASSERT_EQ(New.size(), 1U);
            EXPECT_TRUE(New[0]->LoadErrors().Empty());
            // Block and not the JPEG file is the old file here, because the old offsets count from
            // the start of the TIFF structure.
            ExpectWrittenAsPrepared(Rewriter, Block, *NewParser, New[0], Written, Checked);
        }
    }
    // The loop passes without testing anything when no file holds a block, so the totals are
    // checked as well.
    EXPECT_GT(Directories, 0U) << "the corpus holds no Exif block";
    EXPECT_GT(Thumbnails, 0U) << "the corpus holds no Exif thumbnail";
    RecordProperty("Directories", static_cast<int>(Directories));
    RecordProperty("TagsChecked", static_cast<int>(Checked));
}
