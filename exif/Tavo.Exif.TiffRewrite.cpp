// TExifData as a TIFF rewrite callback: the first page of a TIFF file gets
// the metadata tags of the main section and the Exif and GPS sections as
// sub-directories.
#include <utility>

#include "exif/Tavo.Exif.Data.h"
#include "exif/Tavo.Exif.TagIDs.h"
#include "exif/Tavo.Exif.TiffUtils.Rewriter.h"

namespace Tavo::Exif {

namespace {

// Main-section tags that are not copied as they are: the pointers become
// sub-directories, and the IPTC records are written by the embedded IPTC
// data's own callback.
bool WrittenOtherwise(std::uint16_t ID) {
    return ID == TagIDs::ttExifOffset || ID == TagIDs::ttGPSOffset || ID == TagIDs::ttIPTC;
}

} // namespace

void TExifData::AddTagsToWrite(TTiffDirectoryRewriter& Rewriter) {
    if (!IsFirstMainDirectory(Rewriter.SourceDirectory().get()))
        return;
    const std::pair<TExifSectionKind, std::uint16_t> SubDirectories[] = {{skExif, TagIDs::ttExifOffset},
                                                                         {skGPS, TagIDs::ttGPSOffset}};
    for (const auto& [Kind, ID] : SubDirectories) {
        TExifSection& Section = (*this)[Kind];
        if (Section.Count() > 0)
            Rewriter.AddSubDirectory(ID, Section.AsInterface<ITiffDirectory>());
    }
    // The old copies of these tags are dropped (RewritingOldTag), so the
    // data object writes its own; a section may hold an ID twice, the first
    // one counts.
    for (TExifTag* Tag : (*this)[skMain]) {
        std::int32_t Index;
        if (IsMetadataTag(Tag->ID(), Tag->DataType()) && !WrittenOtherwise(Tag->ID()) &&
            !Rewriter.FindIndex(Tag->ID(), Index))
            Rewriter.AddTag(std::make_unique<TTiffDirectoryRewriter::TExternalTiffTagToWrite>(
                Rewriter, Tag->AsInterface<ITiffTag>()));
    }
}

void TExifData::RewritingOldTag(ITiffDirectory& Source, std::uint16_t TagID, TTiffDataType DataType,
                                bool& Rewrite) {
    if (IsFirstMainDirectory(&Source) && IsMetadataTag(TagID, DataType))
        Rewrite = false;
}

} // namespace Tavo::Exif
