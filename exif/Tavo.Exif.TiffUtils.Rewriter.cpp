#include "exif/Tavo.Exif.TiffUtils.Rewriter.h"

#include <algorithm>
#include <cstring>

#include "exif/Tavo.Exif.StreamHelper.h"
#include "exif/Tavo.Exif.TagIDs.h"
#include "platform/SysUtils.h"

namespace Tavo::Exif {

using Rewriter = TTiffDirectoryRewriter;

namespace {

// Real files nest a few levels at most (IFD0 -> Exif -> Interop or a maker
// note). A deeper chain of pointers only comes from a damaged or hostile file
// and must not exhaust the stack; its pointers are carried as plain values.
constexpr std::int32_t MaxSubDirectoryDepth = 16;

// TIFF 6.0 pairs each kind of image data's offsets with its byte counts.
struct TImageDataPair {
    std::uint16_t OffsetsID;
    std::uint16_t ByteCountsID;
};

constexpr TImageDataPair ImageDataPairs[] = {
    {TagIDs::ttStripOffsets, TagIDs::ttStripByteCounts},
    {TagIDs::ttTileOffsets, TagIDs::ttTileByteCounts},
    {TagIDs::ttJPEGInterchangeFormat, TagIDs::ttJPEGInterchangeFormatLength},
};

const TImageDataPair* PairForByteCounts(std::uint16_t ID) {
    for (const TImageDataPair& Pair : ImageDataPairs)
        if (Pair.ByteCountsID == ID)
            return &Pair;
    return nullptr;
}

const TTiffDataTypes ValidOffsetTypes{ttShort, ttLong, ttIfd};
const TTiffDataTypes ValidByteCountTypes{ttShort, ttLong, ttSLong};

TTiffTagInfo InfoOf(ITiffTag& Tag) {
    TTiffTagInfo Info;
    Info.ID = Tag.ID();
    Info.DataType = Tag.DataType();
    Info.ElementCount = Tag.ElementCount();
    return Info;
}

// The elements the tag's bytes actually hold, never more than it claims.
std::int32_t ElementsHeld(ITiffTag& Tag) {
    const std::int32_t ElementSize = TiffElementSize[Tag.DataType()];
    if (ElementSize == 0 || Tag.ElementCount() <= 0)
        return 0;
    const std::int64_t Held = Tag.GetData().Size() / ElementSize;
    return static_cast<std::int32_t>(std::min<std::int64_t>(Tag.ElementCount(), Held));
}

} // namespace

// ---------------------------------------------------------------- tags to write

Rewriter::TTagToWrite::TTagToWrite(TTiffDirectoryRewriter& Rewriter, const TTiffTagInfo& Info)
    : FInfo(Info), FRewriter(Rewriter) {}

Rewriter::TInternaTiffTagToWrite::TInternaTiffTagToWrite(TTiffDirectoryRewriter& Rewriter,
                                                         const TTiffTagInfo& Info, ITiffParserPtr Parser)
    : TTagToWrite(Rewriter, Info), FParser(std::move(Parser)) {
    Platform::Assert(FParser != nullptr, "Tag to write without parser");
}

std::vector<std::uint32_t> Rewriter::TInternaTiffTagToWrite::ReadLongWords() const {
    Platform::Assert((FInfo.DataType == ttShort || FInfo.DataType == ttLong || FInfo.DataType == ttSLong ||
                      FInfo.DataType == ttIfd) &&
                         FInfo.ElementCount >= 0,
                     "Tag values cannot be read as 32-bit numbers");
    const std::vector<std::uint8_t> Bytes = FParser->LoadTagData(FInfo);
    const TByteView Values(Bytes.data(), static_cast<std::int64_t>(Bytes.size()), MachineByteOrder);
    std::vector<std::uint32_t> Result(static_cast<std::size_t>(FInfo.ElementCount));
    for (std::size_t I = 0; I < Result.size(); ++I) {
        const auto Index = static_cast<std::int64_t>(I);
        Result[I] = FInfo.DataType == ttShort ? Values.Word(2 * Index) : Values.LongWord(4 * Index);
    }
    return Result;
}

void Rewriter::TInternaTiffTagToWrite::LinkToImageData(TWriteMode Mode) {
    FWriteMode = Mode;
    // New offsets and the counts are written as 32-bit values; the entry
    // must say so, or a SHORT entry would announce half the bytes written.
    FInfo.DataType = ttLong;
}

void Rewriter::TInternaTiffTagToWrite::WriteData(TStream& Stream, TTiffByteOrder ByteOrder) {
    if (FWriteMode == TWriteMode::wmAsRead) {
        const std::vector<std::uint8_t> Bytes = FParser->LoadTagData(FInfo);
        WriteTiffTagData(FInfo.DataType, FInfo.ElementCount, Bytes.data(), ByteOrder, Stream);
        return;
    }
    const auto& Records = Rewriter().ImageData();
    Platform::Assert(Records.size() == static_cast<std::size_t>(FInfo.ElementCount),
                     "Image data does not match its tag");
    std::vector<std::uint32_t> Values;
    Values.reserve(Records.size());
    for (const TImageDataRecord& Record : Records)
        Values.push_back(FWriteMode == TWriteMode::wmNewOffsets ? Record.NewOffset : Record.ByteCount);
    WriteTiffTagData(ttLong, FInfo.ElementCount, Values.data(), ByteOrder, Stream);
}

Rewriter::TExternalTiffTagToWrite::TExternalTiffTagToWrite(TTiffDirectoryRewriter& Rewriter, ITiffTagPtr Tag)
    : TTagToWrite(Rewriter, InfoOf(*Tag)), FTag(std::move(Tag)) {
    // The entry announces only what the tag's bytes hold.
    FInfo.ElementCount = ElementsHeld(*FTag);
}

void Rewriter::TExternalTiffTagToWrite::WriteData(TStream& Stream, TTiffByteOrder ByteOrder) {
    // Copied into a buffer of the announced size, so that a tag whose data
    // shrank since it was added still writes what its entry says.
    std::vector<std::uint8_t> Bytes(static_cast<std::size_t>(FInfo.DataSize()));
    TCustomMemoryStream& Data = FTag->GetData();
    const std::size_t Held = static_cast<std::size_t>(std::min<std::int64_t>(Data.Size(), Bytes.size()));
    if (Held > 0)
        std::memcpy(Bytes.data(), Data.Memory(), Held);
    WriteTiffTagData(FInfo.DataType, FInfo.ElementCount, Bytes.data(), ByteOrder, Stream);
}

Rewriter::TTiffSubDirToWrite::TTiffSubDirToWrite(TTiffDirectoryRewriter& Rewriter, std::uint16_t ID,
                                                 std::unique_ptr<TTiffDirectoryRewriter> Child)
    : TTagToWrite(Rewriter, TTiffTagInfo{0, 0, ID, ttLong, 1}), FChild(std::move(Child)) {
    Platform::Assert(FChild != nullptr, "Sub-directory without rewriter");
}

void Rewriter::TTiffSubDirToWrite::WriteData(TStream& Stream, TTiffByteOrder ByteOrder) {
    WriteLongWord(Stream, FChild->OutputOffset(), ByteOrder);
}

// ---------------------------------------------------------------- rewriter

struct Rewriter::TBuildState {
    // Directories of found sources already taken into the rewrite, by parser
    // and offset. A pointer back to one of them (a loop, or two pointers to
    // one directory) is carried as a plain value.
    std::set<std::pair<const ITiffParser*, std::uint32_t>> Visited;
};

Rewriter::TTiffDirectoryRewriter(ITiffDirectoryPtr Source, ITiffRewriteCallback* Callback)
    : TTiffDirectoryRewriter(std::move(Source), Callback, std::make_shared<TBuildState>(), 0) {}

Rewriter::TTiffDirectoryRewriter(ITiffDirectoryPtr Source, ITiffRewriteCallback* Callback,
                                 std::shared_ptr<TBuildState> State, std::int32_t Depth)
    : FSource(std::move(Source)), FState(std::move(State)), FDepth(Depth) {
    Build(Callback);
}

Rewriter::~TTiffDirectoryRewriter() = default;

void Rewriter::Build(ITiffRewriteCallback* Callback) {
    if (Callback != nullptr)
        Callback->AddTagsToWrite(*this);
    FAddingClosed = true;
    if (FSource == nullptr)
        return;
    if (auto Found = std::dynamic_pointer_cast<IFoundTiffDirectory>(FSource))
        CarryOverFoundTags(Found, Callback);
    else
        CarryOverOtherTags(Callback);
    // The state is only needed while sub-directories are being built.
    FState.reset();
}

void Rewriter::CarryOverFoundTags(const IFoundTiffDirectoryPtr& Source, ITiffRewriteCallback* Callback) {
    const ITiffParserPtr Parser = Source->Parser();
    const std::vector<TTiffTagInfo>& Entries = Source->TagInfo();
    if (!Entries.empty()) // the directory starts with its 2-byte count
        FState->Visited.emplace(Parser.get(), Entries.front().HeaderOffset - 2);
    for (const TTiffTagInfo& Info : Entries) {
        if (!ShouldCarryOver(Info, Callback))
            continue;
        if (TryCarryOverSubDirectory(Source, Info, Callback))
            continue;
        auto Tag = std::make_unique<TInternaTiffTagToWrite>(*this, Info, Parser);
        TInternaTiffTagToWrite& Added = *Tag;
        Insert(std::move(Tag));
        if (PairForByteCounts(Info.ID) != nullptr)
            TryLinkImageData(Added);
    }
}

void Rewriter::CarryOverOtherTags(ITiffRewriteCallback* Callback) {
    // Pointers among these tags stay plain values: only a found directory
    // can be read through its parser.
    for (ITiffTagPtr Tag : *FSource)
        if (ShouldCarryOver(InfoOf(*Tag), Callback))
            Insert(std::make_unique<TExternalTiffTagToWrite>(*this, Tag));
}

bool Rewriter::ShouldCarryOver(const TTiffTagInfo& Info, ITiffRewriteCallback* Callback) {
    std::int32_t Index;
    if (!Info.IsWellFormed() || FindIndex(Info.ID, Index))
        return false;
    bool Rewrite = true;
    if (Callback != nullptr)
        Callback->RewritingOldTag(*FSource, Info.ID, Info.DataType, Rewrite);
    return Rewrite;
}

bool Rewriter::TryCarryOverSubDirectory(const IFoundTiffDirectoryPtr& Source, const TTiffTagInfo& Info,
                                        ITiffRewriteCallback* Callback) {
    if (!IsSubDirectoryPointer(Info.ID, Info.DataType, Info.ElementCount) || FDepth >= MaxSubDirectoryDepth)
        return false;
    const ITiffParserPtr Parser = Source->Parser();
    std::uint32_t Offset = 0;
    Parser->LoadTagData(Info, &Offset); // one LONG or IFD
    if (FState->Visited.contains({Parser.get(), Offset}))
        return false;
    IFoundTiffDirectoryPtr SubDirectory;
    if (!Parser->ParseSubDirectory(Source, Info, SubDirectory))
        return false;
    std::unique_ptr<TTiffDirectoryRewriter> Child(
        new TTiffDirectoryRewriter(SubDirectory, Callback, FState, FDepth + 1));
    Insert(std::make_unique<TTiffSubDirToWrite>(*this, Info.ID, std::move(Child)));
    return true;
}

void Rewriter::CheckAddingOpen() const {
    if (FAddingClosed)
        throw Platform::EInvalidOperation(std::string(STagsOnlyDuringAddTagsToWrite));
}

void Rewriter::AddTag(std::unique_ptr<TTagToWrite> Tag) {
    Platform::Assert(Tag != nullptr && &Tag->Rewriter() == this, "Tag to write belongs to another rewriter");
    CheckAddingOpen();
    std::int32_t Index;
    if (FindIndex(Tag->ID(), Index))
        throw ETagAlreadyExists(Tag->ID()); // Tag is freed on the way out
    FTagsToWrite.insert(FTagsToWrite.begin() + Index, std::move(Tag));
}

void Rewriter::AddTag(std::uint16_t ID, IStreamPersist& Source, TTiffDataType DataType) {
    CheckAddingOpen();
    auto Tag = std::make_shared<TFoundTiffTag>(ID, DataType, &Source);
    AddTag(std::make_unique<TExternalTiffTagToWrite>(*this, std::move(Tag)));
}

void Rewriter::AddSubDirectory(std::uint16_t ID, ITiffDirectoryPtr Source, ITiffRewriteCallback* Callback) {
    CheckAddingOpen();
    std::int32_t Index;
    if (FindIndex(ID, Index)) // before the child runs its callbacks for nothing
        throw ETagAlreadyExists(ID);
    std::unique_ptr<TTiffDirectoryRewriter> Child(
        new TTiffDirectoryRewriter(std::move(Source), Callback, FState, FDepth + 1));
    AddTag(std::make_unique<TTiffSubDirToWrite>(*this, ID, std::move(Child)));
}

void Rewriter::Insert(std::unique_ptr<TTagToWrite> Tag) {
    std::int32_t Index;
    const bool Found = FindIndex(Tag->ID(), Index);
    Platform::Assert(!Found, "Tag to write is already in the list");
    FTagsToWrite.insert(FTagsToWrite.begin() + Index, std::move(Tag));
}

bool Rewriter::FindIndex(std::uint16_t ID, std::int32_t& Index) const {
    // From the end: tags carried over in file order usually go last.
    for (std::int32_t I = Count() - 1; I >= 0; --I) {
        const std::uint16_t ItemID = FTagsToWrite[static_cast<std::size_t>(I)]->ID();
        if (ItemID < ID) {
            Index = I + 1;
            return false;
        }
        if (ItemID == ID) {
            Index = I;
            return true;
        }
    }
    Index = 0;
    return false;
}

bool Rewriter::FindTag(std::uint16_t ID, TTagToWrite*& Tag) const {
    std::int32_t Index;
    if (!FindIndex(ID, Index)) {
        Tag = nullptr;
        return false;
    }
    Tag = FTagsToWrite[static_cast<std::size_t>(Index)].get();
    return true;
}

void Rewriter::TryLinkImageData(TInternaTiffTagToWrite& ByteCounts) {
    // Only the first pair is linked: a writer moves one kind of image data.
    if (!FImageData.empty())
        return;
    const TImageDataPair* Pair = PairForByteCounts(ByteCounts.ID());
    TTagToWrite* Found = nullptr;
    if (Pair == nullptr || !FindTag(Pair->OffsetsID, Found))
        return;
    auto* Offsets = dynamic_cast<TInternaTiffTagToWrite*>(Found);
    if (Offsets == nullptr || Offsets->ElementCount() != ByteCounts.ElementCount() ||
        !ValidOffsetTypes.Contains(Offsets->DataType()) ||
        !ValidByteCountTypes.Contains(ByteCounts.DataType()))
        return;
    const ITiffParserPtr& Parser = Offsets->Parser();
    const std::int64_t DataLimit = Parser->Stream().Size() - Parser->BasePosition();
    const std::vector<std::uint32_t> OldOffsets = Offsets->ReadLongWords();
    // An offset inside the header or past the end cannot be image data.
    for (std::uint32_t Offset : OldOffsets)
        if (Offset < TiffHeaderSize || Offset >= DataLimit)
            return;
    const std::vector<std::uint32_t> Counts = ByteCounts.ReadLongWords();
    Platform::Assert(Counts.size() == OldOffsets.size() && ByteCounts.Parser() != nullptr,
                     "Image data offsets and byte counts differ in number");
    FImageData.resize(Counts.size());
    for (std::size_t I = 0; I < Counts.size(); ++I)
        FImageData[I] = TImageDataRecord{Counts[I], OldOffsets[I], 0};
    Offsets->LinkToImageData(TWriteMode::wmNewOffsets);
    ByteCounts.LinkToImageData(TWriteMode::wmByteCounts);
}

// ---------------------------------------------------------------- simple callback

bool IsFirstMainDirectory(ITiffDirectory* Directory) {
    return Directory != nullptr && Directory->Parent() == nullptr && Directory->Index() == 0;
}

TSimpleTiffRewriteCallbackImpl::TSimpleTiffRewriteCallbackImpl(IStreamPersistEx& Owner, std::uint16_t TagID)
    : FOwner(Owner), FTagID(TagID) {}

void TSimpleTiffRewriteCallbackImpl::AddTagsToWrite(TTiffDirectoryRewriter& Rewriter) {
    if (IsFirstMainDirectory(Rewriter.SourceDirectory().get()) && !FOwner.GetEmpty())
        Rewriter.AddTag(FTagID, FOwner, ttUndefined);
}

void TSimpleTiffRewriteCallbackImpl::RewritingOldTag(ITiffDirectory& Source, std::uint16_t TagID,
                                                     TTiffDataType /*DataType*/, bool& Rewrite) {
    if (TagID == FTagID && IsFirstMainDirectory(&Source))
        Rewrite = false;
}

} // namespace Tavo::Exif
