#include "app/window/Unit1.h"

#include <algorithm>

#include "app/core/UnreadDirectories.h"
#include "app/window/Settings.h"
#include "platform/SysUtils.h"

namespace Tavo::App {

namespace {

template <class T> T* Make(TForm1* Form, const std::string& Name) {
    T* Component = Form->InsertOwned(std::make_unique<T>(Form));
    Component->SetName(Name);
    return Component;
}

std::string MessageOf(std::exception_ptr Error) {
    try {
        std::rethrow_exception(Error);
    } catch (const std::exception& E) {
        return E.what();
    } catch (...) {
        return "Unknown exception";
    }
}

std::string SizeText(const Platform::TBitmap& Bitmap) {
    return std::to_string(Bitmap.Width()) + "x" + std::to_string(Bitmap.Height());
}

// The texts shown before there is anything to show.
constexpr const char* SNoPicture = "File > Open ... (Ctrl+O), or drop a photo here";
constexpr const char* SOldThumbnail = "Exif thumbnail now";
constexpr const char* SNewThumbnail = "Thumbnail to be written";
constexpr const char* SAfterProcess = "after Process Bitmap";
constexpr const char* SSaveHint = "File > Save as ... (Ctrl+S) writes the picture upright with a new 160-pixel "
                                  "thumbnail; what it wrote and what the check proved shows here.";

} // namespace

TForm1::TForm1(Platform::TComponent* AOwner)
    : TForm(AOwner), MainMenu1(Make<TMainMenu>(this, "MainMenu1")), Datei1(Make<TMenuItem>(this, "Datei1")),
      Open1(Make<TMenuItem>(this, "Open1")), Save1(Make<TMenuItem>(this, "Save1")),
      OpenDialog1(Make<TOpenDialog>(this, "OpenDialog1")),
      ProcessButton(Make<TButton>(this, "ProcessButton")),
      SaveDialog1(Make<TSaveDialog>(this, "SaveDialog1")), Recent1(Make<TMenuItem>(this, "Recent1")),
      RecentItems(), PhotoLabel(Make<TLabel>(this, "PhotoLabel")), PictureImage(Make<TImage>(this, "PictureImage")),
      FilterEdit(Make<TEdit>(this, "FilterEdit")), MetadataTree(Make<TTreeView>(this, "MetadataTree")),
      OldThumbnailLabel(Make<TLabel>(this, "OldThumbnailLabel")),
      OldThumbnailImage(Make<TImage>(this, "OldThumbnailImage")),
      NewThumbnailLabel(Make<TLabel>(this, "NewThumbnailLabel")),
      NewThumbnailImage(Make<TImage>(this, "NewThumbnailImage")), SaveMemo(Make<TMemo>(this, "SaveMemo")),
      StatusBar1(Make<TStatusBar>(this, "StatusBar1")), Work1(Make<TBackgroundWork>(this, "Work1")) {
    SetName("Form1");
    SetLeft(0);
    SetTop(0);
    SetCaption("Form1");
    SetClientHeight(734);
    SetClientWidth(897);
    SetColor(clBtnFace);
    SetFont("Tahoma", -11);
    SetMenu(MainMenu1);
    SetOnCreate([this](Platform::TObject* Sender) { FormCreate(Sender); });
    SetOnClose([this](Platform::TObject* Sender, TCloseAction& Action) { FormClose(Sender, Action); });

    Datei1->SetCaption("File");
    MainMenu1->Add(Datei1);
    Open1->SetCaption("Open ...");
    Open1->SetShortCuts({"Ctrl+O"});
    Open1->SetOnClick([this](Platform::TObject* Sender) { Open1Click(Sender); });
    Datei1->Add(Open1);
    Recent1->SetCaption("Open recent");
    Datei1->Add(Recent1);
    for (std::size_t I = 0; I < RecentItems.size(); ++I) {
        RecentItems[I] = Make<TMenuItem>(this, "RecentItem" + std::to_string(I + 1));
        RecentItems[I]->SetOnClick([this](Platform::TObject* Sender) { RecentItemClick(Sender); });
        Recent1->Add(RecentItems[I]);
    }
    Save1->SetCaption("Save as ...");
    // Ctrl+S, the save key of every editor; Ctrl+Shift+S is the desktop's
    // own key for "Save as".
    Save1->SetShortCuts({"Ctrl+S", "Ctrl+Shift+S"});
    Save1->SetOnClick([this](Platform::TObject* Sender) { Save1Click(Sender); });
    Datei1->Add(Save1);

    OpenDialog1->SetFilter(std::string(SOpenFilter));

    ProcessButton->SetParent(this);
    ProcessButton->SetBounds(152, 56, 89, 25);
    ProcessButton->SetCaption("Process Bitmap");
    ProcessButton->SetVisible(false);
    ProcessButton->SetOnClick([this](Platform::TObject* Sender) { ProcessButtonClick(Sender); });

    SaveDialog1->SetFilter("JPEG (*.jpg)|*.jpg");

    PhotoLabel->SetParent(this);
    PhotoLabel->SetBold(true);
    PictureImage->SetParent(this);
    PictureImage->SetEmptyText(SNoPicture);
    FilterEdit->SetParent(this);
    FilterEdit->SetPlaceholder("Filter the metadata (tag, name or value)");
    FilterEdit->SetOnChange([this](Platform::TObject* Sender) { FilterEditChange(Sender); });
    MetadataTree->SetParent(this);
    MetadataTree->SetColumns({"Tag", "Name", "Type", "Count", "Value"});
    OldThumbnailLabel->SetParent(this);
    OldThumbnailLabel->SetCaption(SOldThumbnail);
    OldThumbnailImage->SetParent(this);
    OldThumbnailImage->SetEmptyText("none");
    NewThumbnailLabel->SetParent(this);
    NewThumbnailLabel->SetCaption(SNewThumbnail);
    NewThumbnailImage->SetParent(this);
    NewThumbnailImage->SetEmptyText(SAfterProcess);
    SaveMemo->SetParent(this);
    SaveMemo->SetPlaceholder(SSaveHint);
    StatusBar1->SetParent(this);
    StatusBar1->SetText("Ready");
    Work1->SetOnBusyChange([this](bool Busy) { BusyChanged(Busy); });

    SetAcceptDrops(true);
    SetOnDropFiles([this](Platform::TObject* Sender, const std::vector<std::string>& FileNames) {
        FormDropFiles(Sender, FileNames);
    });
    SetOnResize([this](Platform::TObject* Sender) { FormResize(Sender); });
    FormResize(this);
}

TForm1::~TForm1() {
    Work1->Abandon();
}

TPhotoWorkflow& TForm1::OpenWorkflow() const {
    if (!FWorkflow)
        throw Platform::EInvalidOperation("The window is closed");
    return *FWorkflow;
}

void TForm1::FormCreate(Platform::TObject* /*Sender*/) {
    // The workflow creates the source and output images, the working bitmap
    // and the thumbnail image (24-bit, quality 90), in this order.
    FWorkflow = std::make_unique<TPhotoWorkflow>();
    FRecentFiles = TSettings::ReadFileNames(std::string(SRecentFilesKey));
    ShowRecentFiles();
}

void TForm1::FormClose(Platform::TObject* /*Sender*/, TCloseAction& /*Action*/) {
    // Work still running uses the workflow: it ends before the images go.
    Work1->Abandon();
    FWorkflow.reset();
}

// The area below the button row: the picture on the left, the metadata, the
// thumbnails and the save's account on the right.
void TForm1::FormResize(Platform::TObject* /*Sender*/) {
    constexpr int Margin = 8;
    constexpr int Top = 90;
    constexpr int ThumbnailBox = 168;
    const int Width = std::max(ClientAreaWidth(), 400);
    const int Height = std::max(ClientAreaHeight(), 400);
    PhotoLabel->SetBounds(Margin, Margin, Width - 2 * Margin, 44);

    const int PictureWidth = (Width - 3 * Margin) * 11 / 20;
    PictureImage->SetBounds(Margin, Top, PictureWidth, Height - Top - Margin);

    const int Right = 2 * Margin + PictureWidth;
    const int RightWidth = Width - Right - Margin;
    const int SaveHeight = std::max(120, (Height - Top) * 3 / 10);
    constexpr int LabelHeight = 30; // two lines
    const int ThumbnailsTop = Height - Margin - SaveHeight - Margin - ThumbnailBox - LabelHeight;
    FilterEdit->SetBounds(Right, Top, RightWidth, 24);
    MetadataTree->SetBounds(Right, Top + 28, RightWidth, std::max(60, ThumbnailsTop - Margin - Top - 28));
    const int Half = (RightWidth - Margin) / 2;
    OldThumbnailLabel->SetBounds(Right, ThumbnailsTop, Half, LabelHeight);
    OldThumbnailImage->SetBounds(Right, ThumbnailsTop + LabelHeight, Half, ThumbnailBox);
    NewThumbnailLabel->SetBounds(Right + Half + Margin, ThumbnailsTop, Half, LabelHeight);
    NewThumbnailImage->SetBounds(Right + Half + Margin, ThumbnailsTop + LabelHeight, Half, ThumbnailBox);
    SaveMemo->SetBounds(Right, Height - Margin - SaveHeight, RightWidth, SaveHeight);
}

void TForm1::BusyChanged(bool Busy) {
    for (TMenuItem* Item : {Open1, Save1})
        Item->SetEnabled(!Busy);
    Recent1->SetEnabled(!Busy && !FRecentFiles.empty());
    ProcessButton->SetEnabled(!Busy);
    SetAcceptDrops(!Busy);
    StatusBar1->SetBusy(Busy);
    if (TApplication* Application = TApplication::Current())
        Application->SetBusyCursor(Busy);
}

void TForm1::Finished(const std::string& Status, std::exception_ptr Error) {
    StatusBar1->SetText(Error ? Status + ": " + MessageOf(Error) : Status);
    if (Error)
        std::rethrow_exception(Error);
}

void TForm1::Open1Click(Platform::TObject* /*Sender*/) {
    if (!OpenDialog1->Execute())
        return;
    OpenFile(OpenDialog1->FileName());
}

void TForm1::OpenFile(const std::string& FileName) {
    TPhotoWorkflow& Workflow = OpenWorkflow();
    auto Photo = std::make_shared<TOpenedPhoto>();
    StatusBar1->SetText("Opening " + FileName + " ...");
    Work1->Start(
        [&Workflow, FileName, Photo] {
            Workflow.Open(FileName);
            ReadOpenedPhoto(Workflow, FileName, *Photo);
        },
        [this, FileName, Photo](std::exception_ptr Error) {
            // A file that does not load: the name is kept, the button stays
            // as it was.
            if (Error)
                return Finished("Could not open " + FileName, Error);
            ShowOpened(*Photo);
            ProcessButton->Show();
            ProcessButton->SetFocus();
            AddRecentFile(FileName);
            Finished("Opened " + FileName + (Photo->PictureProblem.empty() ? "" : "; the picture does not show: " +
                                                                                    Photo->PictureProblem),
                     nullptr);
        });
}

void TForm1::ShowOpened(const TOpenedPhoto& Photo) {
    PhotoLabel->SetCaption(DescribeOpened(Photo));
    if (Photo.Picture.Empty()) {
        PictureImage->Clear();
        PictureImage->SetEmptyText("The picture does not decode: " + Photo.PictureProblem);
    } else {
        PictureImage->SetPicture(Photo.Picture);
    }
    FListing = Photo.Listing;
    ShowListing();
    OldThumbnailLabel->SetCaption(std::string(SOldThumbnail) + ": " + Photo.ThumbnailText);
    OldThumbnailImage->SetPicture(Photo.Thumbnail);
    NewThumbnailLabel->SetCaption(SNewThumbnail);
    NewThumbnailImage->Clear();
    SaveMemo->SetText("");
}

void TForm1::ShowListing() {
    std::vector<TTreeGroup> Groups;
    for (const TListedGroup& Group : FilterListing(FListing, FilterEdit->Text())) {
        TTreeGroup& Shown = Groups.emplace_back();
        Shown.Caption = Group.Name + " (" + std::to_string(Group.Items.size()) + ")";
        for (const TListedItem& Item : Group.Items)
            Shown.Rows.push_back({Item.Key, Item.Name, Item.Type, Item.Count, Item.Value});
    }
    MetadataTree->SetGroups(Groups);
}

void TForm1::FilterEditChange(Platform::TObject* /*Sender*/) {
    ShowListing();
}

void TForm1::ProcessButtonClick(Platform::TObject* /*Sender*/) {
    TPhotoWorkflow& Workflow = OpenWorkflow();
    auto Thumbnail = std::make_shared<Platform::TBitmap>();
    StatusBar1->SetText("Decoding " + Workflow.OpenedFileName() + " ...");
    Work1->Start(
        [&Workflow, Thumbnail] {
            Workflow.ProcessBitmap();
            MakeNewThumbnail(Workflow.WorkBitmap(), *Thumbnail);
        },
        [this, &Workflow, Thumbnail](std::exception_ptr Error) {
            if (Error)
                return Finished("Process Bitmap failed", Error);
            ProcessButton->Hide();
            NewThumbnailImage->SetPicture(*Thumbnail);
            NewThumbnailLabel->SetCaption(std::string(SNewThumbnail) + ": " + SizeText(*Thumbnail));
            std::string Status = "Decoded " + SizeText(Workflow.WorkBitmap()) + " upright; Save as ... writes it";
            if (!Workflow.PictureDamage().empty())
                Status += "; the picture data is damaged (" + DescribeDamage(Workflow.PictureDamage()) + ")";
            Finished(Status, nullptr);
        });
}

bool TForm1::ConfirmDamagedSave(TPhotoWorkflow& Workflow) {
    if ((Workflow.PictureDamage().empty() && Workflow.MetadataDamage().empty()) || Workflow.AllowDamaged() ||
        Workflow.DamageAccepted())
        return true;
    TApplication* Application = TApplication::Current();
    if (Application == nullptr)
        return false;
    std::string Question;
    if (!Workflow.PictureDamage().empty())
        Question = Platform::Format(SAskSaveDamaged, {DescribeDamage(Workflow.PictureDamage())});
    if (!Workflow.MetadataDamage().empty())
        Question += (Question.empty() ? "" : " ") +
                    Platform::Format(SAskSaveUnread, {DescribeUnread(Workflow.MetadataDamage(), "the %s")});
    if (Application->MessageBox(Question, Application->Title(), MB_YESNO | MB_ICONWARNING) != IDYES)
        return false;
    Workflow.AcceptDamage();
    return true;
}

void TForm1::Save1Click(Platform::TObject* /*Sender*/) {
    TPhotoWorkflow& Workflow = OpenWorkflow();
    // Asked first: a No leaves everything as it was, without a file dialog.
    if (!ConfirmDamagedSave(Workflow))
        return;
    // The output is built before the dialog appears, so that a missing picture
    // is reported without asking for a file name first.
    StatusBar1->SetText("Preparing the new file ...");
    Work1->Start([&Workflow] { Workflow.PrepareOutput(); },
                 [this, &Workflow](std::exception_ptr Error) {
                     if (Error)
                         return Finished("Nothing saved", Error);
                     // A converted photo is offered under its name as a JPEG file.
                     SaveDialog1->SetFileName(Workflow.Converted() ? JPEGNameFor(Workflow.OpenedFileName())
                                                                   : Workflow.OpenedFileName());
                     StatusBar1->SetText("Save as: choose the new file's name");
                     if (!SaveDialog1->Execute())
                         return Finished("Save as cancelled; nothing written", nullptr);
                     SaveTo(SaveDialog1->FileName());
                 });
}

void TForm1::SaveTo(const std::string& FileName) {
    TPhotoWorkflow& Workflow = OpenWorkflow();
    auto Saved = std::make_shared<TSavedPhoto>();
    StatusBar1->SetText("Saving " + FileName + " ...");
    Work1->Start([&Workflow, FileName, Saved] { SavePhoto(Workflow, FileName, *Saved); },
                 [this, FileName, Saved](std::exception_ptr Error) {
                     if (Error) {
                         // The check runs before the file is replaced: a
                         // failed save leaves it as it was.
                         SaveMemo->SetText("Not saved: " + MessageOf(Error) + "\n\n" + FileName +
                                           " was left as it was.");
                         return Finished("Not saved: " + FileName, Error);
                     }
                     ShowSaved(*Saved);
                     Finished((Saved->Summary.Verified ? "Saved and verified: " : "Saved, not verified: ") + FileName,
                              nullptr);
                 });
}

void TForm1::ShowSaved(const TSavedPhoto& Saved) {
    SaveMemo->SetText(DescribeSaved(Saved));
    NewThumbnailLabel->SetCaption("Thumbnail written: " + Saved.ThumbnailText);
    NewThumbnailImage->SetPicture(Saved.Thumbnail);
}

void TForm1::FormDropFiles(Platform::TObject* /*Sender*/, const std::vector<std::string>& FileNames) {
    // One photo at a time: the first of those dropped.
    if (!FileNames.empty() && !Busy())
        OpenFile(FileNames.front());
}

void TForm1::RecentItemClick(Platform::TObject* Sender) {
    for (std::size_t I = 0; I < RecentItems.size() && I < FRecentFiles.size(); ++I)
        if (Sender == RecentItems[I]) {
            const std::string FileName = FRecentFiles[I];
            OpenFile(FileName);
            return;
        }
}

void TForm1::AddRecentFile(const std::string& FileName) {
    std::erase(FRecentFiles, FileName);
    FRecentFiles.insert(FRecentFiles.begin(), FileName);
    if (FRecentFiles.size() > RecentItems.size())
        FRecentFiles.resize(RecentItems.size());
    TSettings::WriteFileNames(std::string(SRecentFilesKey), FRecentFiles);
    ShowRecentFiles();
}

void TForm1::ShowRecentFiles() {
    for (std::size_t I = 0; I < RecentItems.size(); ++I) {
        const bool Used = I < FRecentFiles.size();
        RecentItems[I]->SetVisible(Used);
        RecentItems[I]->SetCaption(Used ? std::to_string(I + 1) + "  " + FRecentFiles[I] : std::string());
    }
    Recent1->SetEnabled(!FRecentFiles.empty() && !Busy());
}

} // namespace Tavo::App
