// The main window: open a JPEG, decode it ("Process Bitmap"), and save the
// picture as a new JPEG with the opened file's metadata and a fresh Exif
// thumbnail ("Save as ..."). Around those commands the window shows what
// they do: the picture upright, its metadata as `tavo-exif dump` lists it,
// the old and the new thumbnail, and what a save wrote and proved. The
// handlers call the toolkit-free photo workflow and reach dialogs, controls
// and threads only through our toolkit classes.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/PhotoView.h"
#include "app/core/PhotoWorkflow.h"
#include "app/window/ComCtrls.h"
#include "app/window/Dialogs.h"
#include "app/window/ExtCtrls.h"
#include "app/window/Forms.h"
#include "app/window/Jobs.h"
#include "app/window/Menus.h"
#include "app/window/StdCtrls.h"

namespace Tavo::App {

// Asked before a damaged picture is saved; %s is the decoder's account of
// the damage.
inline constexpr std::string_view SAskSaveDamaged =
    "The picture data is damaged (%s). The decoder filled in what it could not read, and saving keeps "
    "that as the picture. Save it anyway?";
// The same for metadata read only in part; %s names the directories.
inline constexpr std::string_view SAskSaveUnread =
    "Some of the metadata does not read (%s), and saving writes it without what did not read. Save it anyway?";

// How many recently opened files the File menu offers.
// The Open dialog's filters: JPEG files first, then every photo the window
// opens (the converted ones are saved as JPEG).
inline constexpr std::string_view SOpenFilter =
    "JPEG-Grafikdatei (*.jpg, *.jpeg)|*.jpg;*.jpeg|"
    "All supported photos (*.jpg, *.jpeg, *.heic, *.heif, *.avif, *.png, *.webp, *.jxl)|"
    "*.jpg;*.jpeg;*.jpe;*.jfif;*.heic;*.heif;*.hif;*.avif;*.png;*.webp;*.jxl";

inline constexpr std::size_t RecentFileCount = 8;
// The settings key of that list.
inline constexpr std::string_view SRecentFilesKey = "RecentFiles";

class TForm1 : public TForm {
public:
    explicit TForm1(Platform::TComponent* AOwner);
    // Work still running uses the workflow, which goes before the components.
    ~TForm1() override;

    // Components, owned by the form.
    TMainMenu* MainMenu1;
    TMenuItem* Datei1;
    TMenuItem* Open1;
    TMenuItem* Save1;
    TOpenDialog* OpenDialog1;
    TButton* ProcessButton;
    TSaveDialog* SaveDialog1;
    // Around the commands: what they did.
    TMenuItem* Recent1;
    std::array<TMenuItem*, RecentFileCount> RecentItems;
    TLabel* PhotoLabel;
    TImage* PictureImage;
    TEdit* FilterEdit;
    TTreeView* MetadataTree;
    TLabel* OldThumbnailLabel;
    TImage* OldThumbnailImage;
    TLabel* NewThumbnailLabel;
    TImage* NewThumbnailImage;
    TMemo* SaveMemo;
    TStatusBar* StatusBar1;
    TBackgroundWork* Work1;

    void Open1Click(Platform::TObject* Sender);
    void FormCreate(Platform::TObject* Sender);
    void FormClose(Platform::TObject* Sender, TCloseAction& Action);
    void ProcessButtonClick(Platform::TObject* Sender);
    void Save1Click(Platform::TObject* Sender);
    void RecentItemClick(Platform::TObject* Sender);
    void FilterEditChange(Platform::TObject* Sender);
    void FormDropFiles(Platform::TObject* Sender, const std::vector<std::string>& FileNames);
    void FormResize(Platform::TObject* Sender);

    // Opens FileName as "Open ..." does once its dialog chose it (drop,
    // recent files, the command line).
    void OpenFile(const std::string& FileName);
    // True while a command works off the window's thread; the commands are
    // disabled meanwhile.
    bool Busy() const { return Work1->Busy(); }

    // The opened image, the working bitmap and the output: created by
    // FormCreate, freed by FormClose (nullptr before and after).
    TPhotoWorkflow* Workflow() const { return FWorkflow.get(); }

private:
    TPhotoWorkflow& OpenWorkflow() const;
    // True when the picture may be saved: it is not damaged, or the user
    // said yes when asked.
    bool ConfirmDamagedSave(TPhotoWorkflow& Workflow);
    // After the save dialog: saves in the background and shows the result.
    void SaveTo(const std::string& FileName);
    void ShowOpened(const TOpenedPhoto& Photo);
    void ShowListing();
    void ShowSaved(const TSavedPhoto& Saved);
    void BusyChanged(bool Busy);
    void AddRecentFile(const std::string& FileName);
    void ShowRecentFiles();
    // Sets the status line; Error, when set, is raised after that, so that
    // its message is shown as every command's error is.
    void Finished(const std::string& Status, std::exception_ptr Error);

    std::unique_ptr<TPhotoWorkflow> FWorkflow;
    std::vector<TListedGroup> FListing;
    std::vector<std::string> FRecentFiles;
};

} // namespace Tavo::App
