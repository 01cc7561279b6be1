#include "app/cli/CommandLine.h"

#include <exception>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "app/cli/Commands.h"

namespace Tavo::App {

namespace {

// One subcommand: where CLI11 records that it was given, and what to run.
struct TCommand {
    CLI::App* Parser;
    std::function<void(std::ostream& Out)> Run;
};

// Each subcommand adds its own options to its own parser and keeps their
// values in an options struct that lives as long as the command table.
struct TCommandLine {
    TResaveOptions ResaveOptions;
    TDumpOptions DumpOptions;
    TThumbnailOptions ThumbnailOptions;
    TSampleOptions SampleOptions;
    TInfoOptions InfoOptions;
    std::vector<TCommand> Commands;
};

void AddResave(CLI::App& App, TCommandLine& Line) {
    CLI::App* Sub = App.add_subcommand(
        "resave", "Open INPUT, decode it and save it as OUTPUT with its metadata, a new 160-pixel "
                  "thumbnail, the picture's pixel dimensions and both orientations top-left");
    Sub->add_option("INPUT", Line.ResaveOptions.Input, "JPEG file to open")->required();
    Sub->add_option("OUTPUT", Line.ResaveOptions.Output, "JPEG file to write (may be INPUT itself)")
        ->required();
    Sub->add_flag("--verbose", Line.ResaveOptions.Verbose,
                  "print one line of what changed: thumbnail old -> new size and bytes, orientation, pixel "
                  "dimensions, tags removed");
    Sub->add_flag("--no-verify", Line.ResaveOptions.NoVerify,
                  "UNSAFE: do not read the new file back and check it against INPUT before it replaces "
                  "OUTPUT, so a writer fault that loses metadata would go unnoticed");
    Line.Commands.push_back({Sub, [&Line](std::ostream& Out) { Resave(Line.ResaveOptions, Out); }});
}

void AddDump(CLI::App& App, TCommandLine& Line) {
    CLI::App* Sub = App.add_subcommand(
        "dump", "List every Exif tag (Exif.SECTION 0xIIII TYPE COUNT VALUE), the thumbnail, the XMP "
                "properties and the IPTC datasets of FILE");
    Sub->add_option("FILE", Line.DumpOptions.File, "JPEG, Photoshop or TIFF file")->required();
    Line.Commands.push_back({Sub, [&Line](std::ostream& Out) { Dump(Line.DumpOptions, Out); }});
}

void AddThumbnail(CLI::App& App, TCommandLine& Line) {
    CLI::App* Sub = App.add_subcommand("thumbnail", "Write the Exif thumbnail of FILE as a JPEG file");
    Sub->add_option("FILE", Line.ThumbnailOptions.File, "JPEG, Photoshop or TIFF file")->required();
    Sub->add_option("OUTPUT", Line.ThumbnailOptions.Output, "JPEG file to write")->required();
    Line.Commands.push_back({Sub, [&Line](std::ostream&) { ExtractThumbnail(Line.ThumbnailOptions); }});
}

void AddSample(CLI::App& App, TCommandLine& Line) {
    CLI::App* Sub = App.add_subcommand(
        "sample", "Write a photo-like sample JPEG with camera make and model, orientation 6, GPS, a "
                  "maker note, an old 160x120 thumbnail, XMP and IPTC keywords");
    Sub->add_option("OUTPUT", Line.SampleOptions.Output, "JPEG file to write")->required();
    Sub->add_option("--width", Line.SampleOptions.Width, "picture width")
        ->check(CLI::Range(1, 65535))
        ->capture_default_str();
    Sub->add_option("--height", Line.SampleOptions.Height, "picture height")
        ->check(CLI::Range(1, 65535))
        ->capture_default_str();
    Line.Commands.push_back({Sub, [&Line](std::ostream&) { WriteSample(Line.SampleOptions); }});
}

void AddInfo(CLI::App& App, TCommandLine& Line) {
    CLI::App* Sub = App.add_subcommand(
        "info", "Sum FILE up: picture size, thumbnail size, orientations, pixel dimension tags and the "
                "number of Exif tags, XMP properties and IPTC datasets");
    Sub->add_option("FILE", Line.InfoOptions.File, "JPEG file")->required();
    Line.Commands.push_back({Sub, [&Line](std::ostream& Out) { Info(Line.InfoOptions, Out); }});
}

int ReportParseError(CLI::App& App, const CLI::ParseError& Error, std::ostream& Out, std::ostream& Err) {
    // Help and version requests arrive as parse "errors" with status 0.
    if (Error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
        App.exit(Error, Out, Err);
        return ExitSuccess;
    }
    Err << ProgramName << ": " << Error.what() << '\n' << "Run with --help for more information.\n";
    return ExitUsage;
}

int RunCommand(const TCommand& Command, std::ostream& Out, std::ostream& Err) {
    try {
        Command.Run(Out);
        return ExitSuccess;
    } catch (const std::bad_alloc&) {
        Err << ProgramName << ": out of memory\n";
    } catch (const std::exception& Error) {
        Err << ProgramName << ": " << Error.what() << '\n';
    }
    return ExitFailure;
}

} // namespace

int RunCommandLine(int Argc, const char* const* Argv, std::ostream& Out, std::ostream& Err) {
    CLI::App App{"Reads and rewrites the metadata of JPEG photos.", ProgramName};
    App.set_version_flag("--version", std::string(ProgramName) + " " + TAVO_VERSION);
    App.require_subcommand(1);
    TCommandLine Line;
    AddResave(App, Line);
    AddDump(App, Line);
    AddThumbnail(App, Line);
    AddSample(App, Line);
    AddInfo(App, Line);

    try {
        App.parse(Argc, Argv);
    } catch (const CLI::ParseError& Error) {
        return ReportParseError(App, Error, Out, Err);
    }
    for (const TCommand& Command : Line.Commands)
        if (Command.Parser->parsed())
            return RunCommand(Command, Out, Err);
    return ExitUsage;
}

} // namespace Tavo::App
