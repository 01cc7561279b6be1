// `tavo-exif set`: edits of Exif, XMP and IPTC by name for many files, each
// written to a folder or in place once the edited file has been checked.
#pragma once

#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/cli/Batch.h"
#include "app/core/MetadataCopy.h"
#include "app/core/MetadataEdit.h"

namespace Tavo::App {

struct TSetOptions {
    std::vector<std::string> Files;
    // The edits every file gets (CollectEdits of the --tag and --delete
    // arguments).
    std::vector<TMetadataEdit> Edits;
    // Results go to OutputDir/NAME, or replace their files when InPlace;
    // OutputDir "-" writes the result of the one file to standard output.
    std::string OutputDir;
    bool InPlace = false;
    unsigned Jobs = 0;
    // As TBatchOptions::OutputNames.
    std::vector<std::string> OutputNames;
    // Edit files whose Exif directories were read only in part anyway,
    // with a warning naming what is saved without.
    bool AllowDamaged = false;
    // Edits each file gets from its own metadata (shift-dates), after
    // Edits; their warnings are reported as "tavo-exif: FILE: warning: ...".
    TEditPlanner Planner;
    // Copy this file's metadata into every file (`copy`) before Edits.
    std::shared_ptr<const TCopySource> CopyFrom;
};

// Edits every file (EditFile) with Jobs workers, with the progress and
// summary of the batch resave. A file an edit does not apply to (an unknown
// name, a value of the wrong kind) or whose result fails the check is
// reported and left as it was; raises ECommandError with the count when any
// failed. With OutputDir "-" the one file (which may be "-", read from In) is
// edited and written to Out, without progress lines.
void SetMetadata(const TSetOptions& Options, std::istream& In, std::ostream& Out, std::ostream& Err,
                 TProgressStyle Style);

} // namespace Tavo::App
