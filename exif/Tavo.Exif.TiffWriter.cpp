#include "exif/Tavo.Exif.TiffWriter.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "exif/Tavo.Exif.BaseUtils.Blocks.h"
#include "exif/Tavo.Exif.Data.h"
#include "exif/Tavo.Exif.StreamHelper.h"
#include "exif/Tavo.Exif.TagIDs.h"
#include "exif/Tavo.Exif.TiffUtils.Rewriter.h"
#include "exif/Tavo.Exif.TiffUtils.h"
#include "platform/SysUtils.h"

namespace Tavo::Exif {

using namespace TagIDs;
using Platform::Format;
using Rewriter = TTiffDirectoryRewriter;

bool HasBigTiffHeader(TByteView File) {
    // "II" or "MM", then 43 in that order.
    if (!File.Contains(0, 4))
        return false;
    const bool Little = File.HasAt(0, "II");
    if (!Little && !File.HasAt(0, "MM"))
        return false;
    return File.WithByteOrder(Little ? boLittleEndian : boBigEndian).Word(2) == 43;
}

namespace {

// Offsets of a TIFF file are 32-bit numbers from its first byte.
constexpr std::int64_t MaxTiffOffset = 0xFFFFFFFF;
constexpr std::int64_t EntrySize = 12;

// The bytes of a new block tag, handed to the rewriter as a stream source.
class TBytesSource final : public IStreamPersist {
public:
    explicit TBytesSource(std::span<const std::uint8_t> Bytes) : FBytes(Bytes) {}
    void LoadFromStream(TStream&) override {}
    void SaveToStream(TStream& Stream) override {
        if (!FBytes.empty())
            Stream.WriteBuffer(FBytes.data(), static_cast<std::int64_t>(FBytes.size()));
    }

private:
    std::span<const std::uint8_t> FBytes;
};

// One block tag of the first page (XMP, IPTC, ICC profile): a replaced
// block's bytes are added, and the page's old copy is dropped whenever the
// block is replaced or removed; an unchanged block's entry is carried.
struct TBlockTag {
    std::uint16_t ID;
    TTiffDataType DataType;
    const TBlockChange* Change;
};

// IPTC records are stored as LONGs (as Photoshop and exiftool store them,
// which readers check), yet their bytes are the records' own in any byte
// order: the rewriter holds them as UNDEFINED, padded to whole LONGs, and
// only the entry announces LONG.
constexpr std::int64_t IPTCUnit = 4;

bool AnnouncedAsLongs(const Rewriter::TTagToWrite& Tag) {
    return Tag.ID() == ttIPTC && Tag.DataType() == ttUndefined && Tag.DataSize() % IPTCUnit == 0;
}

// The callbacks of one page rewrite: the Exif data object's (its metadata
// tags, Exif and GPS sections), then the block tags'.
class TPageCallbacks final : public ITiffRewriteCallback {
public:
    TPageCallbacks(TExifData* Exif, std::vector<TBlockTag> Blocks) : FExif(Exif), FBlocks(std::move(Blocks)) {}

    void AddTagsToWrite(TTiffDirectoryRewriter& Target) override {
        if (FExif != nullptr)
            FExif->AddTagsToWrite(Target);
        if (!IsFirstMainDirectory(Target.SourceDirectory().get()))
            return;
        for (const TBlockTag& Block : FBlocks)
            if (Block.Change->Replace && !Block.Change->Bytes.empty()) {
                std::vector<std::uint8_t> Bytes = Block.Change->Bytes;
                if (Block.ID == ttIPTC)
                    Bytes.resize((Bytes.size() + IPTCUnit - 1) / IPTCUnit * IPTCUnit, 0);
                TBytesSource Source(Bytes);
                Target.AddTag(Block.ID, Source, Block.DataType);
            }
    }

    void RewritingOldTag(ITiffDirectory& Source, std::uint16_t TagID, TTiffDataType DataType,
                         bool& Rewrite) override {
        if (const TBlockTag* Block = BlockOf(TagID)) {
            // A block tag is the block's own business, whatever the Exif data
            // object says of its number (IPTC 33723 is one of its tags).
            if (IsFirstMainDirectory(&Source))
                Rewrite = !Block->Change->Replace;
            return;
        }
        if (FExif != nullptr)
            FExif->RewritingOldTag(Source, TagID, DataType, Rewrite);
    }

private:
    const TBlockTag* BlockOf(std::uint16_t ID) const {
        for (const TBlockTag& Block : FBlocks)
            if (Block.ID == ID)
                return &Block;
        return nullptr;
    }

    TExifData* FExif;
    std::vector<TBlockTag> FBlocks;
};

// What the Exif data object would write of a TIFF file that this writer
// cannot keep true: tags of its main section that describe the picture (the
// page's own entries stay) or a changed IFD1 (the second page, carried).
void RefuseUnwritableEdits(TExifData& Exif) {
    for (TExifTag* Tag : Exif[skMain])
        if (!IsMetadataTag(Tag->ID(), Tag->DataType()))
            throw ETiffNotWritten(Format(STiffPictureTag, {std::int64_t{Tag->ID()}}));
    if (Exif[skThumbnail].Modified())
        throw ETiffNotWritten(std::string(STiffPagesNotWritten));
}

// Lays the new directories out after the file's bytes and writes them.
class TPageWriter {
public:
    TPageWriter(TByteView File, const ITiffParserPtr& Parser, TExifData* Exif)
        : FFile(File), FParser(Parser), FExif(Exif), FOrder(Parser->ByteOrder()), FTail(Parser->ByteOrder()),
          FTailStart(File.Size() + (File.Size() % 2)) {}

    // Writes Directory (and the new directories under it) into the tail;
    // answers its offset.
    std::uint32_t Place(Rewriter& Directory, std::uint32_t Next) {
        for (const auto& Tag : Directory.TagsToWrite()) {
            if (auto* Sub = dynamic_cast<Rewriter::TTiffSubDirToWrite*>(Tag.get()); Sub && !IsCarried(Sub->Child()))
                Sub->Child().SetOutputOffset(Place(Sub->Child(), 0));
            else if (IsModelInteropPointer(Directory, *Tag))
                FNewPointers[Tag.get()] = PlaceInterop();
        }
        if (Directory.Count() > 0xFFFF)
            throw ETiffNotWritten(Format(STiffDirectoryTooLarge, {std::int64_t{Directory.Count()}}));
        const std::int64_t At = Position();
        const std::int64_t ValuesAt = At + 2 + EntrySize * Directory.Count() + 4;
        TByteWriter Entries(FOrder);
        TByteWriter Values(FOrder);
        Entries.Word(static_cast<std::uint16_t>(Directory.Count()));
        for (const auto& Tag : Directory.TagsToWrite())
            WriteEntry(Directory, *Tag, Entries, Values, ValuesAt);
        Entries.LongWord(Next);
        FTail.Append(Entries.Bytes()).Append(Values.Bytes());
        CheckReach(Position());
        return static_cast<std::uint32_t>(At);
    }

    // The file with the header pointing at FirstDirectory, then the tail.
    void WriteTo(TStream& Out, std::uint32_t FirstDirectory) const {
        TByteWriter Header(FOrder);
        Header.Append(std::span(FFile.Data(), 4)).LongWord(FirstDirectory);
        Out.WriteBuffer(Header.Bytes().data(), Header.Size());
        Out.WriteBuffer(FFile.Data() + 8, FFile.Size() - 8);
        if (FTailStart > FFile.Size())
            Out.WriteBuffer("", 1);
        Out.WriteBuffer(FTail.Bytes().data(), FTail.Size());
    }

private:
    std::int64_t Position() const { return FTailStart + FTail.Size(); }

    // The Exif section's pointer to the interoperability directory holds an
    // offset of the block the section was read from: the data object's
    // interoperability section is written anew and the pointer leads there.
    bool IsModelInteropPointer(const Rewriter& Directory, const Rewriter::TTagToWrite& Tag) const {
        return FExif != nullptr && Tag.ID() == ttInteropOffset &&
               Directory.SourceDirectory().get() == (*FExif)[skExif].AsInterface<ITiffDirectory>().get();
    }

    std::uint32_t PlaceInterop() {
        TExifSection& Interop = (*FExif)[skInterop];
        if (Interop.Count() == 0)
            throw ETiffNotWritten(std::string(STiffInteropNotWritten));
        Rewriter Directory(Interop.AsInterface<ITiffDirectory>());
        return Place(Directory, 0);
    }

    static void CheckReach(std::int64_t End) {
        if (End > MaxTiffOffset)
            throw ETiffNotWritten(Format(STiffTooLarge, {End}));
    }

    // A directory of the file itself, carried where it stands.
    bool IsCarried(const Rewriter& Directory) const {
        auto Found = std::dynamic_pointer_cast<IFoundTiffDirectory>(Directory.SourceDirectory());
        return Found != nullptr && Found->Parser() == FParser;
    }

    // The 12 bytes of the source directory's first well-formed entry of ID.
    std::span<const std::uint8_t> SourceEntry(const Rewriter& Directory, std::uint16_t ID) const {
        auto Found = std::dynamic_pointer_cast<IFoundTiffDirectory>(Directory.SourceDirectory());
        Platform::Assert(Found != nullptr, "Carried entry without a source directory");
        for (const TTiffTagInfo& Info : Found->TagInfo())
            if (Info.ID == ID && Info.IsWellFormed())
                return EntryBytes(Info);
        Platform::RaiseAssertion("Carried entry not in its source directory");
        return {};
    }

    std::span<const std::uint8_t> EntryBytes(const TTiffTagInfo& Info) const {
        return std::span(FFile.Sub(Info.HeaderOffset, EntrySize).Data(), EntrySize);
    }

    void WriteEntry(const Rewriter& Directory, Rewriter::TTagToWrite& Tag, TByteWriter& Entries,
                    TByteWriter& Values, std::int64_t ValuesAt) {
        // Entries of the file's own directories (image data, sub-IFDs and
        // private tags among them) are copied whole: what they point at has
        // not moved.
        if (auto* Sub = dynamic_cast<Rewriter::TTiffSubDirToWrite*>(&Tag)) {
            if (IsCarried(Sub->Child())) {
                Entries.Append(SourceEntry(Directory, Tag.ID()));
                return;
            }
        } else if (auto* Internal = dynamic_cast<Rewriter::TInternaTiffTagToWrite*>(&Tag);
                   Internal != nullptr && Internal->Parser() == FParser) {
            Entries.Append(EntryBytes(Internal->Info()));
            return;
        }
        if (const auto Pointer = FNewPointers.find(&Tag); Pointer != FNewPointers.end()) {
            Entries.Word(Tag.ID()).Word(ttLong).LongWord(1).LongWord(Pointer->second);
            return;
        }
        TMemoryStream Data;
        Tag.WriteData(Data, FOrder);
        const std::int64_t Size = Tag.DataSize();
        if (AnnouncedAsLongs(Tag))
            Entries.Word(Tag.ID()).Word(ttLong).LongWord(static_cast<std::uint32_t>(Size / IPTCUnit));
        else
            Entries.Word(Tag.ID()).Word(Tag.DataType()).LongWord(static_cast<std::uint32_t>(Tag.ElementCount()));
        if (Size <= 4) {
            Entries.Append(std::span(Data.Memory(), 4));
            return;
        }
        const std::span<const std::uint8_t> Bytes(Data.Memory(), static_cast<std::size_t>(Size));
        if (const std::int64_t Kept = KeptOffset(Tag, Bytes); Kept != 0) {
            Entries.LongWord(static_cast<std::uint32_t>(Kept));
            return;
        }
        // A maker note's offsets count from the file's start (or from where
        // it stood): only the note the file holds, where it holds it, stays true.
        if (Tag.ID() == ttMakerNote)
            throw ETiffNotWritten(std::string(STiffMakerNoteMoved));
        const std::int64_t At = ValuesAt + Values.Size();
        CheckReach(At + Size);
        Entries.LongWord(static_cast<std::uint32_t>(At));
        Values.Append(Bytes);
        if (Values.Size() % 2 != 0)
            Values.Byte(0);
    }

    // Where the value's bytes already lie in the file: the offset the tag was
    // read from, when the file still holds exactly these bytes there; else 0.
    std::int64_t KeptOffset(Rewriter::TTagToWrite& Tag, std::span<const std::uint8_t> Bytes) const {
        auto* External = dynamic_cast<Rewriter::TExternalTiffTagToWrite*>(&Tag);
        if (External == nullptr)
            return 0;
        const std::int64_t Offset = External->Tag()->DataOffset();
        const auto Size = static_cast<std::int64_t>(Bytes.size());
        if (Offset < TiffHeaderSize || Offset % 2 != 0 || !FFile.Contains(Offset, Size))
            return 0;
        return std::memcmp(FFile.Data() + Offset, Bytes.data(), Bytes.size()) == 0 ? Offset : 0;
    }

    TByteView FFile;
    ITiffParserPtr FParser;
    TExifData* FExif;
    TTiffByteOrder FOrder;
    TByteWriter FTail;
    std::int64_t FTailStart;
    // The new offsets of the interoperability pointers, by entry.
    std::map<const Rewriter::TTagToWrite*, std::uint32_t> FNewPointers;
};

// The offset that follows a directory's entries (its next page).
std::uint32_t NextDirectoryOffset(TByteView File, std::uint32_t DirectoryOffset) {
    const std::int64_t Count = File.Word(DirectoryOffset);
    return File.LongWord(DirectoryOffset + 2 + EntrySize * Count);
}

// Whether a page of the chain (the first one included) leads back to the
// first directory: that pointer would find the old directory, not the new
// one, and the file would gain a page.
bool ChainReturnsTo(TByteView File, ITiffParser& Parser, std::uint32_t FirstOffset) {
    for (const IFoundTiffDirectoryPtr& Directory : Parser.GetEnumerator()) {
        const auto* Read = dynamic_cast<TFoundTiffDirectory*>(Directory.get());
        if (Read == nullptr || !Read->ReadToEnd() || Directory->TagInfo().empty())
            continue;
        // The directory starts with its 2-byte count, before the first entry.
        const std::int64_t Start = Directory->TagInfo().front().HeaderOffset - 2;
        if (File.Contains(Start, 2) && NextDirectoryOffset(File, static_cast<std::uint32_t>(Start)) == FirstOffset)
            return true;
    }
    return false;
}

} // namespace

void WriteTiffPageMetadata(TByteView File, TTiffPageMetadata& New, Platform::TStream& Out) {
    if (HasBigTiffHeader(File))
        throw ETiffNotWritten(std::string(STiffBigTiff));
    TUserMemoryStream Stream(File.Data(), File.Size());
    const ITiffParserPtr Parser = ParseTiff(Stream);
    const TByteView Ordered = File.WithByteOrder(Parser->ByteOrder());
    const std::uint32_t FirstOffset = Ordered.LongWord(4);
    IFoundTiffDirectoryPtr First;
    for (const IFoundTiffDirectoryPtr& Directory : Parser->GetEnumerator()) {
        First = Directory;
        break;
    }
    // A malformed entry would be dropped by the rewrite, and entries after
    // where the reader stopped would be lost.
    const auto* Read = dynamic_cast<TFoundTiffDirectory*>(First.get());
    if (First == nullptr || !First->LoadErrors().Empty() || Read == nullptr || !Read->ReadToEnd() ||
        std::any_of(First->TagInfo().begin(), First->TagInfo().end(),
                    [](const TTiffTagInfo& Entry) { return !Entry.IsWellFormed(); }))
        throw ETiffNotWritten(Format(STiffFirstDirectoryDamaged, {std::int64_t{FirstOffset}}));
    // Image data cut off by the file's end would run on into the new
    // directory; image data in the header would change with its offset.
    if (!TiffImageDataWithinFile(File))
        throw ETiffNotWritten(std::string(STiffImageDataOutside));
    if (ChainReturnsTo(Ordered, *Parser, FirstOffset))
        throw ETiffNotWritten(Format(STiffChainLoops, {std::int64_t{FirstOffset}}));
    if (New.Exif != nullptr)
        RefuseUnwritableEdits(*New.Exif);
    TPageCallbacks Callbacks(New.Exif, {{ttXMP, ttByte, &New.XMP},
                                        {ttIPTC, ttUndefined, &New.IPTC},
                                        {ttICCProfile, ttUndefined, &New.ICC}});
    Rewriter Page(First, &Callbacks);
    TPageWriter Writer(File, Parser, New.Exif);
    const std::uint32_t PageOffset = Writer.Place(Page, NextDirectoryOffset(Ordered, FirstOffset));
    Writer.WriteTo(Out, PageOffset);
}

} // namespace Tavo::Exif
