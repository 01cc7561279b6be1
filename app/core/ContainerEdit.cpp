#include "app/core/ContainerEdit.h"

#include <utility>

#include "app/core/EditVerification.h"
#include "app/core/UnreadDirectories.h"
#include "exif/Tavo.Exif.ContainerSave.h"
#include "exif/Tavo.Exif.Containers.h"

namespace Tavo::App {

bool IsWritableContainer(Exif::TByteView File) {
    const auto Container = Exif::OpenContainer(File);
    return Container != nullptr && Container->Kind() != Exif::ckJPEG && Container->CanWriteBlocks();
}

TEditOutcome EditContainerBytes(Platform::TMemoryStream& Source, const std::vector<TMetadataEdit>& Edits,
                                Platform::TMemoryStream& Result, const TEditFileOptions& Options) {
    const Exif::TByteView File = Exif::ViewOf(Source);
    Exif::TContainerMetadata Metadata(File);
    TEditOutcome Outcome;
    std::vector<TMetadataEdit> Planned = Edits;
    if (Options.Planner) {
        // The planner reads a copy of its own, as for JPEG files.
        Exif::TContainerMetadata Copy(File);
        TPlannedEdits Plan = Options.Planner({Copy.ExifData(), Copy.IPTCData()});
        Outcome.Warnings = std::move(Plan.Warnings);
        Planned.insert(Planned.end(), Plan.Edits.begin(), Plan.Edits.end());
    }
    TEditedItems Edited = ApplyEdits({Metadata.ExifData(), Metadata.IPTCData()}, Planned);
    if (Options.CodeContainerEdits)
        Options.CodeContainerEdits(TByteSpan(Source.Memory(), static_cast<std::size_t>(Source.Size())),
                                   {Metadata.ExifData(), Metadata.IPTCData()}, Metadata.Container().PictureSize(),
                                   Edited);
    Metadata.SetRemoveICCProfile(Edited.ICCProfileDeleted);
    // Only an Exif block written anew loses what did not read; one the
    // edits left alone is carried whole.
    if (Metadata.ExifData().TagsModified()) {
        Outcome.Unread = UnreadDirectories(Metadata.ExifData());
        if (!Outcome.Unread.empty() && !Options.AllowDamaged)
            throw EEditError(DescribeUnread(Outcome.Unread, SUnreadNotSaved) + std::string(SEditAllowDamagedHint));
        RefuseCutThumbnail(Metadata.ExifData());
    }
    const Exif::TNewBlocks New = Metadata.NewBlocks();
    if (!Exif::TContainerMetadata::ReplacesAny(New)) {
        Outcome.Unread.clear();
        return Outcome;
    }
    Result.Clear();
    Metadata.Save(New, Result);
    if (Options.Hook)
        Options.Hook(Result);
    VerifyContainerEdit(TByteSpan(Source.Memory(), static_cast<std::size_t>(Source.Size())),
                        TByteSpan(Result.Memory(), static_cast<std::size_t>(Result.Size())),
                        {Edited, Metadata.ExifData(), Metadata.IPTCData()}, New);
    Outcome.Changed = true;
    return Outcome;
}

} // namespace Tavo::App
