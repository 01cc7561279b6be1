/*
 * Turns the metadata of HEIF, PNG, WebP and JPEG XL files into one common set of payloads. The
 * container kind picks the path: HEIF payloads are joined from the byte ranges of its layout,
 * while the other three come as blocks already read, of which the first of each kind is moved into
 * the result.
 */
#include "exif/Tavo.Exif.ContainerPayloads.h"

#include "exif/Tavo.Exif.Consts.h"
#include "exif/Tavo.Exif.HEIF.h"
#include "exif/Tavo.Exif.ReadOnlyContainer.h"

namespace Tavo::Exif {

namespace {

// Pieces are appended in list order, so that order must be the payload's own; an empty list gives
// an empty payload.
std::vector<std::uint8_t> Joined(TByteView File, const std::vector<TByteRange>& Pieces) {
    std::vector<std::uint8_t> Bytes;
    for (const TByteRange& Piece : Pieces) {
        const std::span<const std::uint8_t> Part = File.Sub(Piece.Offset, Piece.Size).Bytes();
        Bytes.insert(Bytes.end(), Part.begin(), Part.end());
    }
    return Bytes;
}

TMetadataPayloads HEIFPayloads(TByteView File) {
    const THEIFLayout Layout = ReadHEIFLayout(File);
    TMetadataPayloads Result;
    Result.Kind = ckHEIF;
    Result.Exif = Joined(File, Layout.Exif);
    Result.XMP = Joined(File, Layout.XMP);
    if (Layout.ICCProfile.Size > 0)
        Result.ICC = Joined(File, {Layout.ICCProfile});
    return Result;
}

// The Exif payload of a PNG or WebP block may still begin with "Exif\0\0".
std::vector<std::uint8_t> FromTiffHeader(std::vector<std::uint8_t> Exif) {
    // Only a prefix at offset 0 is removed; a block that starts at its TIFF header passes
    // unchanged.
    if (TByteView(Exif).HasAt(0, ExifHeader))
        Exif.erase(Exif.begin(), Exif.begin() + static_cast<std::ptrdiff_t>(ExifHeader.size()));
    return Exif;
}

TMetadataPayloads ReadOnlyPayloads(TByteView File) {
    TContainerReading Reading = ReadContainerBlocks(File);
    TMetadataPayloads Result;
    Result.Kind = Reading.Kind;
    Result.Problems = std::move(Reading.Problems);
    bool Taken[4] = {};
    for (TReadBlock& Block : Reading.Blocks) {
        // The range test must come first, because Taken has four slots and a kind above mbIPTC
        // would index past them.
        if (Block.Kind > mbIPTC || Taken[Block.Kind])
            continue;
        Taken[Block.Kind] = true;
        if (Block.Kind == mbExif)
            Result.Exif = FromTiffHeader(std::move(Block.Payload));
        else if (Block.Kind == mbXMP)
            Result.XMP = std::move(Block.Payload);
        else if (Block.Kind == mbICC)
            Result.ICC = std::move(Block.Payload);
        else
            Result.IPTC = std::move(Block.Payload);
    }
    return Result;
}

} // namespace

TMetadataPayloads ReadMetadataPayloads(TByteView File) {
    switch (SniffContainer(File)) {
    case ckHEIF:
        return HEIFPayloads(File);
    case ckPNG:
    case ckWebP:
    case ckJXL:
        return ReadOnlyPayloads(File);
    default:
        return {};
    }
}

} // namespace Tavo::Exif
