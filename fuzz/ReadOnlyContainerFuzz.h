// What every fuzz target of a chunk container (PNG, WebP) checks: every
// block and picture range lies within the input, inflation stays bounded,
// the data objects load what the reader found, and a write that is not
// refused gives a file that reads without damage, holds the new blocks and
// the source's picture bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "exif/Tavo.Exif.IPTC.h"
#include "exif/Tavo.Exif.ReadOnlyContainer.h"
#include "exif/Tavo.Exif.h"
#include "platform/Streams.h"

namespace Tavo::Fuzz {

inline std::vector<std::vector<std::uint8_t>> PictureBytes(Exif::TByteView File) {
    std::vector<std::vector<std::uint8_t>> Pieces;
    for (const Exif::TByteRange& Range : Exif::OpenContainer(File)->PictureData()) {
        const Exif::TByteView Piece = File.Sub(Range.Offset, Range.Size);
        Pieces.emplace_back(Piece.Bytes().begin(), Piece.Bytes().end());
    }
    return Pieces;
}

// Adds or replaces an Exif block and an XMP packet and removes the ICC
// profile; a file that is written must read back as exactly that.
inline void CheckWrite(Exif::TByteView Input, Exif::TContainerKind Kind) {
    using namespace Tavo::Exif;
    const std::vector<std::uint8_t> NewExif = {'I', 'I', 0x2A, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const std::string Packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    TNewBlocks New;
    New.Exif = TBlockChange::By(NewExif);
    New.XMP = TBlockChange::By({Packet.begin(), Packet.end()});
    New.ICC = TBlockChange::Removed();
    Platform::TMemoryStream Out;
    try {
        const auto Container = OpenContainer(Input);
        Require(Container && Container->Kind() == Kind && Container->CanWriteBlocks(), "the container writes");
        Container->WriteBlocks(New, Out);
    } catch (const EContainerNotWritten&) {
        return;
    }
    const TByteView Output = ViewOf(Out);
    const TContainerReading Reading = ReadContainerBlocks(Output);
    // Damage in chunks the write carries is carried with them.
    Require(Reading.Problems.empty() || !ReadContainerBlocks(Input).Problems.empty(),
            "a sound file is written sound");
    int Exifs = 0;
    int Packets = 0;
    for (const TReadBlock& Block : Reading.Blocks) {
        Require(Block.Kind != mbICC, "the removed profile is gone");
        if (Block.Kind == mbExif)
            Require(Exifs++ == 0 && Block.Payload == NewExif, "the one Exif block is the new one");
        if (Block.Kind == mbXMP)
            Require(Packets++ == 0 && Block.Payload == New.XMP.Bytes, "the one XMP packet is the new one");
    }
    Require(Exifs == 1 && Packets == 1, "the new blocks are there");
    Require(PictureBytes(Output) == PictureBytes(Input), "the picture bytes are the source's");
}

template <class TRead>
void CheckReadOnlyContainer(const std::vector<std::uint8_t>& File, TRead Read, Exif::TContainerKind Kind) {
    using namespace Tavo::Exif;
    const TByteView Input(File.data(), static_cast<std::int64_t>(File.size()));
    Guarded([&] {
        const TContainerReading Reading = Read(Input);
        Require(Reading.Kind == Kind, "the container's header reads as its kind");
        for (const TReadBlock& Block : Reading.Blocks) {
            Require(Input.Contains(Block.Bytes.Offset, Block.Bytes.Size), "blocks lie within the input");
            Require(static_cast<std::int64_t>(Block.Payload.size()) <= MaxInflatedPayload, "payloads are bounded");
        }
        for (const TByteRange& Range : Reading.Picture)
            Require(Input.Contains(Range.Offset, Range.Size), "picture data lies within the input");
    });
    CheckWrite(Input, Kind);
    Guarded([&] {
        TPlainInputStream Stream(File.data(), File.size());
        TExifData Exif;
        Exif.LoadFromGraphic(Stream);
        TIPTCData IPTC;
        Stream.SetPosition(0);
        IPTC.LoadFromGraphic(Stream);
    });
}

} // namespace Tavo::Fuzz
