// The Exif section: the sorted tags of one directory, their edits and typed
// access to their values.
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "exif/Tavo.Exif.Tags.Internal.h"
#include "exif/Tavo.Exif.Tags.h"
#include "platform/Text.h"

namespace Tavo::Exif {

using namespace TagIDs;
using Platform::ERangeError;

const TExifSection::TSectionClass TExifSection::SectionClass{
    [](TExifSectionOwner* Owner, TExifSectionKind Kind) {
        return std::make_unique<TExifSection>(Owner, Kind);
    }};

const TExifSection::TSectionClass TExtendableExifSection::SectionClass{
    [](TExifSectionOwner* Owner, TExifSectionKind Kind) -> std::unique_ptr<TExifSection> {
        return std::make_unique<TExtendableExifSection>(Owner, Kind);
    }};

TExifSection::TExifSection(TExifSectionOwner* Owner, TExifSectionKind Kind) : FKind(Kind), FOwner(Owner) {}

TExifSection::~TExifSection() {
    for (auto& Tag : FTags)
        Tag->FSection = nullptr;
}

bool TExifSection::Find(std::uint16_t ID, TExifTag*& Tag) const {
    std::int32_t Index = 0;
    const bool Found = FindIndex(ID, Index);
    Tag = Found ? FTags[static_cast<std::size_t>(Index)].get() : nullptr;
    return Found;
}

TExifTag* TExifSection::Find(std::uint16_t ID) const {
    TExifTag* Tag = nullptr;
    Find(ID, Tag);
    return Tag;
}

bool TExifSection::FindIndex(std::uint16_t ID, std::int32_t& Index) const {
    for (std::size_t I = 0; I < FTags.size(); ++I) {
        const std::uint16_t TagID = FTags[I]->FID;
        if (TagID >= ID) {
            Index = static_cast<std::int32_t>(I);
            return TagID == ID;
        }
    }
    return false;
}

std::size_t TExifSection::InsertPosition(std::uint16_t ID) const {
    std::size_t Position = 0;
    while (Position < FTags.size() && FTags[Position]->FID <= ID)
        ++Position;
    return Position;
}

TExifTag* TExifSection::Add(std::uint16_t ID, std::uint16_t DataType, std::int32_t ElementCount) {
    CheckExtendable(*this);
    std::size_t Position = 0;
    for (; Position < FTags.size(); ++Position) {
        if (FTags[Position]->FID == ID)
            throw ETagAlreadyExists(ID);
        if (FTags[Position]->FID > ID)
            break;
    }
    auto Tag = std::make_unique<TExifTag>(this, ID, DataType, ElementCount);
    TExifTag* Result = Tag.get();
    FTags.insert(FTags.begin() + static_cast<std::ptrdiff_t>(Position), std::move(Tag));
    Changed();
    return Result;
}

TExifTag* TExifSection::SetTagData(std::uint16_t ID, std::uint16_t DataType, std::int32_t ElementCount,
                                   const void* Data) {
    TExifTag* Tag = Find(ID);
    if (Tag == nullptr)
        Tag = Add(ID, DataType, ElementCount);
    Tag->UpdateData(DataType, ElementCount, Data);
    return Tag;
}

void TExifSection::MakerNoteChanging(const TExifTag& Tag) {
    if (FOwner == nullptr)
        return;
    if (FKind == skExif && Tag.FID == ttMakerNote)
        FOwner->ResetMakerNote();
    else if (FKind == skMain && Tag.FID == ttMake)
        FOwner->CameraMakeChanging();
}

void TExifSection::DeleteTagAt(std::size_t Index) {
    // Announced while the tag is still in place: the note may read the make.
    MakerNoteChanging(*FTags[Index]);
    std::unique_ptr<TExifTag> Tag = std::move(FTags[Index]);
    FTags.erase(FTags.begin() + static_cast<std::ptrdiff_t>(Index));
    Tag->FSection = nullptr;
    Tag.reset();
    Changed();
}

void TExifSection::Delete(std::int32_t Index) {
    if (Index < 0 || Index >= Count())
        throw ERangeError("Tag index " + std::to_string(Index) + " out of range");
    DeleteTagAt(static_cast<std::size_t>(Index));
}

bool TExifSection::Remove(std::uint16_t ID) {
    std::int32_t Index = 0;
    if (!FindIndex(ID, Index))
        return false;
    DeleteTagAt(static_cast<std::size_t>(Index));
    return true;
}

void TExifSection::Remove(std::initializer_list<std::uint16_t> IDs) {
    Remove(std::vector<std::uint16_t>(IDs));
}

void TExifSection::Remove(const std::vector<std::uint16_t>& IDs) {
    TExifUpdateBracket Bracket(FOwner);
    for (std::size_t I = FTags.size(); I-- > 0;)
        if (std::find(IDs.begin(), IDs.end(), FTags[I]->FID) != IDs.end())
            DeleteTagAt(I);
}

bool TExifSection::RemovePaddingTag() {
    for (std::size_t I = 0; I < FTags.size(); ++I)
        if (FTags[I]->IsPadding()) {
            DeleteTagAt(I);
            return true;
        }
    return false;
}

void TExifSection::Clear() {
    FLoadErrors.Clear();
    FUnreadEntries = {};
    TExifUpdateBracket Bracket(FOwner);
    for (std::size_t I = FTags.size(); I-- > 0;)
        DeleteTagAt(I);
}

namespace {

bool KeepEveryEntry(const TTiffTagInfo&) {
    return true;
}

bool KeepMetadataEntry(const TTiffTagInfo& Entry) {
    return IsMetadataTag(Entry.ID, Entry.DataType);
}

bool KeepPageEntry(const TTiffTagInfo& Entry) {
    return !IsMetadataTag(Entry.ID, Entry.DataType);
}

} // namespace

void TExifSection::Load(IFoundTiffDirectory& Directory, bool IsTiffFile) {
    // In a TIFF file IFD0 also describes the image itself (strips, sizes,
    // compression); only its metadata tags belong to the Exif model.
    LoadFiltered(Directory, IsTiffFile && FKind == skMain ? KeepMetadataEntry : KeepEveryEntry);
}

void TExifSection::LoadPageStructure(IFoundTiffDirectory& Directory) {
    LoadFiltered(Directory, KeepPageEntry);
}

void TExifSection::LoadFiltered(IFoundTiffDirectory& Directory, bool (*Keep)(const TTiffTagInfo& Entry)) {
    Clear();
    FLoadErrors = Directory.LoadErrors();
    const std::vector<TTiffTagInfo>& Entries = Directory.TagInfo();
    FFirstTagHeaderOffset = Entries.empty() ? 0 : Entries.front().HeaderOffset;
    // Tags join the section only once all are read, so a read error leaves it empty.
    std::vector<std::unique_ptr<TExifTag>> Loaded;
    Loaded.reserve(Entries.size());
    std::int32_t Malformed = 0;
    for (std::size_t I = 0; I < Entries.size(); ++I)
        if (Keep(Entries[I])) {
            Loaded.push_back(std::make_unique<TExifTag>(nullptr, Directory, static_cast<std::int32_t>(I)));
            Malformed += Entries[I].IsWellFormed() ? 0 : 1;
        }
    std::stable_sort(Loaded.begin(), Loaded.end(),
                     [](const auto& A, const auto& B) { return A->FID < B->FID; });
    for (auto& Tag : Loaded)
        Tag->FSection = this;
    FTags = std::move(Loaded);
    FUnreadEntries.Stated = Directory.StatedTagCount();
    FUnreadEntries.NotRead =
        std::max(Directory.StatedTagCount() - static_cast<std::int32_t>(Entries.size()), 0) + Malformed;
    FModified = false;
}

void TExifSection::MarkDirectoryUnread(IFoundTiffDirectory& Directory) {
    Clear();
    FLoadErrors = Directory.LoadErrors();
    FUnreadEntries = {Directory.StatedTagCount(), Directory.StatedTagCount(), true};
    FModified = false;
}

void TExifSection::Assign(const TExifSection* Source) {
    if (Source == this)
        return;
    TExifUpdateBracket Bracket(FOwner);
    Clear();
    if (Source == nullptr)
        return;
    for (const auto& Tag : Source->FTags)
        SetTagData(Tag->FID, Tag->FDataType, Tag->FElementCount, Tag->Data());
}

bool TExifSection::EnforceASCII() const {
    return FOwner != nullptr && FOwner->EnforceASCII();
}

void TExifSection::Changed() {
    FModified = true;
    if (FOwner != nullptr)
        FOwner->Changed(this);
}

void TExifSection::CheckTagChange(TExifTag& Tag, std::uint16_t NewID, std::uint16_t NewDataType,
                                  std::int32_t NewCount, bool /*NewDataGiven*/) {
    if (NewID != Tag.FID) {
        CheckExtendable(*this);
        TExifTag* Other = nullptr;
        if (Find(NewID, Other) && Other != &Tag)
            throw ETagAlreadyExists(NewID);
    }
    // Values of up to 4 bytes live in the directory entry itself; larger ones
    // may change in place but only grow in a section that may be relaid out.
    const std::int64_t NewSize = std::int64_t{TiffElementSize[NewDataType]} * std::max(NewCount, 0);
    if (NewSize > 4 && NewSize > Tag.FLoadedDataSize)
        CheckExtendable(*this);
    MakerNoteChanging(Tag);
}

void TExifSection::TagChanged(TExifTag& Tag, TExifTagChangeKind Kind) {
    if (Kind == ckID) {
        const auto Current =
            std::find_if(FTags.begin(), FTags.end(), [&Tag](const auto& T) { return T.get() == &Tag; });
        if (Current != FTags.end()) {
            std::unique_ptr<TExifTag> Moving = std::move(*Current);
            FTags.erase(Current);
            const std::size_t Position = InsertPosition(Moving->FID);
            FTags.insert(FTags.begin() + static_cast<std::ptrdiff_t>(Position), std::move(Moving));
        }
    }
    Changed();
}

void TExifSection::TagDeleting(TExifTag& Tag) {
    const auto Current =
        std::find_if(FTags.begin(), FTags.end(), [&Tag](const auto& T) { return T.get() == &Tag; });
    if (Current == FTags.end()) {
        Tag.FSection = nullptr;
        return;
    }
    MakerNoteChanging(Tag);
    Tag.FSection = nullptr;
    // The tag is being destroyed by whoever freed it: drop ownership only.
    static_cast<void>(Current->release());
    FTags.erase(Current);
    Changed();
}

// ---------------------------------------------------------------- typed access

const TExifTag* TExifSection::FindWithElement(std::uint16_t ID, std::int32_t Index) const {
    const TExifTag* Tag = Find(ID);
    if (Tag == nullptr || Index < 0 || Index >= Tag->FElementCount)
        return nullptr;
    return Tag;
}

namespace {

// Element Index of Tag, zero-extended, when Tag is there and of one of Types.
template <class T>
bool TryGetUnsignedElement(const TExifTag* Tag, std::int32_t Index, TTiffDataTypes Types, T& Value) {
    if (Tag == nullptr || !Types.Contains(Tag->DataType()))
        return false;
    Value = static_cast<T>(ReadUnsignedCell(Tag->View(), TiffElementSize[Tag->DataType()], Index));
    return true;
}

} // namespace

bool TExifSection::TryGetByteValue(std::uint16_t ID, std::int32_t Index, std::uint8_t& Value) const {
    return TryGetUnsignedElement(FindWithElement(ID, Index), Index, {ttByte, ttSByte, ttUndefined}, Value);
}

bool TExifSection::TryGetWordValue(std::uint16_t ID, std::int32_t Index, std::uint16_t& Value) const {
    return TryGetUnsignedElement(FindWithElement(ID, Index), Index, {ttByte, ttSByte, ttShort, ttSShort},
                                 Value);
}

bool TExifSection::TryGetLongWordValue(std::uint16_t ID, std::int32_t Index, std::uint32_t& Value) const {
    return TryGetUnsignedElement(FindWithElement(ID, Index), Index,
                                 {ttByte, ttSByte, ttShort, ttSShort, ttLong, ttSLong}, Value);
}

TTiffFraction TExifSection::GetFractionValue(std::uint16_t ID, std::int32_t Index,
                                             TTiffFraction Default) const {
    const TExifTag* Tag = Find(ID);
    if (Tag == nullptr || Index < 0 || Index >= Tag->FElementCount ||
        (Tag->FDataType != ttRational && Tag->FDataType != ttSRational))
        return Default;
    const std::int64_t Offset = std::int64_t{Index} * TiffElementSize[ttRational];
    return {Tag->View().LongWord(Offset), Tag->View().LongWord(Offset + 4)};
}

bool TExifSection::TryGetStringValue(std::uint16_t ID, std::string& Value) const {
    const TExifTag* Tag = Find(ID);
    if (Tag == nullptr || Tag->FDataType != ttAscii || Tag->FElementCount <= 0)
        return false;
    std::size_t Length = Tag->FData.size();
    // A terminating zero, or a trailing blank some cameras write instead.
    if (Tag->FData[Length - 1] <= ' ')
        --Length;
    Value = Platform::AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(Tag->FData.data()), Length));
    return true;
}

std::string TExifSection::GetStringValue(std::uint16_t ID, std::string_view Default) const {
    std::string Value;
    return TryGetStringValue(ID, Value) ? Value : std::string(Default);
}

bool TExifSection::TryGetWindowsStringValue(std::uint16_t ID, std::string& Value) const {
    const TExifTag* Tag = Find(ID);
    if (Tag == nullptr || Tag->FDataType != ttByte || Tag->FElementCount <= 1)
        return false;
    Value = WindowsStringText(Tag->View(), Tag->FElementCount);
    return true;
}

std::string TExifSection::GetWindowsStringValue(std::uint16_t ID, std::string_view Default) const {
    std::string Value;
    return TryGetWindowsStringValue(ID, Value) ? Value : std::string(Default);
}

TExifTag* TExifSection::SetElement(std::uint16_t ID, std::uint16_t DataType, std::int32_t Index,
                                   const void* Value) {
    Platform::Assert(Index >= 0, "Element index must not be negative");
    if (Index == std::numeric_limits<std::int32_t>::max())
        throw ERangeError(Platform::Format(SElementIndexTooLarge, {std::int64_t{Index}}));
    TExifTag* Tag = Find(ID);
    if (Tag != nullptr)
        Tag->UpdateData(DataType, std::max(Tag->FElementCount, Index + 1));
    else
        Tag = Add(ID, DataType, Index + 1);
    const auto ElementSize = static_cast<std::size_t>(TiffElementSize[DataType]);
    std::uint8_t* Element = Tag->FData.data() + static_cast<std::size_t>(Index) * ElementSize;
    if (std::memcmp(Element, Value, ElementSize) != 0) {
        std::memcpy(Element, Value, ElementSize);
        Tag->Changed(ckValue);
    }
    return Tag;
}

TExifTag* TExifSection::SetByteValue(std::uint16_t ID, std::int32_t Index, std::uint8_t Value) {
    return SetElement(ID, ttByte, Index, &Value);
}

TExifTag* TExifSection::SetWordValue(std::uint16_t ID, std::int32_t Index, std::uint16_t Value) {
    return SetElement(ID, ttShort, Index, &Value);
}

TExifTag* TExifSection::SetLongWordValue(std::uint16_t ID, std::int32_t Index, std::uint32_t Value) {
    return SetElement(ID, ttLong, Index, &Value);
}

void TExifSection::SetFractionValue(std::uint16_t ID, std::int32_t Index, TTiffFraction Value,
                                    TTiffDataType DataType) {
    if (Index >= 0 && Value.Numerator == 0 && Value.Denominator == 0) {
        // A missing value: trailing elements go, nothing is stored past the end.
        TExifTag* Tag = Find(ID);
        if (Tag == nullptr || Index >= Tag->FElementCount)
            return;
        if (Index == Tag->FElementCount - 1) {
            if (Index == 0)
                Remove(ID);
            else
                Tag->SetElementCount(Index);
            return;
        }
    }
    const std::uint32_t Parts[2] = {Value.Numerator, Value.Denominator};
    SetElement(ID, DataType, Index, Parts);
}

void TExifSection::SetStringValue(std::uint16_t ID, std::string_view Value) {
    if (Value.empty()) {
        Remove(ID);
        return;
    }
    if (EnforceASCII() && !ContainsOnlyASCII(Value))
        throw ENotOnlyASCIIError();
    std::string Ansi = Platform::Utf8ToAnsi(Value);
    Ansi.push_back('\0');
    const auto Count = static_cast<std::int32_t>(Ansi.size());
    TExifTag* Tag = Find(ID);
    if (Tag == nullptr)
        Tag = Add(ID, ttAscii, Count);
    Tag->UpdateData(ttAscii, Count, Ansi.data());
}

void TExifSection::SetWindowsStringValue(std::uint16_t ID, std::string_view Value) {
    if (Value.empty()) {
        Remove(ID);
        return;
    }
    const std::vector<std::uint8_t> Bytes = WindowsStringBytes(Value);
    const auto Count = static_cast<std::int32_t>(Bytes.size());
    TExifTag* Tag = Find(ID);
    if (Tag == nullptr)
        Tag = Add(ID, ttByte, Count);
    Tag->UpdateData(ttByte, Count, Bytes.data());
}

// ---------------------------------------------------------------- ITiffDirectory

std::int32_t TExifSection::Index() {
    switch (FKind) {
    case skMain:
        return 0;
    case skExif:
        return ttExifOffset;
    case skInterop:
        return ttInteropOffset;
    case skGPS:
        return ttGPSOffset;
    case skThumbnail:
        return 1;
    case skMakerNote:
    default:
        return -1;
    }
}

ITiffDirectoryPtr TExifSection::Parent() {
    if (FOwner == nullptr)
        return nullptr;
    TExifSection* ParentSection = nullptr;
    switch (FKind) {
    case skExif:
    case skGPS:
        ParentSection = FOwner->Sections(skMain);
        break;
    case skInterop:
    case skMakerNote:
        ParentSection = FOwner->Sections(skExif);
        break;
    default:
        break;
    }
    return ParentSection != nullptr ? ParentSection->AsInterface<ITiffDirectory>() : nullptr;
}

bool TExifSection::FindTag(std::uint16_t ID, ITiffTagPtr& Tag) {
    Tag = nullptr;
    TExifTag* Found = Find(ID);
    if (Found == nullptr)
        return false;
    Tag = Found->AsInterface<ITiffTag>();
    return true;
}

bool TExifSection::TagExists(std::uint16_t ID, TTiffDataTypes ValidTypes, std::int32_t MinCount,
                             std::int32_t MaxCount) {
    const TExifTag* Tag = Find(ID);
    return Tag != nullptr && ValidTypes.Contains(Tag->FDataType) && Tag->FElementCount >= MinCount &&
           Tag->FElementCount <= MaxCount;
}

// ---------------------------------------------------------------- TEnumerator

bool TExifSection::TEnumerator::MoveNext() {
    const auto& Tags = FSection.FTags;
    // Step past the current tag only while it is still in place: when it was
    // removed, the tag that followed it now stands at the same index.
    if (FCurrent != nullptr && FIndex < Tags.size() && Tags[FIndex].get() == FCurrent)
        ++FIndex;
    if (FIndex >= Tags.size())
        return false;
    FCurrent = Tags[FIndex].get();
    return true;
}

ITiffTagPtr TExifSection::TEnumerator::GetCurrent() {
    return FCurrent != nullptr ? FCurrent->AsInterface<ITiffTag>() : nullptr;
}

} // namespace Tavo::Exif
