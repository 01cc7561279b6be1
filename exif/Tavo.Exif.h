// Unit Tavo.Exif: Exif metadata in memory. Include this header; the parts
// live in their own files.
#pragma once

#include "platform/Export.h"
TAVO_API_BEGIN

#include "exif/Tavo.Exif.ContainerSave.h"
#include "exif/Tavo.Exif.Data.h"
#include "exif/Tavo.Exif.IPTC.Names.h"
#include "exif/Tavo.Exif.JPEGImage.h"
#include "exif/Tavo.Exif.MakerNoteTags.h"
#include "exif/Tavo.Exif.MakerNotes.h"
#include "exif/Tavo.Exif.TagNames.h"
#include "exif/Tavo.Exif.Tags.h"
#include "exif/Tavo.Exif.Values.h"

TAVO_API_END
