// Part of unit Tavo.Exif: the in-memory model of Exif tags and sections.
//
// A section holds the tags of one image file directory (IFD) of an Exif block
// as a list sorted by ascending tag ID. Each tag owns its element bytes in the
// machine's (little-endian) byte order and can change its type, element count
// and ID. Every change goes from the tag to its section and from the section
// to its owner (the Exif data object), which may hold notifications back.
//
// A plain TExifSection refuses every edit that would change the layout of the
// file it was loaded from (new tags, new IDs, values of more than 4 bytes that
// grow beyond their loaded size); a TExtendableExifSection accepts them.
//
// Tags and sections are not reference counted: a section owns its tags and
// frees them; the owner frees its sections. Both also answer the TIFF
// directory interfaces, handed out as non-owning pointers (AsInterface) that
// must not outlive the object.
#pragma once

#include "platform/Export.h"
TAVO_API_BEGIN

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exif/Tavo.Exif.BaseUtils.h"
#include "exif/Tavo.Exif.Consts.h"
#include "exif/Tavo.Exif.TagIDs.h"
#include "exif/Tavo.Exif.TiffUtils.h"

namespace Tavo::Exif {

// ---------------------------------------------------------------- kinds

// TExifSectionKind is declared with the tag table (Tavo.Exif.TagTable.h).

inline constexpr TExifSectionKind FirstExifSectionKind = skMain;
inline constexpr TExifSectionKind LastExifSectionKind = skMakerNote;

// The two names of each section, in the order of the kinds: Name as the model
// calls it (and the text and JSON listings show it), Directory as the TIFF
// structure knows it (and resave reports and check findings name it).
struct TExifSectionNames {
    std::string_view Name;
    std::string_view Directory;
};

inline constexpr std::array<TExifSectionNames, LastExifSectionKind + 1> ExifSectionNames{{
    {"Main", "IFD0"},
    {"Exif", "Exif"},
    {"Interop", "Interop"},
    {"GPS", "GPS"},
    {"Thumbnail", "IFD1"},
    {"MakerNote", "MakerNote"},
}};

inline constexpr std::string_view ExifSectionName(TExifSectionKind Kind) {
    return ExifSectionNames.at(Kind).Name;
}
inline constexpr std::string_view ExifSectionDirectoryName(TExifSectionKind Kind) {
    return ExifSectionNames.at(Kind).Directory;
}

// What a tag reports to its section after a change.
enum TExifTagChangeKind : std::uint8_t {
    ckValue, // bytes changed, size unchanged
    ckSize,  // type or element count changed the data size
    ckID,    // the tag's ID changed
};

// ---------------------------------------------------------------- errors

class ENotOnlyASCIIError : public EInvalidTiffData {
public:
    ENotOnlyASCIIError() : EInvalidTiffData(std::string(SNotOnlyASCII)) {}
};

class EExifDataPatcherError : public ETavoExifException {
public:
    using ETavoExifException::ETavoExifException;
};

class EIllegalEditOfExifData : public EExifDataPatcherError {
public:
    EIllegalEditOfExifData() : EExifDataPatcherError(std::string(SIllegalEditOfExifData)) {}
};

// ---------------------------------------------------------------- free functions

class TExifTag;
class TExifSection;

// True when no character of the UTF-8 text lies above U+007F.
bool ContainsOnlyASCII(std::string_view Text);

// The tags of a TIFF file's IFD0 that the Exif data object manages (the
// descriptive and Exif-related ones, not the image structure). Some IDs count
// only with type BYTE.
bool IsMetadataTag(std::uint16_t ID, std::uint16_t DataType);

// The section itself when it accepts layout changes; EIllegalEditOfExifData otherwise.
TExifSection& CheckExtendable(TExifSection& Section);

// ---------------------------------------------------------------- owner

// What a section needs from the data object that owns it. The Exif data
// object implements this; tests use small fakes.
class TExifSectionOwner {
public:
    virtual ~TExifSectionOwner() = default;
    // A tag of Section (or the owner itself, for null) changed.
    virtual void Changed(TExifSection* Section) = 0;
    // Hold notifications back until the matching EndUpdate.
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
    // Whether ASCII tags refuse text with characters above U+007F.
    virtual bool EnforceASCII() const = 0;
    // Forget how the maker note (tag 37500 of the Exif section) was
    // interpreted: called before that tag changes or goes.
    virtual void ResetMakerNote() = 0;
    // The camera's make (tag 271 of the main section) is about to change or
    // go. Notes without a signature are known by that make, so an owner that
    // reads a note lazily reads it now, as the camera that wrote it named it.
    virtual void CameraMakeChanging() {}
    // The owner's section of the given kind.
    virtual TExifSection* Sections(TExifSectionKind Kind) = 0;
};

// BeginUpdate/EndUpdate of an owner that may be missing, ended on every exit path.
class TExifUpdateBracket {
public:
    explicit TExifUpdateBracket(TExifSectionOwner* Owner);
    ~TExifUpdateBracket();
    TExifUpdateBracket(const TExifUpdateBracket&) = delete;
    TExifUpdateBracket& operator=(const TExifUpdateBracket&) = delete;

private:
    TExifSectionOwner* FOwner;
};

// ---------------------------------------------------------------- tag

// A tag's bytes. Up to InlineSize of them are held in the tag itself: most
// values of a directory are that small (numbers, rationals, short texts), and
// reading a file then costs no allocation per tag for them.
class TTagBytes {
public:
    static constexpr std::size_t InlineSize = 16;

    std::size_t size() const { return FSize; }
    bool empty() const { return FSize == 0; }
    std::uint8_t* data() { return FSize <= InlineSize ? FInline.data() : FHeap.data(); }
    const std::uint8_t* data() const { return FSize <= InlineSize ? FInline.data() : FHeap.data(); }
    std::uint8_t& operator[](std::size_t Index) { return data()[Index]; }
    std::uint8_t operator[](std::size_t Index) const { return data()[Index]; }
    std::uint8_t back() const { return data()[FSize - 1]; }
    const std::uint8_t* begin() const { return data(); }
    const std::uint8_t* end() const { return data() + FSize; }

    void assign(std::size_t Count, std::uint8_t Value) {
        if (Count <= InlineSize) {
            FHeap = {};
            std::fill_n(FInline.begin(), Count, Value);
        } else {
            FHeap.assign(Count, Value);
        }
        FSize = Count;
    }
    TTagBytes& operator=(std::vector<std::uint8_t>&& Bytes) {
        const std::size_t Count = Bytes.size();
        if (Count <= InlineSize) {
            std::copy(Bytes.begin(), Bytes.end(), FInline.begin());
            FHeap = {};
        } else {
            FHeap = std::move(Bytes);
        }
        FSize = Count;
        return *this;
    }

private:
    std::array<std::uint8_t, InlineSize> FInline{};
    std::vector<std::uint8_t> FHeap;
    std::size_t FSize = 0;
};

class TExifTag : public TNoRefCountInterfacedObject, public virtual ITiffTag {
public:
    // A zero-filled tag of Count elements (a negative count becomes 0).
    // ERangeError when the data size would not fit a signed 32-bit number.
    TExifTag(TExifSection* Section, std::uint16_t ID, std::uint16_t DataType, std::int32_t ElementCount);
    // Entry Index of a directory found in a TIFF structure, with its data read
    // through the directory's parser. A malformed entry gives an empty
    // UNDEFINED tag.
    TExifTag(TExifSection* Section, IFoundTiffDirectory& Directory, std::int32_t Index);
    // A tag still in a section takes itself out of it first.
    ~TExifTag() override;
    TExifTag(const TExifTag&) = delete;
    TExifTag& operator=(const TExifTag&) = delete;

    // ITiffTag
    TTiffDataType DataType() override { return static_cast<TTiffDataType>(FDataType); }
    ITiffDirectoryPtr Parent() override;
    std::int32_t ElementCount() override { return FElementCount; }
    std::uint16_t ID() override { return FID; }
    // The low 32 bits of LoadedDataOffset.
    std::int64_t DataOffset() override { return static_cast<std::uint32_t>(FLoadedDataOffset); }

    // IMetadataBlock: the data stream is a read-only view of Data.
    TCustomMemoryStream& GetData() override { return FDataStream; }
    bool IsExifBlock(bool /*CheckID*/ = true) override { return false; }
    // IPTC records stored in tag 33723 (or in any tag when CheckID is false).
    bool IsIPTCBlock(bool CheckID = true) override;
    bool IsXMPBlock(bool /*CheckID*/ = true) override { return false; }

    std::uint16_t ID() const { return FID; }
    // The type code; may lie outside 1..13 for a tag made with such a code.
    TTiffDataType DataType() const { return static_cast<TTiffDataType>(FDataType); }
    std::int32_t ElementCount() const { return FElementCount; }
    // ElementCount x element size; 0 for a type code outside 1..13.
    std::int32_t DataSize() const { return static_cast<std::int32_t>(FData.size()); }
    // The element bytes in machine order; never null, even when empty.
    const std::uint8_t* Data() const { return FData.empty() ? EmptyBytes() : FData.data(); }
    // The element bytes as a bounded view, in machine order.
    TByteView View() const { return TByteView(Data(), DataSize(), MachineByteOrder); }
    TExifSection* Section() const { return FSection; }
    // Where the data lay in the loaded TIFF block; 0 for a tag made in memory.
    std::int64_t LoadedDataOffset() const { return FLoadedDataOffset; }
    // Only for the writer, when it puts a maker note back where the offset
    // schema says it belongs and resets the schema: the tag then stands where
    // it was written, so a later save or reading of the note agrees with it.
    void SetLoadedDataOffset(std::int64_t Value) { FLoadedDataOffset = Value; }
    // DataSize when the tag was created or loaded.
    std::int32_t LoadedDataSize() const { return FLoadedDataSize; }

    // The one operation that changes value, type or size. NewData, when
    // given, holds the new DataSize bytes; without it the leading elements
    // are kept, integer values converted between the integer types.
    void UpdateData(std::uint16_t NewDataType, std::int32_t NewElementCount, const void* NewData = nullptr);
    void SetElementCount(std::int32_t Value);
    void SetID(std::uint16_t Value);
    // Copies DataSize bytes from Source over the data; type and count stay.
    void SetRawValue(const void* Source);
    // Copies ID (when the tags are in different sections), type, count and
    // bytes of Source; null empties the tag.
    void Assign(const TExifTag* Source);

    // The tag as text: ASCII as text, UNDEFINED as hexadecimal digits, a
    // Windows string as text, numbers in decimal (several as comma text).
    std::string AsString() const;
    // The inverse of AsString. ENotOnlyASCIIError, ERangeError or
    // EConvertError leave the tag as it was. Reading AsString afterwards gives
    // Value exactly as set until the next change.
    void SetAsString(std::string_view Value);
    std::string ToString() const { return AsString(); }

    // A padding tag (ID 59932, UNDEFINED, at least 2 bytes that start 1C EA).
    bool IsPadding() const;
    // A UTF-16 text tag of IFD0 (IDs 40091 to 40095, type BYTE).
    bool IsWindowsString() const;

    // The 12-byte directory entry in ByteOrder; DataOffset is written when the
    // data does not fit in the entry.
    void WriteEntry(TStream& Stream, TTiffByteOrder ByteOrder, std::uint32_t DataOffset) const;
    // The data that lies outside the entry (more than 4 bytes), else nothing.
    void WriteOffsettedData(TStream& Stream, TTiffByteOrder ByteOrder) const;

protected:
    // Empties the text cache (not for ckID) and tells the section.
    void Changed(TExifTagChangeKind Kind);

private:
    friend class TExifSection;

    static const std::uint8_t* EmptyBytes();
    void ReplaceData(std::vector<std::uint8_t> NewData);
    std::string BuildText() const;
    std::string ElementText(std::int32_t Index) const;
    std::vector<std::uint8_t> ParseText(std::string_view Value, std::int32_t& Count) const;
    void CheckChange(std::uint16_t NewID, std::uint16_t NewDataType, std::int32_t NewCount,
                     bool NewDataGiven);

    mutable std::string FAsStringCache;
    TTagBytes FData;
    TUserMemoryStream FDataStream;
    std::uint16_t FDataType;
    std::int32_t FElementCount = 0;
    std::uint16_t FID;
    std::int64_t FLoadedDataOffset = 0;
    std::int32_t FLoadedDataSize = 0;
    TExifSection* FSection;
};

// ---------------------------------------------------------------- section

// What a section lacks of the directory it was loaded from: entries after
// the point where the reader stopped (a count larger than the block holds,
// two malformed entries in a row), malformed entries (kept as empty tags),
// or the whole directory when its pointer led to none that could be read.
struct TUnreadEntries {
    std::int32_t Stated = 0;       // entries the directory states it has
    std::int32_t NotRead = 0;      // of them, entries not held as stored
    bool DirectoryUnread = false;  // the pointer's directory was rejected
    bool Any() const { return NotRead > 0 || DirectoryUnread; }
    friend bool operator==(const TUnreadEntries&, const TUnreadEntries&) = default;
};

class TExifSection : public TNoRefCountInterfacedObject, public virtual ITiffDirectory {
public:
    // Walks the tags in list order. The current tag may be removed or freed
    // during the walk without the following tag being skipped. The section
    // must outlive the enumerator.
    class TEnumerator : public ITiffTagEnumerator {
    public:
        explicit TEnumerator(TExifSection& Section) : FSection(Section) {}
        bool MoveNext() override;
        // The current tag as ITiffTag; null before the first MoveNext.
        ITiffTagPtr GetCurrent() override;
        // The current tag; hides ITiffTagEnumerator::Current so that
        // range-for over a section yields TExifTag*.
        TExifTag* Current() const { return FCurrent; }

    private:
        TExifSection& FSection;
        TExifTag* FCurrent = nullptr;
        std::size_t FIndex = 0;
    };

    // How a data object makes its sections: a static descriptor per class,
    // compared by address.
    struct TSectionClass {
        std::unique_ptr<TExifSection> (*Create)(TExifSectionOwner* Owner, TExifSectionKind Kind);
    };
    static const TSectionClass SectionClass;

    TExifSection(TExifSectionOwner* Owner, TExifSectionKind Kind);
    // Tags are detached first, so they do not call back while freed.
    ~TExifSection() override;
    TExifSection(const TExifSection&) = delete;
    TExifSection& operator=(const TExifSection&) = delete;

    std::int32_t Count() const { return static_cast<std::int32_t>(FTags.size()); }
    TExifTag* Tags(std::int32_t Index) const { return FTags.at(static_cast<std::size_t>(Index)).get(); }
    TExifSectionKind Kind() const { return FKind; }
    TExifSectionOwner* Owner() const { return FOwner; }
    std::int64_t FirstTagHeaderOffset() const { return FFirstTagHeaderOffset; }
    TTiffLoadErrors LoadErrors() const { return FLoadErrors; }
    void SetLoadErrors(TTiffLoadErrors Value) { FLoadErrors = Value; }
    // Set by Load, cleared by Clear.
    const TUnreadEntries& UnreadEntries() const { return FUnreadEntries; }
    // The section stays empty: Directory, which a pointer led to, was
    // rejected. Its load errors and stated count are kept.
    void MarkDirectoryUnread(IFoundTiffDirectory& Directory);
    bool Modified() const { return FModified; }
    void SetModified(bool Value) { FModified = Value; }

    // Linear scan with early stop on the sorted list.
    bool Find(std::uint16_t ID, TExifTag*& Tag) const;
    TExifTag* Find(std::uint16_t ID) const;
    bool FindIndex(std::uint16_t ID, std::int32_t& Index) const;

    // A new zero-filled tag in ID order. EIllegalEditOfExifData in a plain
    // section; ETagAlreadyExists when the ID is taken.
    TExifTag* Add(std::uint16_t ID, std::uint16_t DataType, std::int32_t ElementCount);
    // Finds or adds the tag, then gives it this type, count and bytes.
    TExifTag* SetTagData(std::uint16_t ID, std::uint16_t DataType, std::int32_t ElementCount,
                         const void* Data);
    void Delete(std::int32_t Index);
    bool Remove(std::uint16_t ID);
    // Deletes every tag whose ID is listed, under one update bracket.
    void Remove(std::initializer_list<std::uint16_t> IDs);
    void Remove(const std::vector<std::uint16_t>& IDs);
    // Frees the first padding tag; at most one per call.
    bool RemovePaddingTag();
    void Clear();
    // Replaces the tags by those of Directory (sorted by ID). With
    // IsTiffFile set, IFD0 keeps only the tags IsMetadataTag accepts.
    void Load(IFoundTiffDirectory& Directory, bool IsTiffFile);
    // Replaces the tags by those of a TIFF file's first directory that
    // IsMetadataTag refuses (the page's own), sorted by ID.
    void LoadPageStructure(IFoundTiffDirectory& Directory);
    void Assign(const TExifSection* Source);
    // The owner's option: ASCII tags refuse non-ASCII text.
    bool EnforceASCII() const;

    bool TryGetByteValue(std::uint16_t ID, std::int32_t Index, std::uint8_t& Value) const;
    bool TryGetWordValue(std::uint16_t ID, std::int32_t Index, std::uint16_t& Value) const;
    bool TryGetLongWordValue(std::uint16_t ID, std::int32_t Index, std::uint32_t& Value) const;
    TTiffFraction GetFractionValue(std::uint16_t ID, std::int32_t Index, TTiffFraction Default = {}) const;
    bool TryGetStringValue(std::uint16_t ID, std::string& Value) const;
    std::string GetStringValue(std::uint16_t ID, std::string_view Default = {}) const;
    bool TryGetWindowsStringValue(std::uint16_t ID, std::string& Value) const;
    std::string GetWindowsStringValue(std::uint16_t ID, std::string_view Default = {}) const;

    TExifTag* SetByteValue(std::uint16_t ID, std::int32_t Index, std::uint8_t Value);
    TExifTag* SetWordValue(std::uint16_t ID, std::int32_t Index, std::uint16_t Value);
    TExifTag* SetLongWordValue(std::uint16_t ID, std::int32_t Index, std::uint32_t Value);
    // 0/0 stands for a missing value: at the end of the tag it shrinks the
    // tag (removes it at index 0); beyond the end it does nothing.
    void SetFractionValue(std::uint16_t ID, std::int32_t Index, TTiffFraction Value,
                          TTiffDataType DataType = ttRational);
    // Empty text removes the tag.
    void SetStringValue(std::uint16_t ID, std::string_view Value);
    void SetWindowsStringValue(std::uint16_t ID, std::string_view Value);

    // Sets Modified and notifies the owner.
    void Changed();

    // ITiffDirectory
    ITiffTagEnumeratorPtr GetEnumerator() override { return std::make_shared<TEnumerator>(*this); }
    std::int32_t Index() override;
    ITiffDirectoryPtr Parent() override;
    std::int32_t TagCount() override { return Count(); }
    bool FindTag(std::uint16_t ID, ITiffTagPtr& Tag) override;
    bool TagExists(std::uint16_t ID, TTiffDataTypes ValidTypes, std::int32_t MinCount = 1,
                   std::int32_t MaxCount = std::numeric_limits<std::int32_t>::max()) override;

    // Range-for over the tags: for (TExifTag* Tag : Section) ...
    TForEachIterator<std::shared_ptr<TEnumerator>> begin() {
        return TForEachIterator<std::shared_ptr<TEnumerator>>(std::make_shared<TEnumerator>(*this));
    }
    std::default_sentinel_t end() { return {}; }

private:
    // Load with only the entries Keep accepts.
    void LoadFiltered(IFoundTiffDirectory& Directory, bool (*Keep)(const TTiffTagInfo& Entry));
    friend class TExifTag;

    // The tag with this ID when it holds an element at Index; otherwise null.
    const TExifTag* FindWithElement(std::uint16_t ID, std::int32_t Index) const;

    // Called by the tags before and after each change and when one is freed.
    void CheckTagChange(TExifTag& Tag, std::uint16_t NewID, std::uint16_t NewDataType, std::int32_t NewCount,
                        bool NewDataGiven);
    void TagChanged(TExifTag& Tag, TExifTagChangeKind Kind);
    void TagDeleting(TExifTag& Tag);

    std::size_t InsertPosition(std::uint16_t ID) const;
    void MakerNoteChanging(const TExifTag& Tag);
    void DeleteTagAt(std::size_t Index);
    TExifTag* SetElement(std::uint16_t ID, std::uint16_t DataType, std::int32_t Index, const void* Value);

    std::int64_t FFirstTagHeaderOffset = 0;
    TExifSectionKind FKind;
    TTiffLoadErrors FLoadErrors;
    TUnreadEntries FUnreadEntries;
    bool FModified = false;
    TExifSectionOwner* FOwner;
    std::vector<std::unique_ptr<TExifTag>> FTags;
};

// Accepts edits that change the file layout; the class the Exif data object
// that writes files uses.
class TExtendableExifSection : public TExifSection {
public:
    using TExifSection::TExifSection;
    static const TSectionClass SectionClass;
};

} // namespace Tavo::Exif

TAVO_API_END
