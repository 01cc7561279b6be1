// The one table of the standard TIFF, Exif, GPS and interoperability tags
// (TIFF 6.0, Exif 2.32, CIPA DC-008): for each its directory, number, the
// name listings show and addresses take (exiv2's and exiftool's), the type
// the standard gives it, and what the library does with it (TExifTagFlag).
// The TagIDs constants are looked up in it by name at compile time, so a
// number is written down once. A new tag is one row here, in ID order within
// its directory; a constant in TagIDs.h only when code names it. Maker-note
// tags are not here.
#pragma once

#include "platform/Export.h"
TAVO_API_BEGIN

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Tavo::Exif {

namespace TagIDs {
using TTagID = std::uint16_t;
}

// TIFF field types. A type code read from a file may lie outside 1..13; such
// values are kept as they are and every user tests the code first.
enum TTiffDataType : std::uint16_t {
    ttByte = 1,
    ttAscii = 2,
    ttShort = 3,
    ttLong = 4,
    ttRational = 5,
    ttSByte = 6,
    ttUndefined = 7,
    ttSShort = 8,
    ttSLong = 9,
    ttSRational = 10,
    ttFloat = 11,
    ttDouble = 12,
    ttIfd = 13, // a LONG that points to a sub-directory (TIFF Technical Note 1)
};

// One per directory of an Exif block; every walk over all sections follows
// this order.
enum TExifSectionKind : std::uint8_t { skMain, skExif, skInterop, skGPS, skThumbnail, skMakerNote };

// What the library does with a tag. IFD1 shares IFD0's rows: a flag holds in
// the row's own directory (IFD0 for the TIFF tags) unless it says IFD1.
enum TExifTagFlag : std::uint16_t {
    // IFD0 of a TIFF file: metadata the Exif model takes in and a rewrite of
    // the page writes (the rest describes the image and stays the page's).
    tfMetadata = 1 << 0,
    // The same, only when typed BYTE (the Windows strings, Microsoft's
    // rating and padding as Windows writes them).
    tfMetadataAsBytes = 1 << 1,
    // Locates or lays out other data (pointers, image data, packets,
    // padding): never edited, under this number in any directory, since a
    // reader may take it for the pointer wherever it stands.
    tfLocatesData = 1 << 2,
    // Set by the writer from the layout it chooses; checks of an edit look
    // at what it points to instead, and an edit may not set it.
    tfLayout = 1 << 3,
    tfLayoutInIFD1 = 1 << 4,
    // Set on purpose by a resave, and checked on its own.
    tfSetByResave = 1 << 5,
    tfSetByResaveInIFD1 = 1 << 6,
    // A LONG that holds an offset or size of image data in any directory,
    // never a sub-directory.
    tfImageData = 1 << 7,
    // Kept in step with the Exif XMP schema under its listing name when set
    // through the section (GPS tags, pixel dimensions); the typed setters of
    // TCustomExifData mirror other tags in code.
    tfMirroredToXMP = 1 << 8,
    // Given by a save to a directory the data object creates
    // (TExifData::CompleteNewDirectoriesOnSave).
    tfRequiredInNew = 1 << 9,
    tfRequiredInNewIFD1 = 1 << 10,
};

// The flag that says for IFD1 what Flag says for the row's own directory.
constexpr TExifTagFlag IFD1FormOf(TExifTagFlag Flag) {
    switch (Flag) {
    case tfLayout:
        return tfLayoutInIFD1;
    case tfSetByResave:
        return tfSetByResaveInIFD1;
    case tfRequiredInNew:
        return tfRequiredInNewIFD1;
    default:
        return Flag;
    }
}

struct TExifTagName {
    // The directory the tag belongs in. TIFF tags of IFD0 are listed under
    // skMain; IFD1 (skThumbnail) uses the same names.
    TExifSectionKind Section;
    TagIDs::TTagID ID;
    std::string_view Name;
    // The type the standard gives the tag (the first one where it allows
    // SHORT or LONG) and its element count; 0 when any count is allowed.
    TTiffDataType DataType;
    std::uint32_t Count;
    std::uint16_t Flags = 0;

    constexpr bool Has(TExifTagFlag Flag) const { return (Flags & Flag) != 0; }
};

// Grouped by section in the order of the kinds, sorted by ID within a section.
inline constexpr TExifTagName ExifTagTable[] = {
    // IFD0 and IFD1 (TIFF 6.0 and the Exif additions to it)
    {skMain, 0x00FE, "NewSubfileType", ttLong, 1},
    {skMain, 0x00FF, "SubfileType", ttShort, 1},
    {skMain, 0x0100, "ImageWidth", ttShort, 1, tfImageData},
    {skMain, 0x0101, "ImageLength", ttShort, 1, tfImageData},
    {skMain, 0x0102, "BitsPerSample", ttShort, 0},
    {skMain, 0x0103, "Compression", ttShort, 1, tfSetByResaveInIFD1},
    {skMain, 0x0106, "PhotometricInterpretation", ttShort, 1},
    {skMain, 0x0107, "Thresholding", ttShort, 1},
    {skMain, 0x0108, "CellWidth", ttShort, 1},
    {skMain, 0x0109, "CellLength", ttShort, 1},
    {skMain, 0x010A, "FillOrder", ttShort, 1},
    {skMain, 0x010D, "DocumentName", ttAscii, 0},
    {skMain, 0x010E, "ImageDescription", ttAscii, 0, tfMetadata},
    {skMain, 0x010F, "Make", ttAscii, 0, tfMetadata},
    {skMain, 0x0110, "Model", ttAscii, 0, tfMetadata},
    {skMain, 0x0111, "StripOffsets", ttLong, 0, tfLocatesData | tfImageData | tfLayoutInIFD1},
    {skMain, 0x0112, "Orientation", ttShort, 1, tfMetadata | tfSetByResave | tfSetByResaveInIFD1},
    {skMain, 0x0115, "SamplesPerPixel", ttShort, 1},
    {skMain, 0x0116, "RowsPerStrip", ttLong, 1},
    {skMain, 0x0117, "StripByteCounts", ttLong, 0, tfLocatesData | tfImageData},
    {skMain, 0x0118, "MinSampleValue", ttShort, 0},
    {skMain, 0x0119, "MaxSampleValue", ttShort, 0},
    {skMain, 0x011A, "XResolution", ttRational, 1, tfMetadata | tfRequiredInNew | tfRequiredInNewIFD1},
    {skMain, 0x011B, "YResolution", ttRational, 1, tfMetadata | tfRequiredInNew | tfRequiredInNewIFD1},
    {skMain, 0x011C, "PlanarConfiguration", ttShort, 1},
    {skMain, 0x011D, "PageName", ttAscii, 0},
    {skMain, 0x011E, "XPosition", ttRational, 1},
    {skMain, 0x011F, "YPosition", ttRational, 1},
    {skMain, 0x0120, "FreeOffsets", ttLong, 0},
    {skMain, 0x0121, "FreeByteCounts", ttLong, 0},
    {skMain, 0x0122, "GrayResponseUnit", ttShort, 1},
    {skMain, 0x0123, "GrayResponseCurve", ttShort, 0},
    {skMain, 0x0124, "T4Options", ttLong, 1},
    {skMain, 0x0125, "T6Options", ttLong, 1},
    {skMain, 0x0128, "ResolutionUnit", ttShort, 1, tfMetadata | tfRequiredInNew | tfRequiredInNewIFD1},
    {skMain, 0x0129, "PageNumber", ttShort, 2},
    {skMain, 0x012D, "TransferFunction", ttShort, 768},
    {skMain, 0x0131, "Software", ttAscii, 0, tfMetadata},
    {skMain, 0x0132, "DateTime", ttAscii, 20, tfMetadata},
    {skMain, 0x013B, "Artist", ttAscii, 0, tfMetadata},
    {skMain, 0x013C, "HostComputer", ttAscii, 0},
    {skMain, 0x013D, "Predictor", ttShort, 1},
    {skMain, 0x013E, "WhitePoint", ttRational, 2, tfMetadata},
    {skMain, 0x013F, "PrimaryChromaticities", ttRational, 6, tfMetadata},
    {skMain, 0x0140, "ColorMap", ttShort, 0},
    {skMain, 0x0141, "HalftoneHints", ttShort, 2},
    {skMain, 0x0142, "TileWidth", ttLong, 1},
    {skMain, 0x0143, "TileLength", ttLong, 1},
    {skMain, 0x0144, "TileOffsets", ttLong, 0, tfLocatesData | tfImageData | tfLayoutInIFD1},
    {skMain, 0x0145, "TileByteCounts", ttLong, 0, tfLocatesData | tfImageData},
    {skMain, 0x014A, "SubIFDs", ttLong, 0, tfLocatesData},
    {skMain, 0x014C, "InkSet", ttShort, 1},
    {skMain, 0x014D, "InkNames", ttAscii, 0},
    {skMain, 0x014E, "NumberofInks", ttShort, 1},
    {skMain, 0x0150, "DotRange", ttByte, 0},
    {skMain, 0x0151, "TargetPrinter", ttAscii, 0},
    {skMain, 0x0152, "ExtraSamples", ttShort, 0},
    {skMain, 0x0153, "SampleFormat", ttShort, 0},
    {skMain, 0x0154, "SMinSampleValue", ttShort, 0},
    {skMain, 0x0155, "SMaxSampleValue", ttShort, 0},
    {skMain, 0x0156, "TransferRange", ttShort, 6},
    {skMain, 0x0200, "JPEGProc", ttShort, 1},
    {skMain, 0x0201, "JPEGInterchangeFormat", ttLong, 1,
     tfLocatesData | tfImageData | tfSetByResaveInIFD1 | tfLayoutInIFD1},
    {skMain, 0x0202, "JPEGInterchangeFormatLength", ttLong, 1,
     tfLocatesData | tfImageData | tfSetByResaveInIFD1},
    {skMain, 0x0211, "YCbCrCoefficients", ttRational, 3, tfMetadata},
    {skMain, 0x0212, "YCbCrSubSampling", ttShort, 2},
    {skMain, 0x0213, "YCbCrPositioning", ttShort, 1, tfMetadata | tfRequiredInNew},
    {skMain, 0x0214, "ReferenceBlackWhite", ttRational, 6, tfMetadata},
    {skMain, 0x02BC, "XMLPacket", ttByte, 0, tfLocatesData},
    {skMain, 0x4746, "Rating", ttShort, 1, tfMetadataAsBytes},
    {skMain, 0x4749, "RatingPercent", ttShort, 1},
    {skMain, 0x828D, "CFARepeatPatternDim", ttShort, 2},
    {skMain, 0x828E, "CFAPattern2", ttByte, 0},
    {skMain, 0x8298, "Copyright", ttAscii, 0, tfMetadata},
    {skMain, 0x83BB, "IPTCNAA", ttLong, 0, tfMetadata | tfLocatesData},
    {skMain, 0x8769, "ExifIFDPointer", ttLong, 1, tfMetadata | tfLocatesData | tfSetByResave | tfLayout},
    {skMain, 0x8773, "InterColorProfile", ttUndefined, 0},
    {skMain, 0x8825, "GPSInfoIFDPointer", ttLong, 1, tfMetadata | tfLocatesData | tfSetByResave | tfLayout},
    {skMain, 0x9216, "TIFFEPStandardID", ttByte, 4},
    {skMain, 0x9C9B, "XPTitle", ttByte, 0, tfMetadataAsBytes},
    {skMain, 0x9C9C, "XPComment", ttByte, 0, tfMetadataAsBytes},
    {skMain, 0x9C9D, "XPAuthor", ttByte, 0, tfMetadataAsBytes},
    {skMain, 0x9C9E, "XPKeywords", ttByte, 0, tfMetadataAsBytes},
    {skMain, 0x9C9F, "XPSubject", ttByte, 0, tfMetadataAsBytes},
    {skMain, 0xC4A5, "PrintImageMatching", ttUndefined, 0, tfMetadata},
    {skMain, 0xC612, "DNGVersion", ttByte, 4},
    {skMain, 0xC613, "DNGBackwardVersion", ttByte, 4},
    {skMain, 0xC614, "UniqueCameraModel", ttAscii, 0},
    {skMain, 0xC615, "LocalizedCameraModel", ttAscii, 0},
    {skMain, 0xC616, "CFAPlaneColor", ttByte, 0},
    {skMain, 0xC617, "CFALayout", ttShort, 1},
    {skMain, 0xC618, "LinearizationTable", ttShort, 0},
    {skMain, 0xC619, "BlackLevelRepeatDim", ttShort, 2},
    {skMain, 0xC61A, "BlackLevel", ttRational, 0},
    {skMain, 0xC61B, "BlackLevelDeltaH", ttSRational, 0},
    {skMain, 0xC61C, "BlackLevelDeltaV", ttSRational, 0},
    {skMain, 0xC61D, "WhiteLevel", ttLong, 0},
    {skMain, 0xC61E, "DefaultScale", ttRational, 2},
    {skMain, 0xC61F, "DefaultCropOrigin", ttLong, 2},
    {skMain, 0xC620, "DefaultCropSize", ttLong, 2},
    {skMain, 0xC621, "ColorMatrix1", ttSRational, 0},
    {skMain, 0xC622, "ColorMatrix2", ttSRational, 0},
    {skMain, 0xC623, "CameraCalibration1", ttSRational, 0},
    {skMain, 0xC624, "CameraCalibration2", ttSRational, 0},
    {skMain, 0xC625, "ReductionMatrix1", ttSRational, 0},
    {skMain, 0xC626, "ReductionMatrix2", ttSRational, 0},
    {skMain, 0xC627, "AnalogBalance", ttRational, 0},
    {skMain, 0xC628, "AsShotNeutral", ttRational, 0},
    {skMain, 0xC629, "AsShotWhiteXY", ttRational, 2},
    {skMain, 0xC62A, "BaselineExposure", ttSRational, 0},
    {skMain, 0xC62B, "BaselineNoise", ttRational, 0},
    {skMain, 0xC62C, "BaselineSharpness", ttRational, 0},
    {skMain, 0xC62D, "BayerGreenSplit", ttLong, 0},
    {skMain, 0xC62E, "LinearResponseLimit", ttRational, 0},
    {skMain, 0xC62F, "CameraSerialNumber", ttAscii, 0},
    {skMain, 0xC630, "DNGLensInfo", ttRational, 4},
    {skMain, 0xC631, "ChromaBlurRadius", ttRational, 0},
    {skMain, 0xC632, "AntiAliasStrength", ttRational, 0},
    {skMain, 0xC633, "ShadowScale", ttRational, 0},
    {skMain, 0xC634, "DNGPrivateData", ttByte, 0},
    {skMain, 0xC635, "MakerNoteSafety", ttShort, 0},
    {skMain, 0xC65A, "CalibrationIlluminant1", ttShort, 0},
    {skMain, 0xC65B, "CalibrationIlluminant2", ttShort, 0},
    {skMain, 0xC65C, "BestQualityScale", ttRational, 0},
    {skMain, 0xC65D, "RawDataUniqueID", ttByte, 16},
    {skMain, 0xC68B, "OriginalRawFileName", ttAscii, 0},
    {skMain, 0xC68C, "OriginalRawFileData", ttUndefined, 0},
    {skMain, 0xC68D, "ActiveArea", ttLong, 4},
    {skMain, 0xC68E, "MaskedAreas", ttLong, 0},
    {skMain, 0xC68F, "AsShotICCProfile", ttUndefined, 0},
    {skMain, 0xC690, "AsShotPreProfileMatrix", ttSRational, 0},
    {skMain, 0xC691, "CurrentICCProfile", ttUndefined, 0},
    {skMain, 0xC692, "CurrentPreProfileMatrix", ttSRational, 0},
    {skMain, 0xC6BF, "ColorimetricReference", ttShort, 0},
    {skMain, 0xC6F3, "CameraCalibrationSig", ttAscii, 0},
    {skMain, 0xC6F4, "ProfileCalibrationSig", ttAscii, 0},
    {skMain, 0xC6F5, "ExtraCameraProfiles", ttLong, 0},
    {skMain, 0xC6F6, "AsShotProfileName", ttAscii, 0},
    {skMain, 0xC6F7, "NoiseReductionApplied", ttRational, 0},
    {skMain, 0xC6F8, "ProfileName", ttAscii, 0},
    {skMain, 0xC6F9, "ProfileHueSatMapDims", ttLong, 3},
    {skMain, 0xC6FA, "ProfileHueSatMapData1", ttFloat, 0},
    {skMain, 0xC6FB, "ProfileHueSatMapData2", ttFloat, 0},
    {skMain, 0xC6FC, "ProfileToneCurve", ttFloat, 0},
    {skMain, 0xC6FD, "ProfileEmbedPolicy", ttLong, 0},
    {skMain, 0xC6FE, "ProfileCopyright", ttAscii, 0},
    {skMain, 0xC714, "ForwardMatrix1", ttSRational, 0},
    {skMain, 0xC715, "ForwardMatrix2", ttSRational, 0},
    {skMain, 0xC716, "PreviewApplicationName", ttAscii, 0},
    {skMain, 0xC717, "PreviewApplicationVersion", ttAscii, 0},
    {skMain, 0xC718, "PreviewSettingsName", ttAscii, 0},
    {skMain, 0xC719, "PreviewSettingsDigest", ttByte, 0},
    {skMain, 0xC71A, "PreviewColorSpace", ttLong, 0},
    {skMain, 0xC71B, "PreviewDateTime", ttAscii, 0},
    {skMain, 0xC71C, "RawImageDigest", ttByte, 16},
    {skMain, 0xC71D, "OriginalRawFileDigest", ttByte, 16},
    {skMain, 0xC71E, "SubTileBlockSize", ttLong, 2},
    {skMain, 0xC71F, "RowInterleaveFactor", ttShort, 1},
    {skMain, 0xC725, "ProfileLookTableDims", ttLong, 3},
    {skMain, 0xC726, "ProfileLookTableData", ttFloat, 0},
    {skMain, 0xC740, "OpcodeList1", ttUndefined, 0},
    {skMain, 0xC741, "OpcodeList2", ttUndefined, 0},
    {skMain, 0xC74E, "OpcodeList3", ttUndefined, 0},
    {skMain, 0xC761, "NoiseProfile", ttDouble, 0},
    {skMain, 0xC763, "TimeCodes", ttByte, 0},
    {skMain, 0xC764, "FrameRate", ttSRational, 0},
    {skMain, 0xC772, "TStop", ttRational, 0},
    {skMain, 0xC789, "ReelName", ttAscii, 0},
    {skMain, 0xC791, "OriginalDefaultFinalSize", ttLong, 2},
    {skMain, 0xC792, "OriginalBestQualitySize", ttLong, 2},
    {skMain, 0xC793, "OriginalDefaultCropSize", ttRational, 2},
    {skMain, 0xC7A1, "CameraLabel", ttAscii, 0},
    {skMain, 0xC7A3, "ProfileHueSatMapEncoding", ttLong, 0},
    {skMain, 0xC7A4, "ProfileLookTableEncoding", ttLong, 0},
    {skMain, 0xC7A5, "BaselineExposureOffset", ttSRational, 0},
    {skMain, 0xC7A6, "DefaultBlackRender", ttLong, 0},
    {skMain, 0xC7A7, "NewRawImageDigest", ttByte, 16},
    {skMain, 0xC7A8, "RawToPreviewGain", ttDouble, 0},
    {skMain, 0xC7B5, "DefaultUserCrop", ttRational, 4},
    {skMain, 0xC7E9, "DepthFormat", ttShort, 0},
    {skMain, 0xC7EA, "DepthNear", ttRational, 0},
    {skMain, 0xC7EB, "DepthFar", ttRational, 0},
    {skMain, 0xC7EC, "DepthUnits", ttShort, 0},
    {skMain, 0xC7ED, "DepthMeasureType", ttShort, 0},
    {skMain, 0xC7EE, "EnhanceParams", ttAscii, 0},
    {skMain, 0xCD2D, "ProfileGainTableMap", ttUndefined, 0},
    {skMain, 0xCD2E, "SemanticName", ttAscii, 0},
    {skMain, 0xCD30, "SemanticInstanceID", ttAscii, 0},
    {skMain, 0xCD31, "CalibrationIlluminant3", ttShort, 0},
    {skMain, 0xCD32, "CameraCalibration3", ttSRational, 0},
    {skMain, 0xCD33, "ColorMatrix3", ttSRational, 0},
    {skMain, 0xCD34, "ForwardMatrix3", ttSRational, 0},
    {skMain, 0xCD35, "IlluminantData1", ttUndefined, 0},
    {skMain, 0xCD36, "IlluminantData2", ttUndefined, 0},
    {skMain, 0xCD37, "IlluminantData3", ttUndefined, 0},
    {skMain, 0xCD38, "MaskSubArea", ttLong, 4},
    {skMain, 0xCD39, "ProfileHueSatMapData3", ttFloat, 0},
    {skMain, 0xCD3A, "ReductionMatrix3", ttSRational, 0},
    {skMain, 0xCD3B, "RGBTables", ttUndefined, 0},
    {skMain, 0xEA1C, "Padding", ttUndefined, 0, tfMetadataAsBytes | tfLocatesData},

    // Exif IFD
    {skExif, 0x829A, "ExposureTime", ttRational, 1},
    {skExif, 0x829D, "FNumber", ttRational, 1},
    {skExif, 0x8822, "ExposureProgram", ttShort, 1},
    {skExif, 0x8824, "SpectralSensitivity", ttAscii, 0},
    {skExif, 0x8827, "ISOSpeedRatings", ttShort, 0},
    {skExif, 0x8828, "OECF", ttUndefined, 0},
    {skExif, 0x8830, "SensitivityType", ttShort, 1},
    {skExif, 0x8831, "StandardOutputSensitivity", ttLong, 1},
    {skExif, 0x8832, "RecommendedExposureIndex", ttLong, 1},
    {skExif, 0x8833, "ISOSpeed", ttLong, 1},
    {skExif, 0x8834, "ISOSpeedLatitudeyyy", ttLong, 1},
    {skExif, 0x8835, "ISOSpeedLatitudezzz", ttLong, 1},
    {skExif, 0x9000, "ExifVersion", ttUndefined, 4, tfRequiredInNew},
    {skExif, 0x9003, "DateTimeOriginal", ttAscii, 20},
    {skExif, 0x9004, "DateTimeDigitized", ttAscii, 20},
    {skExif, 0x9010, "OffsetTime", ttAscii, 7},
    {skExif, 0x9011, "OffsetTimeOriginal", ttAscii, 7},
    {skExif, 0x9012, "OffsetTimeDigitized", ttAscii, 7},
    {skExif, 0x9101, "ComponentsConfiguration", ttUndefined, 4, tfRequiredInNew},
    {skExif, 0x9102, "CompressedBitsPerPixel", ttRational, 1},
    {skExif, 0x9201, "ShutterSpeedValue", ttSRational, 1},
    {skExif, 0x9202, "ApertureValue", ttRational, 1},
    {skExif, 0x9203, "BrightnessValue", ttSRational, 1},
    {skExif, 0x9204, "ExposureBiasValue", ttSRational, 1},
    {skExif, 0x9205, "MaxApertureValue", ttRational, 1},
    {skExif, 0x9206, "SubjectDistance", ttRational, 1},
    {skExif, 0x9207, "MeteringMode", ttShort, 1},
    {skExif, 0x9208, "LightSource", ttShort, 1},
    {skExif, 0x9209, "Flash", ttShort, 1},
    {skExif, 0x920A, "FocalLength", ttRational, 1},
    {skExif, 0x9214, "SubjectArea", ttShort, 0},
    {skExif, 0x927C, "MakerNote", ttUndefined, 0, tfSetByResave | tfLayout},
    {skExif, 0x9286, "UserComment", ttUndefined, 0},
    {skExif, 0x9290, "SubSecTime", ttAscii, 0},
    {skExif, 0x9291, "SubSecTimeOriginal", ttAscii, 0},
    {skExif, 0x9292, "SubSecTimeDigitized", ttAscii, 0},
    {skExif, 0x9400, "Temperature", ttSRational, 1},
    {skExif, 0x9401, "Humidity", ttRational, 1},
    {skExif, 0x9402, "Pressure", ttRational, 1},
    {skExif, 0x9403, "WaterDepth", ttSRational, 1},
    {skExif, 0x9404, "Acceleration", ttRational, 1},
    {skExif, 0x9405, "CameraElevationAngle", ttSRational, 1},
    {skExif, 0xA000, "FlashpixVersion", ttUndefined, 4, tfRequiredInNew},
    {skExif, 0xA001, "ColorSpace", ttShort, 1, tfRequiredInNew},
    {skExif, 0xA002, "PixelXDimension", ttShort, 1,
     tfImageData | tfSetByResave | tfMirroredToXMP | tfRequiredInNew},
    {skExif, 0xA003, "PixelYDimension", ttShort, 1,
     tfImageData | tfSetByResave | tfMirroredToXMP | tfRequiredInNew},
    {skExif, 0xA004, "RelatedSoundFile", ttAscii, 13},
    {skExif, 0xA005, "InteroperabilityIFDPointer", ttLong, 1, tfLocatesData | tfSetByResave | tfLayout},
    {skExif, 0xA20B, "FlashEnergy", ttRational, 1},
    {skExif, 0xA20C, "SpatialFrequencyResponse", ttUndefined, 0},
    {skExif, 0xA20E, "FocalPlaneXResolution", ttRational, 1},
    {skExif, 0xA20F, "FocalPlaneYResolution", ttRational, 1},
    {skExif, 0xA210, "FocalPlaneResolutionUnit", ttShort, 1},
    {skExif, 0xA214, "SubjectLocation", ttShort, 2},
    {skExif, 0xA215, "ExposureIndex", ttRational, 1},
    {skExif, 0xA217, "SensingMethod", ttShort, 1},
    {skExif, 0xA300, "FileSource", ttUndefined, 1},
    {skExif, 0xA301, "SceneType", ttUndefined, 1},
    {skExif, 0xA302, "CFAPattern", ttUndefined, 0},
    {skExif, 0xA401, "CustomRendered", ttShort, 1},
    {skExif, 0xA402, "ExposureMode", ttShort, 1},
    {skExif, 0xA403, "WhiteBalance", ttShort, 1},
    {skExif, 0xA404, "DigitalZoomRatio", ttRational, 1},
    {skExif, 0xA405, "FocalLengthIn35mmFilm", ttShort, 1},
    {skExif, 0xA406, "SceneCaptureType", ttShort, 1},
    {skExif, 0xA407, "GainControl", ttShort, 1},
    {skExif, 0xA408, "Contrast", ttShort, 1},
    {skExif, 0xA409, "Saturation", ttShort, 1},
    {skExif, 0xA40A, "Sharpness", ttShort, 1},
    {skExif, 0xA40B, "DeviceSettingDescription", ttUndefined, 0},
    {skExif, 0xA40C, "SubjectDistanceRange", ttShort, 1},
    {skExif, 0xA420, "ImageUniqueID", ttAscii, 33},
    {skExif, 0xA430, "CameraOwnerName", ttAscii, 0},
    {skExif, 0xA431, "BodySerialNumber", ttAscii, 0},
    {skExif, 0xA432, "LensSpecification", ttRational, 4},
    {skExif, 0xA433, "LensMake", ttAscii, 0},
    {skExif, 0xA434, "LensModel", ttAscii, 0},
    {skExif, 0xA435, "LensSerialNumber", ttAscii, 0},
    {skExif, 0xA460, "CompositeImage", ttShort, 1},
    {skExif, 0xA461, "SourceImageNumberOfCompositeImage", ttShort, 2},
    {skExif, 0xA462, "SourceExposureTimesOfCompositeImage", ttUndefined, 0},
    {skExif, 0xA500, "Gamma", ttRational, 1},
    {skExif, 0xEA1C, "Padding", ttUndefined, 0, tfLocatesData},
    {skExif, 0xEA1D, "OffsetSchema", ttSLong, 1, tfLocatesData | tfSetByResave | tfLayout},

    // Interoperability IFD
    {skInterop, 0x0001, "InteroperabilityIndex", ttAscii, 4},
    {skInterop, 0x0002, "InteroperabilityVersion", ttUndefined, 4},
    {skInterop, 0x1000, "RelatedImageFileFormat", ttAscii, 0},
    {skInterop, 0x1001, "RelatedImageWidth", ttLong, 1},
    {skInterop, 0x1002, "RelatedImageLength", ttLong, 1},

    // GPS IFD
    {skGPS, 0x0000, "GPSVersionID", ttByte, 4, tfMirroredToXMP | tfRequiredInNew},
    {skGPS, 0x0001, "GPSLatitudeRef", ttAscii, 2},
    {skGPS, 0x0002, "GPSLatitude", ttRational, 3, tfMirroredToXMP},
    {skGPS, 0x0003, "GPSLongitudeRef", ttAscii, 2},
    {skGPS, 0x0004, "GPSLongitude", ttRational, 3, tfMirroredToXMP},
    {skGPS, 0x0005, "GPSAltitudeRef", ttByte, 1, tfMirroredToXMP},
    {skGPS, 0x0006, "GPSAltitude", ttRational, 1, tfMirroredToXMP},
    {skGPS, 0x0007, "GPSTimeStamp", ttRational, 3, tfMirroredToXMP},
    {skGPS, 0x0008, "GPSSatellites", ttAscii, 0, tfMirroredToXMP},
    {skGPS, 0x0009, "GPSStatus", ttAscii, 2, tfMirroredToXMP},
    {skGPS, 0x000A, "GPSMeasureMode", ttAscii, 2, tfMirroredToXMP},
    {skGPS, 0x000B, "GPSDOP", ttRational, 1, tfMirroredToXMP},
    {skGPS, 0x000C, "GPSSpeedRef", ttAscii, 2, tfMirroredToXMP},
    {skGPS, 0x000D, "GPSSpeed", ttRational, 1, tfMirroredToXMP},
    {skGPS, 0x000E, "GPSTrackRef", ttAscii, 2, tfMirroredToXMP},
    {skGPS, 0x000F, "GPSTrack", ttRational, 1, tfMirroredToXMP},
    {skGPS, 0x0010, "GPSImgDirectionRef", ttAscii, 2, tfMirroredToXMP},
    {skGPS, 0x0011, "GPSImgDirection", ttRational, 1, tfMirroredToXMP},
    {skGPS, 0x0012, "GPSMapDatum", ttAscii, 0, tfMirroredToXMP},
    {skGPS, 0x0013, "GPSDestLatitudeRef", ttAscii, 2},
    {skGPS, 0x0014, "GPSDestLatitude", ttRational, 3, tfMirroredToXMP},
    {skGPS, 0x0015, "GPSDestLongitudeRef", ttAscii, 2},
    {skGPS, 0x0016, "GPSDestLongitude", ttRational, 3, tfMirroredToXMP},
    {skGPS, 0x0017, "GPSDestBearingRef", ttAscii, 2, tfMirroredToXMP},
    {skGPS, 0x0018, "GPSDestBearing", ttRational, 1, tfMirroredToXMP},
    {skGPS, 0x0019, "GPSDestDistanceRef", ttAscii, 2, tfMirroredToXMP},
    {skGPS, 0x001A, "GPSDestDistance", ttRational, 1, tfMirroredToXMP},
    {skGPS, 0x001B, "GPSProcessingMethod", ttUndefined, 0},
    {skGPS, 0x001C, "GPSAreaInformation", ttUndefined, 0},
    {skGPS, 0x001D, "GPSDateStamp", ttAscii, 11},
    {skGPS, 0x001E, "GPSDifferential", ttShort, 1, tfMirroredToXMP},
    {skGPS, 0x001F, "GPSHPositioningError", ttRational, 1},
};

namespace TagTableDetail {

constexpr bool SortedBySectionAndID() {
    for (std::size_t I = 1; I < std::size(ExifTagTable); ++I) {
        const TExifTagName& A = ExifTagTable[I - 1];
        const TExifTagName& B = ExifTagTable[I];
        if (A.Section > B.Section || (A.Section == B.Section && A.ID >= B.ID))
            return false;
    }
    return true;
}
static_assert(SortedBySectionAndID(), "the tag table must be sorted by section, then by ID");

// Rows of Section (every section when Section is skMakerNote, which has no
// rows) that have Flag.
constexpr bool Selected(const TExifTagName& Entry, TExifTagFlag Flag, TExifSectionKind Section) {
    return Entry.Has(Flag) && (Section == skMakerNote || Entry.Section == Section);
}

constexpr std::size_t CountFlagged(TExifTagFlag Flag, TExifSectionKind Section) {
    return static_cast<std::size_t>(
        std::count_if(std::begin(ExifTagTable), std::end(ExifTagTable),
                      [=](const TExifTagName& Entry) { return Selected(Entry, Flag, Section); }));
}

} // namespace TagTableDetail

// The number of the tag listed as Name in Section; a name the table does not
// hold there does not compile.
consteval TagIDs::TTagID StandardTagID(TExifSectionKind Section, std::string_view Name) {
    for (const TExifTagName& Entry : ExifTagTable)
        if (Entry.Section == Section && Entry.Name == Name)
            return Entry.ID;
    throw "the tag table has no tag of that name in that section";
}

// The numbers of the tags of Section with Flag in ID order; of every
// section, in table order, when Section is left out (an ID may then repeat).
template <TExifTagFlag Flag, TExifSectionKind Section = skMakerNote> constexpr auto FlaggedTagIDs() {
    std::array<TagIDs::TTagID, TagTableDetail::CountFlagged(Flag, Section)> IDs{};
    std::size_t Next = 0;
    for (const TExifTagName& Entry : ExifTagTable)
        if (TagTableDetail::Selected(Entry, Flag, Section))
            IDs[Next++] = Entry.ID;
    return IDs;
}

} // namespace Tavo::Exif

TAVO_API_END
