// The edits of `tavo-exif shift-dates`: every date of a file's Exif, XMP and
// IPTC moved by the same offset, worked out from the file's own values.
#pragma once

#include <cstdint>
#include <string>

#include "app/core/MetadataEdit.h"

namespace Tavo::App {

struct TDateShift {
    // Added to every date (negative moves them back).
    std::int64_t Seconds = 0;
    // "+HH:MM" given to the Offset tags of the Exif dates the file has (and
    // ExifVersion raised to 0231, the version that has them, when lower or
    // missing); empty leaves them.
    std::string Zone;
};

// The edits that move Image's dates by Shift.Seconds:
// - Exif: DateTime, DateTimeOriginal, DateTimeDigitized (their SubSec tags
//   are left as they are). GPSDateStamp and GPSTimeStamp are UTC, the
//   satellite's clock, and are not moved.
// - XMP: the simple date properties of DatedXMPProperties in either packet,
//   each keeping its precision, fraction of a second and time zone; a value
//   with a date only moves by the whole days of the shift. A value in Exif's
//   form ("YYYY:MM:DD HH:MM:SS", as some writers put it) moves in that form.
// - IPTC: each date dataset with its time dataset (DatedIPTCDatasets) as one
//   moment, the time keeping its zone; a date without its time moves by the
//   whole days, a time without its date wraps around the day.
// A value that is not a date (zeros, blanks, garbage) or would leave the years
// 1 to 9999 is left as it is, with a warning naming it.
TPlannedEdits PlanDateShift(const TEditableMetadata& Metadata, const TDateShift& Shift);

} // namespace Tavo::App
