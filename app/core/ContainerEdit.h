// `set` on files of a container other than JPEG whose blocks the library
// writes (Exif::TMetadataContainer::CanWriteBlocks): the edits are applied to
// the metadata objects, only the blocks they changed are written anew
// (Exif::TContainerMetadata), the container's writer carries every other
// byte, and the result is proven (VerifyContainerEdit) before anyone
// writes it.
#pragma once

#include <vector>

#include "app/core/MetadataEdit.h"
#include "exif/Tavo.Exif.ByteView.h"
#include "platform/Streams.h"

namespace Tavo::App {

// Whether File is such a container.
bool IsWritableContainer(Exif::TByteView File);

// EditBytes for such a file.
TEditOutcome EditContainerBytes(Platform::TMemoryStream& Source, const std::vector<TMetadataEdit>& Edits,
                                Platform::TMemoryStream& Result, const TEditFileOptions& Options);

} // namespace Tavo::App
