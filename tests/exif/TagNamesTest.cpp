#include <gtest/gtest.h>

#include <set>
#include <string>

#include "exif/Tavo.Exif.TagIDs.h"
#include "exif/Tavo.Exif.TagNames.h"

namespace Tavo::Exif {
namespace {

using namespace TagIDs;

struct TNamedTag {
    TExifSectionKind Section;
    TTagID ID;
    const char* Name;
};

// The IDs the library uses by name must carry the standard's names.
constexpr TNamedTag KnownTags[] = {
    {skMain, ttImageWidth, "ImageWidth"},
    {skMain, ttImageHeight, "ImageLength"},
    {skMain, ttMake, "Make"},
    {skMain, ttOrientation, "Orientation"},
    {skMain, ttSoftware, "Software"},
    {skMain, ttArtist, "Artist"},
    {skMain, ttCopyright, "Copyright"},
    {skMain, ttJPEGInterchangeFormat, "JPEGInterchangeFormat"},
    {skMain, ttJPEGInterchangeFormatLength, "JPEGInterchangeFormatLength"},
    {skMain, ttExifOffset, "ExifIFDPointer"},
    {skMain, ttGPSOffset, "GPSInfoIFDPointer"},
    {skMain, ttWindowsKeywords, "XPKeywords"},
    {skThumbnail, ttCompression, "Compression"},
    {skExif, ttDateTimeOriginal, "DateTimeOriginal"},
    {skExif, ttMakerNote, "MakerNote"},
    {skExif, ttUserComment, "UserComment"},
    {skExif, ttExifImageWidth, "PixelXDimension"},
    {skExif, ttExifImageHeight, "PixelYDimension"},
    {skExif, ttInteropOffset, "InteroperabilityIFDPointer"},
    {skExif, ttOffsetSchema, "OffsetSchema"},
    {skInterop, ttInteropIndex, "InteroperabilityIndex"},
    {skGPS, ttGPSVersionID, "GPSVersionID"},
    {skGPS, ttGPSLatitude, "GPSLatitude"},
    {skGPS, ttGPSDestDistanceRef, "GPSDestDistanceRef"},
    {skGPS, ttGPSDateStamp, "GPSDateStamp"},
};

TEST(ExifTagNames, KnownIDsCarryTheirStandardNames) {
    for (const TNamedTag& Tag : KnownTags) {
        SCOPED_TRACE(Tag.Name);
        EXPECT_EQ(ExifTagName(Tag.Section, Tag.ID), Tag.Name);
    }
}

TEST(ExifTagNames, EveryNameFindsItsOwnEntryBack) {
    std::set<std::string> Seen;
    for (const TExifTagName& Entry : ExifTagNames()) {
        SCOPED_TRACE(std::string(Entry.Name));
        const TExifTagName* Found = FindExifTagByName(Entry.Name);
        ASSERT_NE(Found, nullptr);
        EXPECT_EQ(Found->ID, Entry.ID);
        if (!Seen.insert(std::string(Entry.Name)).second)
            EXPECT_EQ(Entry.Name, "Padding") << "only Padding may stand in two sections";
        else
            EXPECT_EQ(Found, &Entry);
    }
}

TEST(ExifTagNames, LookupsThatFindNothing) {
    // The same ID means different tags in different directories.
    EXPECT_EQ(ExifTagName(skGPS, 0x0001), "GPSLatitudeRef");
    EXPECT_EQ(ExifTagName(skInterop, 0x0001), "InteroperabilityIndex");
    EXPECT_EQ(ExifTagName(skMain, 0x0001), "");
    EXPECT_EQ(ExifTagName(skMakerNote, ttMake), "");
    EXPECT_EQ(ExifTagName(skExif, ttMake), "");
    EXPECT_EQ(FindExifTagByName("NoSuchTag"), nullptr);
    EXPECT_EQ(FindExifTagByName(""), nullptr);
}

TEST(ExifTagNames, NamesAreFoundWithoutRegardToCase) {
    const TExifTagName* Found = FindExifTagByName("datetimeoriginal");
    ASSERT_NE(Found, nullptr);
    EXPECT_EQ(Found->Section, skExif);
    EXPECT_EQ(Found->ID, ttDateTimeOriginal);
    EXPECT_EQ(Found->DataType, ttAscii);
    EXPECT_EQ(Found->Count, 20u);
}

} // namespace
} // namespace Tavo::Exif
