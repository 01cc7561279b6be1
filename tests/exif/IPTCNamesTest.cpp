/*
 * Checks the table that links IPTC record and dataset numbers to their names, in both directions.
 * One test compares known datasets with their expected names and repeatable flags, the other walks
 * the whole table for clashes within it and with the Exif tag names.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "exif/Tavo.Exif.IPTC.Names.h"
#include "exif/Tavo.Exif.IPTC.h"
#include "exif/Tavo.Exif.TagNames.h"
#include "platform/Text.h"

namespace Tavo::Exif {
namespace {

TEST(IPTCDatasetNames, TheDatasetsTheLibraryUsesCarryTheirIIMNames) {
    struct TNamed {
        std::uint8_t Record, Dataset;
        const char* Name;
        bool Repeatable;
    };
    const TNamed Known[] = {
        {1, IPTC::CodedCharacterSet, "CodedCharacterSet", false},
        {2, IPTC::ObjectName, "ObjectName", false},
        {2, IPTC::Keyword, "Keywords", true},
        {2, IPTC::Byline, "By-line", true},
        {2, IPTC::BylineTitle, "By-lineTitle", true},
        {2, IPTC::City, "City", false},
        {2, IPTC::ProvinceOrState, "Province-State", false},
        {2, IPTC::CaptionOrAbstract, "Caption-Abstract", false},
        {2, IPTC::WriterOrEditor, "Writer-Editor", true},
        {2, IPTC::CopyrightNotice, "CopyrightNotice", false},
    };
    for (const TNamed& Entry : Known) {
        SCOPED_TRACE(Entry.Name);
        EXPECT_EQ(IPTCDatasetName(Entry.Record, Entry.Dataset), Entry.Name);
        const TIPTCDatasetName* Found = FindIPTCDatasetByName(Entry.Name);
        ASSERT_NE(Found, nullptr);
        EXPECT_EQ(Found->Repeatable, Entry.Repeatable);
    }
    // Comparing pointers shows that the lookup ignores case and that both searches return the same
    // table entry.
    EXPECT_EQ(FindIPTCDatasetByName("caption-abstract"), FindIPTCDatasetName(2, IPTC::CaptionOrAbstract));
    // An unknown number gives an empty name, and a mere prefix of a name finds nothing.
    EXPECT_EQ(IPTCDatasetName(2, 199), "");
    EXPECT_EQ(FindIPTCDatasetByName("Caption"), nullptr);
}

// A name given to `tavo-exif set` without a prefix is looked up as an Exif
// tag first and as an IPTC dataset next, so none may be both.
TEST(IPTCDatasetNames, EveryNameIsUniqueAndNoneIsAnExifTagName) {
    std::set<std::string> Seen;
    for (const TIPTCDatasetName& Entry : IPTCDatasetNames()) {
        SCOPED_TRACE(std::string(Entry.Name));
        EXPECT_EQ(FindIPTCDatasetByName(Entry.Name), &Entry);
        // Names are compared in lower case because the lookup ignores case. Two names differing
        // only in case would hide one another.
        EXPECT_TRUE(Seen.insert(Platform::LowerCase(Entry.Name)).second);
        EXPECT_EQ(FindExifTagByName(Entry.Name), nullptr);
    }
}

} // namespace
} // namespace Tavo::Exif
