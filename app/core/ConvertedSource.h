// A photo that is not a JPEG file (HEIC, AVIF, PNG, WebP, JPEG XL) opened to be saved
// as one. Its metadata blocks are carried into a JPEG file of their own
// beside a placeholder picture (the carrier): the resave then treats that
// file as the opened one, so the Exif block with its maker note, the XMP
// packet, the ICC profile and a PNG file's IPTC go into the new file, and are checked there,
// as any JPEG file's would. The carrier holds the source's payloads byte for
// byte, which CheckCarrier proves before a save is written.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/ResaveVerification.h"
#include "exif/Tavo.Exif.ContainerPayloads.h"
#include "platform/PhotoDecoder.h"

namespace Tavo::App {

inline constexpr std::string_view SBlockTooLargeForJPEG =
    "the %s file's %s of %d bytes does not fit a JPEG segment (at most %d bytes)";
inline constexpr std::string_view SProfileTooLargeForJPEG =
    "the %s file's ICC profile of %d bytes does not fit 255 JPEG segments";
inline constexpr std::string_view SXMPTooLargeUnreadable =
    "the %s file's XMP packet of %d bytes does not fit a JPEG segment (at most %d bytes) and does not read, so its "
    "properties cannot be moved to extended XMP";
inline constexpr std::string_view SCarrierDiffers = "the %s carried from the %s file differs from the file's own";
inline constexpr std::string_view SProofXMPSplit =
    "XMP packet of the %s file carried as a main packet and extended XMP, %d properties moved, each with its value";
inline constexpr std::string_view SProofCarriedFrom = "%s carried from the %s file byte for byte";
inline constexpr std::string_view SConvertedCodingNotKept =
    "not kept as coded (a %s picture has no JPEG coding to keep), so decoded and %s";
inline constexpr std::string_view SCheckCarrier = "Converted metadata";

// The decoder of a container kind's pictures; none for JPEG and the kinds
// that are not converted.
std::optional<Platform::TPhotoCodec> ConvertedCodec(Exif::TContainerKind Kind);

struct TConvertedSource {
    Platform::TPhotoCodec Codec = Platform::pcHEIF;
    // The file's format in messages, when it is not Codec's (a file whose
    // metadata is copied: TIFF, Photoshop).
    std::string FormatName;
    std::vector<std::uint8_t> File;
    Exif::TMetadataPayloads Payloads;
    // The JPEG file that holds Payloads, the resave's opened file.
    std::vector<std::uint8_t> Carrier;
    // The XMP packet did not fit one segment: the carrier holds it as a main
    // packet and extended XMP, top-level properties moved as a JPEG save
    // moves them when a packet outgrows its segment.
    bool XMPSplit = false;
};

// FileName with the extension ".jpg": the name a converted photo's JPEG
// file is offered under.
std::string JPEGNameFor(const std::string& FileName);

// Reads File's payloads (a JPEG XL file's colour profile from its
// codestream) and makes the carrier. Raises Exif::EInvalidHEIFData for a
// HEIF structure that does not read and Platform::EInvalidOperation when a
// block cannot go into a JPEG file.
TConvertedSource OpenConvertedSource(Platform::TPhotoCodec Codec, std::vector<std::uint8_t> File);

// Makes Source.Carrier from Source.Payloads. Raises
// Platform::EInvalidOperation for an Exif block or IPTC block larger than
// one segment, and for an XMP packet larger than one that does not read;
// Exif::ETavoExifException when such a packet cannot be split.
void MakeCarrier(TConvertedSource& Source);

// Raises EResaveCheckFailed unless the carrier's Exif block, XMP packet and
// IPTC block are Source's payloads byte for byte (IIM datasets in their
// Photoshop resource block; a split packet's properties each in one of the
// two packets, with its value, only where a move was needed) and Output's
// ICC profile is Source's; the resave check has compared the carrier with
// Output.
void CheckCarrier(const TConvertedSource& Source, TByteSpan Output, TResaveProof& Proof);

} // namespace Tavo::App
