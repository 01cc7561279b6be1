// Part of unit Tavo.Exif.TiffUtils: preparing a TIFF directory to be written
// anew. Internal to the library (not installed): the metadata objects meet
// it only through ITiffRewriteCallback (Tavo.Exif.TiffUtils.h).
//
// A TTiffDirectoryRewriter collects, for one directory, the ordered list of
// tags to write: the tags of a source directory that are carried over, tags
// that metadata objects add through ITiffRewriteCallback, and sub-directories
// that are prepared the same way. It also pairs the image-data offsets with
// their byte counts (strips, tiles or the JPEG thumbnail) so that a writer can
// move the image data and fill in the new offsets.
//
// The rewriter only prepares. Laying the directories out and writing them is
// the job of an output pass, which walks TagsToWrite, writes each entry from
// its Info() and its data with WriteData, moves the bytes that ImageData
// describes (setting NewOffset of each record) and sets the OutputOffset of
// every sub-directory rewriter before its parent's pointer tag is written.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "exif/Tavo.Exif.TiffUtils.h"

namespace Tavo::Exif {

class TTiffDirectoryRewriter {
public:
    // One run of image data: a strip, a tile or the JPEG thumbnail.
    struct TImageDataRecord {
        std::uint32_t ByteCount = 0;
        std::uint32_t OldOffset = 0;
        // Filled in by the output pass once the data has been written.
        std::uint32_t NewOffset = 0;
    };

    // One entry of the directory to write. Info() is what the entry says
    // (ID, type, element count); WriteData writes exactly Info().DataSize()
    // bytes, padded to 4 when shorter.
    class TTagToWrite {
    public:
        TTagToWrite(TTiffDirectoryRewriter& Rewriter, const TTiffTagInfo& Info);
        TTagToWrite(const TTagToWrite&) = delete;
        TTagToWrite& operator=(const TTagToWrite&) = delete;
        virtual ~TTagToWrite() = default;

        const TTiffTagInfo& Info() const { return FInfo; }
        std::uint16_t ID() const { return FInfo.ID; }
        TTiffDataType DataType() const { return FInfo.DataType; }
        std::int32_t ElementCount() const { return FInfo.ElementCount; }
        std::int32_t DataSize() const { return FInfo.DataSize(); }
        TTiffDirectoryRewriter& Rewriter() const { return FRewriter; }

        virtual void WriteData(TStream& Stream, TTiffByteOrder ByteOrder) = 0;

    protected:
        TTiffTagInfo FInfo;

    private:
        TTiffDirectoryRewriter& FRewriter;
    };

    // What an entry carried over from a file writes.
    enum class TWriteMode : std::uint8_t {
        wmAsRead = 0,     // the entry's data, read through the source's parser
        wmNewOffsets = 1, // NewOffset of each ImageData record
        wmByteCounts = 2, // ByteCount of each ImageData record
    };

    // An entry of a source directory found in a TIFF structure.
    class TInternaTiffTagToWrite : public TTagToWrite {
    public:
        TInternaTiffTagToWrite(TTiffDirectoryRewriter& Rewriter, const TTiffTagInfo& Info,
                               ITiffParserPtr Parser);

        TWriteMode WriteMode() const { return FWriteMode; }
        const ITiffParserPtr& Parser() const { return FParser; }
        // The element values widened to 32 bits (SHORT, LONG, SLONG or IFD only).
        std::vector<std::uint32_t> ReadLongWords() const;
        void WriteData(TStream& Stream, TTiffByteOrder ByteOrder) override;

    private:
        friend class TTiffDirectoryRewriter;
        void LinkToImageData(TWriteMode Mode);

        ITiffParserPtr FParser;
        TWriteMode FWriteMode = TWriteMode::wmAsRead;
    };

    // A tag of an Exif section, or a stand-alone tag made from a metadata
    // object.
    class TExternalTiffTagToWrite : public TTagToWrite {
    public:
        TExternalTiffTagToWrite(TTiffDirectoryRewriter& Rewriter, ITiffTagPtr Tag);

        const ITiffTagPtr& Tag() const { return FTag; }
        void WriteData(TStream& Stream, TTiffByteOrder ByteOrder) override;

    private:
        ITiffTagPtr FTag;
    };

    // A pointer to a sub-directory that is rewritten by its own (owned)
    // rewriter: one LONG holding the child's OutputOffset.
    class TTiffSubDirToWrite : public TTagToWrite {
    public:
        TTiffSubDirToWrite(TTiffDirectoryRewriter& Rewriter, std::uint16_t ID,
                           std::unique_ptr<TTiffDirectoryRewriter> Child);

        TTiffDirectoryRewriter& Child() const { return *FChild; }
        void WriteData(TStream& Stream, TTiffByteOrder ByteOrder) override;

    private:
        std::unique_ptr<TTiffDirectoryRewriter> FChild;
    };

    using TTagsToWrite = std::vector<std::unique_ptr<TTagToWrite>>;

    // Builds the list for Source (may be none): first Callback->AddTagsToWrite
    // (when there is a callback), then the tags of Source that are carried
    // over. Sub-directories of a found source get their own rewriter with the
    // same callback.
    explicit TTiffDirectoryRewriter(ITiffDirectoryPtr Source, ITiffRewriteCallback* Callback = nullptr);
    TTiffDirectoryRewriter(const TTiffDirectoryRewriter&) = delete;
    TTiffDirectoryRewriter& operator=(const TTiffDirectoryRewriter&) = delete;
    ~TTiffDirectoryRewriter();

    // Inserts Tag in ID order. EInvalidOperation once AddTagsToWrite has
    // returned; ETagAlreadyExists when the ID is in the list (Tag is freed).
    void AddTag(std::unique_ptr<TTagToWrite> Tag);
    // Adds the bytes that Source saves, as a tag of DataType.
    void AddTag(std::uint16_t ID, IStreamPersist& Source, TTiffDataType DataType);
    // Adds a pointer tag ID whose directory is Source, rewritten with Callback.
    void AddSubDirectory(std::uint16_t ID, ITiffDirectoryPtr Source,
                         ITiffRewriteCallback* Callback = nullptr);

    // Found: Index is the item's position. Not found: Index is where an item
    // with ID would be inserted.
    bool FindIndex(std::uint16_t ID, std::int32_t& Index) const;
    bool FindTag(std::uint16_t ID, TTagToWrite*& Tag) const;

    const ITiffDirectoryPtr& SourceDirectory() const { return FSource; }
    const TTagsToWrite& TagsToWrite() const { return FTagsToWrite; }
    std::int32_t Count() const { return static_cast<std::int32_t>(FTagsToWrite.size()); }
    TTagToWrite& Tags(std::int32_t Index) const { return *FTagsToWrite.at(static_cast<std::size_t>(Index)); }
    bool AddingClosed() const { return FAddingClosed; }

    // The runs of the first linked offsets/byte-counts pair; empty when none
    // was linked.
    std::vector<TImageDataRecord>& ImageData() { return FImageData; }
    const std::vector<TImageDataRecord>& ImageData() const { return FImageData; }

    // Where the output pass writes this directory, relative to the TIFF
    // header; read by the parent's sub-directory tag.
    std::uint32_t OutputOffset() const { return FOutputOffset; }
    void SetOutputOffset(std::uint32_t Value) { FOutputOffset = Value; }

private:
    // Shared by a rewriter and all the sub-directory rewriters it builds.
    struct TBuildState;

    TTiffDirectoryRewriter(ITiffDirectoryPtr Source, ITiffRewriteCallback* Callback,
                           std::shared_ptr<TBuildState> State, std::int32_t Depth);
    void Build(ITiffRewriteCallback* Callback);
    void CheckAddingOpen() const;
    bool ShouldCarryOver(const TTiffTagInfo& Info, ITiffRewriteCallback* Callback);
    void CarryOverFoundTags(const IFoundTiffDirectoryPtr& Source, ITiffRewriteCallback* Callback);
    void CarryOverOtherTags(ITiffRewriteCallback* Callback);
    bool TryCarryOverSubDirectory(const IFoundTiffDirectoryPtr& Source, const TTiffTagInfo& Info,
                                  ITiffRewriteCallback* Callback);
    void Insert(std::unique_ptr<TTagToWrite> Tag);
    void TryLinkImageData(TInternaTiffTagToWrite& ByteCounts);

    ITiffDirectoryPtr FSource;
    std::shared_ptr<TBuildState> FState;
    std::int32_t FDepth;
    TTagsToWrite FTagsToWrite;
    bool FAddingClosed = false;
    std::vector<TImageDataRecord> FImageData;
    std::uint32_t FOutputOffset = 0;
};

// The rewrite callback of a metadata object stored as one UNDEFINED tag of
// the first main directory (the XMP packet as tag 700, IPTC data as tag
// 33723). Its owner saves the tag's bytes and says whether it is empty.
class TSimpleTiffRewriteCallbackImpl : public virtual ITiffRewriteCallback {
public:
    TSimpleTiffRewriteCallbackImpl(IStreamPersistEx& Owner, std::uint16_t TagID);

    std::uint16_t TagID() const { return FTagID; }
    // A non-empty owner adds its tag to the first main directory.
    void AddTagsToWrite(TTiffDirectoryRewriter& Rewriter) override;
    // The first main directory's old copy of the tag is dropped: the owner has
    // written its own, or the owner is empty and the tag is gone. Every other
    // directory (a later page, a sub-directory) keeps all of its tags.
    void RewritingOldTag(ITiffDirectory& Source, std::uint16_t TagID, TTiffDataType DataType,
                         bool& Rewrite) override;

private:
    IStreamPersistEx& FOwner;
    std::uint16_t FTagID;
};

// The first directory of a main chain: no parent and index 0.
bool IsFirstMainDirectory(ITiffDirectory* Directory);

} // namespace Tavo::Exif
