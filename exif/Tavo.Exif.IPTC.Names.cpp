// Part of unit Tavo.Exif.IPTC: the table of IIM dataset names.
#include "exif/Tavo.Exif.IPTC.Names.h"

#include <algorithm>
#include <iterator>

#include "platform/Text.h"

namespace Tavo::Exif {

namespace {

constexpr bool R = true;  // repeatable
constexpr bool S = false; // at most once

constexpr TIPTCDatasetName Names[] = {
    // Envelope record
    {1, 0, "ModelVersion", S},
    {1, 5, "Destination", R},
    {1, 20, "FileFormat", S},
    {1, 22, "FileFormatVersion", S},
    {1, 30, "ServiceIdentifier", S},
    {1, 40, "EnvelopeNumber", S},
    {1, 50, "ProductID", R},
    {1, 60, "EnvelopePriority", S},
    {1, 70, "DateSent", S},
    {1, 80, "TimeSent", S},
    {1, 90, "CodedCharacterSet", S},
    {1, 100, "UNO", S},
    {1, 120, "ARMIdentifier", S},
    {1, 122, "ARMVersion", S},

    // Application record
    {2, 0, "RecordVersion", S},
    {2, 3, "ObjectTypeReference", S},
    {2, 4, "ObjectAttributeReference", R},
    {2, 5, "ObjectName", S},
    {2, 7, "EditStatus", S},
    {2, 8, "EditorialUpdate", S},
    {2, 10, "Urgency", S},
    {2, 12, "SubjectReference", R},
    {2, 15, "Category", S},
    {2, 20, "SupplementalCategory", R},
    {2, 22, "FixtureIdentifier", S},
    {2, 25, "Keywords", R},
    {2, 26, "ContentLocationCode", R},
    {2, 27, "ContentLocationName", R},
    {2, 30, "ReleaseDate", S},
    {2, 35, "ReleaseTime", S},
    {2, 37, "ExpirationDate", S},
    {2, 38, "ExpirationTime", S},
    {2, 40, "SpecialInstructions", S},
    {2, 42, "ActionAdvised", S},
    {2, 45, "ReferenceService", R},
    {2, 47, "ReferenceDate", R},
    {2, 50, "ReferenceNumber", R},
    {2, 55, "DateCreated", S},
    {2, 60, "TimeCreated", S},
    {2, 62, "DigitalCreationDate", S},
    {2, 63, "DigitalCreationTime", S},
    {2, 65, "OriginatingProgram", S},
    {2, 70, "ProgramVersion", S},
    {2, 75, "ObjectCycle", S},
    {2, 80, "By-line", R},
    {2, 85, "By-lineTitle", R},
    {2, 90, "City", S},
    {2, 92, "Sub-location", S},
    {2, 95, "Province-State", S},
    {2, 100, "Country-PrimaryLocationCode", S},
    {2, 101, "Country-PrimaryLocationName", S},
    {2, 103, "OriginalTransmissionReference", S},
    {2, 105, "Headline", S},
    {2, 110, "Credit", S},
    {2, 115, "Source", S},
    {2, 116, "CopyrightNotice", S},
    {2, 118, "Contact", R},
    {2, 120, "Caption-Abstract", S},
    {2, 122, "Writer-Editor", R},
    {2, 125, "RasterizedCaption", S},
    {2, 130, "ImageType", S},
    {2, 131, "ImageOrientation", S},
    {2, 135, "LanguageIdentifier", S},
    {2, 150, "AudioType", S},
    {2, 151, "AudioSamplingRate", S},
    {2, 152, "AudioSamplingResolution", S},
    {2, 153, "AudioDuration", S},
    {2, 154, "AudioOutcue", S},
    {2, 200, "ObjectDataPreviewFileFormat", S},
    {2, 201, "ObjectDataPreviewFileFormatVersion", S},
    {2, 202, "ObjectDataPreviewData", S},
};

constexpr bool Sorted() {
    for (std::size_t I = 1; I < std::size(Names); ++I)
        if (Names[I].Record < Names[I - 1].Record ||
            (Names[I].Record == Names[I - 1].Record && Names[I].Dataset <= Names[I - 1].Dataset))
            return false;
    return true;
}
static_assert(Sorted(), "IIM dataset names must be sorted by record and dataset");

} // namespace

std::span<const TIPTCDatasetName> IPTCDatasetNames() {
    return Names;
}

const TIPTCDatasetName* FindIPTCDatasetName(std::uint8_t Record, std::uint8_t Dataset) {
    const auto Found = std::find_if(std::begin(Names), std::end(Names), [&](const TIPTCDatasetName& Entry) {
        return Entry.Record == Record && Entry.Dataset == Dataset;
    });
    return Found == std::end(Names) ? nullptr : Found;
}

std::string_view IPTCDatasetName(std::uint8_t Record, std::uint8_t Dataset) {
    const TIPTCDatasetName* Entry = FindIPTCDatasetName(Record, Dataset);
    return Entry != nullptr ? Entry->Name : std::string_view();
}

const TIPTCDatasetName* FindIPTCDatasetByName(std::string_view Name) {
    const auto Found = std::find_if(std::begin(Names), std::end(Names), [&](const TIPTCDatasetName& Entry) {
        return Platform::SameText(Entry.Name, Name);
    });
    return Found == std::end(Names) ? nullptr : Found;
}

} // namespace Tavo::Exif
