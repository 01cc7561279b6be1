// Adobe Photoshop "8BIM" image resource blocks, as found in JPEG APP13
// segments and in the image-resources section of Photoshop (PSD) files.
#pragma once

#include "platform/Export.h"
TAVO_API_BEGIN

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exif/Tavo.Exif.BaseUtils.Blocks.h"
#include "exif/Tavo.Exif.BaseUtils.JPEG.h"

namespace Tavo::Exif {

// Resource IDs of the metadata blocks.
inline constexpr std::uint16_t AdobeIPTCResourceID = 0x0404;
inline constexpr std::uint16_t AdobeExifResourceID = 0x0422;
inline constexpr std::uint16_t AdobeXMPResourceID = 0x0424;
// The MD5 digest of the IPTC resource's data, which Photoshop writes beside it.
inline constexpr std::uint16_t AdobeIPTCDigestResourceID = 0x0425;

// One resource block: signature, type ID, Pascal-string name and data.
class IAdobeResBlock : public virtual IMetadataBlock, public virtual IStreamPersist {
public:
    // Four single-byte characters.
    virtual std::string GetSignature() = 0;
    // Normalised: up to 4 characters over four spaces, followed by a zero
    // character when fewer than 4 were given.
    virtual void SetSignature(std::string_view Value) = 0;
    virtual std::uint16_t GetTypeID() = 0;
    virtual void SetTypeID(std::uint16_t Value) = 0;
    // Single-byte text; at most 255 bytes of it are written.
    virtual std::string GetName() = 0;
    virtual void SetName(std::string_view Value) = 0;
    // The bytes SaveToStream writes.
    virtual std::int64_t GetTotalSize() = 0;
    // False when the last LoadFromStream stopped early.
    virtual bool GetLoadedCleanly() = 0;
    virtual bool HasIPTCData() = 0;
};

using IAdobeResBlockPtr = std::shared_ptr<IAdobeResBlock>;

class IAdobeResBlockEnumerator : public virtual IInterface {
public:
    virtual IAdobeResBlockPtr GetCurrent() = 0;
    virtual bool MoveNext() = 0;

    using iterator = TEnumeratorIterator<IAdobeResBlockEnumerator, IAdobeResBlockPtr>;
    iterator begin() { return iterator(this); }
    iterator end() { return iterator(); }
};

// The resource blocks of a Photoshop file.
class IAdobeResBlockParser : public virtual IAdobeResBlockEnumerator {
public:
    virtual IAdobeResBlockEnumerator& GetEnumerator() = 0;
};

using IAdobeResBlockParserPtr = TEnumeratorPtr<IAdobeResBlockParser>;

class EInvalidPSDHeader : public ETavoExifException {
public:
    EInvalidPSDHeader();
};

class TAdobeBlock : public TMetadataBlock, public virtual IAdobeResBlock {
public:
    // An empty block: signature zero and three spaces, type ID 0, no name.
    TAdobeBlock();
    // A block loaded from the stream's position (see LoadFromStream).
    explicit TAdobeBlock(TStream& Stream);
    // A built block; DataSource's SaveToStream fills Data.
    TAdobeBlock(std::string_view ASignature, std::uint16_t ATypeID, std::string_view AName,
                IStreamPersist* DataSource);

    // Empties Data and resets the fields; the block then counts as clean.
    void Clear();

    std::string GetSignature() override { return FSignature; }
    void SetSignature(std::string_view Value) override;
    std::uint16_t GetTypeID() override { return FTypeID; }
    void SetTypeID(std::uint16_t Value) override { FTypeID = Value; }
    std::string GetName() override { return FName; }
    void SetName(std::string_view Value) override { FName = Value; }
    std::int64_t GetTotalSize() override;
    bool GetLoadedCleanly() override { return FLoadedCleanly; }
    bool HasIPTCData() override { return IsIPTCBlock(true); }

    // Reads one block. Never raises on bad data: a block cut short or with a
    // negative or too large data size stops early with LoadedCleanly false,
    // keeping the fields read so far and the stream where the failed read began.
    void LoadFromStream(TStream& Stream) override;
    void SaveToStream(TStream& Stream) override;

protected:
    bool HasExifBlockID() override { return FTypeID == AdobeExifResourceID; }
    bool HasIPTCBlockID() override { return FTypeID == AdobeIPTCResourceID; }
    bool HasXMPBlockID() override { return FTypeID == AdobeXMPResourceID; }

private:
    std::size_t WrittenNameLength() const;
    bool FLoadedCleanly = true;
    std::string FSignature;
    std::uint16_t FTypeID = 0;
    std::string FName;
};

// Walks the resource blocks between a start and an end position of a stream.
// A block that does not load cleanly is still returned, and ends the walk.
class TAdobeResBlockEnumerator : public virtual IAdobeResBlockEnumerator {
public:
    // Yields nothing.
    TAdobeResBlockEnumerator() = default;
    // From the stream's position to its end. KeepAlive holds whatever owns the
    // stream (a JPEG segment and its data) for as long as the enumerator lives.
    explicit TAdobeResBlockEnumerator(TStream* AStream, std::shared_ptr<void> KeepAlive = nullptr);
    // Over a stream the enumerator owns: freed when the walk ends or with it.
    explicit TAdobeResBlockEnumerator(std::unique_ptr<TStream> AStream);

    IAdobeResBlockPtr GetCurrent() override { return FCurrent; }
    bool MoveNext() override;

protected:
    void FreeOwnedStream();
    TStream* FStream = nullptr;
    std::int64_t FNextPosition = 0;
    std::int64_t FEndPosition = 0;

private:
    IAdobeResBlockPtr FCurrent;
    std::unique_ptr<TStream> FOwnedStream;
    std::shared_ptr<void> FKeepAlive;
};

struct TPSDHeaderInfo {
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    std::uint16_t Channels = 0;
    std::uint16_t Depth = 0;
    std::uint16_t ColorMode = 0;
    std::vector<std::uint8_t> ColorModeData;
};

struct TPSDInfo : TPSDHeaderInfo {
    // 1 for a Photoshop document (PSD), 2 for a large one (PSB).
    std::uint16_t Version = 1;
    // The image-resources length + 4 (its own length field).
    std::uint32_t ResourceSectionSize = 0;
    // The layer-and-mask length + its length field (4 bytes, 8 in PSB).
    std::uint64_t LayersSectionSize = 0;
};

// Reads the head of a Photoshop file and walks its image resources.
class TAdobeResBlockParser : public TAdobeResBlockEnumerator, public virtual IAdobeResBlockParser {
public:
    TAdobeResBlockParser(TStream& AStream, TPSDInfo& Info);
    TAdobeResBlockParser(std::unique_ptr<TStream> AStream, TPSDInfo& Info);

    IAdobeResBlockEnumerator& GetEnumerator() override { return *this; }

private:
    void ReadHeader(TPSDInfo& Info);
};

// True when the next 12 bytes are the PSD or PSB file header; position
// unchanged.
bool HasPSDHeader(TStream& Stream);
// Reads the PSD file head at the stream's position into Info and returns a
// parser over its image resources. EInvalidPSDHeader for a wrong header or a
// section length that is negative, missing or runs past the end; EReadError
// when the fixed header fields are cut short.
IAdobeResBlockParserPtr ParsePSDHeader(TStream& Stream, TPSDInfo& Info);
IAdobeResBlockParserPtr ParsePSDHeader(std::unique_ptr<TStream> Stream, TPSDInfo& Info);

// True for Photoshop's IPTC digest: an "8BIM" block with ID 0x0425.
bool IsIPTCDigestBlock(IAdobeResBlock& Block);
// True for an "8BIM" IPTC block (ID 0x0404) without data, as some writers
// leave for IPTC that was removed: it holds no dataset, so it is no IPTC
// block (IsIPTCBlock), but readers would take a second one beside it for
// IPTC data in a place they do not expect.
bool IsEmptyIPTCBlock(IAdobeResBlock& Block);

// A "8BIM" block with an empty name; DataSource's SaveToStream fills its data.
IAdobeResBlockPtr CreateAdobeBlock(std::uint16_t TypeID, IStreamPersist* DataSource);
// An APP13 segment: "Photoshop 3.0", a zero byte, then each block in order.
IJPEGSegmentPtr CreateAdobeApp13Segment(const std::vector<IAdobeResBlockPtr>& Blocks);
// The same from a list of interfaces (may be null); an item that is not an
// Adobe resource block raises EIntfCastError.
IJPEGSegmentPtr CreateAdobeApp13Segment(const std::vector<std::shared_ptr<IInterface>>* Blocks);

} // namespace Tavo::Exif

TAVO_API_END
