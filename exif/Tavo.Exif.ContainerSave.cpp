/*
 * Loads a file's Exif, XMP and IPTC into editable objects and turns what changed into block
 * replacements for the container's writer. The constructor opens the container and loads, edits
 * then set the modified flags, NewBlocks turns those into changes, and Save passes them on with
 * the output stream. Save writes only what it is given, so NewBlocks has to run after the last
 * edit.
 */
#include "exif/Tavo.Exif.ContainerSave.h"

#include <algorithm>
#include <functional>

#include "exif/Tavo.Exif.BaseUtils.Blocks.h"
#include "exif/Tavo.Exif.Consts.h"
#include "exif/Tavo.Exif.ContainerPayloads.h"
#include "exif/Tavo.Exif.HeadSegments.h"
#include "platform/SysUtils.h"

namespace Tavo::Exif {

TContainerMetadata::TContainerMetadata(TByteView File) : FFile(File), FContainer(OpenContainer(File)) {
    if (!FContainer)
        throw Platform::EInvalidOperation(std::string(SUnknownContainer));
    // An edit changes nothing it was not asked to.
    FExif.SetRemovePaddingTagsOnSave(false);
    FExif.SetUpdatePixelDimensionsOnSave(false);
    FExif.SetShrinkLargeThumbnailOnSave(false);
    // Has to be set before LoadFromGraphic, since it decides what that load does with an
    // unreadable block.
    FIPTC.SetOnLoadError(TIPTCData::KeepUnreadableBlock);
    TUserMemoryStream Stream(File.Data(), File.Size());
    FExif.LoadFromGraphic(Stream);
    // The Exif load has moved the stream, and the IPTC load has to see the file from its first
    // byte.
    Stream.SetPosition(0);
    FIPTC.LoadFromGraphic(Stream);
    // Loading told the IPTC object's listeners once; edits tell them from now on.
    FIPTC.SetOnChange([this](Platform::TObject*) { FIPTCModified = true; });
}

bool TContainerMetadata::Holds(TMetadataBlockKind Kind) const {
    const std::vector<TContainerBlock> Blocks = FContainer->Blocks();
    return std::any_of(Blocks.begin(), Blocks.end(), [Kind](const TContainerBlock& Block) { return Block.Kind == Kind; });
}

// The profile as the containers that store it in another form give it
// (compressed, in a property box); the others keep it as it is.
bool TContainerMetadata::HasOtherICCProfile() const {
    // The payload reader returns nothing for kinds it does not handle, so the loop below then
    // takes the first ICC block's raw bytes.
    std::vector<std::uint8_t> Profile = ReadMetadataPayloads(FFile).ICC;
    if (Profile.empty())
        for (const TContainerBlock& Block : FContainer->Blocks())
            if (Block.Kind == mbICC) {
                const auto Bytes = FFile.Sub(Block.Bytes.Offset, Block.Bytes.Size).Bytes();
                Profile.assign(Bytes.begin(), Bytes.end());
                break;
            }
    return !Profile.empty() && !ICCProfileNamesSRGB(TByteView(Profile));
}

TBlockChange TContainerMetadata::Written(TMetadataBlockKind Kind, bool Empty,
                                         const std::function<void(Platform::TStream&)>& Write) const {
    // An emptied object removes a block only if the file has one; otherwise there is nothing to
    // change.
    if (Empty)
        return Holds(Kind) ? TBlockChange::Removed() : TBlockChange::Unchanged();
    Platform::TMemoryStream Bytes;
    Write(Bytes);
    const auto* Data = static_cast<const std::uint8_t*>(Bytes.Memory());
    return TBlockChange::By(std::vector<std::uint8_t>(Data, Data + Bytes.Size()));
}

TNewBlocks TContainerMetadata::NewBlocks() {
    TNewBlocks New;
    // The Exif block first: its writer may bring mirrors in the packet up to date.
    if (FExif.TagsModified()) {
        const TPictureSize Size = FContainer->PictureSize();
        // A profile about to be removed must not mark the new directory's colour space as
        // uncalibrated, hence the test of FRemoveICCProfile first.
        FExif.CompleteNewExifDirectory(Size.Width, Size.Height, !FRemoveICCProfile && HasOtherICCProfile());
        New.Exif = Written(mbExif, FExif.Empty(), [this](Platform::TStream& Out) {
            FExif.SaveBlockToStream(Out, TExifData::MaxTiffBlockSize);
        });
    }
    // Asked only after the Exif block is written, so that changes its writer makes to the packet
    // are included.
    if (FExif.XMPModified())
        New.XMP = Written(mbXMP, FExif.XMPPacket().Empty(),
                          [this](Platform::TStream& Out) { FExif.XMPPacket().SaveToStream(Out); });
    if (FIPTCModified)
        New.IPTC = Written(mbIPTC, FIPTC.Empty(), [this](Platform::TStream& Out) { FIPTC.SaveToStream(Out); });
    // Without an ICC block no change is recorded, so ReplacesAny does not report a save that would
    // alter nothing.
    if (FRemoveICCProfile && Holds(mbICC))
        New.ICC = TBlockChange::Removed();
    return New;
}

bool TContainerMetadata::ReplacesAny(const TNewBlocks& New) {
    return New.Exif.Replace || New.XMP.Replace || New.ICC.Replace || New.IPTC.Replace;
}

void TContainerMetadata::Save(const TNewBlocks& New, Platform::TStream& Out) const {
    FContainer->WriteBlocks(New, Out);
}

} // namespace Tavo::Exif
