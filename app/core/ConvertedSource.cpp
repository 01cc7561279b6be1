#include "app/core/ConvertedSource.h"

#include <algorithm>
#include <filesystem>

#include "app/core/VerificationChecks.h"
#include "exif/Tavo.Exif.BaseUtils.JPEG.h"
#include "exif/Tavo.Exif.Consts.h"
#include "exif/Tavo.Exif.XMPExtension.h"
#include "exif/Tavo.Exif.h"
#include "exif/Tavo.Exif.HeadSegments.h"
#include "exif/Tavo.Exif.JPEGLayout.h"
#include "platform/Jpeg.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"

namespace Tavo::App {

namespace {

using Exif::TByteView;
using Exif::TByteWriter;

// What one JPEG segment's data holds at most: its length field counts itself.
constexpr std::int64_t MaxSegmentData = 65533;
// An ICC chunk's data after "ICC_PROFILE\0", its sequence number and count.
constexpr std::int64_t ICCChunkHeader = 14;
constexpr std::int64_t MaxICCChunk = MaxSegmentData - ICCChunkHeader;
constexpr std::int64_t MaxICCChunks = 255;

std::string SourceName(const TConvertedSource& Source) {
    if (!Source.FormatName.empty())
        return Source.FormatName;
    return std::string(Platform::PhotoCodecName(Source.Codec));
}

void WriteSegment(TByteWriter& Out, std::uint8_t Marker, std::string_view Signature,
                  std::span<const std::uint8_t> Data) {
    Out.Byte(0xFF).Byte(Marker);
    Out.Word(static_cast<std::uint16_t>(2 + Signature.size() + Data.size()));
    Out.Append(Signature).Append(Data);
}

void CheckFits(const TConvertedSource& Source, std::string_view Block, std::size_t Size, std::size_t Header) {
    const auto Room = static_cast<std::size_t>(MaxSegmentData) - Header;
    if (Size > Room)
        throw Platform::EInvalidOperation(Platform::Format(
            SBlockTooLargeForJPEG,
            {SourceName(Source), std::string(Block), static_cast<std::int64_t>(Size), static_cast<std::int64_t>(Room)}));
}

void WriteICCSegments(TByteWriter& Out, const TConvertedSource& Source) {
    const std::vector<std::uint8_t>& Profile = Source.Payloads.ICC;
    const auto Size = static_cast<std::int64_t>(Profile.size());
    const std::int64_t Count = (Size + MaxICCChunk - 1) / MaxICCChunk;
    if (Count > MaxICCChunks)
        throw Platform::EInvalidOperation(Platform::Format(SProfileTooLargeForJPEG, {SourceName(Source), Size}));
    for (std::int64_t Chunk = 0; Chunk < Count; ++Chunk) {
        const std::int64_t Start = Chunk * MaxICCChunk;
        const std::int64_t Length = std::min(MaxICCChunk, Size - Start);
        std::string Signature(Exif::ICCProfileIdentifier);
        Signature += static_cast<char>(Chunk + 1);
        Signature += static_cast<char>(Count);
        WriteSegment(Out, 0xE2, Signature,
                     std::span<const std::uint8_t>(Profile).subspan(static_cast<std::size_t>(Start),
                                                                   static_cast<std::size_t>(Length)));
    }
}

// The APP13 data of an IPTC payload: Photoshop resource blocks as they are,
// IIM datasets as the data of an IPTC resource block (0x0404, no name).
std::vector<std::uint8_t> PhotoshopResources(const std::vector<std::uint8_t>& IPTC) {
    if (IPTC.empty() || TByteView(IPTC).HasAt(0, "8BIM"))
        return IPTC;
    TByteWriter Out;
    Out.Append(std::string_view("8BIM")).Word(0x0404).Word(0).LongWord(static_cast<std::uint32_t>(IPTC.size()));
    Out.Append(IPTC);
    if (IPTC.size() % 2 != 0)
        Out.Byte(0);
    const TByteView Written = Out.View();
    return {Written.Bytes().begin(), Written.Bytes().end()};
}

// Whether Profile describes grey samples (its colour space field, ICC.1 7.2.6).
bool IsGreyProfile(const std::vector<std::uint8_t>& Profile) {
    return TByteView(Profile).HasAt(16, "GRAY");
}

// The placeholder picture: small, coded YCbCr 4:2:0 as the encoder codes any
// colour picture unless told otherwise, so the saved picture is coded so too;
// greyscale when the carried profile is a grey one, which only a greyscale
// JPEG picture fits.
std::vector<std::uint8_t> PlaceholderPicture(bool Grey) {
    Platform::TBitmap White(16, 16);
    for (int Y = 0; Y < White.Height(); ++Y)
        std::fill_n(White.ScanLine(Y), White.RowSize(), std::uint8_t{0xFF});
    Platform::TJPEGImage Image;
    Image.SetGrayscale(Grey);
    Image.Assign(&White);
    Platform::TMemoryStream Bytes;
    Image.SaveToStream(Bytes);
    return {Bytes.Memory(), Bytes.Memory() + Bytes.Size()};
}

} // namespace

std::optional<Platform::TPhotoCodec> ConvertedCodec(Exif::TContainerKind Kind) {
    switch (Kind) {
    case Exif::ckHEIF:
        return Platform::pcHEIF;
    case Exif::ckPNG:
        return Platform::pcPNG;
    case Exif::ckWebP:
        return Platform::pcWebP;
    case Exif::ckJXL:
        return Platform::pcJXL;
    default:
        return std::nullopt;
    }
}

std::string JPEGNameFor(const std::string& FileName) {
    return std::filesystem::path(FileName).replace_extension(".jpg").string();
}

namespace {

bool FitsSegment(std::size_t Size, std::size_t Header) {
    return Size <= static_cast<std::size_t>(MaxSegmentData) - Header;
}

// Carrier with Packet (too large for one segment) after its Exif segment,
// as a main packet that fits and extended XMP chunks: the packet is read and
// written by the JPEG writer, which moves top-level properties to the
// extension until the main packet fits; every other segment stays.
std::vector<std::uint8_t> WithSplitXMP(const TConvertedSource& Source, std::span<const std::uint8_t> Carrier) {
    const std::vector<std::uint8_t>& Packet = Source.Payloads.XMP;
    Exif::TExifData Data;
    Exif::TUserMemoryStream Text(Packet.data(), static_cast<std::int64_t>(Packet.size()));
    if (!Data.XMPPacket().TryLoadFromStream(Text) || Data.XMPPacket().Unreadable())
        throw Platform::EInvalidOperation(Platform::Format(
            SXMPTooLargeUnreadable, {SourceName(Source), static_cast<std::int64_t>(Packet.size()),
                                     static_cast<std::int64_t>(MaxSegmentData - Exif::XMPSignature.size())}));
    const std::optional<Exif::TXMPExtensionRewrite> Extension = Data.ExtendedXMP().PrepareRewrite();
    Exif::TUserMemoryStream In(Carrier.data(), static_cast<std::int64_t>(Carrier.size()));
    Platform::TMemoryStream Out;
    Exif::RewriteApp1Segments(In, Out, nullptr, &Data.XMPPacket(), Extension ? &*Extension : nullptr);
    const auto* Bytes = static_cast<const std::uint8_t*>(Out.Memory());
    return {Bytes, Bytes + Out.Size()};
}

} // namespace

void MakeCarrier(TConvertedSource& Source) {
    const Exif::TMetadataPayloads& Payloads = Source.Payloads;
    CheckFits(Source, "Exif block", Payloads.Exif.size(), Exif::ExifHeader.size());
    Source.XMPSplit = !FitsSegment(Payloads.XMP.size(), Exif::XMPSignature.size());
    const std::vector<std::uint8_t> Resources = PhotoshopResources(Payloads.IPTC);
    CheckFits(Source, "IPTC block", Resources.size(), Exif::PhotoshopSignature.size());
    const std::vector<std::uint8_t> Picture = PlaceholderPicture(IsGreyProfile(Payloads.ICC));
    const TByteView Placeholder(Picture);
    // After SOI and the encoder's JFIF segment, which a JPEG file begins with.
    std::int64_t Head = 2;
    if (Placeholder.Byte(2) == 0xFF && Placeholder.Byte(3) == 0xE0)
        Head += 2 + Placeholder.Word(4);
    TByteWriter Out;
    Out.Append(Placeholder.Sub(0, Head).Bytes());
    if (!Payloads.Exif.empty())
        WriteSegment(Out, 0xE1, Exif::ExifHeader, Payloads.Exif);
    if (!Payloads.XMP.empty() && !Source.XMPSplit)
        WriteSegment(Out, 0xE1, Exif::XMPSignature, Payloads.XMP);
    WriteICCSegments(Out, Source);
    if (!Resources.empty())
        WriteSegment(Out, 0xED, Exif::PhotoshopSignature, Resources);
    Out.Append(Placeholder.From(Head).Bytes());
    const TByteView Written = Out.View();
    Source.Carrier.assign(Written.Bytes().begin(), Written.Bytes().end());
    if (Source.XMPSplit)
        Source.Carrier = WithSplitXMP(Source, Source.Carrier);
}

TConvertedSource OpenConvertedSource(Platform::TPhotoCodec Codec, std::vector<std::uint8_t> File) {
    TConvertedSource Source;
    Source.Codec = Codec;
    Source.File = std::move(File);
    Source.Payloads = Exif::ReadMetadataPayloads(TByteView(Source.File));
    // A JPEG XL file keeps its colour profile in the codestream, not in a box.
    if (Source.Payloads.ICC.empty())
        Source.Payloads.ICC = Platform::DecodedColourProfile(Codec, Source.File);
    MakeCarrier(Source);
    return Source;
}

namespace {

void CheckSame(const TConvertedSource& Source, std::string_view Block, TByteView Carried,
               const std::vector<std::uint8_t>& Own, TResaveProof& Proof) {
    if (!std::ranges::equal(Carried.Bytes(), Own))
        throw EResaveCheckFailed(SCheckCarrier, Platform::Format(SCarrierDiffers, {std::string(Block), SourceName(Source)}));
    if (!Own.empty())
        Proof.Applied.push_back(Platform::Format(SProofCarriedFrom, {std::string(Block), SourceName(Source)}));
}

TByteView SegmentPayload(const Exif::TJPEGLayout& Layout, Exif::TJPEGSegmentKind Kind, std::string_view Signature) {
    const Exif::TJPEGLayoutSegment* Segment = Layout.First(Kind);
    if (!Segment)
        return {};
    const TByteView Data = Layout.Data(*Segment);
    return Data.Size() >= static_cast<std::int64_t>(Signature.size()) ? Data.From(static_cast<std::int64_t>(Signature.size()))
                                                                      : TByteView();
}

// Every property of the source's packet is in the carrier's main packet or
// its extension, with its value, and none else but the extension's name; a
// property is in the extension only as the main packet needed it.
void CheckSplitXMP(const TConvertedSource& Source, TResaveProof& Proof) {
    Exif::TExifData Own;
    Exif::TUserMemoryStream Text(Source.Payloads.XMP.data(), static_cast<std::int64_t>(Source.Payloads.XMP.size()));
    Own.XMPPacket().LoadFromStream(Text);
    Exif::TExifData Carried;
    Exif::TUserMemoryStream Carrier(Source.Carrier.data(), static_cast<std::int64_t>(Source.Carrier.size()));
    Carried.LoadFromGraphic(Carrier);
    Exif::TXMPPacket& Extension = Carried.ExtendedXMP().Packet();
    if (Carried.ExtendedXMP().Unreadable())
        throw EResaveCheckFailed(SCheckCarrier, Platform::Format(SCarrierDiffers, {std::string("extended XMP"),
                                                                                    SourceName(Source)}));
    const TXMPPropertyNames Moved = MovedToExtension(Own, Carried, Extension);
    CheckMoveNeeded(Moved, Carried, Extension);
    const auto IsMoved = [&](const std::string& URI, const std::string& Name) { return Moved.contains({URI, Name}); };
    const auto IsExtensionName = [](const std::string& URI, const std::string& Name) {
        return URI == Exif::XMPNoteNamespaceURI && Name == Exif::HasExtendedXMPName;
    };
    CheckXMPPacketProperties(SCheckCarrier, Own.XMPPacket(), Carried.XMPPacket(),
                             [&](const std::string& URI, const std::string& Name) {
                                 return IsMoved(URI, Name) || IsExtensionName(URI, Name);
                             });
    CheckXMPPacketProperties(SCheckCarrier, Own.XMPPacket(), Extension,
                             [&](const std::string& URI, const std::string& Name) { return !IsMoved(URI, Name); });
    Proof.Applied.push_back(Platform::Format(SProofXMPSplit, {SourceName(Source), static_cast<std::int64_t>(Moved.size())}));
}

} // namespace

void CheckCarrier(const TConvertedSource& Source, TByteSpan Output, TResaveProof& Proof) {
    const Exif::TJPEGLayout Carrier{TByteView(Source.Carrier)};
    CheckSame(Source, "Exif block", SegmentPayload(Carrier, Exif::jkExif, Exif::ExifHeader), Source.Payloads.Exif,
              Proof);
    if (Source.XMPSplit)
        CheckSplitXMP(Source, Proof);
    else
        CheckSame(Source, "XMP packet", SegmentPayload(Carrier, Exif::jkXMP, Exif::XMPSignature), Source.Payloads.XMP,
                  Proof);
    CheckSame(Source, "IPTC block", SegmentPayload(Carrier, Exif::jkPhotoshop, Exif::PhotoshopSignature),
              PhotoshopResources(Source.Payloads.IPTC), Proof);
    const TByteView Saved(Output);
    const Exif::TJPEGLayout SavedLayout(Saved);
    const std::vector<std::uint8_t> Profile = Exif::ICCProfileBytes(Saved, SavedLayout.SegmentInfos());
    CheckSame(Source, "ICC profile", TByteView(Profile), Source.Payloads.ICC, Proof);
}

} // namespace Tavo::App
