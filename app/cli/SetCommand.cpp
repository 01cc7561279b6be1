#include "app/cli/SetCommand.h"

#include <exception>
#include <new>
#include <sstream>

#include "app/cli/CommandLine.h"
#include "app/cli/Commands.h"
#include "app/cli/FileArguments.h"

namespace Tavo::App {

namespace {

std::string PlannerWarnings(const std::string& Input, const std::vector<std::string>& Warnings) {
    std::string Lines;
    for (const std::string& Warning : Warnings)
        Lines += std::string(ProgramName) + ": " + Input + ": " + std::string(SWarning) + Warning + '\n';
    return Lines;
}

// One file's edit, its warnings to Warnings. Files on disk go through
// EditFile (which checks that a file written over is still the one read);
// standard input and output, pipes and devices are read and written as
// FILE and OUTPUT arguments are, around the same edit in memory.
void EditOne(const std::string& Input, const std::string& Output, const TSetOptions& Options, std::istream& In,
             std::ostream& Out, std::ostream& Warnings) {
    try {
        TEditFileOptions Each;
        Each.AllowDamaged = Options.AllowDamaged;
        Each.Planner = Options.Planner;
        if (Options.CopyFrom)
            AddCopyStages(Options.CopyFrom, Each);
        if (!IsStreamed(Input) && !IsStreamed(Output)) {
            CheckNotAFolder(Input);
            const TEditOutcome Outcome = EditFile(Input, Output, Options.Edits, Each);
            Warnings << PlannerWarnings(Input, Outcome.Warnings) << SaveWarnings(Input, Outcome.Unread, Outcome.OtherLinks);
            return;
        }
        Platform::TMemoryStream Source;
        ReadInput(Input, In, Source);
        Platform::TMemoryStream Result;
        const TEditOutcome Outcome = EditBytes(Source, Options.Edits, Result, Each);
        // An edit that changes nothing passes the file through.
        WriteOutput(Output, Outcome.Changed ? Result : Source, Out);
        Warnings << PlannerWarnings(Input, Outcome.Warnings) << SaveWarnings(Input, Outcome.Unread, 0);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& Error) {
        throw ECommandError(Input + ": " + Error.what());
    }
}

} // namespace

void SetMetadata(const TSetOptions& Options, std::istream& In, std::ostream& Out, std::ostream& Err,
                 TProgressStyle Style) {
    if (IsStandardStream(Options.OutputDir)) {
        EditOne(Options.Files.front(), Options.OutputDir, Options, In, Out, Err);
        return;
    }
    const auto Job = [&Options](const std::string& Input, const std::string& Output, std::ostream&,
                                std::ostream& Warnings) {
        // The batch reads no standard input (its targets refuse "-").
        std::istringstream NoInput;
        std::ostringstream NoOutput;
        EditOne(Input, Output, Options, NoInput, NoOutput, Warnings);
    };
    RunBatch({Options.Files, Options.InPlace ? std::string() : Options.OutputDir, Options.Jobs, Options.OutputNames},
             Job, "edited", Out, Err, Style);
}

} // namespace Tavo::App
