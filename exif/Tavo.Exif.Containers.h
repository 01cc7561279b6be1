// The container seam: a file that holds metadata blocks. One sniffing
// function tells which container the bytes of a file are; the container
// says which Exif, XMP, ICC and IPTC blocks it holds and where, where its
// picture data lies, and whether this library writes its blocks anew (then
// everything else is carried byte for byte by that container's writer).
//
// JPEG, TIFF, Photoshop, HEIF (HEIC, AVIF), PNG, WebP and JPEG XL files sit behind it
// today. The next container is one new unit: a TContainerKind, a test in
// SniffContainer and a class derived from TMetadataContainer made by
// OpenContainer; once its WriteBlocks carries everything else, `set` and
// TContainerMetadata (Tavo.Exif.ContainerSave.h) edit it, and the edit check
// proves its PictureData() and the blocks left alone unchanged.
#pragma once

#include "platform/Export.h"
TAVO_API_BEGIN

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "exif/Tavo.Exif.ByteView.h"
#include "platform/Streams.h"

namespace Tavo::Exif {

class TExifData;
class TIPTCData;

enum TContainerKind : std::uint8_t { ckUnknown, ckJPEG, ckTIFF, ckPSD, ckHEIF, ckPNG, ckWebP, ckJXL };
std::string_view ContainerName(TContainerKind Kind);

// What the bytes at the stream's position start as; the position is
// unchanged. The one place that tells containers apart.
TContainerKind SniffContainer(Platform::TStream& Stream);
TContainerKind SniffContainer(TByteView File);

enum TMetadataBlockKind : std::uint8_t { mbExif, mbXMP, mbICC, mbIPTC };
std::string_view MetadataBlockName(TMetadataBlockKind Kind);

// A stretch of a file's bytes.
struct TByteRange {
    std::int64_t Offset = 0;
    std::int64_t Size = 0;

    friend bool operator==(const TByteRange&, const TByteRange&) = default;
};

// One metadata block: its kind and the bytes of its payload in the file (a
// JPEG segment's data after its signature, a TIFF tag's value, a Photoshop
// resource's data). A block stored in pieces (an ICC profile over several
// APP2 segments) is one entry a piece.
struct TContainerBlock {
    TMetadataBlockKind Kind = mbExif;
    TByteRange Bytes;
};

// What a save puts in place of one kind of a container's metadata blocks.
// Unchanged blocks stay as the file holds them, byte for byte; a block
// replaced by no bytes is removed; a replaced block the file does not have
// is added where that container keeps such blocks.
struct TBlockChange {
    bool Replace = false;
    std::vector<std::uint8_t> Bytes;

    static TBlockChange Unchanged() { return {}; }
    static TBlockChange By(std::vector<std::uint8_t> Bytes) { return {true, std::move(Bytes)}; }
    static TBlockChange Removed() { return {true, {}}; }
    bool Removes() const { return Replace && Bytes.empty(); }
};

// The new blocks of one save, as payloads every container stores alike:
// the Exif block from its TIFF header on (no "Exif\0\0"; a container whose
// format wants that prefix or an offset before the header adds it), the XMP
// packet as UTF-8 text, the ICC profile, and IPTC-IIM datasets (only where
// the container has a place for them).
struct TNewBlocks {
    TBlockChange Exif;
    TBlockChange XMP;
    TBlockChange ICC;
    TBlockChange IPTC;
};

// The picture's size as a container's header gives it; -1 when it does not.
struct TPictureSize {
    std::int64_t Width = -1;
    std::int64_t Height = -1;

    bool Known() const { return Width >= 0 && Height >= 0; }
};

class TMetadataContainer {
public:
    virtual ~TMetadataContainer() = default;

    virtual TContainerKind Kind() const = 0;
    // The metadata blocks, in file order.
    virtual std::vector<TContainerBlock> Blocks() const = 0;
    // Where the coded picture lies: JPEG's entropy-coded scans, TIFF's strips
    // or tiles of the first image, Photoshop's image data section. Empty when
    // the file's structure does not say.
    virtual std::vector<TByteRange> PictureData() const = 0;
    // The picture's size from the container's own header (an Exif directory
    // a save creates records it); unknown unless the container says.
    virtual TPictureSize PictureSize() const { return {}; }
    // Whether ReplaceBlocks writes this container.
    virtual bool CanReplaceBlocks() const { return false; }
    // Writes the file to Out with the Exif block and XMP packet of Exif and
    // the IPTC block of IPTC (either may be null: its blocks stay) in place of
    // the old ones, every other byte carried as it is. Only containers that
    // CanReplaceBlocks implement it; the others raise EAssertionFailed.
    virtual void ReplaceBlocks(TExifData* Exif, TIPTCData* IPTC, Platform::TStream& Out) const;
    // Whether WriteBlocks writes this container.
    virtual bool CanWriteBlocks() const { return false; }
    // Writes the file to Out with the blocks New replaces, every other byte
    // carried as it is: the picture data byte for byte, and every offset
    // that points across a block that grew, shrank, came or went rewritten.
    // The containers other than JPEG are written through this (JPEG through
    // ReplaceBlocks, whose writers also place the maker note and follow the
    // MPF index). Only containers that CanWriteBlocks implement it; the
    // others raise EAssertionFailed.
    virtual void WriteBlocks(const TNewBlocks& New, Platform::TStream& Out) const;

protected:
    explicit TMetadataContainer(TByteView File) : FFile(File) {}
    TByteView File() const { return FFile; }

private:
    TByteView FFile;
};

// Whether this library writes blocks anew in that kind of container.
bool CanReplaceBlocksIn(TContainerKind Kind);

// The container File is, or nullptr when SniffContainer does not know it.
// File must outlive the container. Damage is not raised here: a container
// lists what it can read.
std::unique_ptr<TMetadataContainer> OpenContainer(TByteView File);

} // namespace Tavo::Exif

TAVO_API_END
