// Part of unit Tavo.Exif: maker-note values as readers show them. The
// meanings of enumerated values are tables of facts from the makers' public
// format descriptions; the few numeric encodings (Canon's APEX-style units)
// are conversions named per field.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "exif/Tavo.Exif.MakerNoteTags.h"

namespace Tavo::Exif {

namespace {

// One row of a value table. Value is 64 bits wide, the type SingleNumber parses into, so
// MakerNoteValueText compares the two directly without narrowing. A number too large for the field
// it came from then finds no row instead of wrapping round onto a valid one.
struct TValueMeaning {
    std::int64_t Value;
    // Views a string literal, which lives as long as the program; MakerNoteValueText copies it
    // into the string it returns.
    std::string_view Text;
};

using Meanings = std::span<const TValueMeaning>;

// ---------------------------------------------------------------- shared

constexpr TValueMeaning OffOn[] = {{0, "Off"}, {1, "On"}};
// 65535 is -1 read as an unsigned 16-bit number. Rows are matched against the number as the value
// text spells it, so "65535" gives "Low" while "-1" finds no row and gives an empty result.
constexpr TValueMeaning CanonNormalHighLow[] = {{0, "Normal"}, {1, "High"}, {65535, "Low"}};

// ---------------------------------------------------------------- Canon

constexpr TValueMeaning CanonColorSpace[] = {{1, "sRGB"}, {2, "Adobe RGB"}};

// Counts from 1, with 2 for off, so OffOn can't stand in for it: 0 has no row here and gives an
// empty text.
constexpr TValueMeaning CanonCsMacro[] = {{1, "On"}, {2, "Off"}};
// Zero is the one value with a meaning here. Any other number gives an empty result, which tells
// the caller that there is no interpretation to show.
constexpr TValueMeaning CanonCsSelftimer[] = {{0, "Off"}};
// The numbers have a gap at 6. Rows are found by comparing Value, not by position, so gaps are
// harmless and a new row can go anywhere in a table.
constexpr TValueMeaning CanonCsQuality[] = {{1, "Economy"}, {2, "Normal"},    {3, "Fine"},
                                            {4, "RAW"},     {5, "Superfine"}, {7, "CRAW"}};
// The jump from 6 to 16 is part of the encoding. The values are matched whole, not as bit flags:
// 17 isn't read as external plus auto, it has no row.
constexpr TValueMeaning CanonCsFlashMode[] = {{0, "Off"},          {1, "Auto"},      {2, "On"},
                                              {3, "Red-eye"},      {4, "Slow sync"}, {5, "Auto + red-eye"},
                                              {6, "On + red-eye"}, {16, "External"}};
constexpr TValueMeaning CanonCsDriveMode[] = {{0, "Single / timer"},  {1, "Continuous"},
                                              {2, "Movie"},           {3, "Continuous, speed priority"},
                                              {4, "Continuous, low"}, {5, "Continuous, high"}};
// Two stored numbers mean manual focus. Their text keeps the number in brackets so that a reader
// can still tell 3 from 6 once the raw value is replaced.
constexpr TValueMeaning CanonCsFocusMode[] = {{0, "One shot AF"},      {1, "AI servo AF"}, {2, "AI focus AF"},
                                              {3, "Manual focus (3)"}, {4, "Single"},      {5, "Continuous"},
                                              {6, "Manual focus (6)"}, {16, "Pan focus"}};
constexpr TValueMeaning CanonCsRecordMode[] = {{1, "JPEG"},     {2, "CRW+THM"},  {3, "AVI+THM"},
                                               {4, "TIF"},      {5, "TIF+JPEG"}, {6, "CR2"},
                                               {7, "CR2+JPEG"}, {9, "MOV"},      {10, "MP4"}};
// 3 and 4 have no row, so the plain "Medium" (1) and the numbered ones (5 to 7) stay separate
// values with separate texts.
constexpr TValueMeaning CanonCsImageSize[] = {{0, "Large"},    {1, "Medium"},    {2, "Small"},
                                              {5, "Medium 1"}, {6, "Medium 2"},  {7, "Medium 3"},
                                              {8, "Postcard"}, {9, "Widescreen"}};
// Runs from 0 to 33 without 29, which therefore gives an empty text.
constexpr TValueMeaning CanonCsEasyMode[] = {
    {0, "Full auto"},     {1, "Manual"},          {2, "Landscape"},      {3, "Fast shutter"},
    {4, "Slow shutter"},  {5, "Night"},           {6, "Gray scale"},     {7, "Sepia"},
    {8, "Portrait"},      {9, "Sports"},          {10, "Macro"},         {11, "Black & White"},
    {12, "Pan focus"},    {13, "Vivid"},          {14, "Neutral"},       {15, "Flash off"},
    {16, "Long shutter"}, {17, "Super macro"},    {18, "Foliage"},       {19, "Indoor"},
    {20, "Fireworks"},    {21, "Beach"},          {22, "Underwater"},    {23, "Snow"},
    {24, "Kids & pets"},  {25, "Night snapshot"}, {26, "Digital macro"}, {27, "My colors"},
    {28, "Still image"},  {30, "Color accent"},   {31, "Color swap"},    {32, "Aquarium"},
    {33, "ISO 3200"}};
constexpr TValueMeaning CanonCsDigitalZoom[] = {{0, "None"}, {1, "2x"}, {2, "4x"}, {3, "Other"}};
// These are codes, not speeds: 17 reads as "100" and each following code doubles it, up to 20 for
// "800". The ISO values of the shot info are computed by CanonAutoISO and CanonBaseISO instead.
constexpr TValueMeaning CanonCsISOSpeed[] = {{0, "n/a"},  {14, "Auto High"}, {15, "Auto"}, {16, "50"},
                                             {17, "100"}, {18, "200"},       {19, "400"},  {20, "800"}};
constexpr TValueMeaning CanonCsMeteringMode[] = {{0, "Default"}, {1, "Spot"},
                                                 {2, "Average"}, {3, "Evaluative"},
                                                 {4, "Partial"}, {5, "Center-weighted average"}};
constexpr TValueMeaning CanonCsFocusType[] = {{0, "Manual"},       {1, "Auto"},       {2, "Not known"},
                                              {3, "Macro"},        {4, "Very close"}, {5, "Close"},
                                              {6, "Middle range"}, {7, "Far range"},  {8, "Pan focus"},
                                              {9, "Super macro"},  {10, "Infinity"}};
constexpr TValueMeaning CanonCsExposureProgram[] = {{0, "Easy shooting (Auto)"},
                                                    {1, "Program (P)"},
                                                    {2, "Shutter priority (Tv)"},
                                                    {3, "Aperture priority (Av)"},
                                                    {4, "Manual (M)"},
                                                    {5, "A-DEP"},
                                                    {6, "M-DEP"},
                                                    {7, "Bulb"}};
constexpr TValueMeaning CanonCsFlashActivity[] = {{0, "Did not fire"}, {1, "Fired"}};
// Manual is 8, not the next number after 1; 2 to 7 have no row.
constexpr TValueMeaning CanonCsFocusContinuous[] = {{0, "Single"}, {1, "Continuous"}, {8, "Manual"}};
constexpr TValueMeaning CanonCsAESetting[] = {{0, "Normal AE"},
                                              {1, "Exposure compensation"},
                                              {2, "AE lock"},
                                              {3, "AE lock + exposure compensation"},
                                              {4, "No AE"}};
// The second series repeats the first with 256 added: 257 is 256 + 1, so it reads "On (2)". The
// suffix keeps the texts of the two series distinct.
constexpr TValueMeaning CanonCsImageStabilization[] = {
    {0, "Off"},       {1, "On"},       {2, "Shoot only"},       {3, "Panning"},       {4, "Dynamic"},
    {256, "Off (2)"}, {257, "On (2)"}, {258, "Shoot only (2)"}, {259, "Panning (2)"}, {260, "Dynamic (2)"}};
constexpr TValueMeaning CanonCsSpotMeteringMode[] = {{0, "Center"}, {1, "AF Point"}};
// 100 stands apart from the run 0 to 6. It needs its own row, since numbers between the listed
// ones are not rounded to a neighbour.
constexpr TValueMeaning CanonCsPhotoEffect[] = {{0, "Off"},    {1, "Vivid"},          {2, "Neutral"},
                                                {3, "Smooth"}, {4, "Sepia"},          {5, "B&W"},
                                                {6, "Custom"}, {100, "My color data"}};

// The gaps at 10 to 13, 15 and 16 give an empty text, as does anything above 17.
constexpr TValueMeaning CanonSiWhiteBalance[] = {{0, "Auto"},
                                                 {1, "Daylight"},
                                                 {2, "Cloudy"},
                                                 {3, "Tungsten"},
                                                 {4, "Fluorescent"},
                                                 {5, "Flash"},
                                                 {6, "Custom"},
                                                 {7, "Black & White"},
                                                 {8, "Shade"},
                                                 {9, "Manual Temperature (Kelvin)"},
                                                 {14, "Daylight Fluorescent"},
                                                 {17, "Under Water"}};
constexpr TValueMeaning CanonSiSlowShutter[] = {{0, "Off"}, {1, "Night scene"}, {2, "On"}, {3, "None"}};
// 1 to 3 number the shots, while 65535, the unsigned form of -1, says that bracketing was on
// without naming a shot.
constexpr TValueMeaning CanonSiAutoExposureBracketing[] = {
    {0, "Off"}, {1, "On (shot 1)"}, {2, "On (shot 2)"}, {3, "On (shot 3)"}, {65535, "On"}};
constexpr TValueMeaning CanonSiCameraType[] = {
    {248, "EOS High-end"}, {250, "Compact"}, {252, "EOS Mid-range"}, {255, "DV Camera"}};

// ---------------------------------------------------------------- Nikon

constexpr TValueMeaning Nikon3ActiveDLighting[] = {
    {0, "Off"},          {1, "Low"},          {3, "Normal"},        {5, "High"},          {7, "Extra High"},
    {8, "Extra High 1"}, {9, "Extra High 2"}, {10, "Extra High 3"}, {11, "Extra High 4"}, {65535, "Auto"}};
// Shares the 1, 3, 5 spacing of Nikon3ActiveDLighting for low, normal and high, but has no "Auto"
// or extra steps, so the two tables can't be merged without giving this field meanings it doesn't
// have.
constexpr TValueMeaning Nikon3VignetteControl[] = {{0, "Off"}, {1, "Low"}, {3, "Normal"}, {5, "High"}};
constexpr TValueMeaning Nikon3FlashMode[] = {
    {0, "Did not fire"},    {1, "Fired, manual"},         {3, "Not ready"},
    {7, "Fired, external"}, {8, "Fired, commander mode"}, {9, "Fired, TTL mode"}};
// Both lossy forms carry their type in the text, so 1 and 4 remain distinguishable to a reader.
constexpr TValueMeaning Nikon3NEFCompression[] = {
    {1, "Lossy (type 1)"}, {2, "Uncompressed"}, {3, "Lossless"}, {4, "Lossy (type 2)"}};
constexpr TValueMeaning Nikon3HighISONoiseReduction[] = {
    {0, "Off"},    {1, "Minimal"},     {2, "Low"}, {3, "Medium Low"},
    {4, "Normal"}, {5, "Medium High"}, {6, "High"}};

// The two "(wide)" rows, 4 and 5, are separate values from 0 and 1, not those values with a flag
// added.
constexpr TValueMeaning NikonAfAFAreaMode[] = {
    {0, "Single Area"},   {1, "Dynamic Area"},       {2, "Dynamic Area, Closest Subject"},
    {3, "Group Dynamic"}, {4, "Single Area (wide)"}, {5, "Dynamic Area (wide)"}};
constexpr TValueMeaning NikonAfAFPoint[] = {{0, "Center"},      {1, "Top"},        {2, "Bottom"},
                                            {3, "Mid-left"},    {4, "Mid-right"},  {5, "Upper-left"},
                                            {6, "Upper-right"}, {7, "Lower-left"}, {8, "Lower-right"},
                                            {9, "Far Left"},    {10, "Far Right"}};

// ---------------------------------------------------------------- Fujifilm

constexpr TValueMeaning FujifilmSharpness[] = {
    {1, "Soft"}, {2, "Soft2"}, {3, "Normal"}, {4, "Hard"}, {5, "Hard2"}};
// The high byte selects the kind of light and the low byte a variant of it: 768, 769 and 770 are
// 0x300, 0x301 and 0x302, the three fluorescent kinds. Variants are matched exactly, so 771 gives
// an empty text and doesn't fall back to 768.
constexpr TValueMeaning FujifilmWhiteBalance[] = {{0, "Auto"},
                                                  {256, "Daylight"},
                                                  {512, "Cloudy"},
                                                  {768, "Daylight Fluorescent"},
                                                  {769, "Day White Fluorescent"},
                                                  {770, "White Fluorescent"},
                                                  {1024, "Incandescent"},
                                                  {1280, "Flash"},
                                                  {3840, "Custom"}};
constexpr TValueMeaning FujifilmColor[] = {{0, "Normal"}, {256, "High"}, {512, "Low"}};
// The scene programs are small numbers, while the last three modes are multiples of 256 (0x100,
// 0x200 and 0x300). 3 has no row.
constexpr TValueMeaning FujifilmPictureMode[] = {{0, "Auto"},
                                                 {1, "Portrait"},
                                                 {2, "Landscape"},
                                                 {4, "Sports"},
                                                 {5, "Night Scene"},
                                                 {6, "Program AE"},
                                                 {256, "Aperture-priority AE"},
                                                 {512, "Shutter speed priority AE"},
                                                 {768, "Manual"}};
// In hexadecimal the values are 0x00, 0x10 and 0x30.
constexpr TValueMeaning FujifilmFinePixColor[] = {{0, "Standard"}, {16, "Chrome"}, {48, "B&W"}};

// 1 is on and 2 is off here, with 0 for auto, so OffOn would give wrong texts for this field.
constexpr TValueMeaning FujifilmFlashMode[] = {
    {0, "Auto"}, {1, "On"}, {2, "Off"}, {3, "Red-eye reduction"}, {4, "External"}};
constexpr TValueMeaning FujifilmFocusMode[] = {{0, "Auto"}, {1, "Manual"}};
constexpr TValueMeaning FujifilmContinuous[] = {{0, "Off"}, {1, "On"}, {2, "No flash & flash"}};

// ---------------------------------------------------------------- Panasonic

constexpr TValueMeaning PanasonicQuality[] = {
    {2, "High"}, {3, "Normal"}, {6, "Very High"}, {7, "Raw"}, {9, "Motion Picture"}};
// 5 and 11 both read "Manual". The text alone doesn't tell which was stored, so code that needs
// the difference has to use the raw value.
constexpr TValueMeaning PanasonicWhiteBalance[] = {
    {1, "Auto"},  {2, "Daylight"},         {3, "Cloudy"},  {4, "Halogen"}, {5, "Manual"},
    {8, "Flash"}, {10, "Black and white"}, {11, "Manual"}, {12, "Shade"}};
constexpr TValueMeaning PanasonicFocusMode[] = {
    {1, "Auto"}, {2, "Manual"}, {4, "Auto, focus button"}, {5, "Auto, continuous"}};
constexpr TValueMeaning PanasonicImageStabilization[] = {{2, "On, Mode 1"}, {3, "Off"}, {4, "On, Mode 2"}};
// 257 is 0x101, a separate value outside the run of 1 and 2.
constexpr TValueMeaning PanasonicMacro[] = {{1, "On"}, {2, "Off"}, {257, "Tele-macro"}};
constexpr TValueMeaning PanasonicShootingMode[] = {
    {1, "Normal"},         {2, "Portrait"}, {3, "Scenery"},           {4, "Sports"},
    {5, "Night portrait"}, {6, "Program"},  {7, "Aperture priority"}, {8, "Shutter-speed priority"},
    {9, "Macro"},          {11, "Manual"},  {13, "Panning"},          {18, "Fireworks"},
    {19, "Party"},         {20, "Snow"},    {21, "Night scenery"}};
// Yes is 1 and no is 2. A stored 0 is neither and gives an empty text.
constexpr TValueMeaning PanasonicYesNo[] = {{1, "Yes"}, {2, "No"}};
constexpr TValueMeaning PanasonicColorEffect[] = {
    {1, "Off"}, {2, "Warm"}, {3, "Cool"}, {4, "Black and white"}, {5, "Sepia"}};
constexpr TValueMeaning PanasonicBurstMode[] = {{0, "Off"}, {1, "Low/High quality"}, {2, "Infinite"}};
constexpr TValueMeaning PanasonicContrast[] = {{0, "Normal"}, {1, "Low"}, {2, "High"}};
constexpr TValueMeaning PanasonicNoiseReduction[] = {
    {0, "Standard"}, {1, "Low (-1)"}, {2, "High (+1)"}, {3, "Lowest (-2)"}, {4, "Highest (+2)"}};
constexpr TValueMeaning PanasonicSelfTimer[] = {{1, "Off"}, {2, "10 s"}, {3, "2 s"}};
// The same numbers as the Exif Orientation tag uses for these four positions; the mirrored ones,
// 2, 4, 5 and 7, have no row.
constexpr TValueMeaning PanasonicRotation[] = {
    {1, "Horizontal (normal)"}, {3, "Rotate 180"}, {6, "Rotate 90 CW"}, {8, "Rotate 270 CW"}};
constexpr TValueMeaning PanasonicAFAssistLamp[] = {{1, "Fired"},
                                                   {2, "Enabled but Not Used"},
                                                   {3, "Disabled but Required"},
                                                   {4, "Disabled and Not Required"}};
constexpr TValueMeaning PanasonicColorMode[] = {{0, "Normal"}, {1, "Natural"}};
constexpr TValueMeaning PanasonicOpticalZoomMode[] = {{1, "Standard"}, {2, "EX optics"}};
constexpr TValueMeaning PanasonicConversionLens[] = {{1, "Off"}, {2, "Wide"}, {3, "Telephoto"}, {4, "Macro"}};

// ---------------------------------------------------------------- Minolta

constexpr TValueMeaning MinoltaSceneMode[] = {
    {0, "Standard"}, {1, "Portrait"},    {2, "Text"},      {3, "Night Scene"},
    {4, "Sunset"},   {5, "Sports"},      {6, "Landscape"}, {7, "Night Portrait"},
    {8, "Macro"},    {9, "Super Macro"}, {16, "Auto"},     {17, "Night View/Portrait"}};
// The two Adobe and sRGB rows sit among picture styles because one number carries both choices. 6
// to 8, 10 and 11 have no row.
constexpr TValueMeaning MinoltaColorMode[] = {
    {0, "Natural Color"}, {1, "Black & White"},  {2, "Vivid color"}, {3, "Solarization"},
    {4, "Adobe RGB"},     {5, "Sepia"},          {9, "Natural"},     {12, "Portrait"},
    {13, "Natural sRGB"}, {14, "Natural+ sRGB"}, {15, "Landscape"},  {16, "Evening"},
    {17, "Night Scene"},  {18, "Night Portrait"}};
constexpr TValueMeaning MinoltaQuality[] = {{0, "Raw"},      {1, "Super Fine"}, {2, "Fine"},
                                            {3, "Standard"}, {4, "Economy"},    {5, "Extra fine"}};
// Just the absence of a converter has a text; other numbers give an empty one.
constexpr TValueMeaning MinoltaTeleconverter[] = {{0, "None"}};

// ---------------------------------------------------------------- Pentax

constexpr TValueMeaning PentaxQuality[] = {{0, "Good"}, {1, "Better"}, {2, "Best"},
                                           {3, "TIFF"}, {4, "RAW"},    {5, "Premium"}};

// The entries and fields whose values have meanings: group, tag number or
// field index, and the table.
struct TFieldMeanings {
    // Compared exactly, including case, so it must be spelt as the callers' group names are:
    // "CanonCs", not "canoncs".
    std::string_view Group;
    TagIDs::TTagID ID;
    // A span over one of the arrays above. It carries the array's length, and the arrays are
    // namespace-scope constants, so the view stays valid for the whole run.
    Meanings Table;
};

// Searched from the top, and the first row with the group and ID decides, so a second row for the
// same pair would have no effect. For the field groups ("CanonCs", "CanonSi", "NikonAf",
// "NikonAf2") ID is an index into the array, for the others a tag number. A table may serve
// several rows, as OffOn and CanonNormalHighLow do. An entry listed here is never passed to
// Conversions.
constexpr TFieldMeanings ValueMeanings[] = {
    {"Canon", 0x00b4, CanonColorSpace},
    {"CanonCs", 0x0001, CanonCsMacro},
    {"CanonCs", 0x0002, CanonCsSelftimer},
    {"CanonCs", 0x0003, CanonCsQuality},
    {"CanonCs", 0x0004, CanonCsFlashMode},
    {"CanonCs", 0x0005, CanonCsDriveMode},
    {"CanonCs", 0x0007, CanonCsFocusMode},
    {"CanonCs", 0x0009, CanonCsRecordMode},
    {"CanonCs", 0x000a, CanonCsImageSize},
    {"CanonCs", 0x000b, CanonCsEasyMode},
    {"CanonCs", 0x000c, CanonCsDigitalZoom},
    {"CanonCs", 0x000d, CanonNormalHighLow},
    {"CanonCs", 0x000e, CanonNormalHighLow},
    {"CanonCs", 0x000f, CanonNormalHighLow},
    {"CanonCs", 0x0010, CanonCsISOSpeed},
    {"CanonCs", 0x0011, CanonCsMeteringMode},
    {"CanonCs", 0x0012, CanonCsFocusType},
    {"CanonCs", 0x0014, CanonCsExposureProgram},
    {"CanonCs", 0x001c, CanonCsFlashActivity},
    {"CanonCs", 0x0020, CanonCsFocusContinuous},
    {"CanonCs", 0x0021, CanonCsAESetting},
    {"CanonCs", 0x0022, CanonCsImageStabilization},
    {"CanonCs", 0x0027, CanonCsSpotMeteringMode},
    {"CanonCs", 0x0028, CanonCsPhotoEffect},
    {"CanonSi", 0x0007, CanonSiWhiteBalance},
    {"CanonSi", 0x0008, CanonSiSlowShutter},
    {"CanonSi", 0x0010, CanonSiAutoExposureBracketing},
    {"CanonSi", 0x001a, CanonSiCameraType},
    {"CanonSi", 0x001c, OffOn},
    {"Nikon3", 0x0022, Nikon3ActiveDLighting},
    {"Nikon3", 0x002a, Nikon3VignetteControl},
    {"Nikon3", 0x0087, Nikon3FlashMode},
    {"Nikon3", 0x0093, Nikon3NEFCompression},
    {"Nikon3", 0x00b1, Nikon3HighISONoiseReduction},
    {"NikonAf", 0x0000, NikonAfAFAreaMode},
    {"NikonAf", 0x0001, NikonAfAFPoint},
    {"NikonAf2", 0x0004, OffOn},
    {"Fujifilm", 0x1001, FujifilmSharpness},
    {"Fujifilm", 0x1002, FujifilmWhiteBalance},
    {"Fujifilm", 0x1003, FujifilmColor},
    {"Fujifilm", 0x1010, FujifilmFlashMode},
    {"Fujifilm", 0x1020, OffOn},
    {"Fujifilm", 0x1021, FujifilmFocusMode},
    {"Fujifilm", 0x1030, OffOn},
    {"Fujifilm", 0x1031, FujifilmPictureMode},
    {"Fujifilm", 0x1100, FujifilmContinuous},
    {"Fujifilm", 0x1210, FujifilmFinePixColor},
    // The warnings read as whether the camera gave them.
    {"Fujifilm", 0x1300, OffOn},
    {"Fujifilm", 0x1301, OffOn},
    {"Fujifilm", 0x1302, OffOn},
    {"Panasonic", 0x0001, PanasonicQuality},
    {"Panasonic", 0x0003, PanasonicWhiteBalance},
    {"Panasonic", 0x0007, PanasonicFocusMode},
    {"Panasonic", 0x001a, PanasonicImageStabilization},
    {"Panasonic", 0x001c, PanasonicMacro},
    {"Panasonic", 0x001f, PanasonicShootingMode},
    {"Panasonic", 0x0020, PanasonicYesNo},
    {"Panasonic", 0x0028, PanasonicColorEffect},
    {"Panasonic", 0x002a, PanasonicBurstMode},
    {"Panasonic", 0x002c, PanasonicContrast},
    {"Panasonic", 0x002d, PanasonicNoiseReduction},
    {"Panasonic", 0x002e, PanasonicSelfTimer},
    {"Panasonic", 0x0030, PanasonicRotation},
    {"Panasonic", 0x0031, PanasonicAFAssistLamp},
    {"Panasonic", 0x0032, PanasonicColorMode},
    {"Panasonic", 0x0034, PanasonicOpticalZoomMode},
    {"Panasonic", 0x0035, PanasonicConversionLens},
    {"Minolta", 0x0100, MinoltaSceneMode},
    {"Minolta", 0x0101, MinoltaColorMode},
    {"Minolta", 0x0102, MinoltaQuality},
    {"Minolta", 0x0105, MinoltaTeleconverter},
    {"Pentax", 0x0008, PentaxQuality},
};

// ---------------------------------------------------------------- conversions

// Canon stores exposure values in 1/32 EV, a third of a stop as 12/32 and
// two thirds as 20/32; the sign is the value's, as a signed 16-bit number.
double CanonEv(std::int64_t Raw) {
    // Going through 16 bits makes both spellings of a negative value equal: 65524 and -12 each
    // become -12.
    const auto Signed = static_cast<std::int16_t>(static_cast<std::uint16_t>(Raw));
    const double Sign = Signed < 0 ? -1.0 : 1.0;
    // The sign is set aside before the fraction is split off, because masking a negative number
    // would give the wrong fraction: -12 & 0x1f is 20, the code for two thirds, where 12, the code
    // for one third, is meant. Widening to int first lets -32768 be negated without overflow.
    const int Magnitude = Signed < 0 ? -int{Signed} : int{Signed};
    // The low five bits are the 1/32 steps; what remains of Magnitude is whole stops.
    const int Fraction = Magnitude & 0x1f;
    // 12/32 is 0.375 and 20/32 is 0.625, so the two codes are replaced by exact thirds, still in
    // units of 1/32. For a raw 44, which is 32 + 12, the result is (32 + 10.67) / 32, or 1.33 EV.
    // Other fractions are taken as they are: 16 gives 0.5.
    const double Thirds = Fraction == 0x0c ? 32.0 / 3 : Fraction == 0x14 ? 64.0 / 3 : Fraction;
    return Sign * ((Magnitude - Fraction) + Thirds) / 32.0;
}

// Formats one double; Format must hold exactly one conversion that takes a double. snprintf ends
// the text within Buffer, cutting whatever exceeds 31 characters.
std::string Printed(const char* Format, double Value) {
    char Buffer[32];
    std::snprintf(Buffer, sizeof Buffer, Format, Value);
    return Buffer;
}

// An aperture value to an f-number with two significant digits ("F5.6").
std::string CanonFNumber(std::int64_t Raw) {
    // The f-number grows by the square root of 2 per stop, hence the halved exponent. Raw 96 is 3
    // EV, and 2 to the power 1.5 is 2.83, printed as "F2.8". The result is the computed number,
    // not the nearest marking on a lens.
    return Printed("F%.2g", std::exp2(CanonEv(Raw) / 2));
}

// A shutter-speed value to an exposure time: "1/500 s" under a second.
std::string CanonExposureTime(std::int64_t Raw) {
    // Each further stop halves the time, so the exponent is negated. Raw 288 is 9 EV, or 1/512 of
    // a second, printed as "1/512 s"; it isn't rounded to the customary 1/500.
    const double Seconds = std::exp2(-CanonEv(Raw));
    if (Seconds < 1)
        return Printed("1/%.0f s", 1 / Seconds);
    // One second and longer. Raw 0 gives "1 s", and 65472, which is -64 as a signed number, is -2
    // EV and gives "4 s".
    return Printed("%.3g s", Seconds);
}

// The ISO speed the shot info records: 100 at 5 EV (160/32).
std::string CanonBaseISO(std::int64_t Raw) {
    // Doubles with every 32 steps: 160 gives 32 * 100 / 32 = 100 and 192 gives 200. Raw is divided
    // directly instead of going through CanonEv, so the codes for thirds are not corrected here
    // and the number isn't reread as signed.
    return Printed("%.0f", std::exp2(static_cast<double>(Raw) / 32) * 100 / 32);
}

// Auto ISO as a percentage of the base ISO: 100 at 0.
std::string CanonAutoISO(std::int64_t Raw) {
    // The cast to 16 bits restores the sign of a value listed as unsigned: 65504 is -32, one stop
    // down, and gives "50", while 32 gives "200". As in CanonBaseISO, thirds are not corrected.
    return Printed("%.0f", std::exp2(static_cast<double>(static_cast<std::int16_t>(Raw)) / 32) * 100);
}

// Links an entry to the function that computes its text. Every Convert takes the raw number as
// parsed and does its own sign handling, so a new conversion has to decide whether its value is
// signed.
struct TFieldConversion {
    std::string_view Group;
    TagIDs::TTagID ID;
    std::string (*Convert)(std::int64_t Raw);
};

// No pair of group and ID here occurs in ValueMeanings as well. That must stay so, because
// MakerNoteValueText searches ValueMeanings first and returns from there even when the value has
// no row.
constexpr TFieldConversion Conversions[] = {
    {"CanonCs", 0x001a, CanonFNumber}, {"CanonCs", 0x001b, CanonFNumber},
    {"CanonSi", 0x0001, CanonAutoISO}, {"CanonSi", 0x0002, CanonBaseISO},
    {"CanonSi", 0x0004, CanonFNumber}, {"CanonSi", 0x0005, CanonExposureTime},
    {"CanonSi", 0x0015, CanonFNumber}, {"CanonSi", 0x0016, CanonExposureTime},
};

// Value as one whole number, or nothing.
std::optional<std::int64_t> SingleNumber(std::string_view Value) {
    // from_chars works on the view's bounds, so Value needs no terminating zero. It accepts a
    // leading minus, but neither a plus sign nor leading spaces.
    std::int64_t Number = 0;
    const auto [End, Error] = std::from_chars(Value.data(), Value.data() + Value.size(), Number);
    // The second test rejects text that merely begins with a number: "3 4" and "1/2" stop early
    // and give nothing. An empty text and a number beyond 64 bits are caught by Error.
    if (Error != std::errc() || End != Value.data() + Value.size())
        return std::nullopt;
    return Number;
}

// Nikon's shot info, colour balance and lens data from version 02xx on are
// enciphered with the body's serial number and shutter count. They are
// kept and listed as stored, not deciphered; their text says so.
struct TEncipheredBlock {
    // Matched together with ID; the version is tested separately in IsEnciphered, so being listed
    // here doesn't by itself make a block count as enciphered.
    std::string_view Group;
    TagIDs::TTagID ID;
};
constexpr TEncipheredBlock EncipheredBlocks[] = {{"Nikon3", 0x0091}, {"Nikon3", 0x0097}, {"Nikon3", 0x0098}};
// "02" as the first two version bytes of an UNDEFINED value's text.
constexpr std::string_view EncipheredVersion = "3032";

// The text of such a value is its bytes in hexadecimal, and "0" and "2" are the bytes 30 and 32. A
// block of version "0100" starts with 3031, so it isn't matched and goes on through the number
// tables. Both conditions are needed, since another entry's text may well start with the same
// digits.
bool IsEnciphered(std::string_view Group, TagIDs::TTagID ID, std::string_view Value) {
    return Value.starts_with(EncipheredVersion) &&
           std::any_of(std::begin(EncipheredBlocks), std::end(EncipheredBlocks),
                       [&](const TEncipheredBlock& Block) { return Block.Group == Group && Block.ID == ID; });
}

} // namespace

// Tries the enciphered blocks, then the tables of meanings, then the conversions. An empty string
// stands for every kind of miss: text that isn't a single number, an entry no table lists, or a
// number without a meaning. A caller can therefore fall back to the raw value on one test.
std::string MakerNoteValueText(std::string_view Group, TagIDs::TTagID ID, std::string_view Value) {
    // Comes before the number is parsed, because the text of a block is in general not one whole
    // number and would be turned away there.
    if (IsEnciphered(Group, ID, Value))
        return std::string(SEncipheredMakerNoteBlock);
    const std::optional<std::int64_t> Number = SingleNumber(Value);
    if (!Number)
        return {};
    for (const TFieldMeanings& Field : ValueMeanings)
        if (Field.Group == Group && Field.ID == ID) {
            for (const TValueMeaning& Meaning : Field.Table)
                if (Meaning.Value == *Number)
                    return std::string(Meaning.Text);
            // The entry was found but its number has no row, so the search ends here. For example,
            // "CanonCs" 0x0003 with "6" gives an empty text.
            return {};
        }
    for (const TFieldConversion& Field : Conversions)
        if (Field.Group == Group && Field.ID == ID)
            return Field.Convert(*Number);
    return {};
}

// Built from the same three tables that MakerNoteValueText searches, so a row added to one of them
// shows up here without further work. The pairs come in table order, not sorted by group or ID,
// and their group names view literals, so they stay valid after the call. A listed pair means that
// some values have a text, not that all do.
std::vector<std::pair<std::string_view, TagIDs::TTagID>> MakerNoteInterpretedTags() {
    std::vector<std::pair<std::string_view, TagIDs::TTagID>> Tags;
    for (const TFieldMeanings& Field : ValueMeanings)
        Tags.emplace_back(Field.Group, Field.ID);
    for (const TFieldConversion& Field : Conversions)
        Tags.emplace_back(Field.Group, Field.ID);
    // Listed whatever the version, though MakerNoteValueText gives these blocks a text just when
    // their bytes start with "02".
    for (const TEncipheredBlock& Block : EncipheredBlocks)
        Tags.emplace_back(Block.Group, Block.ID);
    return Tags;
}

} // namespace Tavo::Exif
