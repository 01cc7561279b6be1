// Names in code for the tags of the TIFF and Exif directories the library
// refers to. Each is looked up in the tag table (Tavo.Exif.TagTable.h) by its
// listing name, so the number is the table's; add a constant here only when
// code names a tag, in ascending order per group.
#pragma once

#include "platform/Export.h"
TAVO_API_BEGIN

#include "exif/Tavo.Exif.TagTable.h"

namespace Tavo::Exif::TagIDs {

// IFD0 / IFD1 (TIFF baseline and extensions)
inline constexpr TTagID ttImageWidth = StandardTagID(skMain, "ImageWidth");
inline constexpr TTagID ttImageHeight = StandardTagID(skMain, "ImageLength");
inline constexpr TTagID ttBitsPerSample = StandardTagID(skMain, "BitsPerSample");
inline constexpr TTagID ttCompression = StandardTagID(skMain, "Compression");
inline constexpr TTagID ttPhotometricInterpretation = StandardTagID(skMain, "PhotometricInterpretation");
inline constexpr TTagID ttFillOrder = StandardTagID(skMain, "FillOrder");
inline constexpr TTagID ttImageDescription = StandardTagID(skMain, "ImageDescription");
inline constexpr TTagID ttMake = StandardTagID(skMain, "Make");
inline constexpr TTagID ttModel = StandardTagID(skMain, "Model");
inline constexpr TTagID ttStripOffsets = StandardTagID(skMain, "StripOffsets");
inline constexpr TTagID ttOrientation = StandardTagID(skMain, "Orientation");
inline constexpr TTagID ttSamplesPerPixel = StandardTagID(skMain, "SamplesPerPixel");
inline constexpr TTagID ttRowsPerStrip = StandardTagID(skMain, "RowsPerStrip");
inline constexpr TTagID ttStripByteCounts = StandardTagID(skMain, "StripByteCounts");
inline constexpr TTagID ttXResolution = StandardTagID(skMain, "XResolution");
inline constexpr TTagID ttYResolution = StandardTagID(skMain, "YResolution");
inline constexpr TTagID ttPlanarConfiguration = StandardTagID(skMain, "PlanarConfiguration");
inline constexpr TTagID ttResolutionUnit = StandardTagID(skMain, "ResolutionUnit");
inline constexpr TTagID ttSoftware = StandardTagID(skMain, "Software");
inline constexpr TTagID ttDateTime = StandardTagID(skMain, "DateTime");
inline constexpr TTagID ttArtist = StandardTagID(skMain, "Artist");
inline constexpr TTagID ttPredictor = StandardTagID(skMain, "Predictor");
inline constexpr TTagID ttWhitePoint = StandardTagID(skMain, "WhitePoint");
inline constexpr TTagID ttPrimaryChromaticities = StandardTagID(skMain, "PrimaryChromaticities");
inline constexpr TTagID ttColorMap = StandardTagID(skMain, "ColorMap");
inline constexpr TTagID ttTileWidth = StandardTagID(skMain, "TileWidth");
inline constexpr TTagID ttTileLength = StandardTagID(skMain, "TileLength");
inline constexpr TTagID ttTileOffsets = StandardTagID(skMain, "TileOffsets");
inline constexpr TTagID ttTileByteCounts = StandardTagID(skMain, "TileByteCounts");
inline constexpr TTagID ttSubIFDs = StandardTagID(skMain, "SubIFDs");
inline constexpr TTagID ttExtraSamples = StandardTagID(skMain, "ExtraSamples");
inline constexpr TTagID ttSampleFormat = StandardTagID(skMain, "SampleFormat");
inline constexpr TTagID ttJPEGInterchangeFormat = StandardTagID(skMain, "JPEGInterchangeFormat");
inline constexpr TTagID ttJPEGInterchangeFormatLength = StandardTagID(skMain, "JPEGInterchangeFormatLength");
inline constexpr TTagID ttYCbCrCoefficients = StandardTagID(skMain, "YCbCrCoefficients");
inline constexpr TTagID ttYCbCrSubSampling = StandardTagID(skMain, "YCbCrSubSampling");
inline constexpr TTagID ttYCbCrPositioning = StandardTagID(skMain, "YCbCrPositioning");
inline constexpr TTagID ttReferenceBlackWhite = StandardTagID(skMain, "ReferenceBlackWhite");
inline constexpr TTagID ttXMP = StandardTagID(skMain, "XMLPacket");
inline constexpr TTagID ttCopyright = StandardTagID(skMain, "Copyright");
inline constexpr TTagID ttIPTC = StandardTagID(skMain, "IPTCNAA");
inline constexpr TTagID ttExifOffset = StandardTagID(skMain, "ExifIFDPointer");
inline constexpr TTagID ttICCProfile = StandardTagID(skMain, "InterColorProfile");
inline constexpr TTagID ttGPSOffset = StandardTagID(skMain, "GPSInfoIFDPointer");
inline constexpr TTagID ttUserRating = StandardTagID(skMain, "Rating");
inline constexpr TTagID ttUserRatingPercent = StandardTagID(skMain, "RatingPercent");
inline constexpr TTagID ttWindowsTitle = StandardTagID(skMain, "XPTitle");
inline constexpr TTagID ttWindowsComments = StandardTagID(skMain, "XPComment");
inline constexpr TTagID ttWindowsAuthor = StandardTagID(skMain, "XPAuthor");
inline constexpr TTagID ttWindowsKeywords = StandardTagID(skMain, "XPKeywords");
inline constexpr TTagID ttWindowsSubject = StandardTagID(skMain, "XPSubject");
inline constexpr TTagID ttPrintIM = StandardTagID(skMain, "PrintImageMatching");
inline constexpr TTagID ttPadding = StandardTagID(skMain, "Padding");
inline constexpr TTagID ttOffsetSchema = StandardTagID(skExif, "OffsetSchema");

// Exif sub-directory
inline constexpr TTagID ttExposureTime = StandardTagID(skExif, "ExposureTime");
inline constexpr TTagID ttFNumber = StandardTagID(skExif, "FNumber");
inline constexpr TTagID ttExposureProgram = StandardTagID(skExif, "ExposureProgram");
inline constexpr TTagID ttSpectralSensitivity = StandardTagID(skExif, "SpectralSensitivity");
inline constexpr TTagID ttISOSpeedRatings = StandardTagID(skExif, "ISOSpeedRatings");
inline constexpr TTagID ttExifVersion = StandardTagID(skExif, "ExifVersion");
inline constexpr TTagID ttDateTimeOriginal = StandardTagID(skExif, "DateTimeOriginal");
inline constexpr TTagID ttDateTimeDigitized = StandardTagID(skExif, "DateTimeDigitized");
inline constexpr TTagID ttOffsetTime = StandardTagID(skExif, "OffsetTime");
inline constexpr TTagID ttOffsetTimeOriginal = StandardTagID(skExif, "OffsetTimeOriginal");
inline constexpr TTagID ttOffsetTimeDigitized = StandardTagID(skExif, "OffsetTimeDigitized");
inline constexpr TTagID ttComponentsConfiguration = StandardTagID(skExif, "ComponentsConfiguration");
inline constexpr TTagID ttFlash = StandardTagID(skExif, "Flash");
inline constexpr TTagID ttFocalLength = StandardTagID(skExif, "FocalLength");
inline constexpr TTagID ttMakerNote = StandardTagID(skExif, "MakerNote");
inline constexpr TTagID ttUserComment = StandardTagID(skExif, "UserComment");
inline constexpr TTagID ttSubsecTime = StandardTagID(skExif, "SubSecTime");
inline constexpr TTagID ttSubsecTimeOriginal = StandardTagID(skExif, "SubSecTimeOriginal");
inline constexpr TTagID ttSubsecTimeDigitized = StandardTagID(skExif, "SubSecTimeDigitized");
inline constexpr TTagID ttFlashPixVersion = StandardTagID(skExif, "FlashpixVersion");
inline constexpr TTagID ttColorSpace = StandardTagID(skExif, "ColorSpace");
inline constexpr TTagID ttExifImageWidth = StandardTagID(skExif, "PixelXDimension");
inline constexpr TTagID ttExifImageHeight = StandardTagID(skExif, "PixelYDimension");
inline constexpr TTagID ttRelatedSoundFile = StandardTagID(skExif, "RelatedSoundFile");
inline constexpr TTagID ttInteropOffset = StandardTagID(skExif, "InteroperabilityIFDPointer");
inline constexpr TTagID ttFlashEnergy = StandardTagID(skExif, "FlashEnergy");
inline constexpr TTagID ttFocalPlaneXResolution = StandardTagID(skExif, "FocalPlaneXResolution");
inline constexpr TTagID ttFocalPlaneYResolution = StandardTagID(skExif, "FocalPlaneYResolution");
inline constexpr TTagID ttFocalPlaneResolutionUnit = StandardTagID(skExif, "FocalPlaneResolutionUnit");
inline constexpr TTagID ttFileSource = StandardTagID(skExif, "FileSource");
inline constexpr TTagID ttSceneType = StandardTagID(skExif, "SceneType");
inline constexpr TTagID ttImageUniqueID = StandardTagID(skExif, "ImageUniqueID");
inline constexpr TTagID ttCameraOwnerName = StandardTagID(skExif, "CameraOwnerName");
inline constexpr TTagID ttBodySerialNumber = StandardTagID(skExif, "BodySerialNumber");
inline constexpr TTagID ttLensMake = StandardTagID(skExif, "LensMake");
inline constexpr TTagID ttLensModel = StandardTagID(skExif, "LensModel");
inline constexpr TTagID ttLensSerialNumber = StandardTagID(skExif, "LensSerialNumber");

// Interoperability directory
inline constexpr TTagID ttInteropIndex = StandardTagID(skInterop, "InteroperabilityIndex");
inline constexpr TTagID ttInteropVersion = StandardTagID(skInterop, "InteroperabilityVersion");

// GPS directory
inline constexpr TTagID ttGPSVersionID = StandardTagID(skGPS, "GPSVersionID");
inline constexpr TTagID ttGPSLatitudeRef = StandardTagID(skGPS, "GPSLatitudeRef");
inline constexpr TTagID ttGPSLatitude = StandardTagID(skGPS, "GPSLatitude");
inline constexpr TTagID ttGPSLongitudeRef = StandardTagID(skGPS, "GPSLongitudeRef");
inline constexpr TTagID ttGPSLongitude = StandardTagID(skGPS, "GPSLongitude");
inline constexpr TTagID ttGPSAltitudeRef = StandardTagID(skGPS, "GPSAltitudeRef");
inline constexpr TTagID ttGPSAltitude = StandardTagID(skGPS, "GPSAltitude");
inline constexpr TTagID ttGPSTimeStamp = StandardTagID(skGPS, "GPSTimeStamp");
inline constexpr TTagID ttGPSSatellites = StandardTagID(skGPS, "GPSSatellites");
inline constexpr TTagID ttGPSStatus = StandardTagID(skGPS, "GPSStatus");
inline constexpr TTagID ttGPSMeasureMode = StandardTagID(skGPS, "GPSMeasureMode");
inline constexpr TTagID ttGPSDOP = StandardTagID(skGPS, "GPSDOP");
inline constexpr TTagID ttGPSSpeedRef = StandardTagID(skGPS, "GPSSpeedRef");
inline constexpr TTagID ttGPSSpeed = StandardTagID(skGPS, "GPSSpeed");
inline constexpr TTagID ttGPSTrackRef = StandardTagID(skGPS, "GPSTrackRef");
inline constexpr TTagID ttGPSTrack = StandardTagID(skGPS, "GPSTrack");
inline constexpr TTagID ttGPSImgDirectionRef = StandardTagID(skGPS, "GPSImgDirectionRef");
inline constexpr TTagID ttGPSImgDirection = StandardTagID(skGPS, "GPSImgDirection");
inline constexpr TTagID ttGPSMapDatum = StandardTagID(skGPS, "GPSMapDatum");
inline constexpr TTagID ttGPSDestLatitudeRef = StandardTagID(skGPS, "GPSDestLatitudeRef");
inline constexpr TTagID ttGPSDestLatitude = StandardTagID(skGPS, "GPSDestLatitude");
inline constexpr TTagID ttGPSDestLongitudeRef = StandardTagID(skGPS, "GPSDestLongitudeRef");
inline constexpr TTagID ttGPSDestLongitude = StandardTagID(skGPS, "GPSDestLongitude");
inline constexpr TTagID ttGPSDestBearingRef = StandardTagID(skGPS, "GPSDestBearingRef");
inline constexpr TTagID ttGPSDestBearing = StandardTagID(skGPS, "GPSDestBearing");
inline constexpr TTagID ttGPSDestDistanceRef = StandardTagID(skGPS, "GPSDestDistanceRef");
inline constexpr TTagID ttGPSDestDistance = StandardTagID(skGPS, "GPSDestDistance");
inline constexpr TTagID ttGPSDateStamp = StandardTagID(skGPS, "GPSDateStamp");
inline constexpr TTagID ttGPSDifferential = StandardTagID(skGPS, "GPSDifferential");

} // namespace Tavo::Exif::TagIDs

TAVO_API_END
