// The Python module tavoexif: the metadata of a photo as the document
// `tavo-exif dump --json` prints for it, the edit of `tavo-exif set` and the
// resave of `tavo-exif resave`, each by the command's own code. The document is made by the
// command's own code (app/cli/JsonDump) and handed to Python as that JSON
// line, read back with the json module, so both give the same keys and
// values.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include "app/cli/Commands.h"
#include "app/cli/CommandLine.h"
#include "app/cli/FileArguments.h"
#include "app/cli/JsonDump.h"
#include "app/core/MetadataEdit.h"
#include "app/core/PhotoWorkflow.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"

namespace py = pybind11;

namespace {

using namespace Tavo;

// The name a document gives bytes handed over in memory: that of standard
// input, as `tavo-exif dump --json -` names them.
constexpr const char* SBytesName = "-";

std::string MetadataLine(Platform::TStream& Stream, const std::string& FileName) {
    return App::JsonLine(App::MetadataJson(Stream, FileName));
}

// Opens Path as the command opens a file argument; standard input is never
// read (a path "-" reads as empty).
std::string FileMetadataLine(const std::string& Path) {
    std::istringstream NoInput;
    const std::unique_ptr<Platform::TStream> Stream = App::OpenInput(Path, NoInput);
    return MetadataLine(*Stream, Path);
}

std::string BytesMetadataLine(const std::string& Bytes) {
    Platform::TMemoryStream Stream;
    Stream.Write(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
    Stream.SetPosition(0);
    return MetadataLine(Stream, SBytesName);
}

// The file work runs without the GIL, so threads read photos in parallel.
py::object Read(const std::variant<py::bytes, std::filesystem::path>& PathOrBytes) {
    std::string Line;
    if (const auto* Bytes = std::get_if<py::bytes>(&PathOrBytes)) {
        std::string Copy = *Bytes;
        py::gil_scoped_release Unlocked;
        Line = BytesMetadataLine(Copy);
    } else {
        const std::string Path = std::get<std::filesystem::path>(PathOrBytes).string();
        py::gil_scoped_release Unlocked;
        Line = FileMetadataLine(Path);
    }
    return py::module_::import("json").attr("loads")(Line);
}

// A tag's value or values: a str, or a list of them for the lists of IPTC
// and XMP (one --tag NAME=VALUE each).
using TTagValues = std::variant<std::string, std::vector<std::string>>;

// The --tag and --delete arguments the command would be given, grouped and
// checked by its own CollectEdits.
std::vector<App::TMetadataEdit> EditsOf(const std::map<std::string, TTagValues>& Tags,
                                        const std::vector<std::string>& Deletes) {
    std::vector<std::string> TagArguments;
    for (const auto& [Name, Values] : Tags) {
        if (const auto* Value = std::get_if<std::string>(&Values)) {
            TagArguments.push_back(Name + "=" + *Value);
            continue;
        }
        const auto& List = std::get<std::vector<std::string>>(Values);
        if (List.empty())
            throw std::invalid_argument(Name + ": an empty list; delete=[\"" + Name + "\"] removes the tag");
        for (const std::string& Value : List)
            TagArguments.push_back(Name + "=" + Value);
    }
    return App::CollectEdits(TagArguments, Deletes);
}

// set(path, tags, delete, output | in_place): the edit of `tavo-exif set` on
// one file, checked before anything is written; answers what it did.
py::dict Set(const std::filesystem::path& Path, const std::map<std::string, TTagValues>& Tags,
             const std::vector<std::string>& Deletes, const std::optional<std::filesystem::path>& Output,
             bool InPlace, bool AllowDamaged) {
    if (Output.has_value() == InPlace)
        throw std::invalid_argument("give output=PATH or in_place=True");
    const std::vector<App::TMetadataEdit> Edits = EditsOf(Tags, Deletes);
    if (Edits.empty())
        throw std::invalid_argument("give at least one tag in tags= or name in delete=");
    const std::string Input = Path.string();
    const std::string Target = InPlace ? Input : Output->string();
    App::TEditOutcome Outcome;
    {
        py::gil_scoped_release Unlocked;
        App::CheckNotAFolder(Input);
        App::TEditFileOptions Options;
        Options.AllowDamaged = AllowDamaged;
        Outcome = App::EditFile(Input, Target, Edits, Options);
    }
    py::dict Result;
    Result["changed"] = Outcome.Changed;
    Result["unread"] = Outcome.Unread;
    Result["other_links"] = Outcome.OtherLinks;
    return Result;
}

// quality: None (the command's default), a number from 1 to 100 or "keep",
// as --quality takes it.
using TQuality = std::optional<std::variant<int, std::string>>;

int QualityOf(const TQuality& Quality) {
    if (!Quality)
        return Platform::DefaultJPEGQuality;
    if (const auto* Number = std::get_if<int>(&*Quality)) {
        if (*Number >= 1 && *Number <= 100)
            return *Number;
    } else if (std::get<std::string>(*Quality) == "keep") {
        return App::QualityOfSource;
    }
    throw std::invalid_argument("quality: give a number from 1 to 100, or \"keep\"");
}

// The lines the command writes to standard error, without the program's
// name in front.
std::vector<std::string> WarningLines(const std::string& Text) {
    const std::string Prefix = std::string(App::ProgramName) + ": ";
    std::vector<std::string> Lines;
    std::istringstream Stream(Text);
    for (std::string Line; std::getline(Stream, Line);)
        Lines.push_back(Line.starts_with(Prefix) ? Line.substr(Prefix.size()) : Line);
    return Lines;
}

// resave(src, dst, ...): `tavo-exif resave SRC DST` with the same options,
// checks and messages; answers the --verbose line and the warnings.
py::dict Resave(const std::filesystem::path& Source, const std::filesystem::path& Target, bool Lossless, bool Trim,
                const TQuality& Quality, bool AllowDamaged, std::optional<std::int64_t> MaxMemoryMB,
                std::optional<std::int64_t> MaxPixels, std::optional<int> MaxScans) {
    if (Trim && !Lossless)
        throw std::invalid_argument("trim=True needs lossless=True");
    App::TResaveOptions Options;
    Options.Input = Source.string();
    Options.Output = Target.string();
    Options.Verbose = true;
    Options.Lossless = Lossless;
    Options.Trim = Trim;
    Options.Quality = QualityOf(Quality);
    Options.AllowDamaged = AllowDamaged;
    if (MaxMemoryMB && (*MaxMemoryMB < 1 || *MaxMemoryMB > (std::int64_t{1} << 40)))
        throw std::invalid_argument("max_memory: give a number of megabytes from 1 to 2**40");
    if (MaxPixels && *MaxPixels < 1)
        throw std::invalid_argument("max_pixels: give a number of pixels of at least 1");
    if (MaxScans && *MaxScans < 1)
        throw std::invalid_argument("max_scans: give a number of scans of at least 1");
    Options.MaxMemoryMB = MaxMemoryMB.value_or(Options.MaxMemoryMB);
    Options.MaxPixels = MaxPixels.value_or(Options.MaxPixels);
    Options.MaxScans = MaxScans.value_or(Options.MaxScans);
    std::ostringstream Out;
    std::ostringstream Err;
    {
        py::gil_scoped_release Unlocked;
        // Standard input and output are never used: "-" names nothing to read
        // and output that would go there is kept here.
        std::istringstream NoInput;
        if (!App::IsStreamed(Options.Output))
            App::RemoveLeftovers({Options.Output}, std::chrono::system_clock::now());
        App::Resave(Options, NoInput, Out, Err);
    }
    std::string Summary = Out.str();
    const std::string Start = Options.Output + ": ";
    if (Summary.starts_with(Start))
        Summary.erase(0, Start.size());
    while (!Summary.empty() && Summary.back() == '\n')
        Summary.pop_back();
    py::dict Result;
    Result["summary"] = Summary;
    Result["warnings"] = WarningLines(Err.str());
    return Result;
}

} // namespace

PYBIND11_MODULE(tavoexif, Module) {
    Module.doc() = "Reads the Exif, XMP and IPTC metadata of JPEG, Photoshop and TIFF files, edits and resaves "
                   "JPEG files.";
    py::register_exception<Tavo::Platform::Exception>(Module, "Error");
    Module.def("read", &Read, py::arg("path_or_bytes"),
               "read(path_or_bytes) -> dict: the metadata of a file (a path, str or os.PathLike) or of the\n"
               "bytes of one, as one line of `tavo-exif dump --json` gives it. Raises tavoexif.Error with\n"
               "the library's message when the input cannot be read.");
    Module.def("set", &Set, py::arg("path"), py::kw_only(), py::arg("tags") = std::map<std::string, TTagValues>(),
               py::arg("delete") = std::vector<std::string>(), py::arg("output") = py::none(),
               py::arg("in_place") = false, py::arg("allow_damaged") = false,
               "set(path, *, tags={}, delete=[], output=None, in_place=False, allow_damaged=False) -> dict:\n"
               "the edit `tavo-exif set` makes, with the same names, values and checks: tags maps names to a\n"
               "value (a list for IPTC and XMP lists), delete names what to remove. The result goes to the\n"
               "file output or, with in_place=True, replaces path, once it has been read back and checked;\n"
               "nothing is written when an edit or the check fails (tavoexif.Error with the command's\n"
               "message). Answers {\"changed\", \"unread\" (directories saved without, with\n"
               "allow_damaged), \"other_links\"}.");
    Module.def("resave", &Resave, py::arg("src"), py::arg("dst"), py::kw_only(), py::arg("lossless") = false,
               py::arg("trim") = false, py::arg("quality") = py::none(), py::arg("allow_damaged") = false,
               py::arg("max_memory") = py::none(), py::arg("max_pixels") = py::none(),
               py::arg("max_scans") = py::none(),
               "resave(src, dst, *, lossless=False, trim=False, quality=None, allow_damaged=False,\n"
               "max_memory=None, max_pixels=None, max_scans=None) -> dict: what `tavo-exif resave SRC DST`\n"
               "does with --lossless, --trim, --quality N|keep, --allow-damaged, --max-memory MB, --max-pixels N\n"
               "and --max-scans N: decode src and save it as dst (which may be src) with a new thumbnail,\n"
               "its pixel dimensions and orientation 1 (lossless: the picture's coding kept), once the new\n"
               "file has been read back and checked. Nothing is written when it fails (tavoexif.Error with\n"
               "the command's message). Answers {\"summary\": the --verbose line, \"warnings\": the lines the\n"
               "command prints on stderr, without \"tavo-exif: \"}.");
}
