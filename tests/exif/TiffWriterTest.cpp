/*
 * These tests save edited metadata into small TIFF files built in memory and check that the result
 * reads back with the edit while the picture stays as it was. The usual path is to build a file,
 * load it into a data object, change some tags, save through the file's container into a memory
 * stream, then load the output again and compare it with the source. A save is expected to append
 * a new first directory and repoint the header at it, so most checks compare bytes and offsets
 * between source and output. Other tests expect a refusal with an empty output stream.
 */
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "TestSupport.h"
#include "TiffWriterFixtures.h"
#include "exif/PNGWebPCodecs.h"
#include "app/core/MetadataListing.h"
#include "exif/Tavo.Exif.Containers.h"
#include "exif/Tavo.Exif.Data.h"
#include "exif/Tavo.Exif.IPTC.h"
#include "exif/Tavo.Exif.TagIDs.h"
#include "exif/Tavo.Exif.TiffWriter.h"
#include "exif/Tavo.Exif.XMPUtils.h"

using namespace Tavo::Exif;
using namespace Tavo::Test;
using Tavo::Platform::TMemoryStream;

namespace {

// ---------------------------------------------------------------- reading results

std::unique_ptr<TExifData> Load(const Bytes& File) {
    auto Data = std::make_unique<TExifData>();
    auto Stream = StreamOf(File);
    EXPECT_TRUE(Data->LoadFromGraphic(*Stream));
    return Data;
}

// Runs one save over File and returns the whole output. Exif and IPTC are handed on even when
// null, which the save with IPTC alone relies on. The container works on a view of File's bytes,
// so File has to outlive it.
Bytes Saved(const Bytes& File, TExifData* Exif, TIPTCData* IPTC = nullptr) {
    const auto Container = OpenContainer(TByteView(File.data(), SizeOf(File)));
    EXPECT_TRUE(Container->CanReplaceBlocks());
    TMemoryStream Out;
    Container->ReplaceBlocks(Exif, IPTC, Out);
    return BytesOf(Out);
}

// Every tag the data object lists, by section and ID, as text.
std::map<std::string, std::string> Values(const Bytes& File) {
    const auto Data = Load(File);
    TIPTCData IPTC;
    auto Stream = StreamOf(File);
    // The result is not checked, because the fixtures carry no IPTC of their own; it matters for
    // outputs to which a test has added some.
    IPTC.LoadFromGraphic(*Stream);
    // A key is the group's name and the item's key, the text its type, count and value, as in
    // "Exif.Main 0x013b" with "Ascii 4 Ann". Two items with the same key would leave the later
    // one.
    std::map<std::string, std::string> Result;
    for (const auto& Group : Tavo::App::ListMetadata(*Data, IPTC))
        for (const auto& Item : Group.Items)
            Result[Group.Name + " " + Item.Key] = Item.Type + " " + Item.Count + " " + Item.Value;
    return Result;
}

// Joins the picture ranges in the order the container lists them. Two files compare equal here
// when their strips or tiles hold the same bytes, wherever these lie, so the positions need a
// check of their own.
Bytes PictureBytes(const Bytes& File) {
    const auto Container = OpenContainer(TByteView(File.data(), SizeOf(File)));
    Bytes Result;
    for (const TByteRange& Range : Container->PictureData())
        Result.insert(Result.end(), File.begin() + Range.Offset, File.begin() + Range.Offset + Range.Size);
    return Result;
}

// The source's bytes stand unchanged in the output, but for the header's
// pointer to the first directory.
void ExpectNothingMoved(const Bytes& Source, const Bytes& Output) {
    // The output must be longer, both because the new directory is appended and because the
    // comparisons below read as many bytes from Output as Source has. A failed ASSERT leaves this
    // helper but not the test that called it.
    ASSERT_GT(Output.size(), Source.size());
    // Bytes 0 to 3 are the byte order mark and the TIFF version number. Bytes 4 to 7, the offset
    // of the first directory, are the ones a save may change, so the second comparison starts at
    // byte 8.
    EXPECT_TRUE(std::equal(Source.begin(), Source.begin() + 4, Output.begin()));
    EXPECT_TRUE(std::equal(Source.begin() + 8, Source.end(), Output.begin() + 8));
}

// What exiftool -validate warns of in Output but not in Source (nothing
// when exiftool is not installed).
std::vector<std::string> NewWarnings(const Bytes& Source, const Bytes& Output) {
    // The tool reads files from disk, so both byte arrays go out under temporary names and are
    // removed once the warnings have been compared.
    const std::string SourcePath = TemporaryFile(Source, "source.tif");
    const std::string OutputPath = TemporaryFile(Output, "output.tif");
    std::vector<std::string> Added = NewExifToolWarnings(SourcePath, OutputPath);
    std::filesystem::remove(SourcePath);
    std::filesystem::remove(OutputPath);
    return Added;
}

// Takes the first property called Name in schema order, whatever its namespace. An absent property
// gives an empty string, just as an empty one would.
std::string XMPValue(TXMPPacket& Packet, const std::string& Name) {
    for (int I = 0; I < Packet.SchemaCount(); ++I) {
        TXMPProperty* Property = nullptr;
        if (Packet.Schemas(I)->FindProperty(Name, Property))
            return Property->ReadValue();
    }
    return {};
}

// Adds no set-up of its own; it carries the byte order as the parameter, so that a TEST_P body
// builds its files with GetParam() and runs once for each order.
class TiffWriterOrders : public ::testing::TestWithParam<TTiffByteOrder> {};

} // namespace

// ---------------------------------------------------------------- writing

TEST_P(TiffWriterOrders, AnEditReplacesTheFirstPagesMetadataAndMovesNothing) {
    struct TCase {
        const char* Name;
        Bytes File;
    };
    const std::vector<TCase> Cases = {{"two pages of strips", TwoPageStripTiff(GetParam())},
                                      {"tiles", TiledTiff(GetParam())},
                                      {"DNG-like", DngLike(GetParam()).File}};
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const auto Exif = Load(Case.File);
        (*Exif)[skMain].SetStringValue(TagIDs::ttArtist, "Ann");
        (*Exif)[skMain].SetStringValue(TagIDs::ttCopyright, "(c) Ann");
        (*Exif)[skMain].SetStringValue(TagIDs::ttSoftware, "New software");
        const Bytes Output = Saved(Case.File, Exif.get());
        ExpectNothingMoved(Case.File, Output);
        // Without this, two empty results would pass the next comparison and prove nothing about
        // the picture.
        EXPECT_FALSE(PictureBytes(Case.File).empty());
        EXPECT_EQ(PictureBytes(Output), PictureBytes(Case.File));

        // Every value the source lists reads back equal, but for the edit.
        std::map<std::string, std::string> Expected = Values(Case.File);
        // The count includes the closing zero: "Ann" is 3 letters and counts 4, "(c) Ann" counts 8
        // and "New software" 13. Assigning by key covers both a tag the source lacks and one it
        // has, such as the software tag of the strip file.
        Expected["Exif.Main 0x013b"] = "Ascii 4 Ann";
        Expected["Exif.Main 0x8298"] = "Ascii 8 (c) Ann";
        Expected["Exif.Main 0x0131"] = "Ascii 13 New software";
        std::map<std::string, std::string> Written = Values(Output);
        // The pointers to the Exif and interoperability directories moved with them.
        if (Expected.contains("Exif.Main 0x8769")) {
            // The value of this tag is a file offset, so a different value shows that the Exif
            // directory was written at a new place. The tiled file has no Exif directory and skips
            // the check.
            EXPECT_NE(Written["Exif.Main 0x8769"], Expected["Exif.Main 0x8769"]);
        }
        // Offsets differ by design, so both pointers leave both maps before the comparison.
        // Erasing a key that is not there does nothing, which suits the files without these
        // directories.
        for (const char* Pointer : {"Exif.Main 0x8769", "Exif.Exif 0xa005"}) {
            Written.erase(Pointer);
            Expected.erase(Pointer);
        }
        // Comparing whole maps catches lost and altered tags as well as ones the save should not
        // have added.
        EXPECT_EQ(Written, Expected);

        EXPECT_EQ(NewWarnings(Case.File, Output), std::vector<std::string>{});
    }
}

TEST_P(TiffWriterOrders, LaterPagesAndSubIFDsAreCarriedWithTheirOffsets) {
    const TDngLike Dng = DngLike(GetParam());
    const Bytes Two = TwoPageStripTiff(GetParam());
    // The two files complement each other: the DNG-like one has a single page with two sub-IFDs,
    // the strip file two pages and no sub-IFDs. For the first, the loop over later pages therefore
    // has nothing to do, and its sub-IFD pointers are covered by the entry comparison.
    for (const Bytes* File : {&Dng.File, &Two}) {
        const auto Exif = Load(*File);
        (*Exif)[skMain].SetStringValue(TagIDs::ttArtist, "Ann");
        const Bytes Output = Saved(*File, Exif.get());
        auto SourceParser = ParseTiff(StreamOf(*File));
        // This stream is passed by reference and so must outlive its parser; declared first, it is
        // destroyed last.
        auto OutputStream = StreamOf(Output);
        auto OutputParser = ParseTiff(*OutputStream);
        std::vector<IFoundTiffDirectoryPtr> SourcePages;
        std::vector<IFoundTiffDirectoryPtr> OutputPages;
        for (auto Page : SourceParser->GetEnumerator())
            SourcePages.push_back(Page);
        for (auto Page : OutputParser->GetEnumerator())
            OutputPages.push_back(Page);
        // The counts must agree before pages are paired by index. For a later page, the offset of
        // its first entry is compared: if it is unchanged, the chain still leads to the source's
        // directory and not to a rewritten copy.
        ASSERT_EQ(OutputPages.size(), SourcePages.size());
        // Pages after the first are the source's own directories.
        for (std::size_t I = 1; I < SourcePages.size(); ++I)
            EXPECT_EQ(OutputPages[I]->TagInfo().front().HeaderOffset, SourcePages[I]->TagInfo().front().HeaderOffset);
        // The first page's structure entries are the source's, byte for byte.
        for (const TTiffTagInfo& Entry : SourcePages[0]->TagInfo()) {
            // Metadata tags may be rewritten by the edit, so they are left out of the byte
            // comparison.
            if (IsMetadataTag(Entry.ID, Entry.DataType))
                continue;
            // Looked up by ID and not by position, since the added artist tag shifts the entries
            // that follow it.
            const auto Found = std::find_if(OutputPages[0]->TagInfo().begin(), OutputPages[0]->TagInfo().end(),
                                            [&](const TTiffTagInfo& Out) { return Out.ID == Entry.ID; });
            ASSERT_NE(Found, OutputPages[0]->TagInfo().end()) << Entry.ID;
            // An entry is 12 bytes: ID (2), type (2), count (4) and the value or its offset (4).
            // Equal bytes thus also mean that values stored out of line, such as lists of strip
            // offsets, are still found at their old place.
            EXPECT_TRUE(std::equal(File->begin() + Entry.HeaderOffset, File->begin() + Entry.HeaderOffset + 12,
                                   Output.begin() + Found->HeaderOffset))
                << Entry.ID;
        }
    }
    // The maker note stays where it was, so its offset from the file's start
    // still finds its value.
    const auto Exif = Load(Dng.File);
    (*Exif)[skMain].SetStringValue(TagIDs::ttArtist, "Ann");
    const Bytes Output = Saved(Dng.File, Exif.get());
    const auto Written = Load(Output);
    const TExifTag* Note = (*Written)[skExif].Find(TagIDs::ttMakerNote);
    ASSERT_NE(Note, nullptr);
    // Equal offsets show that the output's Exif directory points at the note's original bytes and
    // not at a copy. The temporary data object on the right lives until the end of this statement,
    // long enough for the pointer Find returns.
    EXPECT_EQ(Note->LoadedDataOffset(), (*Load(Dng.File))[skExif].Find(TagIDs::ttMakerNote)->LoadedDataOffset());
    // The 16 bytes are the length of the text the fixture placed outside the note, read at the
    // offset the note itself holds.
    EXPECT_EQ(Bytes(Output.begin() + Dng.NoteTarget, Output.begin() + Dng.NoteTarget + 16), B("outside the note"));
}

// Entries out of order: the strips are found all the same, and the new
// directory, in order, states the same picture.
TEST_P(TiffWriterOrders, StripsOfADirectoryOutOfOrderAreListedAndKept) {
    TTiffBuilder Tiff(GetParam());
    const std::uint32_t Strip = Tiff.Add(Pattern(16, 21));
    // AddDirectory keeps the order it is given, and tag 282 stands before 279 here, while TIFF
    // asks for ascending IDs. The entry with the strip's size thus comes after a higher ID.
    const Bytes File = Tiff.Finish(Tiff.AddDirectory({Tiff.Long(256, {4}), Tiff.Long(257, {4}), Tiff.Longs(273, {Strip}),
                                                      Tiff.Rational(282, 72, 1), Tiff.Longs(279, {16})}));
    EXPECT_EQ(PictureBytes(File), Pattern(16, 21));
    const auto Exif = Load(File);
    (*Exif)[skMain].SetStringValue(TagIDs::ttArtist, "Ann");
    const Bytes Output = Saved(File, Exif.get());
    ExpectNothingMoved(File, Output);
    EXPECT_EQ(PictureBytes(Output), Pattern(16, 21));
}

TEST_P(TiffWriterOrders, TheBlockTagsFollowTheirChanges) {
    const Bytes File = TwoPageStripTiff(GetParam());
    // XMP edited, IPTC added.
    const auto Exif = Load(File);
    // The fixture's packet has a rating of 3, so reading back 5 shows that the new packet is the
    // one found.
    Exif->XMPPacket().UpdateProperty(xsXMPBasic, "Rating", xpSimple, "5");
    TIPTCData IPTC;
    IPTC.SetKeywords({"grey", "chart"});
    const Bytes Output = Saved(File, Exif.get(), &IPTC);
    ExpectNothingMoved(File, Output);
    const auto Written = Load(Output);
    EXPECT_EQ(XMPValue(Written->XMPPacket(), "Rating"), "5");
    TIPTCData IPTCBack;
    auto Stream = StreamOf(Output);
    ASSERT_TRUE(IPTCBack.LoadFromGraphic(*Stream));
    EXPECT_EQ(IPTCBack.Keywords(), (std::vector<std::string>{"grey", "chart"}));
    EXPECT_EQ(NewWarnings(File, Output), std::vector<std::string>{});

    // An XMP packet the edit did not read is carried as its entry; without
    // the Exif data object nothing of the Exif model changes.
    const auto Untouched = Load(File);
    (*Untouched)[skMain].SetStringValue(TagIDs::ttArtist, "Ann");
    const Bytes Kept = Saved(File, Untouched.get());
    auto KeptParser = ParseTiff(StreamOf(Kept));
    auto SourceParser = ParseTiff(StreamOf(File));
    ITiffTagPtr Old, New;
    // Both loops stop after one round, because the first page is the one that holds the XMP entry
    // and the one a save rewrites.
    for (auto Page : SourceParser->GetEnumerator()) {
        ASSERT_TRUE(Page->FindTag(TagIDs::ttXMP, Old));
        break;
    }
    for (auto Page : KeptParser->GetEnumerator()) {
        ASSERT_TRUE(Page->FindTag(TagIDs::ttXMP, New));
        break;
    }
    // The same data offset means the new entry points at the source's packet, which was neither
    // copied nor written again.
    EXPECT_EQ(New->DataOffset(), Old->DataOffset());
    // With no Exif object, the save has just the IPTC to change.
    const Bytes OnlyIPTC = Saved(File, nullptr, &IPTC);
    std::map<std::string, std::string> Expected = Values(File);
    std::map<std::string, std::string> Got = Values(OnlyIPTC);
    // Drops what the IPTC save is meant to add: the groups whose name starts with "IPTC" and the
    // entry 0x83bb in the main directory that holds the block. What remains must equal the
    // source's listing. The loop steps by the iterator erase returns, since the erased one is no
    // longer valid.
    for (auto It = Got.begin(); It != Got.end();)
        It = It->first.rfind("IPTC", 0) == 0 || It->first == "Exif.Main 0x83bb" ? Got.erase(It) : std::next(It);
    EXPECT_EQ(Got, Expected);
}

TEST_P(TiffWriterOrders, WriteBlocksTakesANewExifBlock) {
    // A new block's interoperability pointer counts in the block: the
    // directory is written anew, and the maker note the file holds is still
    // found where it was.
    const Bytes Dng = DngLike(GetParam()).File;
    const auto DngExif = Load(Dng);
    (*DngExif)[skMain].SetStringValue(TagIDs::ttArtist, "Ann");
    TMemoryStream DngBlock;
    // The whole model is saved as a block of its own, whose offsets count from the block's start.
    // They would be wrong in the file if the block's directories were copied in as they are.
    DngExif->SaveToStream(DngBlock);
    TNewBlocks DngNew;
    DngNew.Exif = TBlockChange::By(BytesOf(DngBlock));
    TMemoryStream DngOut;
    OpenContainer(TByteView(Dng.data(), SizeOf(Dng)))->WriteBlocks(DngNew, DngOut);
    ExpectNothingMoved(Dng, BytesOf(DngOut));
    std::map<std::string, std::string> Expected = Values(Dng);
    Expected["Exif.Main 0x013b"] = "Ascii 4 Ann";
    std::map<std::string, std::string> Got = Values(BytesOf(DngOut));
    // Checked by name before the full comparison, because this value is reached through the
    // pointer that has to be rewritten from block to file offsets.
    EXPECT_EQ(Got["Exif.Interop 0x0001"], "Ascii 4 R98");
    for (const char* Pointer : {"Exif.Main 0x8769", "Exif.Exif 0xa005"}) {
        Got.erase(Pointer);
        Expected.erase(Pointer);
    }
    EXPECT_EQ(Got, Expected);
    // The block was saved from a model that holds the note too, so an equal offset shows that the
    // file's own note is used and not the block's copy.
    EXPECT_EQ((*Load(BytesOf(DngOut)))[skExif].Find(TagIDs::ttMakerNote)->LoadedDataOffset(),
              (*DngExif)[skExif].Find(TagIDs::ttMakerNote)->LoadedDataOffset());

    const Bytes File = TwoPageStripTiff(GetParam());
    const auto Exif = Load(File);
    (*Exif)[skMain].SetStringValue(TagIDs::ttArtist, "Ann");
    TMemoryStream Block;
    Exif->SaveToStream(Block);
    TNewBlocks New;
    New.Exif = TBlockChange::By(BytesOf(Block));
    // A plain byte pattern and no real profile: the test compares the stored bytes and does not
    // need them to be readable as one.
    New.ICC = TBlockChange::By(Pattern(40, 4));
    const auto Container = OpenContainer(TByteView(File.data(), SizeOf(File)));
    ASSERT_TRUE(Container->CanWriteBlocks());
    TMemoryStream Out;
    Container->WriteBlocks(New, Out);
    const Bytes Output = BytesOf(Out);
    ExpectNothingMoved(File, Output);
    const auto Written = Load(Output);
    EXPECT_EQ((*Written)[skMain].GetStringValue(TagIDs::ttArtist), "Ann");
    EXPECT_EQ((*Written)[skExif].GetStringValue(0x9003), "2024:01:02 03:04:05");
    const auto Reopened = OpenContainer(TByteView(Output.data(), SizeOf(Output)));
    // The loop checks nothing when no ICC block is listed, so the flag turns a missing block into
    // a failure.
    bool ICCFound = false;
    for (const TContainerBlock& Found : Reopened->Blocks())
        if (Found.Kind == mbICC) {
            ICCFound = true;
            EXPECT_EQ(Bytes(Output.begin() + Found.Bytes.Offset, Output.begin() + Found.Bytes.Offset + Found.Bytes.Size),
                      Pattern(40, 4));
        }
    EXPECT_TRUE(ICCFound);

    // The Exif block removed: the page keeps its picture, loses its metadata tags.
    TNewBlocks Removed;
    Removed.Exif = TBlockChange::Removed();
    TMemoryStream Without;
    // The container still views the source File, so this second write starts from the source and
    // not from the output with the new blocks.
    Container->WriteBlocks(Removed, Without);
    const auto Bare = Load(BytesOf(Without));
    EXPECT_EQ((*Bare)[skMain].Count(), 0);
    EXPECT_EQ((*Bare)[skExif].Count(), 0);
    EXPECT_EQ(PictureBytes(BytesOf(Without)), PictureBytes(File));
}

// The qualifier is needed because this file has a Values function of its own, which maps a file's
// tags to text.
INSTANTIATE_TEST_SUITE_P(BothOrders, TiffWriterOrders, ::testing::Values(boLittleEndian, boBigEndian));

TEST(TiffWriter, WhatCannotBeKeptTrueIsRefusedBeforeAnythingIsWritten) {
    const TDngLike Dng = DngLike(boLittleEndian);
    struct TCase {
        const char* Name;
        std::function<void(TExifData&)> Edit;
        std::string Message;
    };
    // Each case edits a fresh load of the same DNG-like file and names the exact message expected,
    // so a refusal for another reason fails the test.
    const std::vector<TCase> Cases = {
        {"a changed maker note",
         [](TExifData& Exif) {
             TExifTag* Note = Exif[skExif].Find(TagIDs::ttMakerNote);
             // The new note has the old one's size and differs in content alone, so a check of the
             // size would not be enough to notice the change.
             std::vector<std::uint8_t> Other(static_cast<std::size_t>(Note->DataSize()), 0x41);
             Exif[skExif].SetTagData(TagIDs::ttMakerNote, ttUndefined, Note->DataSize(), Other.data());
         },
         std::string(STiffMakerNoteMoved)},
        {"a picture tag set through the model",
         [](TExifData& Exif) { Exif[skMain].SetWordValue(TagIDs::ttImageWidth, 0, 5); },
         Tavo::Platform::Format(STiffPictureTag, {std::int64_t{TagIDs::ttImageWidth}})},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const auto Exif = Load(Dng.File);
        Case.Edit(*Exif);
        TMemoryStream Out;
        const auto Container = OpenContainer(TByteView(Dng.File.data(), SizeOf(Dng.File)));
        // Written as try and catch, not EXPECT_THROW, because the message is compared too.
        try {
            Container->ReplaceBlocks(Exif.get(), nullptr, Out);
            ADD_FAILURE() << "not refused";
        } catch (const ETiffNotWritten& Error) {
            EXPECT_EQ(Error.Message(), Case.Message);
        }
        // The refusal has to come before the first byte goes out; a partly written stream would
        // fail here.
        EXPECT_EQ(Out.Size(), 0);
    }

    // A later page that leads back to the first directory.
    TTiffBuilder Looped(boLittleEndian);
    std::vector<TEntry> Second = ImageEntries(Looped, 4, 2, {Pattern(8, 3)});
    // The second page is laid out first, with no successor, because the first one needs its
    // offset. Once the first page's offset is known, SetNext closes the ring.
    const std::uint32_t Page2 = Looped.AddDirectory(Second);
    const std::uint32_t Page1 = Looped.AddDirectory(ImageEntries(Looped, 4, 2, {Pattern(8, 4)}), Page2);
    Looped.SetNext(Page2, Page1);
    const Bytes Loop = Looped.Finish(Page1);
    const auto LoopExif = Load(Loop);
    (*LoopExif)[skMain].SetStringValue(TagIDs::ttArtist, "Ann");
    TMemoryStream LoopOut;
    try {
        OpenContainer(TByteView(Loop.data(), SizeOf(Loop)))->ReplaceBlocks(LoopExif.get(), nullptr, LoopOut);
        ADD_FAILURE() << "a looped chain not refused";
    } catch (const ETiffNotWritten& Error) {
        // The message names the offset at which the chain comes back to a directory already
        // visited, here that of the first page.
        EXPECT_EQ(Error.Message(), Tavo::Platform::Format(STiffChainLoops, {std::int64_t{Page1}}));
    }
    EXPECT_EQ(LoopOut.Size(), 0);
    // The first directory leading to itself.
    TTiffBuilder Self(boBigEndian);
    const std::uint32_t Only = Self.AddDirectory(ImageEntries(Self, 4, 2, {Pattern(8, 5)}));
    // The shortest loop: one page that names itself as the next. LoopOut is still empty from the
    // case before, so it can be checked again.
    Self.SetNext(Only, Only);
    const Bytes SelfLoop = Self.Finish(Only);
    const auto SelfExif = Load(SelfLoop);
    (*SelfExif)[skMain].SetStringValue(TagIDs::ttArtist, "Ann");
    EXPECT_THROW(
        OpenContainer(TByteView(SelfLoop.data(), SizeOf(SelfLoop)))->ReplaceBlocks(SelfExif.get(), nullptr, LoopOut),
        ETiffNotWritten);
    EXPECT_EQ(LoopOut.Size(), 0);

    // A strip that runs past the file's end would run on into the new
    // directory.
    TTiffBuilder Short(boBigEndian);
    const std::uint32_t Strip = Short.Add(Pattern(16, 8));
    // The strip has 16 bytes at offset 8 but claims 4000, so it would end at 4008, while the file
    // ends at 78: 8 bytes of header, 16 of strip and 54 of directory.
    const Bytes Cut1 = Short.Finish(Short.AddDirectory(
        {Short.Long(256, {4}), Short.Long(257, {4}), Short.Longs(273, {Strip}), Short.Longs(279, {4000})}));
    // No tag is edited here; the state of the picture data is enough for the refusal.
    const auto CutExif = Load(Cut1);
    TMemoryStream CutOut;
    EXPECT_THROW(OpenContainer(TByteView(Cut1.data(), SizeOf(Cut1)))->ReplaceBlocks(CutExif.get(), nullptr, CutOut),
                 ETiffNotWritten);
    EXPECT_EQ(CutOut.Size(), 0);
    // A strip in the header, whose bytes 4 to 7 the save changes.
    TTiffBuilder InHeader(boLittleEndian);
    // A strip at offset 2 with 4 bytes covers bytes 2 to 5 and so shares bytes 4 and 5 with the
    // offset of the first directory. Repointing the header would alter the picture.
    const Bytes Header4 = InHeader.Finish(InHeader.AddDirectory(
        {InHeader.Long(256, {2}), InHeader.Long(257, {2}), InHeader.Longs(273, {2}), InHeader.Longs(279, {4})}));
    const auto HeaderExif = Load(Header4);
    EXPECT_THROW(
        OpenContainer(TByteView(Header4.data(), SizeOf(Header4)))->ReplaceBlocks(HeaderExif.get(), nullptr, CutOut),
        ETiffNotWritten);
    EXPECT_EQ(CutOut.Size(), 0);

    // A BigTIFF header, and a first directory cut short.
    Bytes Big = B({'I', 'I', 43, 0, 8, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0});
    // The version number is 43 where classic TIFF has 42, and the directory offset takes 8 bytes,
    // so the 4-byte layout the other fixtures use does not apply.
    EXPECT_TRUE(HasBigTiffHeader(TByteView(Big.data(), SizeOf(Big))));
    TTiffPageMetadata Nothing;
    TMemoryStream Out;
    EXPECT_THROW(WriteTiffPageMetadata(TByteView(Big.data(), SizeOf(Big)), Nothing, Out), ETiffNotWritten);
    Bytes Cut = TiledTiff(boBigEndian);
    // Reads the first directory's offset from the header, high byte first, since this file is
    // big-endian.
    const std::uint32_t First = static_cast<std::uint32_t>(Cut[4] << 24 | Cut[5] << 16 | Cut[6] << 8 | Cut[7]);
    // Twenty bytes keep the entry count, one whole entry and half of the second: 2 + 12 + 6. The
    // count still promises 14 entries, which would need 174 bytes with the closing next offset.
    Cut.resize(First + 20);
    EXPECT_THROW(WriteTiffPageMetadata(TByteView(Cut.data(), SizeOf(Cut)), Nothing, Out), ETiffNotWritten);
    EXPECT_EQ(Out.Size(), 0);
}

// ---------------------------------------------------------------- listing

TEST(TiffWriter, TheWholeFirstDirectoryIsListedWithItsNames) {
    const TDngLike Dng = DngLike(boBigEndian);
    const auto Exif = Load(Dng.File);
    // Keyed by tag ID, so the comparison does not depend on the order of the listing.
    std::map<std::string, std::string> Names;
    for (const auto& Group : Tavo::App::ListExifTags(*Exif))
        if (Group.Name == "Exif.Main")
            for (const auto& Item : Group.Items)
                Names[Item.Key] = Item.Name;
    const std::map<std::string, std::string> Expected = {
        {"0x00fe", "NewSubfileType"}, {"0x0100", "ImageWidth"},       {"0x0101", "ImageLength"},
        {"0x0102", "BitsPerSample"},  {"0x0103", "Compression"},      {"0x0106", "PhotometricInterpretation"},
        {"0x010f", "Make"},           {"0x0111", "StripOffsets"},     {"0x0115", "SamplesPerPixel"},
        {"0x0116", "RowsPerStrip"},   {"0x0117", "StripByteCounts"},  {"0x011a", "XResolution"},
        {"0x011b", "YResolution"},    {"0x0128", "ResolutionUnit"},   {"0x014a", "SubIFDs"},
        {"0x8769", "ExifIFDPointer"}, {"0xc612", "DNGVersion"},       {"0xc614", "UniqueCameraModel"},
        {"0xc621", "ColorMatrix1"},   {"0xc634", "DNGPrivateData"},   {"0xc65a", "CalibrationIlluminant1"}};
    EXPECT_EQ(Names, Expected);
    // The model itself holds only the metadata tags.
    EXPECT_EQ((*Exif)[skMain].Count(), 5);
}
