#include "app/cli/Batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <sstream>
#include <thread>

#include "app/cli/CommandLine.h"
#include "app/cli/Commands.h"
#include "app/cli/FileArguments.h"

namespace Tavo::App {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view SIsNotAFolder = "is not a folder";
using TClock = std::chrono::steady_clock;

// One input with where it goes, or why it is not resaved at all.
struct TBatchTarget {
    std::string Input;
    std::string Output;
    std::optional<std::string> Problem;
};

// The path as the file system resolves it, for telling whether two names
// mean the same file.
fs::path Resolved(const std::string& Name) {
    std::error_code Error;
    fs::path Path = fs::weakly_canonical(Name, Error);
    if (Error)
        return fs::absolute(Name, Error).lexically_normal();
    return Path;
}

// Without an output folder each input is its own target.
std::vector<TBatchTarget> BatchTargets(const TBatchOptions& Options) {
    const std::vector<std::string>& Inputs = Options.Inputs;
    const std::string& OutputDir = Options.OutputDir;
    std::vector<TBatchTarget> Targets;
    std::map<fs::path, std::size_t> InputIndex;
    for (std::size_t Index = 0; Index < Inputs.size(); ++Index) {
        const std::string& Input = Inputs[Index];
        const fs::path Name =
            Options.OutputNames.empty() ? fs::path(Input).filename() : fs::path(Options.OutputNames[Index]);
        TBatchTarget Target{Input, OutputDir.empty() ? Input : (fs::path(OutputDir) / Name).string(),
                            std::nullopt};
        if (IsStandardStream(Input))
            Target.Problem = "standard input has no file name to write its result under";
        else if (Name.empty())
            Target.Problem = "not a file name";
        InputIndex.emplace(Resolved(Input), Targets.size());
        Targets.push_back(std::move(Target));
    }
    // A result must never replace another input before that one is read
    // (resaving a file onto itself is allowed, as in the two-file form).
    for (std::size_t Index = 0; Index < Targets.size(); ++Index) {
        TBatchTarget& Target = Targets[Index];
        const auto Found = InputIndex.find(Resolved(Target.Output));
        if (!Target.Problem && Found != InputIndex.end() && Found->second != Index)
            Target.Problem = "its result would overwrite the input " + Targets[Found->second].Input;
    }
    // Of several inputs with one target, the first one written claims it.
    std::map<fs::path, std::size_t> Claimed;
    for (std::size_t Index = 0; Index < Targets.size(); ++Index) {
        TBatchTarget& Target = Targets[Index];
        if (Target.Problem)
            continue;
        const auto [Found, Inserted] = Claimed.emplace(Resolved(Target.Output), Index);
        if (!Inserted)
            Target.Problem = "same file name as " + Targets[Found->second].Input + ", which is written to " +
                             Target.Output + "; not overwriting it";
    }
    return Targets;
}

unsigned WorkerCount(unsigned Jobs, std::size_t Files) {
    if (Jobs == 0)
        Jobs = std::max(1U, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::min<std::size_t>(Jobs, Files));
}

std::string Seconds(double Value) {
    char Text[32];
    std::snprintf(Text, sizeof Text, "%.1f s", Value);
    return Text;
}

std::string Rate(std::size_t Files, double Seconds) {
    char Text[32];
    std::snprintf(Text, sizeof Text, "%.1f files/s",
                  Seconds > 0 ? static_cast<double>(Files) / Seconds : 0.0);
    return Text;
}

// Reports finished and failed files on Err. Workers call it from their own
// threads; one lock keeps lines whole.
class TBatchProgress {
public:
    TBatchProgress(std::ostream& Out, std::ostream& Err, TProgressStyle Style, std::size_t Total,
                   std::string_view Verb)
        : FOut(Out), FErr(Err), FStyle(Style), FTotal(Total), FVerb(Verb), FStart(TClock::now()) {
        if (FStyle == psBar)
            DrawBar();
    }

    // Details (the verbose line of what changed, if any) go to Out and
    // Warnings (a damaged picture resaved anyway) to Err, each whole, so that
    // lines of files finished at the same time never interleave.
    void Done(const TBatchTarget& Target, const std::string& Details, const std::string& Warnings) {
        const std::lock_guard Lock(FMutex);
        ++FDone;
        if (FStyle == psBar && !(Details.empty() && Warnings.empty()))
            FErr << "\r\x1b[K" << std::flush;
        FErr << Warnings;
        if (!Details.empty())
            FOut << Details << std::flush;
        if (FStyle == psBar)
            DrawBar();
        else if (Target.Output == Target.Input)
            FErr << '[' << FDone << '/' << FTotal << "] " << Target.Input << '\n';
        else
            FErr << '[' << FDone << '/' << FTotal << "] " << Target.Input << " -> " << Target.Output << '\n';
    }

    void Failed(const std::string& Message) {
        const std::lock_guard Lock(FMutex);
        ++FDone;
        ++FFailed;
        if (FStyle == psBar)
            FErr << "\r\x1b[K";
        FErr << ProgramName << ": " << Message << '\n';
        if (FStyle == psBar)
            DrawBar();
    }

    // The last line: how many files were done, in what time.
    void Finish() {
        const std::lock_guard Lock(FMutex);
        if (FStyle == psBar)
            FErr << '\n';
        const double Elapsed = ElapsedSeconds();
        FErr << ProgramName << ": " << FVerb << ' ' << FDone - FFailed << " of " << FTotal << " files in "
             << Seconds(Elapsed) << " (" << Rate(FDone, Elapsed) << ")";
        if (FFailed > 0)
            FErr << ", " << FFailed << " failed";
        FErr << '\n' << std::flush;
    }

    std::size_t FailedCount() const { return FFailed; }

private:
    double ElapsedSeconds() const { return std::chrono::duration<double>(TClock::now() - FStart).count(); }

    void DrawBar() {
        constexpr std::size_t Width = 30;
        const std::size_t Filled = FTotal == 0 ? Width : FDone * Width / FTotal;
        FErr << "\r[" << std::string(Filled, '#') << std::string(Width - Filled, '.') << "] " << FDone << '/'
             << FTotal << " files, " << Rate(FDone, ElapsedSeconds()) << "\x1b[K" << std::flush;
    }

    std::mutex FMutex;
    std::ostream& FOut;
    std::ostream& FErr;
    const TProgressStyle FStyle;
    const std::size_t FTotal;
    const std::string FVerb;
    const TClock::time_point FStart;
    std::size_t FDone = 0;
    std::size_t FFailed = 0;
};

// A result below a walked folder goes to the same folders under the output
// folder.
void MakeParentFolders(const TBatchTarget& Target) {
    if (Target.Output == Target.Input)
        return;
    const fs::path Parent = fs::path(Target.Output).parent_path();
    if (Parent.empty())
        return;
    // Files edited side by side may make the same folder: one that another
    // made in the meantime is no failure, whatever create_directories said
    // while the other was making it.
    std::error_code Error;
    fs::create_directories(Parent, Error);
    if (!fs::is_directory(Parent))
        throw ECommandError(Target.Input + ": " + Parent.string() + ": " +
                            (Error ? Error.message() : std::string(SIsNotAFolder)));
}

// Runs the job for one file; any error becomes a failed line naming the file.
void RunTarget(const TBatchJob& Job, const TBatchTarget& Target, TBatchProgress& Progress) {
    if (Target.Problem) {
        Progress.Failed(Target.Input + ": " + *Target.Problem);
        return;
    }
    try {
        std::ostringstream Details;
        std::ostringstream Warnings;
        MakeParentFolders(Target);
        Job(Target.Input, Target.Output, Details, Warnings);
        Progress.Done(Target, Details.str(), Warnings.str());
    } catch (const std::bad_alloc&) {
        Progress.Failed(Target.Input + ": out of memory");
    } catch (const std::exception& Error) {
        // The job's messages already start with the name of the file at fault.
        Progress.Failed(Error.what());
    }
}

} // namespace

void MakeOutputDir(const std::string& OutputDir) {
    std::error_code Error;
    fs::create_directories(OutputDir, Error);
    if (!fs::is_directory(OutputDir))
        throw ECommandError(OutputDir + ": " + (Error ? Error.message() : std::string(SIsNotAFolder)));
}

void RunBatch(const TBatchOptions& Options, const TBatchJob& Job, std::string_view Verb, std::ostream& Out,
              std::ostream& Err, TProgressStyle Style) {
    if (!Options.OutputDir.empty())
        MakeOutputDir(Options.OutputDir);
    const std::vector<TBatchTarget> Targets = BatchTargets(Options);
    std::vector<std::string> Outputs;
    for (const TBatchTarget& Target : Targets)
        if (!Target.Problem)
            Outputs.push_back(Target.Output);
    RemoveLeftovers(Outputs, std::chrono::system_clock::now());
    TBatchProgress Progress(Out, Err, Style, Targets.size(), Verb);
    std::atomic<std::size_t> Next = 0;
    const auto Work = [&] {
        for (std::size_t Index = Next++; Index < Targets.size(); Index = Next++)
            RunTarget(Job, Targets[Index], Progress);
    };
    {
        std::vector<std::jthread> Workers;
        for (unsigned Worker = 1; Worker < WorkerCount(Options.Jobs, Targets.size()); ++Worker)
            Workers.emplace_back(Work);
        Work();
    }
    Progress.Finish();
    if (Progress.FailedCount() > 0)
        throw ECommandError(std::to_string(Progress.FailedCount()) + " of " + std::to_string(Targets.size()) +
                            " files failed");
}

void ResaveBatch(const TBatchResaveOptions& Options, std::ostream& Out, std::ostream& Err,
                 TProgressStyle Style) {
    const auto Job = [&Options](const std::string& Input, const std::string& Output, std::ostream& Details,
                                std::ostream& Warnings) {
        TResaveOptions Each = Options.Each;
        Each.Input = Input;
        Each.Output = Output;
        // The batch reads no standard input (its targets refuse "-").
        std::istringstream NoInput;
        Resave(Each, NoInput, Details, Warnings);
    };
    RunBatch({Options.Inputs, Options.OutputDir, Options.Jobs, Options.OutputNames}, Job, "resaved", Out, Err,
             Style);
}

} // namespace Tavo::App
