// The batch form of `tavo-exif resave`: many files into one folder, several
// at a time, with progress on stderr.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "app/cli/Commands.h"

namespace Tavo::App {

struct TBatchResaveOptions {
    // The settings every file is resaved with; its Input and Output are set
    // per file.
    TResaveOptions Each;
    std::vector<std::string> Inputs;
    std::string OutputDir;
    // Files resaved at the same time; 0 means one per processor core.
    unsigned Jobs = 0;
};

// How progress is shown on Err: a bar redrawn in place on a terminal,
// otherwise one line per finished file that logs and pipes keep readable.
enum TProgressStyle { psLines, psBar };

// Resaves every input to OutputDir/NAME (OutputDir is created when missing)
// with Jobs workers (with Each.Verbose, each file's line of what changed goes
// to Out); each file gets its own photo workflow, so workers share
// nothing but the progress report. A failing file is reported on Err as
// "tavo-exif: FILE: MESSAGE" and the others go on. An input whose file name
// an earlier input already claimed fails instead of overwriting that
// result, and so does one whose result would replace another input. Ends
// with a summary line; raises ECommandError with the count when any failed.
void ResaveBatch(const TBatchResaveOptions& Options, std::ostream& Out, std::ostream& Err,
                 TProgressStyle Style);

} // namespace Tavo::App
