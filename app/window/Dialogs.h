// File dialogs of our window toolkit, over QFileDialog. A dialog can be given
// an execute handler that stands in for the system dialog, so that scripted
// runs and tests choose a file or cancel without anything modal appearing.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/Classes.h"

namespace Tavo::App {

// Translates a filter of pairs "Description|*.a;*.b|Description|*.c" into
// Qt's form "Description (*.a *.b);;Description (*.c)". A description
// without its patterns matches every file.
std::string QtFileDialogFilter(std::string_view Filter);

class TOpenDialog : public Platform::TComponent {
public:
    using TExecuteHandler = std::function<bool(TOpenDialog& Dialog)>;

    explicit TOpenDialog(Platform::TComponent* AOwner);

    // The chosen file; set beforehand, it is the name offered first.
    const std::string& FileName() const { return FFileName; }
    void SetFileName(std::string Value) { FFileName = std::move(Value); }
    const std::string& Filter() const { return FFilter; }
    void SetFilter(std::string Value) { FFilter = std::move(Value); }
    // 1-based index of the filter shown first, and after Execute the one chosen.
    int FilterIndex() const { return FFilterIndex; }
    void SetFilterIndex(int Value) { FFilterIndex = Value; }
    // Appended to a chosen name that has no extension; empty: nothing is.
    const std::string& DefaultExt() const { return FDefaultExt; }
    void SetDefaultExt(std::string Value) { FDefaultExt = std::move(Value); }
    const std::string& Title() const { return FTitle; }
    void SetTitle(std::string Value) { FTitle = std::move(Value); }

    // Shows the dialog; true when the user chose a file (then in FileName),
    // false when the user cancelled (FileName unchanged).
    bool Execute();
    // Stands in for the system dialog: gets this dialog, may set FileName and
    // answers as Execute does. An empty handler brings the system dialog back.
    void SetExecuteHandler(TExecuteHandler Value) { FExecuteHandler = std::move(Value); }

protected:
    virtual bool ForSaving() const { return false; }

private:
    bool ExecuteSystemDialog();

    std::string FFileName;
    std::string FFilter;
    int FFilterIndex = 1;
    std::string FDefaultExt;
    std::string FTitle;
    TExecuteHandler FExecuteHandler;
};

class TSaveDialog : public TOpenDialog {
public:
    using TOpenDialog::TOpenDialog;

protected:
    bool ForSaving() const override { return true; }
};

} // namespace Tavo::App
