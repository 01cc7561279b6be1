// Part of unit Tavo.Exif: the maker-note tag tables and the splitting of
// maker-note arrays into fields.
#include "exif/Tavo.Exif.MakerNoteTags.h"

#include <algorithm>

#include "exif/Tavo.Exif.Data.h"
#include "platform/Text.h"

namespace Tavo::Exif {

namespace {

using Name = TMakerNoteTagName;

// ---------------------------------------------------------------- Canon

constexpr Name Canon[] = {
    {0x0001, "CameraSettings"},
    {0x0002, "FocalLength"},
    {0x0004, "ShotInfo"},
    {0x0005, "Panorama"},
    {0x0006, "ImageType"},
    {0x0007, "FirmwareVersion"},
    {0x0008, "FileNumber"},
    {0x0009, "OwnerName"},
    {0x000c, "SerialNumber"},
    {0x000d, "CameraInfo"},
    {0x000f, "CustomFunctions"},
    {0x0010, "ModelID"},
    {0x0012, "PictureInfo"},
    {0x0013, "ThumbnailImageValidArea"},
    {0x0015, "SerialNumberFormat"},
    {0x001a, "SuperMacro"},
    {0x001c, "DateStampMode"},
    {0x001d, "MyColors"},
    {0x001e, "FirmwareRevision"},
    {0x0023, "Categories"},
    {0x0024, "FaceDetect1"},
    {0x0025, "FaceDetect2"},
    {0x0026, "AFInfo"},
    {0x0027, "ContrastInfo"},
    {0x0028, "ImageUniqueID"},
    {0x0035, "TimeInfo"},
    {0x0081, "RawDataOffset"},
    {0x0083, "OriginalDecisionDataOffset"},
    {0x0090, "CustomFunctions1D"},
    {0x0091, "PersonalFunctions"},
    {0x0092, "PersonalFunctionValues"},
    {0x0093, "FileInfo"},
    {0x0094, "AFPointsInFocus1D"},
    {0x0095, "LensModel"},
    {0x0096, "InternalSerialNumber"},
    {0x0097, "DustRemovalData"},
    {0x0099, "CustomFunctions2"},
    {0x00a0, "ProcessingInfo"},
    {0x00a1, "ToneCurveTable"},
    {0x00a2, "SharpnessTable"},
    {0x00a3, "SharpnessFreqTable"},
    {0x00a4, "WhiteBalanceTable"},
    {0x00a9, "ColorBalance"},
    {0x00aa, "MeasuredColor"},
    {0x00ae, "ColorTemperature"},
    {0x00b0, "CanonFlags"},
    {0x00b1, "ModifiedInfo"},
    {0x00b2, "ToneCurveMatching"},
    {0x00b3, "WhiteBalanceMatching"},
    {0x00b4, "ColorSpace"},
    {0x00b6, "PreviewImageInfo"},
    {0x00d0, "VRDOffset"},
    {0x00e0, "SensorInfo"},
    {0x4001, "ColorData"},
    {0x4002, "CRWParam"},
    {0x4003, "ColorInfo"},
    {0x4005, "Flavor"},
    {0x4008, "PictureStyleUserDef"},
    {0x4009, "PictureStylePC"},
    {0x4010, "CustomPictureStyleFileName"},
    {0x4013, "AFMicroAdj"},
    {0x4015, "VignettingCorr"},
    {0x4016, "VignettingCorr2"},
    {0x4018, "LightingOpt"},
    {0x4019, "LensInfo"},
    {0x4020, "AmbienceInfo"},
    {0x4024, "FilterInfo"},
};

// Camera settings (entry 0x0001): SHORT fields, index 0 is the array's size.
constexpr Name CanonCs[] = {
    {0x0001, "Macro", ttShort, 1},
    {0x0002, "Selftimer", ttShort, 1},
    {0x0003, "Quality", ttShort, 1},
    {0x0004, "FlashMode", ttShort, 1},
    {0x0005, "DriveMode", ttShort, 1},
    {0x0007, "FocusMode", ttShort, 1},
    {0x0009, "RecordMode", ttShort, 1},
    {0x000a, "ImageSize", ttShort, 1},
    {0x000b, "EasyMode", ttShort, 1},
    {0x000c, "DigitalZoom", ttShort, 1},
    {0x000d, "Contrast", ttShort, 1},
    {0x000e, "Saturation", ttShort, 1},
    {0x000f, "Sharpness", ttShort, 1},
    {0x0010, "ISOSpeed", ttShort, 1},
    {0x0011, "MeteringMode", ttShort, 1},
    {0x0012, "FocusType", ttShort, 1},
    {0x0013, "AFPoint", ttShort, 1},
    {0x0014, "ExposureProgram", ttShort, 1},
    {0x0016, "LensType", ttShort, 1},
    {0x0017, "Lens", ttShort, 3},
    {0x001a, "MaxAperture", ttShort, 1},
    {0x001b, "MinAperture", ttShort, 1},
    {0x001c, "FlashActivity", ttShort, 1},
    {0x001d, "FlashDetails", ttShort, 1},
    {0x0020, "FocusContinuous", ttShort, 1},
    {0x0021, "AESetting", ttShort, 1},
    {0x0022, "ImageStabilization", ttShort, 1},
    {0x0023, "DisplayAperture", ttShort, 1},
    {0x0024, "ZoomSourceWidth", ttShort, 1},
    {0x0025, "ZoomTargetWidth", ttShort, 1},
    {0x0027, "SpotMeteringMode", ttShort, 1},
    {0x0028, "PhotoEffect", ttShort, 1},
    {0x0029, "ManualFlashOutput", ttShort, 1},
    {0x002a, "ColorTone", ttShort, 1},
    {0x002e, "SRAWQuality", ttShort, 1},
};

// Shot info (entry 0x0004).
constexpr Name CanonSi[] = {
    {0x0001, "AutoISO", ttShort, 1},
    {0x0002, "ISOSpeed", ttShort, 1},
    {0x0003, "MeasuredEV", ttShort, 1},
    {0x0004, "TargetAperture", ttShort, 1},
    {0x0005, "TargetShutterSpeed", ttShort, 1},
    {0x0007, "WhiteBalance", ttShort, 1},
    {0x0008, "SlowShutter", ttShort, 1},
    {0x0009, "Sequence", ttShort, 1},
    {0x000c, "CameraTemperature", ttShort, 1},
    {0x000d, "FlashGuideNumber", ttShort, 1},
    {0x000e, "AFPointUsed", ttShort, 1},
    {0x000f, "FlashBias", ttShort, 1},
    {0x0010, "AutoExposureBracketing", ttShort, 1},
    {0x0013, "SubjectDistance", ttShort, 1},
    {0x0015, "ApertureValue", ttShort, 1},
    {0x0016, "ShutterSpeedValue", ttShort, 1},
    {0x0017, "MeasuredEV2", ttShort, 1},
    {0x0018, "BulbDuration", ttShort, 1},
    {0x001a, "CameraType", ttShort, 1},
    {0x001b, "AutoRotate", ttShort, 1},
    {0x001c, "NDFilter", ttShort, 1},
    {0x001d, "SelfTimer2", ttShort, 1},
    {0x0021, "FlashOutput", ttShort, 1},
};

// Picture info (entry 0x0012).
constexpr Name CanonPi[] = {
    {0x0002, "ImageWidth", ttShort, 1},
    {0x0003, "ImageHeight", ttShort, 1},
    {0x0004, "ImageWidthAsShot", ttShort, 1},
    {0x0005, "ImageHeightAsShot", ttShort, 1},
    {0x0016, "AFPointsUsed", ttShort, 1},
    {0x001a, "AFPointsUsed20D", ttShort, 1},
};

// File info (entry 0x0093); the file number spans two SHORT elements.
constexpr Name CanonFi[] = {
    {0x0001, "FileNumber", ttLong, 1},
    {0x0003, "BracketMode", ttSShort, 1},
    {0x0004, "BracketValue", ttSShort, 1},
    {0x0005, "BracketShotNumber", ttSShort, 1},
    {0x0006, "RawJpgQuality", ttSShort, 1},
    {0x0007, "RawJpgSize", ttSShort, 1},
    {0x0008, "NoiseReduction", ttSShort, 1},
    {0x0009, "WBBracketMode", ttSShort, 1},
    {0x000c, "WBBracketValueAB", ttSShort, 1},
    {0x000d, "WBBracketValueGM", ttSShort, 1},
    {0x000e, "FilterEffect", ttSShort, 1},
    {0x000f, "ToningEffect", ttSShort, 1},
    {0x0010, "MacroMagnification", ttSShort, 1},
    {0x0013, "LiveViewShooting", ttSShort, 1},
    {0x0014, "FocusDistanceUpper", ttShort, 1},
    {0x0015, "FocusDistanceLower", ttShort, 1},
    {0x0019, "FlashExposureLock", ttSShort, 1},
};

// Panorama (entry 0x0005).
constexpr Name CanonPa[] = {
    {0x0002, "PanoramaFrame", ttShort, 1},
    {0x0005, "PanoramaDirection", ttShort, 1},
};

// Custom functions (entry 0x000f) of the early EOS bodies.
constexpr Name CanonCf[] = {
    {0x0001, "NoiseReduction", ttShort, 1},
    {0x0002, "ShutterAeLock", ttShort, 1},
    {0x0003, "MirrorLockup", ttShort, 1},
    {0x0004, "ExposureLevelIncrements", ttShort, 1},
    {0x0005, "AFAssist", ttShort, 1},
    {0x0006, "FlashSyncSpeedAv", ttShort, 1},
    {0x0007, "AEBSequence", ttShort, 1},
    {0x0008, "ShutterCurtainSync", ttShort, 1},
    {0x0009, "LensAFStopButton", ttShort, 1},
    {0x000a, "FillFlashAutoReduction", ttShort, 1},
    {0x000b, "MenuButtonReturn", ttShort, 1},
    {0x000c, "SetButtonFunction", ttShort, 1},
    {0x000d, "SensorCleaning", ttShort, 1},
    {0x000e, "SuperimposedDisplay", ttShort, 1},
    {0x000f, "ShutterReleaseNoCFCard", ttShort, 1},
};

// Time info (entry 0x0035), an array of SLONG.
constexpr Name CanonTi[] = {
    {0x0001, "TimeZone", ttSLong, 1},
    {0x0002, "TimeZoneCity", ttSLong, 1},
    {0x0003, "DaylightSavings", ttSLong, 1},
};

// Processing info (entry 0x00a0), signed SHORT fields.
constexpr Name CanonPr[] = {
    {0x0001, "ToneCurve", ttSShort, 1},
    {0x0002, "Sharpness", ttSShort, 1},
    {0x0003, "SharpnessFrequency", ttSShort, 1},
    {0x0004, "SensorRedLevel", ttSShort, 1},
    {0x0005, "SensorBlueLevel", ttSShort, 1},
    {0x0006, "WhiteBalanceRed", ttSShort, 1},
    {0x0007, "WhiteBalanceBlue", ttSShort, 1},
    {0x0008, "WhiteBalance", ttSShort, 1},
    {0x0009, "ColorTemperature", ttSShort, 1},
    {0x000a, "PictureStyle", ttSShort, 1},
    {0x000b, "DigitalGain", ttSShort, 1},
    {0x000c, "WBShiftAB", ttSShort, 1},
    {0x000d, "WBShiftGM", ttSShort, 1},
};

// ---------------------------------------------------------------- Nikon

// Notes without a signature (E700 to E990, D1).
constexpr Name Nikon1[] = {
    {0x0001, "Version"},       {0x0002, "ISOSpeed"},        {0x0003, "ColorMode"},
    {0x0004, "Quality"},       {0x0005, "WhiteBalance"},    {0x0006, "Sharpening"},
    {0x0007, "Focus"},         {0x0008, "FlashSetting"},    {0x000f, "ISOSelection"},
    {0x0080, "ImageAdjustment"}, {0x0082, "AuxiliaryLens"}, {0x0085, "FocusDistance"},
    {0x0086, "DigitalZoom"},   {0x0088, "AFFocusPos"},
};

// "Nikon", 0, 1, 0 notes.
constexpr Name Nikon2[] = {
    {0x0003, "Quality"},      {0x0004, "ColorMode"},  {0x0005, "ImageAdjustment"},
    {0x0006, "ISOSpeed"},     {0x0007, "WhiteBalance"}, {0x0008, "Focus"},
    {0x000a, "DigitalZoom"},  {0x000b, "AuxiliaryLens"},
};

// "Nikon", 0, 2 notes with their own TIFF header.
constexpr Name Nikon3[] = {
    {0x0001, "Version"},
    {0x0002, "ISOSpeed"},
    {0x0003, "ColorMode"},
    {0x0004, "Quality"},
    {0x0005, "WhiteBalance"},
    {0x0006, "Sharpening"},
    {0x0007, "Focus"},
    {0x0008, "FlashSetting"},
    {0x0009, "FlashDevice"},
    {0x000b, "WhiteBalanceBias"},
    {0x000c, "WB_RBLevels"},
    {0x000d, "ProgramShift"},
    {0x000e, "ExposureDiff"},
    {0x000f, "ISOSelection"},
    {0x0010, "DataDump"},
    {0x0011, "Preview"},
    {0x0012, "FlashComp"},
    {0x0013, "ISOSettings"},
    {0x0016, "ImageBoundary"},
    {0x0017, "FlashExposureComp"},
    {0x0018, "FlashBracketComp"},
    {0x0019, "ExposureBracketComp"},
    {0x001a, "ImageProcessing"},
    {0x001b, "CropHiSpeed"},
    {0x001c, "ExposureTuning"},
    {0x001d, "SerialNumber"},
    {0x001e, "ColorSpace"},
    {0x001f, "VRInfo"},
    {0x0020, "ImageAuthentication"},
    {0x0022, "ActiveDLighting"},
    {0x0023, "PictureControl"},
    {0x0024, "WorldTime"},
    {0x0025, "ISOInfo"},
    {0x002a, "VignetteControl"},
    {0x0080, "ImageAdjustment"},
    {0x0081, "ToneComp"},
    {0x0082, "AuxiliaryLens"},
    {0x0083, "LensType"},
    {0x0084, "Lens"},
    {0x0085, "FocusDistance"},
    {0x0086, "DigitalZoom"},
    {0x0087, "FlashMode"},
    {0x0088, "AFInfo"},
    {0x0089, "ShootingMode"},
    {0x008a, "AutoBracketRelease"},
    {0x008b, "LensFStops"},
    {0x008c, "ContrastCurve"},
    {0x008d, "ColorHue"},
    {0x008f, "SceneMode"},
    {0x0090, "LightSource"},
    {0x0091, "ShotInfo"},
    {0x0092, "HueAdjustment"},
    {0x0093, "NEFCompression"},
    {0x0094, "Saturation"},
    {0x0095, "NoiseReduction"},
    {0x0096, "LinearizationTable"},
    {0x0097, "ColorBalance"},
    {0x0098, "LensData"},
    {0x0099, "RawImageCenter"},
    {0x009a, "SensorPixelSize"},
    {0x009c, "SceneAssist"},
    {0x009e, "RetouchHistory"},
    {0x00a0, "SerialNO"},
    {0x00a2, "ImageDataSize"},
    {0x00a5, "ImageCount"},
    {0x00a6, "DeletedImageCount"},
    {0x00a7, "ShutterCount"},
    {0x00a8, "FlashInfo"},
    {0x00a9, "ImageOptimization"},
    {0x00aa, "Saturation"},
    {0x00ab, "VariProgram"},
    {0x00ac, "ImageStabilization"},
    {0x00ad, "AFResponse"},
    {0x00b0, "MultiExposure"},
    {0x00b1, "HighISONoiseReduction"},
    {0x00b3, "ToningEffect"},
    {0x00b7, "AFInfo2"},
    {0x00b8, "FileInfo"},
    {0x00b9, "AFTune"},
    {0x0e00, "PrintIM"},
    {0x0e01, "CaptureData"},
    {0x0e09, "CaptureVersion"},
    {0x0e0e, "CaptureOffsets"},
    {0x0e10, "ScanIFD"},
    {0x0e1d, "ICCProfile"},
    {0x0e1e, "CaptureOutput"},
};

// Lens data (entry 0x0098) of version "0100": BYTE fields at byte offsets.
constexpr Name NikonLd1[] = {
    {0x0000, "Version", ttUndefined, 4},
    {0x0006, "LensIDNumber", ttByte, 1},
    {0x0007, "LensFStops", ttByte, 1},
    {0x0008, "MinFocalLength", ttByte, 1},
    {0x0009, "MaxFocalLength", ttByte, 1},
    {0x000a, "MaxApertureAtMinFocal", ttByte, 1},
    {0x000b, "MaxApertureAtMaxFocal", ttByte, 1},
    {0x000c, "MCUVersion", ttByte, 1},
};

// Lens data of version "0101".
constexpr Name NikonLd2[] = {
    {0x0000, "Version", ttUndefined, 4},
    {0x0004, "ExitPupilPosition", ttByte, 1},
    {0x0005, "AFAperture", ttByte, 1},
    {0x0008, "FocusPosition", ttByte, 1},
    {0x0009, "FocusDistance", ttByte, 1},
    {0x000a, "FocalLength", ttByte, 1},
    {0x000b, "LensIDNumber", ttByte, 1},
    {0x000c, "LensFStops", ttByte, 1},
    {0x000d, "MinFocalLength", ttByte, 1},
    {0x000e, "MaxFocalLength", ttByte, 1},
    {0x000f, "MaxApertureAtMinFocal", ttByte, 1},
    {0x0010, "MaxApertureAtMaxFocal", ttByte, 1},
    {0x0011, "MCUVersion", ttByte, 1},
    {0x0012, "EffectiveMaxAperture", ttByte, 1},
};

// Vibration reduction (entry 0x001f).
constexpr Name NikonVr[] = {
    {0x0000, "Version", ttUndefined, 4},
    {0x0004, "VibrationReduction", ttByte, 3},
};

// Picture control (entry 0x0023).
constexpr Name NikonPc[] = {
    {0x0000, "Version", ttUndefined, 4},
    {0x0004, "Name", ttAscii, 20},
    {0x0018, "Base", ttAscii, 20},
    {0x0030, "Adjust", ttByte, 1},
    {0x0031, "QuickAdjust", ttByte, 1},
    {0x0032, "Sharpness", ttByte, 1},
    {0x0033, "Contrast", ttByte, 1},
    {0x0034, "Brightness", ttByte, 1},
    {0x0035, "Saturation", ttByte, 1},
    {0x0036, "HueAdjustment", ttByte, 1},
    {0x0037, "FilterEffect", ttByte, 1},
    {0x0038, "ToningEffect", ttByte, 1},
    {0x0039, "ToningSaturation", ttByte, 1},
};

// World time (entry 0x0024).
constexpr Name NikonWt[] = {
    {0x0000, "Timezone", ttSShort, 1},
    {0x0002, "DaylightSavings", ttByte, 1},
    {0x0003, "DateDisplayFormat", ttByte, 1},
};

// ISO info (entry 0x0025).
constexpr Name NikonIi[] = {
    {0x0000, "ISO", ttByte, 1},
    {0x0004, "ISOExpansion", ttShort, 1},
    {0x0006, "ISO2", ttByte, 1},
    {0x000a, "ISOExpansion2", ttShort, 1},
};

// AF info (entry 0x0088).
constexpr Name NikonAf[] = {
    {0x0000, "AFAreaMode", ttByte, 1},
    {0x0001, "AFPoint", ttByte, 1},
    {0x0002, "AFPointsInFocus", ttShort, 1},
};

// Flash info (entry 0x00a8) of version "0103".
constexpr Name NikonFl3[] = {
    {0x0000, "Version", ttUndefined, 4},
    {0x0004, "FlashSource", ttByte, 1},
    {0x0006, "ExternalFlashFirmware", ttShort, 1},
    {0x0008, "ExternalFlashFlags", ttByte, 1},
    {0x000c, "FlashFocalLength", ttByte, 1},
    {0x000d, "RepeatingFlashRate", ttByte, 1},
    {0x000e, "RepeatingFlashCount", ttByte, 1},
    {0x000f, "FlashGNDistance", ttByte, 1},
    {0x0010, "FlashColorFilter", ttByte, 1},
};

// Multi exposure (entry 0x00b0).
constexpr Name NikonMe[] = {
    {0x0000, "Version", ttUndefined, 4},
    {0x0004, "MultiExposureMode", ttLong, 1},
    {0x0008, "MultiExposureShots", ttLong, 1},
    {0x000c, "MultiExposureAutoGain", ttLong, 1},
};

// AF info 2 (entry 0x00b7).
constexpr Name NikonAf2[] = {
    {0x0000, "Version", ttUndefined, 4},
    {0x0004, "ContrastDetectAF", ttByte, 1},
    {0x0005, "AFAreaMode", ttByte, 1},
    {0x0006, "PhaseDetectAF", ttByte, 1},
    {0x0007, "PrimaryAFPoint", ttByte, 1},
    {0x0008, "AFPointsUsed", ttByte, 7},
    {0x0010, "AFImageWidth", ttShort, 1},
    {0x0012, "AFImageHeight", ttShort, 1},
    {0x0014, "AFAreaXPosition", ttShort, 1},
    {0x0016, "AFAreaYPosition", ttShort, 1},
    {0x0018, "AFAreaWidth", ttShort, 1},
    {0x001a, "AFAreaHeight", ttShort, 1},
    {0x001c, "ContrastDetectAFInFocus", ttShort, 1},
};

// File info (entry 0x00b8).
constexpr Name NikonFi[] = {
    {0x0000, "Version", ttUndefined, 4},
    {0x0006, "DirectoryNumber", ttShort, 1},
    {0x0008, "FileNumber", ttShort, 1},
};

// AF fine tune (entry 0x00b9).
constexpr Name NikonAFT[] = {
    {0x0000, "AFFineTune", ttByte, 1},
    {0x0001, "AFFineTuneIndex", ttByte, 1},
    {0x0002, "AFFineTuneAdj", ttSByte, 1},
};

// ---------------------------------------------------------------- Panasonic

constexpr Name Panasonic[] = {
    {0x0001, "Quality"},
    {0x0002, "FirmwareVersion"},
    {0x0003, "WhiteBalance"},
    {0x0007, "FocusMode"},
    {0x000f, "AFMode"},
    {0x001a, "ImageStabilization"},
    {0x001c, "Macro"},
    {0x001f, "ShootingMode"},
    {0x0020, "Audio"},
    {0x0021, "DataDump"},
    {0x0023, "WhiteBalanceBias"},
    {0x0024, "FlashBias"},
    {0x0025, "InternalSerialNumber"},
    {0x0026, "ExifVersion"},
    {0x0028, "ColorEffect"},
    {0x0029, "TimeSincePowerOn"},
    {0x002a, "BurstMode"},
    {0x002b, "SequenceNumber"},
    {0x002c, "Contrast"},
    {0x002d, "NoiseReduction"},
    {0x002e, "SelfTimer"},
    {0x0030, "Rotation"},
    {0x0031, "AFAssistLamp"},
    {0x0032, "ColorMode"},
    {0x0033, "BabyAge1"},
    {0x0034, "OpticalZoomMode"},
    {0x0035, "ConversionLens"},
    {0x0036, "TravelDay"},
    {0x003a, "WorldTimeLocation"},
    {0x003b, "TextStamp1"},
    {0x003c, "ProgramISO"},
    {0x0040, "Saturation"},
    {0x0041, "Sharpness"},
    {0x0042, "FilmMode"},
    {0x0046, "WBAdjustAB"},
    {0x0047, "WBAdjustGM"},
    {0x004d, "AFPointPosition"},
    {0x004e, "FaceDetInfo"},
    {0x0051, "LensType"},
    {0x0052, "LensSerialNumber"},
    {0x0053, "AccessoryType"},
    {0x0059, "Transform"},
    {0x005d, "IntelligentExposure"},
    {0x0061, "FaceRecInfo"},
    {0x0062, "FlashWarning"},
    {0x0065, "Title"},
    {0x0066, "BabyName"},
    {0x0067, "Location"},
    {0x0069, "Country"},
    {0x006b, "State"},
    {0x006d, "City"},
    {0x006f, "Landmark"},
    {0x0070, "IntelligentResolution"},
    {0x0e00, "PrintIM"},
    {0x8000, "MakerNoteVersion"},
    {0x8001, "SceneMode"},
    {0x8004, "WBRedLevel"},
    {0x8005, "WBGreenLevel"},
    {0x8006, "WBBlueLevel"},
    {0x8008, "TextStamp3"},
    {0x8009, "TextStamp4"},
    {0x8010, "BabyAge2"},
};

// ---------------------------------------------------------------- Pentax

constexpr Name Pentax[] = {
    {0x0000, "Version"},
    {0x0001, "Mode"},
    {0x0002, "PreviewResolution"},
    {0x0003, "PreviewLength"},
    {0x0004, "PreviewOffset"},
    {0x0005, "ModelID"},
    {0x0006, "Date"},
    {0x0007, "Time"},
    {0x0008, "Quality"},
    {0x0009, "Size"},
    {0x000c, "Flash"},
    {0x000d, "Focus"},
    {0x000e, "AFPoint"},
    {0x000f, "AFPointInFocus"},
    {0x0012, "ExposureTime"},
    {0x0013, "FNumber"},
    {0x0014, "ISO"},
    {0x0016, "ExposureCompensation"},
    {0x0017, "MeteringMode"},
    {0x0018, "AutoBracketing"},
    {0x0019, "WhiteBalance"},
    {0x001a, "WhiteBalanceMode"},
    {0x001b, "BlueBalance"},
    {0x001c, "RedBalance"},
    {0x001d, "FocalLength"},
    {0x001e, "DigitalZoom"},
    {0x001f, "Saturation"},
    {0x0020, "Contrast"},
    {0x0021, "Sharpness"},
    {0x0022, "Location"},
    {0x0023, "Hometown"},
    {0x0024, "Destination"},
    {0x0025, "HometownDST"},
    {0x0026, "DestinationDST"},
    {0x0027, "DSPFirmwareVersion"},
    {0x0028, "CPUFirmwareVersion"},
    {0x0029, "FrameNumber"},
    {0x002d, "EffectiveLV"},
    {0x0032, "ImageProcessing"},
    {0x0033, "PictureMode"},
    {0x0034, "DriveMode"},
    {0x0037, "ColorSpace"},
    {0x0038, "ImageAreaOffset"},
    {0x0039, "RawImageSize"},
    {0x003c, "AfPointsInFocus"},
    {0x003e, "PreviewImageBorders"},
    {0x003f, "LensType"},
    {0x0040, "SensitivityAdjust"},
    {0x0041, "DigitalFilter"},
    {0x0047, "Temperature"},
    {0x0048, "AELock"},
    {0x0049, "NoiseReduction"},
    {0x004d, "FlashExposureCompensation"},
    {0x004f, "ImageTone"},
    {0x0050, "ColorTemperature"},
    {0x005c, "ShakeReduction"},
    {0x005d, "ShutterCount"},
    {0x0069, "DynamicRangeExpansion"},
    {0x0071, "HighISONoiseReduction"},
    {0x0072, "AFAdjustment"},
    {0x0200, "BlackPoint"},
    {0x0201, "WhitePoint"},
    {0x0205, "ShotInfo"},
    {0x0206, "AEInfo"},
    {0x0207, "LensInfo"},
    {0x0208, "FlashInfo"},
    {0x0209, "AEMeteringSegments"},
    {0x020a, "FlashADump"},
    {0x020b, "FlashBDump"},
    {0x0215, "CameraInfo"},
    {0x0216, "BatteryInfo"},
    {0x021f, "AFInfo"},
    {0x0222, "ColorInfo"},
    {0x0229, "SerialNumber"},
};

// ---------------------------------------------------------------- Sony

// "SONY DSC" notes; notes without the signature (Sony2) name their entries
// alike.
constexpr Name Sony1[] = {
    {0x0102, "Quality"},
    {0x0104, "FlashExposureComp"},
    {0x0105, "Teleconverter"},
    {0x0112, "WhiteBalanceFineTune"},
    {0x0114, "CameraSettings"},
    {0x0115, "WhiteBalance"},
    {0x0e00, "PrintIM"},
    {0x1000, "MultiBurstMode"},
    {0x1001, "MultiBurstImageWidth"},
    {0x1002, "MultiBurstImageHeight"},
    {0x1003, "Panorama"},
    {0x2001, "PreviewImage"},
    {0x2002, "Rating"},
    {0x2004, "Contrast"},
    {0x2005, "Saturation"},
    {0x2006, "Sharpness"},
    {0x2007, "Brightness"},
    {0x2008, "LongExposureNoiseReduction"},
    {0x2009, "HighISONoiseReduction"},
    {0x200a, "HDR"},
    {0x200b, "MultiFrameNoiseReduction"},
    {0x3000, "ShotInfo"},
    {0xb000, "FileFormat"},
    {0xb001, "SonyModelID"},
    {0xb020, "ColorReproduction"},
    {0xb021, "ColorTemperature"},
    {0xb022, "ColorCompensationFilter"},
    {0xb023, "SceneMode"},
    {0xb024, "ZoneMatching"},
    {0xb025, "DynamicRangeOptimizer"},
    {0xb026, "ImageStabilization"},
    {0xb027, "LensID"},
    {0xb028, "MinoltaMakerNote"},
    {0xb029, "ColorMode"},
    {0xb02b, "FullImageSize"},
    {0xb02c, "PreviewImageSize"},
    {0xb040, "Macro"},
    {0xb041, "ExposureMode"},
    {0xb042, "FocusMode"},
    {0xb043, "AFMode"},
    {0xb044, "AFIlluminator"},
    {0xb047, "JPEGQuality"},
    {0xb048, "FlashLevel"},
    {0xb049, "ReleaseMode"},
    {0xb04a, "SequenceNumber"},
    {0xb04b, "AntiBlur"},
    {0xb04e, "LongExposureNoiseReduction"},
    {0xb04f, "DynamicRangeOptimizer"},
    {0xb052, "IntelligentAuto"},
    {0xb054, "WhiteBalance2"},
};

// ---------------------------------------------------------------- Fujifilm

constexpr Name Fujifilm[] = {
    {0x0000, "Version"},
    {0x0010, "SerialNumber"},
    {0x1000, "Quality"},
    {0x1001, "Sharpness"},
    {0x1002, "WhiteBalance"},
    {0x1003, "Color"},
    {0x1004, "Tone"},
    {0x100a, "WhiteBalanceFineTune"},
    {0x100b, "NoiseReduction"},
    {0x1010, "FlashMode"},
    {0x1011, "FlashStrength"},
    {0x1020, "Macro"},
    {0x1021, "FocusMode"},
    {0x1023, "FocusPoint"},
    {0x1030, "SlowSync"},
    {0x1031, "PictureMode"},
    {0x1100, "Continuous"},
    {0x1101, "SequenceNumber"},
    {0x1210, "FinePixColor"},
    {0x1300, "BlurWarning"},
    {0x1301, "FocusWarning"},
    {0x1302, "ExposureWarning"},
    {0x1400, "DynamicRange"},
    {0x1401, "FilmMode"},
    {0x1402, "DynamicRangeSetting"},
    {0x1403, "DevelopmentDynamicRange"},
    {0x1404, "MinFocalLength"},
    {0x1405, "MaxFocalLength"},
    {0x1406, "MaxApertureAtMinFocal"},
    {0x1407, "MaxApertureAtMaxFocal"},
    {0x8000, "FileSource"},
    {0x8002, "OrderNumber"},
    {0x8003, "FrameNumber"},
};

// ---------------------------------------------------------------- Minolta

constexpr Name Minolta[] = {
    {0x0000, "Version"},
    {0x0001, "CameraSettingsStdOld"},
    {0x0003, "CameraSettingsStdNew"},
    {0x0004, "CameraSettings7D"},
    {0x0018, "ImageStabilizationData"},
    {0x0020, "WBInfoA100"},
    {0x0040, "CompressedImageSize"},
    {0x0081, "Thumbnail"},
    {0x0088, "ThumbnailOffset"},
    {0x0089, "ThumbnailLength"},
    {0x0100, "SceneMode"},
    {0x0101, "ColorMode"},
    {0x0102, "Quality"},
    {0x0104, "FlashExposureComp"},
    {0x0105, "Teleconverter"},
    {0x0107, "ImageStabilization"},
    {0x0109, "RawAndJpegRecording"},
    {0x010a, "ZoneMatching"},
    {0x010b, "ColorTemperature"},
    {0x010c, "LensID"},
    {0x0111, "ColorCompensationFilter"},
    {0x0112, "WhiteBalanceFineTune"},
    {0x0114, "CameraSettings5D"},
    {0x0115, "WhiteBalance"},
    {0x0e00, "PrintIM"},
    {0x0f00, "CameraSettingsZ1"},
};

// The camera settings arrays of Minolta notes (and of the Sony bodies
// built on them): big-endian numbers in an entry of bytes, each field one
// element, its tag number its index. The old (0x0001) and the new (0x0003)
// arrays name their fields alike.
constexpr Name MinoltaCs[] = {
    {0x0001, "ExposureMode", ttLong, 1},
    {0x0002, "FlashMode", ttLong, 1},
    {0x0003, "WhiteBalance", ttLong, 1},
    {0x0004, "ImageSize", ttLong, 1},
    {0x0005, "Quality", ttLong, 1},
    {0x0006, "DriveMode", ttLong, 1},
    {0x0007, "MeteringMode", ttLong, 1},
    {0x0008, "ISO", ttLong, 1},
    {0x0009, "ExposureTime", ttLong, 1},
    {0x000a, "FNumber", ttLong, 1},
    {0x000b, "MacroMode", ttLong, 1},
    {0x000c, "DigitalZoom", ttLong, 1},
    {0x000d, "ExposureCompensation", ttLong, 1},
    {0x000e, "BracketStep", ttLong, 1},
    {0x0010, "IntervalLength", ttLong, 1},
    {0x0011, "IntervalNumber", ttLong, 1},
    {0x0012, "FocalLength", ttLong, 1},
    {0x0013, "FocusDistance", ttLong, 1},
    {0x0014, "FlashFired", ttLong, 1},
    {0x0015, "MinoltaDate", ttLong, 1},
    {0x0016, "MinoltaTime", ttLong, 1},
    {0x0017, "MaxAperture", ttLong, 1},
    {0x001a, "FileNumberMemory", ttLong, 1},
    {0x001b, "LastFileNumber", ttLong, 1},
    {0x001c, "ColorBalanceRed", ttLong, 1},
    {0x001d, "ColorBalanceGreen", ttLong, 1},
    {0x001e, "ColorBalanceBlue", ttLong, 1},
    {0x001f, "Saturation", ttLong, 1},
    {0x0020, "Contrast", ttLong, 1},
    {0x0021, "Sharpness", ttLong, 1},
    {0x0022, "SubjectProgram", ttLong, 1},
    {0x0023, "FlashExposureComp", ttLong, 1},
    {0x0024, "ISOSetting", ttLong, 1},
    {0x0025, "MinoltaModel", ttLong, 1},
    {0x0026, "IntervalMode", ttLong, 1},
    {0x0027, "FolderName", ttLong, 1},
    {0x0028, "ColorMode", ttLong, 1},
    {0x0029, "ColorFilter", ttLong, 1},
    {0x002a, "BWFilter", ttLong, 1},
    {0x002b, "Internal Flash", ttLong, 1},
    {0x002c, "Brightness", ttLong, 1},
    {0x002d, "SpotFocusPointX", ttLong, 1},
    {0x002e, "SpotFocusPointY", ttLong, 1},
    {0x002f, "WideFocusZone", ttLong, 1},
    {0x0030, "FocusMode", ttLong, 1},
    {0x0031, "FocusArea", ttLong, 1},
    {0x0032, "DECPosition", ttLong, 1},
    {0x0033, "ColorProfile", ttLong, 1},
    {0x0034, "DataImprint", ttLong, 1},
    {0x003f, "FlashMetering", ttLong, 1},
};

// Indices into an array of two-byte numbers that Arrays reads as big-endian SHORTs from Minolta
// entry 0x0114. ReadField doubles the index to get the byte, so ColorTemperature at 0x0049 (73)
// lies in bytes 146 and 147, and the last field, 0x00bd, needs an entry of at least 380 bytes.
// FreeMemoryCardImages stands at 0x0037 and again at 0x0054; a lookup by name gives the first one
// that fits. "ColorTemperature" and "Color Temperature" are two separate names, told apart by the
// space.
constexpr Name MinoltaCs5D[] = {
    {0x000a, "ExposureMode", ttShort, 1},
    {0x000c, "ImageSize", ttShort, 1},
    {0x000d, "Quality", ttShort, 1},
    {0x000e, "WhiteBalance", ttShort, 1},
    {0x001a, "FocusPosition", ttShort, 1},
    {0x001b, "FocusArea", ttShort, 1},
    {0x001f, "FlashFired", ttShort, 1},
    {0x0025, "MeteringMode", ttShort, 1},
    {0x0026, "ISOSpeed", ttShort, 1},
    {0x002f, "ColorSpace", ttShort, 1},
    {0x0030, "Sharpness", ttShort, 1},
    {0x0031, "Contrast", ttShort, 1},
    {0x0032, "Saturation", ttShort, 1},
    {0x0035, "ExposureTime", ttShort, 1},
    {0x0036, "FNumber", ttShort, 1},
    {0x0037, "FreeMemoryCardImages", ttShort, 1},
    {0x0038, "ExposureRevision", ttShort, 1},
    {0x0048, "FocusMode", ttShort, 1},
    {0x0049, "ColorTemperature", ttSShort, 1},
    {0x0050, "Rotation", ttShort, 1},
    {0x0053, "ExposureCompensation", ttShort, 1},
    {0x0054, "FreeMemoryCardImages", ttShort, 1},
    {0x0065, "Rotation2", ttShort, 1},
    {0x006e, "Color Temperature", ttSShort, 1},
    {0x0071, "PictureFinish", ttShort, 1},
    {0x0091, "ExposureManualBias", ttShort, 1},
    {0x009e, "AFMode", ttShort, 1},
    {0x00ae, "ImageNumber", ttShort, 1},
    {0x00b0, "NoiseReduction", ttShort, 1},
    {0x00bd, "ImageStabilization", ttShort, 1},
};

// Same two-byte indexing as MinoltaCs5D, but for Minolta entry 0x0004 and with other positions:
// ExposureMode is index 0 here and 0x000a there, so the two tables can't stand in for one another.
// The last index, 0x0075 (117), takes bytes 234 and 235. FreeMemoryCardImages and ImageNumber are
// listed twice, and a name lookup returns the lower index when it can be read.
constexpr Name MinoltaCs7D[] = {
    {0x0000, "ExposureMode", ttShort, 1},
    {0x0002, "ImageSize", ttShort, 1},
    {0x0003, "Quality", ttShort, 1},
    {0x0004, "WhiteBalance", ttShort, 1},
    {0x000e, "FocusMode", ttShort, 1},
    {0x0010, "AFPoints", ttShort, 1},
    {0x0015, "FlashFired", ttShort, 1}, // one element, as the others
    {0x0016, "FlashMode", ttShort, 1},
    {0x001c, "ISOSpeed", ttShort, 1},
    {0x001e, "ExposureCompensation", ttSShort, 1},
    {0x0025, "ColorSpace", ttShort, 1},
    {0x0026, "Sharpness", ttShort, 1},
    {0x0027, "Contrast", ttShort, 1},
    {0x0028, "Saturation", ttShort, 1},
    {0x002d, "FreeMemoryCardImages", ttShort, 1},
    {0x003f, "ColorTemperature", ttSShort, 1},
    {0x0040, "Hue", ttShort, 1},
    {0x0046, "Rotation", ttShort, 1},
    {0x0047, "FNumber", ttShort, 1},
    {0x0048, "ExposureTime", ttShort, 1},
    {0x004a, "FreeMemoryCardImages", ttShort, 1},
    {0x005e, "ImageNumber", ttShort, 1},
    {0x0060, "NoiseReduction", ttShort, 1},
    {0x0062, "ImageNumber", ttShort, 1},
    {0x0071, "ImageStabilization", ttShort, 1},
    {0x0075, "ZoneMatchingOn", ttShort, 1},
};

// Layout for a Sony 0x0114 entry of 280 or 364 bytes, used under both Sony1Cs and Sony2Cs. The tag
// number is the index of a two-byte big-endian element: MeteringMode at 0x0015 (21) is read from
// bytes 42 and 43. The highest index, 0x0058 (88), ends at byte 177, so the whole table fits in
// the smaller of the two sizes.
constexpr Name SonyCs[] = {
    {0x0004, "DriveMode", ttShort, 1},
    {0x0006, "WhiteBalanceFineTune", ttSShort, 1},
    {0x0010, "FocusMode", ttShort, 1},
    {0x0011, "AFAreaMode", ttShort, 1},
    {0x0012, "LocalAFAreaPoint", ttShort, 1},
    {0x0015, "MeteringMode", ttShort, 1},
    {0x0016, "ISOSetting", ttShort, 1},
    {0x0018, "DynamicRangeOptimizerMode", ttShort, 1},
    {0x0019, "DynamicRangeOptimizerLevel", ttShort, 1},
    {0x001a, "CreativeStyle", ttShort, 1},
    {0x001c, "Sharpness", ttShort, 1},
    {0x001d, "Contrast", ttShort, 1},
    {0x001e, "Saturation", ttShort, 1},
    {0x001f, "ZoneMatchingValue", ttShort, 1},
    {0x0022, "Brightness", ttShort, 1},
    {0x0023, "FlashMode", ttShort, 1},
    {0x0028, "PrioritySetupShutterRelease", ttShort, 1},
    {0x0029, "AFIlluminator", ttShort, 1},
    {0x002a, "AFWithShutter", ttShort, 1},
    {0x002b, "LongExposureNoiseReduction", ttShort, 1},
    {0x002c, "HighISONoiseReduction", ttShort, 1},
    {0x002d, "ImageStyle", ttShort, 1},
    {0x003c, "ExposureProgram", ttShort, 1},
    {0x003d, "ImageStabilization", ttShort, 1},
    {0x003f, "Rotation", ttShort, 1},
    {0x0054, "SonyImageSize", ttShort, 1},
    {0x0055, "AspectRatio", ttShort, 1},
    {0x0056, "Quality", ttShort, 1},
    {0x0058, "ExposureLevelIncrements", ttShort, 1},
};

// Layout for a Sony 0x0114 entry of 332 bytes. Some indices agree with SonyCs (FocusMode 0x0010,
// FlashMode 0x0023), but others have moved: MeteringMode is 0x0013 instead of 0x0015, Sharpness
// 0x0019 instead of 0x001c. Reading such an entry with SonyCs would show the sharpness as
// DynamicRangeOptimizerLevel, which is why Arrays picks the table by the entry's size.
constexpr Name SonyCs2[] = {
    {0x0010, "FocusMode", ttShort, 1},
    {0x0011, "AFAreaMode", ttShort, 1},
    {0x0012, "LocalAFAreaPoint", ttShort, 1},
    {0x0013, "MeteringMode", ttShort, 1},
    {0x0014, "ISOSetting", ttShort, 1},
    {0x0016, "DynamicRangeOptimizerMode", ttShort, 1},
    {0x0017, "DynamicRangeOptimizerLevel", ttShort, 1},
    {0x0018, "CreativeStyle", ttShort, 1},
    {0x0019, "Sharpness", ttShort, 1},
    {0x001a, "Contrast", ttShort, 1},
    {0x001b, "Saturation", ttShort, 1},
    {0x0023, "FlashMode", ttShort, 1},
    {0x003c, "ExposureProgram", ttShort, 1},
    {0x003f, "Rotation", ttShort, 1},
    {0x0054, "SonyImageSize", ttShort, 1},
};

// ---------------------------------------------------------------- Olympus

// Both layouts ("OLYMP" and "OLYMPUS") name their entries alike.
constexpr Name Olympus[] = {
    {0x0100, "ThumbnailImage"},
    {0x0104, "BodyFirmwareVersion"},
    {0x0200, "SpecialMode"},
    {0x0201, "Quality"},
    {0x0202, "Macro"},
    {0x0203, "BWMode"},
    {0x0204, "DigitalZoom"},
    {0x0205, "FocalPlaneDiagonal"},
    {0x0206, "LensDistortionParams"},
    {0x0207, "CameraType"},
    {0x0208, "PictureInfo"},
    {0x0209, "CameraID"},
    {0x020b, "ImageWidth"},
    {0x020c, "ImageHeight"},
    {0x020d, "Software"},
    {0x0280, "PreviewImage"},
    {0x0300, "PreCaptureFrames"},
    {0x0301, "WhiteBoard"},
    {0x0302, "OneTouchWB"},
    {0x0303, "WhiteBalanceBracket"},
    {0x0304, "WhiteBalanceBias"},
    {0x0403, "SceneMode"},
    {0x0404, "SerialNumber"},
    {0x0405, "Firmware"},
    {0x0e00, "PrintIM"},
    {0x0f00, "DataDump1"},
    {0x0f01, "DataDump2"},
    {0x1000, "ShutterSpeed"},
    {0x1001, "ISOSpeed"},
    {0x1002, "ApertureValue"},
    {0x1003, "Brightness"},
    {0x1004, "FlashMode"},
    {0x1005, "FlashDevice"},
    {0x1006, "Bracket"},
    {0x1007, "SensorTemperature"},
    {0x1008, "LensTemperature"},
    {0x100b, "FocusMode"},
    {0x100c, "FocusDistance"},
    {0x100d, "Zoom"},
    {0x100e, "MacroFocus"},
    {0x100f, "SharpnessFactor"},
    {0x1010, "FlashChargeLevel"},
    {0x1011, "ColorMatrix"},
    {0x1012, "BlackLevel"},
    {0x1015, "WhiteBalance"},
    {0x1017, "RedBalance"},
    {0x1018, "BlueBalance"},
    {0x101a, "SerialNumber2"},
    {0x1023, "FlashBias"},
    {0x1029, "Contrast"},
    {0x102b, "ColorControl"},
    {0x102c, "ValidBits"},
    {0x102d, "CoringFilter"},
    {0x102e, "ImageWidth"},
    {0x102f, "ImageHeight"},
    {0x1034, "CompressionRatio"},
    {0x1035, "Thumbnail"},
    {0x1036, "ThumbnailOffset"},
    {0x1037, "ThumbnailLength"},
    {0x1039, "CCDScanMode"},
    {0x103a, "NoiseReduction"},
    {0x103b, "InfinityLensStep"},
    {0x103c, "NearLensStep"},
    {0x2010, "Equipment"},
    {0x2020, "CameraSettings"},
    {0x2030, "RawDevelopment"},
    {0x2031, "RawDevelopment2"},
    {0x2040, "ImageProcessing"},
    {0x2050, "FocusInfo"},
    {0x3000, "RawInfo"},
};

// Equipment (entry 0x2010, a directory).
constexpr Name OlympusEq[] = {
    {0x0000, "Version"},
    {0x0100, "CameraType"},
    {0x0101, "SerialNumber"},
    {0x0102, "InternalSerialNumber"},
    {0x0103, "FocalPlaneDiagonal"},
    {0x0104, "BodyFirmwareVersion"},
    {0x0201, "LensType"},
    {0x0202, "LensSerialNumber"},
    {0x0203, "LensModel"},
    {0x0204, "LensFirmwareVersion"},
    {0x0205, "MaxApertureAtMinFocal"},
    {0x0206, "MaxApertureAtMaxFocal"},
    {0x0207, "MinFocalLength"},
    {0x0208, "MaxFocalLength"},
    {0x020a, "MaxApertureAtCurrentFocal"},
    {0x020b, "LensProperties"},
    {0x0301, "Extender"},
    {0x0302, "ExtenderSerialNumber"},
    {0x0303, "ExtenderModel"},
    {0x0304, "ExtenderFirmwareVersion"},
    {0x1000, "FlashType"},
    {0x1001, "FlashModel"},
    {0x1002, "FlashFirmwareVersion"},
    {0x1003, "FlashSerialNumber"},
};

// Camera settings (entry 0x2020, a directory).
constexpr Name OlympusCs[] = {
    {0x0000, "Version"},
    {0x0100, "PreviewImageValid"},
    {0x0101, "PreviewImageStart"},
    {0x0102, "PreviewImageLength"},
    {0x0200, "ExposureMode"},
    {0x0201, "AELock"},
    {0x0202, "MeteringMode"},
    {0x0203, "ExposureShift"},
    {0x0300, "MacroMode"},
    {0x0301, "FocusMode"},
    {0x0302, "FocusProcess"},
    {0x0303, "AFSearch"},
    {0x0304, "AFAreas"},
    {0x0305, "AFPointSelected"},
    {0x0307, "AFFineTuneAdj"},
    {0x0400, "FlashMode"},
    {0x0401, "FlashExposureComp"},
    {0x0403, "FlashRemoteControl"},
    {0x0404, "FlashControlMode"},
    {0x0405, "FlashIntensity"},
    {0x0406, "ManualFlashStrength"},
    {0x0500, "WhiteBalance2"},
    {0x0501, "WhiteBalanceTemperature"},
    {0x0502, "WhiteBalanceBracket"},
    {0x0503, "CustomSaturation"},
    {0x0504, "ModifiedSaturation"},
    {0x0505, "ContrastSetting"},
    {0x0506, "SharpnessSetting"},
    {0x0507, "ColorSpace"},
    {0x0509, "SceneMode"},
    {0x050a, "NoiseReduction"},
    {0x050b, "DistortionCorrection"},
    {0x050c, "ShadingCompensation"},
    {0x050d, "CompressionFactor"},
    {0x050f, "Gradation"},
    {0x0520, "PictureMode"},
    {0x0521, "PictureModeSaturation"},
    {0x0522, "PictureModeHue"},
    {0x0523, "PictureModeContrast"},
    {0x0524, "PictureModeSharpness"},
    {0x0525, "PictureModeBWFilter"},
    {0x0526, "PictureModeTone"},
    {0x0527, "NoiseFilter"},
    {0x0529, "ArtFilter"},
    {0x052c, "MagicFilter"},
    {0x0600, "DriveMode"},
    {0x0601, "PanoramaMode"},
    {0x0603, "ImageQuality2"},
    {0x0604, "ImageStabilization"},
    {0x0900, "ManometerPressure"},
    {0x0901, "ManometerReading"},
    {0x0902, "ExtendedWBDetect"},
    {0x0903, "LevelGaugeRoll"},
    {0x0904, "LevelGaugePitch"},
};

// Raw development (entry 0x2030, a directory).
constexpr Name OlympusRd[] = {
    {0x0000, "RawDevVersion"},
    {0x0100, "ExposureBiasValue"},
    {0x0101, "WhiteBalanceValue"},
    {0x0102, "WBFineAdjustment"},
    {0x0103, "GrayPoint"},
    {0x0104, "SaturationEmphasis"},
    {0x0105, "MemoryColorEmphasis"},
    {0x0106, "ContrastValue"},
    {0x0107, "SharpnessValue"},
    {0x0108, "ColorSpace"},
    {0x0109, "Engine"},
    {0x010a, "NoiseReduction"},
    {0x010b, "EditStatus"},
    {0x010c, "Settings"},
};

// Raw development, second layout (entry 0x2031, a directory).
constexpr Name OlympusRd2[] = {
    {0x0000, "RawDev2Version"},
    {0x0100, "ExposureBiasValue"},
    {0x0101, "WhiteBalance"},
    {0x0102, "WhiteBalanceValue"},
    {0x0103, "WBFineAdjustment"},
    {0x0104, "GrayPoint"},
    {0x0105, "ContrastValue"},
    {0x0106, "SharpnessValue"},
    {0x0107, "SaturationEmphasis"},
    {0x0108, "MemoryColorEmphasis"},
    {0x0109, "ColorSpace"},
    {0x010a, "NoiseReduction"},
    {0x010b, "Engine"},
    {0x010c, "PictureMode"},
    {0x010d, "PMSaturation"},
    {0x010e, "PMContrast"},
    {0x010f, "PMSharpness"},
    {0x0110, "PM_BWFilter"},
    {0x0111, "PMPictureTone"},
    {0x0112, "Gradation"},
    {0x0113, "Saturation"},
    {0x0119, "AutoGradation"},
    {0x0120, "PMNoiseFilter"},
};

// Image processing (entry 0x2040, a directory).
constexpr Name OlympusIp[] = {
    {0x0000, "ImageProcessingVersion"},
    {0x0100, "WB_RBLevels"},
    {0x0102, "WB_RBLevels3000K"},
    {0x0103, "WB_RBLevels3300K"},
    {0x0104, "WB_RBLevels3600K"},
    {0x0105, "WB_RBLevels3900K"},
    {0x0106, "WB_RBLevels4000K"},
    {0x0107, "WB_RBLevels4300K"},
    {0x0108, "WB_RBLevels4500K"},
    {0x0109, "WB_RBLevels4800K"},
    {0x010a, "WB_RBLevels5300K"},
    {0x010b, "WB_RBLevels6000K"},
    {0x010c, "WB_RBLevels6600K"},
    {0x010d, "WB_RBLevels7500K"},
    {0x010e, "WB_RBLevelsCWB1"},
    {0x010f, "WB_RBLevelsCWB2"},
    {0x0110, "WB_RBLevelsCWB3"},
    {0x0111, "WB_RBLevelsCWB4"},
    {0x0113, "WB_GLevel3000K"},
    {0x0114, "WB_GLevel3300K"},
    {0x0115, "WB_GLevel3600K"},
    {0x0116, "WB_GLevel3900K"},
    {0x0117, "WB_GLevel4000K"},
    {0x0118, "WB_GLevel4300K"},
    {0x0119, "WB_GLevel4500K"},
    {0x011a, "WB_GLevel4800K"},
    {0x011b, "WB_GLevel5300K"},
    {0x011c, "WB_GLevel6000K"},
    {0x011d, "WB_GLevel6600K"},
    {0x011e, "WB_GLevel7500K"},
    {0x011f, "WB_GLevel"},
    {0x0200, "ColorMatrix"},
    {0x0300, "Enhancer"},
    {0x0301, "EnhancerValues"},
    {0x0310, "CoringFilter"},
    {0x0311, "CoringValues"},
    {0x0600, "BlackLevel"},
    {0x0610, "GainBase"},
    {0x0611, "ValidBits"},
    {0x0612, "CropLeft"},
    {0x0613, "CropTop"},
    {0x0614, "CropWidth"},
    {0x0615, "CropHeight"},
    {0x1010, "NoiseReduction"},
    {0x1011, "DistortionCorrection"},
    {0x1012, "ShadingCompensation"},
    {0x101c, "MultipleExposureMode"},
    {0x1112, "AspectRatio"},
    {0x1113, "AspectFrame"},
    {0x1200, "FaceDetect"},
    {0x1201, "FaceDetectArea"},
};

// Focus info (entry 0x2050, a directory).
constexpr Name OlympusFi[] = {
    {0x0000, "FocusInfoVersion"},
    {0x0209, "AutoFocus"},
    {0x0210, "SceneDetect"},
    {0x0211, "SceneArea"},
    {0x0212, "SceneDetectData"},
    {0x0300, "ZoomStepCount"},
    {0x0301, "FocusStepCount"},
    {0x0303, "FocusStepInfinity"},
    {0x0304, "FocusStepNear"},
    {0x0305, "FocusDistance"},
    {0x0308, "AFPoint"},
    {0x1201, "ExternalFlash"},
    {0x1203, "ExternalFlashGuideNumber"},
    {0x1204, "ExternalFlashBounce"},
    {0x1205, "ExternalFlashZoom"},
    {0x1208, "InternalFlash"},
    {0x1209, "ManualFlash"},
    {0x1500, "SensorTemperature"},
    {0x1600, "ImageStabilization"},
};

// Raw info (entry 0x3000 of Olympus2 notes, a directory). The numbers are tag IDs of directory
// entries and not positions in an array, so no type or count is listed: SubDirectoryFields takes
// both from the entry it reads.
constexpr Name OlympusRi[] = {
    {0x0000, "RawInfoVersion"},
    {0x0100, "WB_RBLevelsUsed"},
    {0x0110, "WB_RBLevelsAuto"},
    {0x0120, "WB_RBLevelsShade"},
    {0x0121, "WB_RBLevelsCloudy"},
    {0x0122, "WB_RBLevelsFineWeather"},
    {0x0123, "WB_RBLevelsTungsten"},
    {0x0124, "WB_RBLevelsEveningSunlight"},
    {0x0130, "WB_RBLevelsDaylightFluor"},
    {0x0131, "WB_RBLevelsDayWhiteFluor"},
    {0x0132, "WB_RBLevelsCoolWhiteFluor"},
    {0x0133, "WB_RBLevelsWhiteFluorescent"},
    {0x0200, "ColorMatrix2"},
    {0x0310, "CoringFilter"},
    {0x0311, "CoringValues"},
    {0x0600, "BlackLevel2"},
    {0x0601, "YCbCrCoefficients"},
    {0x0611, "ValidPixelDepth"},
    {0x0612, "CropLeft"},
    {0x0613, "CropTop"},
    {0x0614, "CropWidth"},
    {0x0615, "CropHeight"},
    {0x1000, "LightSource"},
    {0x1001, "WhiteBalanceComp"},
    {0x1010, "SaturationSetting"},
    {0x1011, "HueSetting"},
    {0x1012, "ContrastSetting"},
    {0x1013, "SharpnessSetting"},
    {0x2000, "CMExposureCompensation"},
    {0x2001, "CMWhiteBalance"},
    {0x2002, "CMWhiteBalanceComp"},
    {0x2010, "CMWhiteBalanceGrayPoint"},
    {0x2020, "CMSaturation"},
    {0x2021, "CMHue"},
    {0x2022, "CMContrast"},
    {0x2023, "CMSharpness"},
};

// The face-detection directories (0x2100 to 0x2900) name one entry alike.
constexpr Name OlympusFe[] = {
    {0x0100, "BodyFirmwareVersion"},
};

// ---------------------------------------------------------------- Ricoh and Kodak

constexpr Name Ricoh[] = {
    {0x0001, "MakerNoteType"},
    {0x0002, "FirmwareVersion"},
    {0x0005, "SerialNumber"},
    {0x1000, "RecordingFormat"},
    {0x1001, "ExposureProgram"},
    {0x1002, "DriveMode"},
    {0x1003, "WhiteBalance"}, // a SHORT as Ricoh's directories store it (a LONG there is the sharpness)
    {0x1004, "WhiteBalanceFineTune"},
    {0x1006, "FocusMode"},
    {0x1007, "AutoBracketing"},
    {0x1009, "MacroMode"},
    {0x100a, "FlashMode"},
    {0x100b, "FlashExposureComp"},
    {0x100c, "ManualFlashOutput"},
    {0x100d, "FullPressSnap"},
    {0x100e, "DynamicRangeExpansion"},
    {0x100f, "NoiseReduction"},
    {0x1010, "ImageEffects"},
    {0x1011, "Vignetting"},
    {0x1012, "Contrast"},
    {0x1013, "Saturation"},
    {0x1014, "Sharpness"},
    {0x1015, "ToningEffect"},
    {0x1016, "HueAdjust"},
    {0x1017, "WideAdapter"},
    {0x1018, "CropMode"},
    {0x1019, "NDFilter"},
    {0x101a, "WBBracketShotNumber"},
    {0x1200, "AFStatus"},
    {0x1201, "AFAreaXPosition1"},
    {0x1202, "AFAreaYPosition1"},
    {0x1203, "AFAreaXPosition"},
    {0x1204, "AFAreaYPosition"},
    {0x1205, "AFAreaMode"},
    {0x1307, "ColorTempKelvin"},
    {0x1308, "ColorTemperature"},
    {0x1500, "FocalLength"},
    {0x1601, "SensorWidth"},
    {0x1602, "SensorHeight"},
    {0x1603, "CroppedImageWidth"},
    {0x1604, "CroppedImageHeight"},
};

// Kodak's directory layout keeps most of its values in directories of its
// own (0xfc00 on), listed under KodakSubIFD0 and on.
constexpr Name Kodak[] = {
    {0xfc00, "SubIFD0"},
    {0xfc01, "SubIFD1"},
    {0xfc02, "SubIFD2"},
    {0xfc03, "SubIFD3"},
    {0xfc04, "SubIFD4"},
    {0xfc05, "SubIFD5"},
    {0xfc06, "SubIFD6"},
    {0xfcff, "SubIFD255"},
    {0xff00, "CameraInfo"},
};

// Names for the directory Kodak entry 0xfc00 points at. Several names stand under two IDs, such as
// ISO (0xfa2e and 0xfa46) and KodakImageWidth (0xfa1d and 0xfa51). Fields keep the order in which
// the directory is walked, so a lookup by name gives whichever of the two the walk meets first.
constexpr Name KodakSubIFD0[] = {
    {0xfa02, "SceneMode"},
    {0xfa19, "SerialNumber"},
    {0xfa1d, "KodakImageWidth"},
    {0xfa1e, "KodakImageHeight"},
    {0xfa20, "SensorWidth"},
    {0xfa21, "SensorHeight"},
    {0xfa23, "FNumber"},
    {0xfa24, "ExposureTime"},
    {0xfa2e, "ISO"},
    {0xfa3d, "OpticalZoom"},
    {0xfa46, "ISO"},
    {0xfa51, "KodakImageWidth"},
    {0xfa52, "KodakImageHeight"},
    {0xfa54, "ThumbnailWidth"},
    {0xfa55, "ThumbnailHeight"},
    {0xfa57, "PreviewImageWidth"},
    {0xfa58, "PreviewImageHeight"},
};

// Names for the directory of Kodak entry 0xfc01. Both IDs carry the name ISO, so a caller who has
// to tell them apart must compare the field's ID and not its name.
constexpr Name KodakSubIFD1[] = {
    {0x0027, "ISO"},
    {0x0028, "ISO"},
};

// Names for the directory of Kodak entry 0xfc02. The IDs come in two ranges, 0x6002 on and 0xf002
// on, that share SceneModeUsed and OpticalZoom but differ at the aperture: 0x6103 is MaxAperture
// while 0xf103 is FNumber.
constexpr Name KodakSubIFD2[] = {
    {0x6002, "SceneModeUsed"},
    {0x6006, "OpticalZoom"},
    {0x6103, "MaxAperture"},
    {0xf002, "SceneModeUsed"},
    {0xf006, "OpticalZoom"},
    {0xf103, "FNumber"},
    {0xf104, "ExposureTime"},
    {0xf105, "ISO"},
};

// Names for the directory of Kodak entry 0xfc03. Apart from OpticalZoom, the names merely repeat
// the group and the tag number. They still have a use: an entry without a name is passed over by
// FindMakerNoteField, so listing these makes them reachable by name.
constexpr Name KodakSubIFD3[] = {
    {0x1000, "OpticalZoom"},
    {0x2007, "Kodak_SubIFD3_0x2007"},
    {0x2008, "Kodak_SubIFD3_0x2008"},
    {0x2009, "Kodak_SubIFD3_0x2009"},
    {0x200a, "Kodak_SubIFD3_0x200a"},
    {0x200b, "Kodak_SubIFD3_0x200b"},
    {0x3020, "Kodak_SubIFD3_0x3020"},
    {0x3030, "Kodak_SubIFD3_0x3030"},
    {0x3040, "Kodak_SubIFD3_0x3040"},
    {0x3050, "Kodak_SubIFD3_0x3050"},
    {0x3060, "Kodak_SubIFD3_0x3060"},
    {0x8001, "Kodak_SubIFD3_0x8001"},
    {0x8002, "Kodak_SubIFD3_0x8002"},
    {0x8003, "Kodak_SubIFD3_0x8003"},
    {0x8004, "Kodak_SubIFD3_0x8004"},
    {0x8005, "Kodak_SubIFD3_0x8005"},
    {0x8006, "Kodak_SubIFD3_0x8006"},
    {0x8007, "Kodak_SubIFD3_0x8007"},
    {0x8008, "Kodak_SubIFD3_0x8008"},
    {0x8009, "Kodak_SubIFD3_0x8009"},
    {0x800a, "Kodak_SubIFD3_0x800a"},
    {0x800b, "Kodak_SubIFD3_0x800b"},
    {0x800c, "Kodak_SubIFD3_0x800c"},
};

// Names for the directory of Kodak entry 0xfc05. Other entries of that directory are still
// returned by SubDirectoryFields, with an empty name.
constexpr Name KodakSubIFD5[] = {
    {0x000f, "OpticalZoom"},
};

// ---------------------------------------------------------------- Casio

// Notes without a signature.
constexpr Name Casio[] = {
    {0x0001, "RecordingMode"},  {0x0002, "Quality"},        {0x0003, "FocusMode"},
    {0x0004, "FlashMode"},      {0x0005, "FlashIntensity"}, {0x0006, "ObjectDistance"},
    {0x0007, "WhiteBalance"},   {0x000a, "DigitalZoom"},    {0x000b, "Sharpness"},
    {0x000c, "Contrast"},       {0x000d, "Saturation"},     {0x0014, "ISO"},
    {0x0015, "FirmwareDate"},   {0x0016, "Enhancement"},    {0x0017, "ColorFilter"},
    {0x0018, "AFPoint"},        {0x0019, "FlashIntensity2"}, {0x0e00, "PrintIM"},
};

// "QVC" notes.
constexpr Name Casio2[] = {
    {0x0002, "PreviewImageSize"},
    {0x0003, "PreviewImageLength"},
    {0x0004, "PreviewImageStart"},
    {0x0008, "QualityMode"},
    {0x0009, "ImageSize"},
    {0x000d, "FocusMode"},
    {0x0014, "ISOSpeed"},
    {0x0019, "WhiteBalance"},
    {0x001d, "FocalLength"},
    {0x001f, "Saturation"},
    {0x0020, "Contrast"},
    {0x0021, "Sharpness"},
    {0x0e00, "PrintIM"},
    {0x2000, "PreviewImage"},
    {0x2001, "FirstName"},
    {0x2002, "LastName"},
    {0x2011, "WhiteBalanceBias"},
    {0x2012, "WhiteBalance2"},
    {0x2021, "AFPointPosition"},
    {0x2022, "ObjectDistance"},
    {0x2034, "FlashDistance"},
    {0x2076, "SpecialEffectMode"},
    {0x3000, "RecordMode"},
    {0x3001, "ReleaseMode"},
    {0x3002, "Quality"},
    {0x3003, "FocusMode2"},
    {0x3006, "HometownCity"},
    {0x3007, "BestShotMode"},
    {0x3008, "AutoISO"},
    {0x3009, "AFMode"},
    {0x3011, "Sharpness2"},
    {0x3012, "Contrast2"},
    {0x3013, "Saturation2"},
    {0x3014, "ISO"},
    {0x3015, "ColorMode"},
    {0x3016, "Enhancement"},
    {0x3017, "ColorFilter"},
    {0x301c, "SequenceNumber"},
    {0x3020, "ImageStabilization"},
    {0x302a, "LightingMode"},
    {0x302b, "PortraitRefiner"},
    {0x3030, "SpecialEffectLevel"},
    {0x3031, "SpecialEffectSetting"},
    {0x3103, "DriveMode"},
    {0x4001, "CaptureFrameRate"},
    {0x4003, "VideoQuality"},
};

// ---------------------------------------------------------------- Sigma

constexpr Name Sigma[] = {
    {0x0002, "SerialNumber"},   {0x0003, "DriveMode"},      {0x0004, "ResolutionMode"},
    {0x0005, "AutofocusMode"},  {0x0006, "FocusSetting"},   {0x0007, "WhiteBalance"},
    {0x0008, "ExposureMode"},   {0x0009, "MeteringMode"},   {0x000a, "LensRange"},
    {0x000b, "ColorSpace"},     {0x000c, "Exposure"},       {0x000d, "Contrast"},
    {0x000e, "Shadow"},         {0x000f, "Highlight"},      {0x0010, "Saturation"},
    {0x0011, "Sharpness"},      {0x0012, "FillLight"},      {0x0014, "ColorAdjustment"},
    {0x0015, "AdjustmentMode"}, {0x0016, "Quality"},        {0x0017, "Firmware"},
    {0x0018, "Software"},       {0x0019, "AutoBracket"},
};

// ---------------------------------------------------------------- Apple

constexpr Name Apple[] = {
    {0x0001, "MakerNoteVersion"},
    {0x0003, "RunTime"},
    {0x0004, "AEStable"},
    {0x0005, "AETarget"},
    {0x0006, "AEAverage"},
    {0x0007, "AFStable"},
    {0x0008, "AccelerationVector"},
    {0x000a, "HDRImageType"},
    {0x000b, "BurstUUID"},
    {0x000c, "FocusDistanceRange"},
    {0x000f, "OISMode"},
    {0x0011, "MediaGroupUUID"},
    {0x0015, "ImageUniqueID"},
    {0x0017, "LivePhotoVideoIndex"},
    {0x001d, "LuminanceNoiseAmplitude"},
    {0x0021, "HDRHeadroom"},
    {0x0027, "SignalToNoiseRatio"},
    {0x002f, "FocusPosition"},
    {0x0030, "HDRGain"},
    {0x0038, "AFMeasuredDepth"},
    {0x003d, "AFConfidence"},
    {0x0040, "SemanticStyle"},
    {0x0041, "SemanticStyleRenderingVer"},
    {0x0042, "SemanticStylePreset"},
    {0x0045, "FrontFacingCamera"},
};

// ---------------------------------------------------------------- Samsung

constexpr Name Samsung2[] = {
    {0x0001, "Version"},
    {0x0021, "PictureWizard"},
    {0x0030, "LocalLocationName"},
    {0x0031, "LocationName"},
    {0x0043, "CameraTemperature"},
    {0xa001, "FirmwareName"},
    {0xa003, "LensType"},
    {0xa004, "LensFirmware"},
    {0xa010, "SensorAreas"},
    {0xa011, "ColorSpace"},
    {0xa012, "SmartRange"},
    {0xa013, "ExposureBiasValue"},
    {0xa014, "ISO"},
    {0xa018, "ExposureTime"},
    {0xa019, "FNumber"},
    {0xa01a, "FocalLengthIn35mmFormat"},
    {0xa020, "EncryptionKey"},
    {0xa021, "WB_RGGBLevelsUncorrected"},
    {0xa022, "WB_RGGBLevelsAuto"},
    {0xa023, "WB_RGGBLevelsIlluminator1"},
    {0xa024, "WB_RGGBLevelsIlluminator2"},
    {0xa028, "WB_RGGBLevelsBlack"},
    {0xa030, "ColorMatrix"},
    {0xa031, "ColorMatrixSRGB"},
    {0xa032, "ColorMatrixAdobeRGB"},
    {0xa040, "ToneCurve1"},
    {0xa041, "ToneCurve2"},
    {0xa042, "ToneCurve3"},
    {0xa043, "ToneCurve4"},
};

// Picture wizard (entry 0x0021): SHORT fields from index 0.
constexpr Name SamsungPictureWizard[] = {
    {0x0000, "Mode", ttShort, 1},
    {0x0001, "Color", ttShort, 1},
    {0x0002, "Saturation", ttShort, 1},
    {0x0003, "Sharpness", ttShort, 1},
    {0x0004, "Contrast", ttShort, 1},
};

// ---------------------------------------------------------------- groups

struct TGroupTable {
    // Key that MakerNoteTagNames compares exactly, case included: "NikonAf" and "NikonAFT" are
    // different groups.
    std::string_view Group;
    // A view of one of the constant tables above, not a copy. Its entries must rise by ID, because
    // FindMakerNoteTagName searches them by halving; an entry put out of order could be missed
    // even though it is listed.
    std::span<const Name> Tags;
};

// Ties the group names to their tables. Several names may share a table: Sony1 and Sony2 both use
// Sony1, Olympus and Olympus2 both use Olympus, and OlympusFe1 to OlympusFe9 use one table of a
// single entry. They stay separate groups so that Arrays and SubDirectories can treat the notes
// differently. A group named as a FieldGroup or SubGroup below needs a row here: without it an
// array yields no fields, and a directory's entries come back without names.
constexpr TGroupTable Groups[] = {
    {"Canon", Canon},         {"CanonCs", CanonCs},   {"CanonSi", CanonSi}, {"CanonPi", CanonPi},
    {"CanonFi", CanonFi},     {"CanonPa", CanonPa},   {"CanonCf", CanonCf}, {"CanonTi", CanonTi},
    {"CanonPr", CanonPr},     {"Nikon1", Nikon1},     {"Nikon2", Nikon2},   {"Nikon3", Nikon3},
    {"NikonLd1", NikonLd1},   {"NikonLd2", NikonLd2}, {"NikonVr", NikonVr},   {"NikonPc", NikonPc},
    {"NikonWt", NikonWt},     {"NikonIi", NikonIi},   {"NikonAf", NikonAf},   {"NikonFl3", NikonFl3},
    {"NikonMe", NikonMe},     {"NikonAf2", NikonAf2}, {"NikonFi", NikonFi},   {"NikonAFT", NikonAFT},
    {"Panasonic", Panasonic},
    {"Pentax", Pentax},       {"Sony1", Sony1},       {"Sony2", Sony1},       {"Casio", Casio},
    {"Casio2", Casio2},       {"Sigma", Sigma},       {"Fujifilm", Fujifilm}, {"Minolta", Minolta},
    {"Olympus", Olympus},     {"Olympus2", Olympus},  {"OlympusEq", OlympusEq}, {"OlympusCs", OlympusCs},
    {"Apple", Apple},         {"Samsung2", Samsung2}, {"SamsungPictureWizard", SamsungPictureWizard},
    {"OlympusRd", OlympusRd}, {"OlympusRd2", OlympusRd2}, {"OlympusIp", OlympusIp}, {"OlympusFi", OlympusFi},
    {"MinoltaCsOld", MinoltaCs}, {"MinoltaCsNew", MinoltaCs}, {"MinoltaCs5D", MinoltaCs5D},
    {"MinoltaCs7D", MinoltaCs7D}, {"Sony1Cs", SonyCs}, {"Sony1Cs2", SonyCs2}, {"Sony2Cs", SonyCs},
    {"Sony2Cs2", SonyCs2}, {"OlympusRi", OlympusRi}, {"OlympusFe1", OlympusFe}, {"OlympusFe2", OlympusFe},
    {"OlympusFe3", OlympusFe}, {"OlympusFe4", OlympusFe}, {"OlympusFe5", OlympusFe}, {"OlympusFe6", OlympusFe},
    {"OlympusFe7", OlympusFe}, {"OlympusFe8", OlympusFe}, {"OlympusFe9", OlympusFe},
    {"Ricoh", Ricoh}, {"Kodak", Kodak}, {"KodakSubIFD0", KodakSubIFD0}, {"KodakSubIFD1", KodakSubIFD1},
    {"KodakSubIFD2", KodakSubIFD2}, {"KodakSubIFD3", KodakSubIFD3}, {"KodakSubIFD5", KodakSubIFD5},
};

// Which entries of a note are arrays to split, and with which field table. The columns are the
// note's group, the entry's ID, the field group, the version its bytes must start with, the type
// that counts indices in an entry of bytes, whether to read big-endian whatever the note's order,
// and the byte sizes accepted. MakerNoteFields stops at the first row that fits, so rows for the
// same group and ID must exclude one another by version or size, or the earlier one hides the
// later.
constexpr TMakerNoteArray Arrays[] = {
    {"Canon", 0x0001, "CanonCs", {}},
    {"Canon", 0x0004, "CanonSi", {}},
    {"Canon", 0x0012, "CanonPi", {}},
    {"Canon", 0x0093, "CanonFi", {}},
    {"Canon", 0x0005, "CanonPa", {}},
    {"Canon", 0x000f, "CanonCf", {}},
    {"Canon", 0x0035, "CanonTi", {}},
    {"Canon", 0x00a0, "CanonPr", {}},
    // Lens data from version 0201 on is encrypted with the serial number and
    // shutter count; it stays one raw entry.
    {"Nikon3", 0x0098, "NikonLd1", "0100"},
    {"Nikon3", 0x0098, "NikonLd2", "0101"},
    {"Nikon3", 0x001f, "NikonVr", {}},
    {"Nikon3", 0x0023, "NikonPc", {}},
    {"Nikon3", 0x0024, "NikonWt", {}},
    {"Nikon3", 0x0025, "NikonIi", {}},
    {"Nikon3", 0x0088, "NikonAf", {}},
    {"Nikon3", 0x00a8, "NikonFl3", "0103"},
    {"Nikon3", 0x00b0, "NikonMe", {}},
    {"Nikon3", 0x00b7, "NikonAf2", {}},
    {"Nikon3", 0x00b8, "NikonFi", {}},
    {"Nikon3", 0x00b9, "NikonAFT", {}},
    {"Samsung2", 0x0021, "SamsungPictureWizard", {}},
    {"Minolta", 0x0001, "MinoltaCsOld", {}, ttLong, true},
    {"Minolta", 0x0003, "MinoltaCsNew", {}, ttLong, true},
    {"Minolta", 0x0004, "MinoltaCs7D", {}, ttShort, true},
    {"Minolta", 0x0114, "MinoltaCs5D", {}, ttShort, true},
    // Sony's camera settings come in two layouts, told apart by their size.
    {"Sony1", 0x0114, "Sony1Cs", {}, ttShort, true, {280, 364}},
    {"Sony1", 0x0114, "Sony1Cs2", {}, ttShort, true, {332, 0}},
    {"Sony2", 0x0114, "Sony2Cs", {}, ttShort, true, {280, 364}},
    {"Sony2", 0x0114, "Sony2Cs2", {}, ttShort, true, {332, 0}},
};

// Entries that point at a directory of their own, whose entries are listed
// under SubGroup; they count their offsets like the note does.
struct TSubDirectory {
    // Group of the note that holds the pointing entry. The Olympus rows name Olympus2 and not
    // Olympus, so the same IDs in an Olympus note are not followed as directories.
    std::string_view Group;
    // The entry whose value is the directory's offset, not an ID found inside that directory.
    TagIDs::TTagID ID;
    // Group in which the directory's own entries are looked up and reported. The same ID means
    // different things on the two levels: 0x0100 is ThumbnailImage in the Olympus note but
    // CameraType in OlympusEq.
    std::string_view SubGroup;
};

// MakerNoteFields searches this table before Arrays and returns as soon as a row matches, so an
// entry listed here is not tried as an array as well. To add a directory, add its row here and its
// names to Groups.
constexpr TSubDirectory SubDirectories[] = {
    {"Olympus2", 0x2010, "OlympusEq"},
    {"Olympus2", 0x2020, "OlympusCs"},
    {"Olympus2", 0x2030, "OlympusRd"},
    {"Olympus2", 0x2031, "OlympusRd2"},
    {"Olympus2", 0x2040, "OlympusIp"},
    {"Olympus2", 0x2050, "OlympusFi"},
    {"Olympus2", 0x2100, "OlympusFe1"},
    {"Olympus2", 0x2200, "OlympusFe2"},
    {"Olympus2", 0x2300, "OlympusFe3"},
    {"Olympus2", 0x2400, "OlympusFe4"},
    {"Olympus2", 0x2500, "OlympusFe5"},
    {"Olympus2", 0x2600, "OlympusFe6"},
    {"Olympus2", 0x2700, "OlympusFe7"},
    {"Olympus2", 0x2800, "OlympusFe8"},
    {"Olympus2", 0x2900, "OlympusFe9"},
    {"Olympus2", 0x3000, "OlympusRi"},
    {"Kodak", 0xfc00, "KodakSubIFD0"},
    {"Kodak", 0xfc01, "KodakSubIFD1"},
    {"Kodak", 0xfc02, "KodakSubIFD2"},
    {"Kodak", 0xfc03, "KodakSubIFD3"},
    {"Kodak", 0xfc05, "KodakSubIFD5"},
};

// Links a maker-note class, known by the address of its Class object, to the group name that the
// tables and callers use.
struct TClassGroup {
    // Not owned. It points at a static member and serves as an identity: MakerNoteGroup compares
    // addresses and doesn't look inside.
    const TMakerNoteClass* NoteClass;
    // Must match a group name in Groups exactly, since it is passed on to MakerNoteTagNames as it
    // stands.
    std::string_view Group;
};

// The Nikon rows cross over: the Type2 class goes with group Nikon1 and the Type1 class with
// Nikon2, so don't pair them by number. TUnrecognizedMakerNote has no row, which gives data with
// an unrecognized note an empty group; FindMakerNoteTag and FindMakerNoteField use that to stop
// early.
const TClassGroup ClassGroups[] = {
    {&TCanonMakerNote::Class, "Canon"},         {&TNikonType2MakerNote::Class, "Nikon1"},
    {&TNikonType1MakerNote::Class, "Nikon2"},   {&TNikonType3MakerNote::Class, "Nikon3"},
    {&TPanasonicMakerNote::Class, "Panasonic"}, {&TPentaxMakerNote::Class, "Pentax"},
    {&TSonyMakerNote::Class, "Sony1"},          {&TFujifilmMakerNote::Class, "Fujifilm"},
    {&TMinoltaMakerNote::Class, "Minolta"},     {&TOlympusMakerNote::Class, "Olympus"},
    {&TOlympus2MakerNote::Class, "Olympus2"},   {&TSony2MakerNote::Class, "Sony2"},
    {&TCasioMakerNote::Class, "Casio"},         {&TCasio2MakerNote::Class, "Casio2"},
    {&TSigmaMakerNote::Class, "Sigma"},         {&TAppleMakerNote::Class, "Apple"},
    {&TSamsung2MakerNote::Class, "Samsung2"},   {&TRicohMakerNote::Class, "Ricoh"},
    {&TKodakMakerNote::Class, "Kodak"},
};

// Whether Tag's bytes start with Version (no version asked: always).
bool HasVersion(const TExifTag& Tag, std::string_view Version) {
    // A version is accepted only from an entry of type UNDEFINED, compared from its first byte.
    // Lens data starting with "0100" takes the NikonLd1 row and "0101" the NikonLd2 row. For
    // "0201" both rows refuse, and the entry gives no fields.
    return Version.empty() || (Tag.DataType() == ttUndefined && Tag.View().HasAt(0, Version));
}

// Whether Tag holds as many bytes as Array asks for (any number when it asks
// for none).
bool HasSize(const TExifTag& Tag, const TMakerNoteArray& Array) {
    // Two zeros mean that no size is asked for; otherwise one of the two must equal the entry's
    // length in bytes. {280, 364} takes either length, and {332, 0} takes 332, with the zero
    // filling the second place. An entry of no bytes would equal that zero too, but it still gives
    // nothing, because ReadField finds no field that fits in it.
    return (Array.Sizes[0] == 0 && Array.Sizes[1] == 0) ||
           std::find(Array.Sizes.begin(), Array.Sizes.end(), static_cast<std::uint32_t>(Tag.DataSize())) !=
               Array.Sizes.end();
}

// Field Field of Tag, or nothing when it does not lie wholly in Tag's
// bytes. Fields as wide as the array's elements are its elements; wider
// fields in a byte array are read in the note's byte order, and a LONG field
// over SHORT elements joins two of them in that order.
std::optional<TMakerNoteField> ReadField(std::string_view Group, const Name& Field, const TExifTag& Tag,
                                         TTiffByteOrder NoteOrder, std::uint16_t ArrayType) {
    // Width of the entry as it was stored, which may differ from the type the table expects; the
    // branches below depend on how this width compares with the field's.
    const std::int64_t ElementSize = TiffElementSize[Tag.DataType()];
    // An entry of bytes holding wider numbers counts its fields in them.
    const std::int64_t IndexSize = ArrayType != 0 && ElementSize == 1 ? TiffElementSize[ArrayType] : ElementSize;
    // Width of one element of the field, not of the whole field: for Canon's Lens, three SHORTs,
    // this is 2 and Size becomes 6.
    const std::int64_t FieldSize = TiffElementSize[Field.DataType];
    // A type without a known width can be neither placed nor bounded. Past this point both widths
    // are above zero, which the loop over the elements relies on to move forward.
    if (ElementSize == 0 || FieldSize == 0)
        return std::nullopt;
    // ElementSize is known not to be zero here, so this catches an ArrayType whose width is
    // unknown. With a width of zero each field would land on byte 0.
    if (IndexSize == 0)
        return std::nullopt;
    // The field's ID is its index, counted in IndexSize units. MinoltaCs' ISO (8) in an entry of
    // bytes starts at 8 * 4 = 32, while NikonIi's ISOExpansion (4), with no array type given,
    // starts at byte 4 although it is a SHORT. The 64-bit arithmetic keeps the product from
    // overflowing.
    const std::int64_t Start = std::int64_t{Field.ID} * IndexSize;
    // In the field's own width, which may be more than one index step: CanonFi's FileNumber starts
    // at index 1 of a SHORT array and takes 4 bytes, 2 to 5, so the next field is index 3, at byte
    // 6.
    const std::int64_t Size = FieldSize * Field.Count;
    // Ending exactly at the last byte is allowed: NikonWt's DateDisplayFormat (byte 3, size 1)
    // fits an entry of 4 bytes. Arrays differ in length, so a field beyond the end is simply left
    // out and the shorter entry still yields its earlier fields. The reads below rely on this test
    // and do no bounds check of their own.
    if (Start + Size > Tag.DataSize())
        return std::nullopt;
    // A temporary tag of the field's type and count. Its purpose is to let AsString format the
    // value as it would an ordinary entry; the tag itself isn't handed out.
    TExifTag Value(nullptr, Field.ID, Field.DataType, Field.Count);
    // Equal widths need no conversion, even when the types differ: CanonPr declares signed SHORTs,
    // and over an unsigned SHORT entry the same bytes are taken and shown as signed. Text and
    // version fields in entries of bytes come this way too, since their elements are one byte
    // wide.
    if (FieldSize == ElementSize) {
        // Start counts bytes, so the pointer is moved by bytes and not by elements.
        Value.UpdateData(Field.DataType, Field.Count, Tag.Data() + Start);
    } else if (ElementSize == 1 && (FieldSize == 2 || FieldSize == 4)) {
        // Wider numbers in a byte array are stored in the note's order.
        const TByteView Bytes(Tag.Data(), Tag.DataSize(), NoteOrder);
        // Filled with Count values, since Size is FieldSize times Count. Held as 32 bits for both
        // widths, and narrowed below for SHORTs.
        std::vector<std::uint32_t> Elements;
        // Steps by the field's width and converts from NoteOrder as it reads. For example, bytes
        // 01 90 give 400 when the order is big-endian, as forced for the Minolta and Sony arrays,
        // and 36865 when it is little-endian.
        for (std::int64_t At = Start; At < Start + Size; At += FieldSize)
            Elements.push_back(FieldSize == 2 ? Bytes.Word(At) : Bytes.LongWord(At));
        // UpdateData is given packed elements of the field's type, so two-byte values can't be
        // passed as 32-bit ones: in a field of several SHORTs, half of each wide number would be
        // taken for an element. For a LONG field this narrowed copy is made but not used.
        std::vector<std::uint16_t> Words(Elements.begin(), Elements.end());
        // The cast gives both arms of the choice a common pointer type. Both vectors are still
        // alive during the call.
        Value.UpdateData(Field.DataType, Field.Count,
                         FieldSize == 2 ? static_cast<const void*>(Words.data()) : Elements.data());
    } else if (Field.DataType == ttLong && Tag.DataType() == ttShort && Field.Count == 1) {
        // FileNumber in CanonFi is the field that needs this branch: one LONG over two SHORT
        // elements. They can't be copied as four raw bytes, because which of the two is the high
        // half depends on the order the note was written in.
        const TByteView Elements = Tag.View();
        // Kept as 32 bits so that the shift by 16 below works on an unsigned number and can't run
        // into a sign bit.
        const std::uint32_t First = Elements.Word(Start);
        // Two bytes further on and still inside the entry, as the size test above was made with
        // the LONG's 4 bytes.
        const std::uint32_t Second = Elements.Word(Start + 2);
        // The first element is the low half in a little-endian note and the high half in a
        // big-endian one. With elements 5 and 1, little-endian gives 5 + 65536 = 65541 and
        // big-endian gives 5 * 65536 + 1 = 327681.
        const std::uint32_t Joined = NoteOrder == boLittleEndian ? First | (Second << 16) : (First << 16) | Second;
        // Joined is already a number of this machine, so it is passed as one finished LONG.
        Value.UpdateData(ttLong, 1, &Joined);
    } else {
        // Other mixes of widths have no defined reading here, such as a BYTE field over SHORT
        // elements, or CanonTi's SLONG fields when the entry holds SHORTs. The field is dropped,
        // so an entry stored with an unexpected type gives fewer fields or none, not wrong values.
        return std::nullopt;
    }
    // The group and the name are passed on as views. Field.Name refers to the constant tables, and
    // the caller passes a FieldGroup from Arrays as Group, so both outlast the tag that was read;
    // the value is formatted here, while the tag is at hand.
    return TMakerNoteField{Group, Field.ID, Field.Name, Field.DataType, Field.Count, Value.AsString()};
}

// The maker note Tag was read from; null when Tag is not in the maker-note
// section of a data object.
const TExifMakerNote* NoteOf(const TExifTag& Tag) {
    // Null for a tag that belongs to no section, hence the test before Kind is asked.
    TExifSection* Section = Tag.Section();
    // The section's kind is checked first, so tags of other sections skip the cast. The cast
    // itself gives null when the owner is not a TCustomExifData, and the line below takes that as
    // having no note.
    auto* Data = Section != nullptr && Section->Kind() == skMakerNote ? dynamic_cast<TCustomExifData*>(Section->Owner())
                                                                        : nullptr;
    // An unrecognized note counts as no note, so callers don't take a byte order or follow offsets
    // from it. The pointer returned refers to an object held by the data object and isn't the
    // caller's to free.
    return Data != nullptr && Data->MakerNoteClass() != &TUnrecognizedMakerNote::Class ? &Data->MakerNote() : nullptr;
}

// The byte order Tag's note was read in; little-endian without a note.
TTiffByteOrder NoteByteOrder(const TExifTag& Tag) {
    // Called for arrays not marked BigEndian. It matters for fields wider than the bytes they lie
    // in, and for a LONG joined from two SHORTs; fields of the entry's own width don't use the
    // order.
    const TExifMakerNote* Note = NoteOf(Tag);
    // The fallback lets a tag that stands outside a maker note still be split into fields, though
    // the result is right only if its bytes are little-endian.
    return Note != nullptr ? Note->ByteOrder() : boLittleEndian;
}

// The entries of the directory Tag points at, as fields of SubGroup, or
// nothing when Tag is not a single offset.
std::vector<TMakerNoteField> SubDirectoryFields(std::string_view SubGroup, const TExifTag& Tag) {
    // Returned empty, not as an error, when the entry can't be followed; MakerNoteFields passes
    // that on unchanged.
    std::vector<TMakerNoteField> Fields;
    // The note is needed because the directory lies outside the tag's own value: the tag holds
    // just an offset, and the note knows where such offsets count from.
    const TExifMakerNote* Note = NoteOf(Tag);
    // One LONG or IFD value can be an offset. Several values, or another type such as UNDEFINED,
    // would make the first four bytes a meaningless position, so these are refused before anything
    // is followed.
    if (Note == nullptr || Tag.ElementCount() != 1 || (Tag.DataType() != ttIfd && Tag.DataType() != ttLong))
        return Fields;
    // The lambda is called for the directory's entries one after another and appends to Fields by
    // reference, so the result keeps the order of the walk and not that of the name table.
    Note->ForEachSubDirectoryTag(Tag.View().LongWord(0), [&](const TExifTag& Entry) {
        // Type, count and text come from the entry itself; the table supplies just the name. An
        // entry whose ID isn't listed is kept with an empty name, so a caller that lists the
        // fields still sees it.
        Fields.push_back({SubGroup, Entry.ID(), MakerNoteTagName(SubGroup, Entry.ID()), Entry.DataType(),
                          Entry.ElementCount(), Entry.AsString()});
    });
    // Unlike an array's result, this may hold entries without a name, which is why
    // FindMakerNoteField tests for one.
    return Fields;
}

} // namespace

// Turns a note's class into the group name under which the rest of this code looks up tags, arrays
// and directories. The classes are compared by address, so the argument must be the Class object
// itself. A null pointer or a class without a row gives an empty view, which callers take to mean
// that there is no known group.
std::string_view MakerNoteGroup(const TMakerNoteClass* NoteClass) {
    // A plain search is enough for fewer than twenty rows, and it leaves their order free.
    for (const TClassGroup& Entry : ClassGroups)
        if (Entry.NoteClass == NoteClass)
            return Entry.Group;
    // Reached for an unrecognized note as well as for null.
    return {};
}

// Same answer for a data object, but it has to make sure first that the note has been interpreted.
// Read the class through this overload when the data may be fresh: taking MakerNoteClass directly
// could give a class that is not settled yet. The data is passed without const because asking for
// a section may change it.
std::string_view MakerNoteGroup(TCustomExifData& Data) {
    // Asking for the section interprets the note, which may settle its class.
    Data.Sections(skMakerNote);
    // Must follow the call above; swapping the two lines would look up the class as it was before
    // the note was read.
    return MakerNoteGroup(Data.MakerNoteClass());
}

// Gives a group's table as a view of constant data, so the result stays valid for the whole run.
// This is the common base of the lookups below: by ID, by name, and for the fields of an array.
// The group name is compared exactly, unlike tag names in FindMakerNoteTagByName.
std::span<const TMakerNoteTagName> MakerNoteTagNames(std::string_view Group) {
    // The table's span is returned as it stands, so for groups that share a table, such as Sony1
    // and Sony2, the entries returned are the very same objects.
    for (const TGroupTable& Table : Groups)
        if (Table.Group == Group)
            return Table.Tags;
    // An unknown group is an empty table and not an error, so callers can loop over or search the
    // result without testing it.
    return {};
}

// Finds the entry for an ID by binary search in the group's table, or null when either the group
// or the ID is unknown. It depends on the table being sorted by ID, so a new row has to go in at
// its place. The pointer refers to a constant table and needs no freeing.
const TMakerNoteTagName* FindMakerNoteTagName(std::string_view Group, TagIDs::TTagID ID) {
    // Empty for an unknown group; the search below then ends at once and the result is null.
    const std::span<const Name> Tags = MakerNoteTagNames(Group);
    // Gives the first entry whose ID is not below the one sought, which need not be equal to it.
    const auto Found =
        std::lower_bound(Tags.begin(), Tags.end(), ID, [](const Name& Entry, TagIDs::TTagID Key) { return Entry.ID < Key; });
    // Both tests are needed, and in this order. Seeking 0x0003 in Canon stops at 0x0004, which
    // isn't a match, and an ID above the last entry stops at the end, where there is nothing to
    // read.
    return Found != Tags.end() && Found->ID == ID ? &*Found : nullptr;
}

// Short form of FindMakerNoteTagName for callers that want the name alone, such as
// SubDirectoryFields. An ID that isn't listed gives an empty name and not a made-up one, so
// callers have to decide how to show it.
std::string_view MakerNoteTagName(std::string_view Group, TagIDs::TTagID ID) {
    // Null covers an unknown group as well as an unknown ID, and the two look the same to the
    // caller.
    const TMakerNoteTagName* Entry = FindMakerNoteTagName(Group, ID);
    // The name is a view of constant table data, so it can be stored in a field without copying.
    return Entry != nullptr ? Entry->Name : std::string_view();
}

// The reverse lookup, from name to entry. The tables are sorted by ID, so a name has to be sought
// from the start. Names needn't be unique in a group: "Saturation" in Nikon3 stands at 0x0094 and
// 0x00aa, and the lower ID is returned.
const TMakerNoteTagName* FindMakerNoteTagByName(std::string_view Group, std::string_view TagName) {
    // Compares with SameText, not with ==, so this match follows that function's rules, while the
    // group name has to be exact.
    for (const Name& Entry : MakerNoteTagNames(Group))
        if (Platform::SameText(Entry.Name, TagName))
            return &Entry;
    // Also the result for an unknown group, whose table is empty and leaves the loop nothing to
    // compare.
    return nullptr;
}

// Lets other units see which entries are arrays without exposing the table by name. It covers
// arrays alone: entries that lead to directories are not in it, so a caller can't use it to list
// everything MakerNoteFields can split.
std::span<const TMakerNoteArray> MakerNoteArrays() {
    // A view of a constant table, valid for the whole run.
    return Arrays;
}

// Splits one entry of a note into named fields, choosing between two ways: an entry listed in
// SubDirectories is followed to its directory, and one listed in Arrays is cut up in place by
// ReadField. Group must be the note's group, as MakerNoteGroup gives it, and not a field group. An
// empty result means that the entry is not one of these, has a version or size no row accepts, or
// holds no field that could be read.
std::vector<TMakerNoteField> MakerNoteFields(std::string_view Group, const TExifTag& Tag) {
    // Returns on the first match even when the directory gives nothing, so an entry that can't be
    // followed isn't then tried as an array.
    for (const TSubDirectory& Sub : SubDirectories)
        if (Sub.Group == Group && Sub.ID == Tag.ID())
            return SubDirectoryFields(Sub.SubGroup, Tag);
    // Stays empty for an ordinary entry, which the caller shows as a single value.
    std::vector<TMakerNoteField> Fields;
    // Rows are tried in order because one entry can have several. A Sony1 entry 0x0114 of 332
    // bytes is refused by the Sony1Cs row (280 or 364) and taken by the Sony1Cs2 row.
    for (const TMakerNoteArray& Array : Arrays) {
        // The group is part of the key because IDs repeat between makers: 0x0001 is an array in
        // Canon and Minolta notes but a plain version in Nikon3. The group and ID are compared
        // first, so version and size are looked at just for rows meant for this entry.
        if (Array.Group != Group || Array.ID != Tag.ID() || !HasVersion(Tag, Array.Version) || !HasSize(Tag, Array))
            continue;
        // The Minolta and Sony settings arrays are marked as big-endian, which overrides the
        // note's own order. The other arrays take the order the note was read in, so it is asked
        // for just when needed.
        const TTiffByteOrder Order = Array.BigEndian ? boBigEndian : NoteByteOrder(Tag);
        // Walks the field table and not the entry's bytes, so the fields come in table order, and
        // elements without a name in the table are left out. A field that doesn't fit or has an
        // unreadable width is skipped without stopping the rest.
        for (const Name& Field : MakerNoteTagNames(Array.FieldGroup))
            if (std::optional<TMakerNoteField> Read = ReadField(Array.FieldGroup, Field, Tag, Order, Array.ElementType))
                Fields.push_back(std::move(*Read));
        // One layout per entry. Going on after a match could read the same bytes a second time
        // under another table, should a later row accept them too.
        break;
    }
    // Unlike the result of a directory, these fields have the names from the table, since the
    // table is what was walked.
    return Fields;
}

// Finds an entry that lies directly in the note, by group and name. Fields inside arrays or
// directories are not found here; FindMakerNoteField serves those. The tag returned belongs to the
// data's maker-note section, so it must not be freed or kept longer than that section's tags.
const TExifTag* FindMakerNoteTag(TCustomExifData& Data, std::string_view Group, std::string_view TagName) {
    // Called before the section is searched, because it also has the note interpreted.
    const std::string_view NoteGroup = MakerNoteGroup(Data);
    // The group must be the one the data really has: asking for Sony1 in a Sony2 note gives null,
    // although both share one name table. The test for an empty name keeps an empty Group from
    // matching a note without a known group.
    if (NoteGroup.empty() || NoteGroup != Group)
        return nullptr;
    // Settles on a single ID before the note is searched. Where a name is listed twice, the lower
    // ID is the one sought, whether or not the note has it.
    const TMakerNoteTagName* Entry = FindMakerNoteTagByName(Group, TagName);
    // Null can thus mean either a name that isn't in the table or an entry that this note doesn't
    // have.
    return Entry != nullptr ? Data.Sections(skMakerNote)->Find(Entry->ID) : nullptr;
}

// Finds one field inside an array or a directory, by the field's group (such as CanonCs or
// OlympusEq) and name. It works backwards from the group to the entries that could hold it, has
// MakerNoteFields split those, and picks the field from the result. The field is returned by
// value, so it doesn't depend on the list it came from.
std::optional<TMakerNoteField> FindMakerNoteField(TCustomExifData& Data, std::string_view Group,
                                                  std::string_view TagName) {
    // The note's own group, as opposed to Group, which names the table of fields. Both are needed:
    // one to choose the rows, the other to choose the field.
    const std::string_view NoteGroup = MakerNoteGroup(Data);
    // Without a known group no row below could match, so the search ends here.
    if (NoteGroup.empty())
        return std::nullopt;
    // Every entry whose fields may belong to Group: arrays and directories.
    std::vector<TagIDs::TTagID> IDs;
    // Version and size are not tested yet, as there is no entry to test. For Sony1Cs this adds
    // 0x0114, and whether the entry really has that layout shows later in the group of its fields.
    for (const TMakerNoteArray& Array : Arrays)
        if (Array.FieldGroup == Group && Array.Group == NoteGroup)
            IDs.push_back(Array.ID);
    // The pair of groups must match here too, so asking for OlympusEq in a plain Olympus note adds
    // nothing and the search ends without a result.
    for (const TSubDirectory& Sub : SubDirectories)
        if (Sub.SubGroup == Group && Sub.Group == NoteGroup)
            IDs.push_back(Sub.ID);
    // With the present tables this list holds at most one ID, as a field group is named in a
    // single row. The loop allows for a group that is reached from several entries; the earlier
    // row would then win.
    for (const TagIDs::TTagID ID : IDs) {
        // Looked up afresh in the section that MakerNoteGroup has already had interpreted above.
        const TExifTag* Tag = Data.Sections(skMakerNote)->Find(ID);
        // A note needn't have every entry its maker defines, so a missing one is passed over and
        // not treated as a failure.
        if (Tag == nullptr)
            continue;
        // The group is compared again because the entry may have been split with another layout:
        // asking for NikonLd1 when the lens data is version "0101" yields NikonLd2 fields, which
        // must not be returned under the wrong name. The empty-name test leaves out directory
        // entries that aren't listed. Field is a reference into the temporary list, which lives
        // until the loop ends, so the move takes its contents without a copy.
        for (TMakerNoteField& Field : MakerNoteFields(NoteGroup, *Tag))
            if (Field.Group == Group && !Field.Name.empty() && Platform::SameText(Field.Name, TagName))
                return std::move(Field);
    }
    // Covers several cases that look alike to the caller: the name isn't in the table, the note
    // lacks the entry, the entry has another layout, or it is too short to reach the field.
    return std::nullopt;
}

} // namespace Tavo::Exif
