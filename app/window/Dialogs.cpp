/*
 * Converts '|'-separated filter text into Qt's ";;" form and runs a modal QFileDialog with it. The
 * dialog's fields serve as both input and output: they preset the Qt dialog, and an accepted
 * choice is written back to them. An execute handler, when set, replaces that whole path,
 * including the filter conversion.
 */
#include "app/window/Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

#include <vector>

#include "app/window/QtSupport.h"

namespace Tavo::App {

namespace {

// N separators give N + 1 parts, empty ones included, so "a||b" yields "a", "" and "b". The parts
// are views into Text and must not outlive its storage.
std::vector<std::string_view> SplitAt(std::string_view Text, char Separator) {
    std::vector<std::string_view> Parts;
    std::size_t Start = 0;
    for (std::size_t Bar = Text.find(Separator); Bar != std::string_view::npos;
         Bar = Text.find(Separator, Start)) {
        Parts.push_back(Text.substr(Start, Bar - Start));
        Start = Bar + 1;
    }
    Parts.push_back(Text.substr(Start));
    return Parts;
}

// "*.jpg;*.jpeg" -> "*.jpg *.jpeg": Qt separates patterns with blanks.
std::string QtPatterns(std::string_view Patterns) {
    std::string Result;
    for (std::string_view Pattern : SplitAt(Patterns, ';')) {
        while (!Pattern.empty() && Pattern.front() == ' ')
            Pattern.remove_prefix(1);
        while (!Pattern.empty() && Pattern.back() == ' ')
            Pattern.remove_suffix(1);
        if (Pattern.empty())
            continue;
        if (!Result.empty())
            Result += ' ';
        Result += Pattern;
    }
    // Patterns made only of blanks and semicolons end up here empty and match everything.
    return Result.empty() ? "*" : Result;
}

} // namespace

std::string QtFileDialogFilter(std::string_view Filter) {
    if (Filter.empty())
        return {};
    const std::vector<std::string_view> Parts = SplitAt(Filter, '|');
    std::string Result;
    // Steps over description and patterns together: "JPEG|*.jpg; *.jpeg|All" gives "JPEG (*.jpg
    // *.jpeg);;All (*)", the odd last part getting "*".
    for (std::size_t I = 0; I < Parts.size(); I += 2) {
        const std::string_view Patterns = I + 1 < Parts.size() ? Parts[I + 1] : std::string_view("*");
        if (!Result.empty())
            Result += ";;";
        // Qt reads the patterns from the last parentheses of each entry, so a
        // description that lists them itself stays as it is.
        Result.append(Parts[I]).append(" (").append(QtPatterns(Patterns)).append(")");
    }
    return Result;
}

TOpenDialog::TOpenDialog(Platform::TComponent* AOwner) : TComponent(AOwner) {}

bool TOpenDialog::Execute() {
    if (FExecuteHandler)
        return FExecuteHandler(*this);
    return ExecuteSystemDialog();
}

bool TOpenDialog::ExecuteSystemDialog() {
    QFileDialog Dialog(QApplication::activeWindow(), ToQString(FTitle));
    Dialog.setAcceptMode(ForSaving() ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    Dialog.setFileMode(ForSaving() ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    Dialog.setDefaultSuffix(ToQString(FDefaultExt));
    // The descriptions name their patterns already; Qt would add them again.
    Dialog.setOption(QFileDialog::HideNameFilterDetails);

    // One entry per filter pair, in order, so FFilterIndex 2 means Filters[1]. An empty filter
    // still splits into one empty entry, hence the separate checks of FFilter.
    const QStringList Filters = ToQString(QtFileDialogFilter(FFilter)).split(QStringLiteral(";;"));
    if (!FFilter.empty()) {
        Dialog.setNameFilters(Filters);
        if (FFilterIndex >= 1 && FFilterIndex <= Filters.size())
            Dialog.selectNameFilter(Filters[FFilterIndex - 1]);
    }
    if (!FFileName.empty()) {
        const QFileInfo Preset(FileNameToQString(FFileName));
        // A relative name leaves the starting directory to Qt; only its last component is offered.
        if (Preset.isAbsolute())
            Dialog.setDirectory(Preset.absolutePath());
        Dialog.selectFile(Preset.fileName());
    }

    if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty())
        return false;
    FFileName = FileNameFromQString(Dialog.selectedFiles().constFirst());
    // indexOf gives -1 for an unlisted filter, which makes the index 0.
    if (!FFilter.empty())
        FFilterIndex = static_cast<int>(Filters.indexOf(Dialog.selectedNameFilter())) + 1;
    return true;
}

} // namespace Tavo::App
