// The main window driven as a user would: menu commands and the button through
// their Qt objects, dialogs answered by script, message boxes caught.
#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QFontDatabase>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>

#include "../exif/ExifDataTestSupport.h"
#include "../exif/MultiPictureSupport.h"
#include "DamagedJpeg.h"
#include "PartlyReadFixtures.h"
#include "PhotoFixtures.h"
#include "WindowTestSupport.h"
#include "app/core/SamplePhoto.h"
#include "app/window/Settings.h"
#include "app/window/Unit1.h"
#include "exif/Tavo.Exif.BaseUtils.MPF.h"

namespace Tavo::Test {
namespace {

namespace fs = std::filesystem;
using App::TForm1;

class Unit1Test : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // Each test starts with nothing opened before.
        App::TSettings::WriteFileNames(std::string(App::SRecentFilesKey), {});
        Form = App::NewForm<TForm1>(Application);
        Form->Show();
        Application->ProcessMessages();
    }
    void TearDown() override {
        Form.reset();
        WindowTest::TearDown();
    }

    // The command of the "File" menu with this caption, as the menu bar holds it.
    QAction* FileCommand(const QString& Caption) const {
        for (QAction* Top : Form->Handle()->menuBar()->actions())
            if (Top->text() == "File" && Top->menu() != nullptr)
                for (QAction* Command : Top->menu()->actions())
                    if (Command->text() == Caption)
                        return Command;
        ADD_FAILURE() << "no command " << Caption.toStdString();
        return nullptr;
    }

    // The open dialog answers with FileName, or cancels when it is empty.
    void OpenFile(std::optional<std::string> FileName) {
        Form->OpenDialog1->SetExecuteHandler([FileName](App::TOpenDialog& Dialog) {
            if (!FileName)
                return false;
            Dialog.SetFileName(*FileName);
            return true;
        });
        FileCommand("Open ...")->trigger();
        WaitUntilIdle();
    }

    // Opening, decoding and saving run off the window's thread; their
    // results arrive through the event loop.
    void WaitUntilIdle() { WaitForWindow(*Form); }

    void Process() {
        Button()->click();
        WaitUntilIdle();
    }

    // Runs "Save as ..." with the save dialog answering FileName (empty:
    // cancel); returns the name the dialog offered, or nothing when no dialog ran.
    std::optional<std::string> SaveAs(std::optional<std::string> FileName) {
        std::optional<std::string> Offered;
        Form->SaveDialog1->SetExecuteHandler([&](App::TOpenDialog& Dialog) {
            Offered = Dialog.FileName();
            if (!FileName)
                return false;
            Dialog.SetFileName(*FileName);
            return true;
        });
        FileCommand("Save as ...")->trigger();
        WaitUntilIdle();
        return Offered;
    }

    QPushButton* Button() const { return Form->ProcessButton->Handle(); }

    std::string OpenedPicture(int Width = 64, int Height = 48) {
        return Write("in.jpg", SmallJPEGFile(Width, Height));
    }

    std::unique_ptr<TForm1> Form;
};

TEST_F(Unit1Test, StartsWithOnlyTheFileMenuUsable) {
    QMainWindow* Window = Form->Handle();
    EXPECT_EQ(Window->windowTitle(), "Form1");
    EXPECT_EQ(Window->centralWidget()->size(), QSize(897, 734));
    EXPECT_EQ(Window->pos(), QPoint(0, 0));
    EXPECT_EQ(Window->font().pixelSize(), 11);
    EXPECT_TRUE(Form->FontName() == "Tahoma" || !QFontDatabase::hasFamily("Tahoma")) << Form->FontName();

    const QList<QAction*> Menus = Window->menuBar()->actions();
    ASSERT_EQ(Menus.size(), 1);
    EXPECT_EQ(Menus[0]->text(), "File");
    EXPECT_TRUE(Menus[0]->isEnabled());
    ASSERT_NE(Menus[0]->menu(), nullptr);
    QStringList Commands;
    for (QAction* Command : Menus[0]->menu()->actions()) {
        Commands << Command->text();
        // Nothing was opened before (the tests start with no settings).
        EXPECT_EQ(Command->isEnabled(), Command->text() != "Open recent") << Command->text().toStdString();
    }
    EXPECT_EQ(Form->Open1->ShortCuts(), std::vector<std::string>({"Ctrl+O"}));
    EXPECT_EQ(Form->Save1->ShortCuts(), std::vector<std::string>({"Ctrl+S", "Ctrl+Shift+S"}));
    EXPECT_EQ(Commands, QStringList({"Open ...", "Open recent", "Save as ..."}));

    // The button waits for a file; the panels around it say what comes.
    EXPECT_FALSE(Button()->isVisible());
    EXPECT_TRUE(Form->PictureImage->Empty());
    EXPECT_TRUE(Form->PictureImage->Widget()->isVisible());
    EXPECT_NE(Form->PictureImage->EmptyText().find("Open"), std::string::npos);
    EXPECT_TRUE(Form->MetadataTree->GroupCaptions().empty());
    EXPECT_TRUE(Form->OldThumbnailImage->Empty());
    EXPECT_TRUE(Form->NewThumbnailImage->Empty());
    EXPECT_EQ(Form->SaveMemo->Text(), "");
    EXPECT_EQ(Form->StatusBar1->Text(), "Ready");
    EXPECT_FALSE(Form->StatusBar1->Busy());
    EXPECT_EQ(Button()->text(), "Process Bitmap");
    EXPECT_EQ(Button()->geometry(), QRect(152, 56, 89, 25));
    EXPECT_FALSE(Form->ProcessButton->Visible());

    EXPECT_TRUE(Form->OpenDialog1->Filter().starts_with("JPEG-Grafikdatei (*.jpg, *.jpeg)|*.jpg;*.jpeg|"
                                                        "All supported photos ("))
        << Form->OpenDialog1->Filter();
    for (const char* Pattern : {"*.heic", "*.avif", "*.png", "*.webp", "*.jxl"})
        EXPECT_NE(Form->OpenDialog1->Filter().rfind(Pattern), std::string::npos) << Pattern;
    EXPECT_EQ(Form->SaveDialog1->Filter(), "JPEG (*.jpg)|*.jpg");
    EXPECT_EQ(Form->SaveDialog1->DefaultExt(), "");

    ASSERT_NE(Form->Workflow(), nullptr);
    EXPECT_EQ(Form->Workflow()->OpenedFileName(), "");
    EXPECT_TRUE(Form->Workflow()->WorkBitmap().Empty());
}

TEST_F(Unit1Test, OpenShowsTheButtonAndProcessBitmapHidesIt) {
    const auto In = OpenedPicture(64, 48);
    OpenFile(In);
    EXPECT_TRUE(Button()->isVisible());
    EXPECT_EQ(Form->Workflow()->OpenedFileName(), In);
    EXPECT_EQ(Form->Workflow()->SourceImage().Width(), 64);
    EXPECT_TRUE(Form->Workflow()->WorkBitmap().Empty()) << "opening decodes nothing";

    Process();
    EXPECT_FALSE(Button()->isVisible());
    EXPECT_EQ(Form->Workflow()->WorkBitmap().Width(), 64);
    EXPECT_EQ(Form->Workflow()->WorkBitmap().Height(), 48);
    EXPECT_TRUE(Messages.empty());
}

TEST_F(Unit1Test, SaveAsOffersTheOpenedNameAndReplacesTheTargetAtomically) {
    const auto In = OpenedPicture(400, 300);
    OpenFile(In);
    Process();

    // A second name for the old target: a file rewritten in place would change
    // under it too, a file replaced by rename leaves it alone.
    const Bytes OldTarget = B("old contents of the target");
    const auto Out = Write("out.jpg", OldTarget);
    fs::create_hard_link(Out, Dir / "link.jpg");

    EXPECT_EQ(SaveAs(Out), In);
    EXPECT_TRUE(Messages.empty()) << Messages.front().Text;
    EXPECT_EQ(ReadFile(Dir / "link.jpg"), OldTarget);
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 3)
        << "no temporary file is left behind";

    Exif::TJPEGImageEx Saved;
    Saved.LoadFromFile(Out);
    EXPECT_EQ(Saved.Width(), 400);
    ASSERT_TRUE(Saved.ExifData().HasThumbnail());
    EXPECT_EQ(Saved.ExifData().Thumbnail().Width(), 160);
    EXPECT_EQ(Saved.ExifData().Thumbnail().Height(), 120);
    EXPECT_EQ(Saved.ExifData().PixelXDimension().Value, 400u);
    EXPECT_EQ(Saved.ExifData().Orientation(), Exif::toTopLeft);
}

TEST_F(Unit1Test, APNGWithOrientation6OpensUprightAndSavesAsJPEG) {
    const auto In = Write("drawing.png", PhotoFixtures::PNGPhoto(64, 48, PhotoFixtures::SampleMetadata(6)));
    OpenFile(In);
    ASSERT_TRUE(Messages.empty()) << Messages.front().Text;
    EXPECT_EQ(Form->PictureImage->PictureWidth(), 48);
    EXPECT_EQ(Form->PictureImage->PictureHeight(), 64);
    EXPECT_NE(Form->PhotoLabel->Caption().find("48 x 64"), std::string::npos) << Form->PhotoLabel->Caption();
    Process();
    const auto Out = (Dir / "drawing.jpg").string();
    EXPECT_EQ(SaveAs(Out), Out) << "offered under its name as a JPEG file";
    ASSERT_TRUE(Messages.empty()) << Messages.front().Text;
    Exif::TJPEGImageEx Saved;
    Saved.LoadFromFile(Out);
    EXPECT_EQ(Saved.Width(), 48);
    EXPECT_EQ(Saved.Height(), 64);
    EXPECT_EQ(Saved.ExifData().Orientation(), Exif::toTopLeft);
    EXPECT_EQ(Saved.ExifData().CameraMake(), "Canon");
}

TEST_F(Unit1Test, SaveAsOverTheOpenedFileItself) {
    const auto In = OpenedPicture(200, 100);
    OpenFile(In);
    Process();
    SaveAs(In);
    EXPECT_TRUE(Messages.empty());
    Exif::TJPEGImageEx Saved;
    Saved.LoadFromFile(In);
    EXPECT_EQ(Saved.Width(), 200);
    EXPECT_TRUE(Saved.ExifData().HasThumbnail());
}

TEST_F(Unit1Test, CancelledSaveWritesNothing) {
    OpenFile(OpenedPicture());
    Process();
    ASSERT_TRUE(SaveAs(std::nullopt).has_value()) << "the dialog was shown";
    EXPECT_TRUE(Messages.empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 1);
}

TEST_F(Unit1Test, SaveAsBeforeProcessBitmapShowsTheMessageWithoutDialog) {
    // Before any Open, and after an Open without Process Bitmap.
    for (bool Opened : {false, true}) {
        SCOPED_TRACE(Opened ? "opened" : "nothing opened");
        Messages.clear();
        if (Opened)
            OpenFile(OpenedPicture());
        EXPECT_FALSE(SaveAs((Dir / "out.jpg").string()).has_value());
        ASSERT_EQ(Messages.size(), 1u);
        EXPECT_EQ(Messages[0].Text, Platform::Format(App::SNothingToSave, {std::string("Stream read error")}));
        EXPECT_FALSE(fs::exists(Dir / "out.jpg"));
    }
}

TEST_F(Unit1Test, CancellingASecondOpenKeepsTheFirstFileAndTheButton) {
    const auto First = OpenedPicture(64, 48);
    OpenFile(First);
    OpenFile(std::nullopt);
    EXPECT_TRUE(Button()->isVisible());
    EXPECT_EQ(Form->Workflow()->OpenedFileName(), First);
    EXPECT_EQ(Form->Workflow()->SourceImage().Width(), 64);
    EXPECT_TRUE(Messages.empty());
}

TEST_F(Unit1Test, OpeningAFileThatIsNotAJPEGShowsTheCodecMessage) {
    const auto NotJpeg = Write("notes.jpg", B("these are notes, not a picture"));
    std::string CodecMessage;
    try {
        Exif::TJPEGImageEx Probe;
        Probe.LoadFromFile(NotJpeg);
    } catch (const std::exception& E) {
        CodecMessage = E.what();
    }
    ASSERT_FALSE(CodecMessage.empty()) << "the codec refuses the file";

    // With nothing opened before, and after a good file was opened: the button
    // keeps what it showed, the name of the bad file is remembered.
    for (bool OpenedBefore : {false, true}) {
        SCOPED_TRACE(OpenedBefore ? "after a good file" : "first file");
        Messages.clear();
        if (OpenedBefore)
            OpenFile(OpenedPicture(64, 48));
        OpenFile(NotJpeg);
        ASSERT_EQ(Messages.size(), 1u);
        EXPECT_EQ(Messages[0].Text, CodecMessage);
        EXPECT_EQ(Messages[0].Caption, Application->Title());
        EXPECT_EQ(Button()->isVisible(), OpenedBefore);
        EXPECT_EQ(Form->Workflow()->OpenedFileName(), NotJpeg);
    }

    // The window is still there and works.
    EXPECT_TRUE(Form->Visible());
    Messages.clear();
    OpenFile(OpenedPicture(80, 60));
    Process();
    EXPECT_EQ(Form->Workflow()->WorkBitmap().Width(), 80);
    SaveAs((Dir / "out.jpg").string());
    EXPECT_TRUE(Messages.empty());
    EXPECT_TRUE(fs::exists(Dir / "out.jpg"));
}

TEST_F(Unit1Test, ClosingTheWindowFreesTheImages) {
    OpenFile(OpenedPicture());
    ASSERT_NE(Form->Workflow(), nullptr);
    Form->Close();
    EXPECT_FALSE(Form->Visible());
    EXPECT_EQ(Form->Workflow(), nullptr);
}

TEST_F(Unit1Test, ADamagedPictureIsSavedOnlyAfterTheUserSaysYes) {
    OpenFile(Write("in.jpg", CutInScan(SmallJPEGFile(64, 48))));
    Process();
    ASSERT_FALSE(Form->Workflow()->PictureDamage().empty());
    const std::string Question =
        Platform::Format(App::SAskSaveDamaged, {App::DescribeDamage(Form->Workflow()->PictureDamage())});
    const auto Out = (Dir / "out.jpg").string();

    YesNoAnswer = App::IDNO;
    EXPECT_FALSE(SaveAs(Out).has_value()) << "no file dialog after No";
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Text, Question);
    EXPECT_EQ(Messages[0].Caption, Application->Title());
    EXPECT_EQ(Messages[0].Flags, App::MB_YESNO | App::MB_ICONWARNING);
    EXPECT_FALSE(fs::exists(Out));

    Messages.clear();
    YesNoAnswer = App::IDYES;
    EXPECT_TRUE(SaveAs(Out).has_value());
    EXPECT_EQ(Messages.size(), 1u) << "asked, and nothing went wrong after the yes";
    EXPECT_TRUE(fs::exists(Out));

    // The answer holds for this picture: a second Save as does not ask again.
    Messages.clear();
    SaveAs((Dir / "again.jpg").string());
    EXPECT_TRUE(Messages.empty());
    EXPECT_TRUE(fs::exists(Dir / "again.jpg"));
}

TEST_F(Unit1Test, MetadataReadOnlyInPartIsSavedOnlyAfterTheUserSaysYes) {
    OpenFile(Write("in.jpg", PartlyReadJpeg(TIFD0Damage::TwoMalformedInARow)));
    Process();
    ASSERT_EQ(Form->Workflow()->MetadataDamage(), std::vector<std::string>{"IFD0 directory (5 of its 7 entries)"});
    const auto Out = (Dir / "out.jpg").string();
    YesNoAnswer = App::IDNO;
    EXPECT_FALSE(SaveAs(Out).has_value());
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Text, Platform::Format(App::SAskSaveUnread, {std::string("the IFD0 directory (5 of its 7 entries)")}));
    EXPECT_FALSE(fs::exists(Out));
    Messages.clear();
    YesNoAnswer = App::IDYES;
    EXPECT_TRUE(SaveAs(Out).has_value());
    EXPECT_TRUE(fs::exists(Out));
}

// Opening another photo after Process Bitmap leaves the working bitmap as it
// was, but the images after the new photo's picture (a gain map here) are
// the new photo's: Save as turns them as its own orientation says, not as the
// first photo's did.
TEST_F(Unit1Test, ASecondPhotosGainMapIsTurnedByItsOwnOrientation) {
    const Bytes GainMap = GainMapFile(16, 10);
    const auto Phone = [&GainMap](unsigned Orientation) {
        return MultiPictureFile(
            WithSegment(OrientedJPEGFile(64, 40, Orientation), XMPApp1Segment(ContainerXMP(GainMap.size()))),
            {{GainMap}});
    };
    const auto SavedGainMap = [](const std::string& Path) {
        const Bytes File = ReadFile(Path);
        const Exif::TMPIndex Index = Exif::ReadMPIndex(Exif::TByteView(File));
        EXPECT_EQ(Index.Entries.size(), 2u);
        const Exif::TMPEntry& Entry = Index.Entries.at(1);
        const auto Start = File.begin() + static_cast<std::ptrdiff_t>(Index.ImageStart(Entry));
        return Bytes(Start, Start + static_cast<std::ptrdiff_t>(Entry.Size));
    };
    const struct {
        unsigned First;
        unsigned Second;
        bool Turned;
    } Cases[] = {{6, 1, false}, {1, 6, true}};
    for (const auto& Case : Cases) {
        SCOPED_TRACE("first " + std::to_string(Case.First) + ", second " + std::to_string(Case.Second));
        OpenFile(Write("first.jpg", OrientedJPEGFile(48, 32, Case.First)));
        Process();
        OpenFile(Write("second.jpg", Phone(Case.Second)));
        const auto Out = (Dir / "out.jpg").string();
        ASSERT_TRUE(SaveAs(Out).has_value());
        EXPECT_TRUE(Messages.empty()) << (Messages.empty() ? "" : Messages[0].Text);
        const Bytes Saved = SavedGainMap(Out);
        if (!Case.Turned) {
            EXPECT_EQ(Saved, GainMap) << "carried as it was";
            continue;
        }
        Platform::TJPEGImage Decoded;
        Decoded.LoadFromStream(*StreamOf(Saved));
        EXPECT_EQ(Decoded.Width(), 10);
        EXPECT_EQ(Decoded.Height(), 16);
    }
}

// The built-in sample at 400 x 300, stored on its side (orientation 6), with
// a Canon maker note, an old thumbnail, XMP and IPTC.
std::string WriteSample(const fs::path& Dir) {
    const auto Path = (Dir / "sample.jpg").string();
    App::WriteSamplePhoto(Path, 400, 300);
    return Path;
}

bool RowsHold(const std::vector<std::vector<std::string>>& Rows, const std::string& Key, const std::string& Name) {
    return std::any_of(Rows.begin(), Rows.end(), [&](const auto& Row) { return Row[0] == Key && Row[1] == Name; });
}

std::size_t GroupIndex(const App::TTreeView& Tree, const std::string& Prefix) {
    const std::vector<std::string> Captions = Tree.GroupCaptions();
    for (std::size_t I = 0; I < Captions.size(); ++I)
        if (Captions[I].rfind(Prefix + " (", 0) == 0)
            return I;
    ADD_FAILURE() << "no group " << Prefix;
    return Captions.size();
}

TEST_F(Unit1Test, OpenShowsThePictureUprightWithItsMetadataAndThumbnail) {
    const auto In = WriteSample(Dir);
    OpenFile(In);
    ASSERT_TRUE(Messages.empty()) << Messages.front().Text;
    Exif::TExifData& Data = Form->Workflow()->SourceImage().ExifData();
    ASSERT_EQ(Data.Orientation(), Exif::toRightTop);

    // Upright: the stored 400 x 300 shows as 300 x 400, pixel for pixel as
    // Process Bitmap turns it for the save.
    EXPECT_EQ(Form->PictureImage->PictureWidth(), 300);
    EXPECT_EQ(Form->PictureImage->PictureHeight(), 400);
    EXPECT_NE(Form->PhotoLabel->Caption().find(Data.CameraModel()), std::string::npos) << Form->PhotoLabel->Caption();
    EXPECT_NE(Form->PhotoLabel->Caption().find("300 x 400"), std::string::npos) << Form->PhotoLabel->Caption();
    EXPECT_EQ(Form->StatusBar1->Text(), "Opened " + In);

    // The groups of the dump, each with its items.
    const std::vector<std::string> Captions = Form->MetadataTree->GroupCaptions();
    for (const char* Group : {"Exif.Main", "Exif.Exif", "Exif.GPS", "Exif.Thumbnail", "Exif.MakerNote.Canon", "Thumbnail",
                              "XMP", "IPTC"})
        EXPECT_LT(GroupIndex(*Form->MetadataTree, Group), Captions.size()) << Group;
    const auto MainRows = Form->MetadataTree->GroupRows(GroupIndex(*Form->MetadataTree, "Exif.Main"));
    EXPECT_TRUE(RowsHold(MainRows, "0x010f", "Make"));
    EXPECT_TRUE(RowsHold(MainRows, "0x0110", "Model"));
    std::ostringstream Dump;
    App::DumpExifTags(Data, Dump);
    std::size_t ExifRows = 0;
    for (std::size_t I = 0; I < Captions.size(); ++I)
        if (Captions[I].rfind("Exif.", 0) == 0)
            ExifRows += Form->MetadataTree->GroupRows(I).size();
    const std::string DumpText = Dump.str();
    EXPECT_EQ(ExifRows, static_cast<std::size_t>(std::count(DumpText.begin(), DumpText.end(), '\n')))
        << "every tag the dump lists";

    // The filter keeps the matching rows only, in their groups.
    Form->FilterEdit->SetText("model");
    const std::vector<std::string> Filtered = Form->MetadataTree->GroupCaptions();
    ASSERT_FALSE(Filtered.empty());
    EXPECT_LT(Filtered.size(), Captions.size());
    EXPECT_TRUE(RowsHold(Form->MetadataTree->GroupRows(GroupIndex(*Form->MetadataTree, "Exif.Main")), "0x0110", "Model"));
    Form->FilterEdit->SetText("no such text anywhere");
    EXPECT_TRUE(Form->MetadataTree->GroupCaptions().empty());
    Form->FilterEdit->SetText("");
    EXPECT_EQ(Form->MetadataTree->GroupCaptions(), Captions);

    ASSERT_TRUE(Data.HasThumbnail());
    EXPECT_EQ(Form->OldThumbnailImage->PictureWidth(), Data.Thumbnail().Width());
    EXPECT_NE(Form->OldThumbnailLabel->Caption().find(std::to_string(Data.Thumbnail().Width()) + "x"), std::string::npos);
    EXPECT_TRUE(Form->NewThumbnailImage->Empty());

    // What Process Bitmap makes is what the window showed.
    Process();
    const Platform::TBitmap& Work = Form->Workflow()->WorkBitmap();
    ASSERT_EQ(Work.Width(), 300);
    for (const auto& [X, Y] : {std::pair{0, 0}, std::pair{299, 0}, std::pair{150, 200}, std::pair{0, 399}}) {
        const std::uint8_t* Pixel = Work.ScanLine(Y) + 3 * X;
        const unsigned Expected = (unsigned{Pixel[2]} << 16) | (unsigned{Pixel[1]} << 8) | Pixel[0];
        EXPECT_EQ(Form->PictureImage->PixelAt(X, Y), Expected) << X << "," << Y;
    }
}

TEST_F(Unit1Test, ProcessShowsTheNewThumbnailAndSaveWhatItWroteAndProved) {
    const auto In = WriteSample(Dir);
    OpenFile(In);
    Process();
    EXPECT_EQ(Form->NewThumbnailImage->PictureWidth(), 120);
    EXPECT_EQ(Form->NewThumbnailImage->PictureHeight(), 160);
    EXPECT_NE(Form->NewThumbnailLabel->Caption().find("120x160"), std::string::npos);
    EXPECT_FALSE(Form->OldThumbnailImage->Empty()) << "the old one stays beside it";

    const auto Out = (Dir / "out.jpg").string();
    SaveAs(Out);
    ASSERT_TRUE(Messages.empty()) << Messages.front().Text;
    EXPECT_EQ(Form->StatusBar1->Text(), "Saved and verified: " + Out);
    const std::string Memo = Form->SaveMemo->Text();
    EXPECT_NE(Memo.find(App::SVerifiedAlways), std::string::npos) << Memo;
    EXPECT_NE(Memo.find("picture                400x300        300x400"), std::string::npos) << Memo;
    EXPECT_NE(Memo.find("orientation            6              1"), std::string::npos) << Memo;
    EXPECT_NE(Memo.find("thumbnail              "), std::string::npos) << Memo;
    for (const std::string& Proof : Form->Workflow()->LastResave().Proof.Applied)
        EXPECT_NE(Memo.find("verified: " + Proof), std::string::npos) << Proof;
    EXPECT_NE(Form->NewThumbnailLabel->Caption().find("Thumbnail written: 120x160"), std::string::npos);

    Exif::TJPEGImageEx Saved;
    Saved.LoadFromFile(Out);
    EXPECT_EQ(Saved.Width(), 300);
    EXPECT_EQ(Saved.ExifData().Orientation(), Exif::toTopLeft);
    EXPECT_EQ(Saved.ExifData().Thumbnail().Height(), 160);
}

TEST_F(Unit1Test, AFailedSaveShowsTheMessageAndLeavesTheFileAlone) {
    OpenFile(WriteSample(Dir));
    Process();
    const Bytes Old = B("the file that was there");
    const auto Out = Write("out.jpg", Old);
    // A writer fault the check must catch: the new file is cut short.
    Form->Workflow()->SetOutputHook([](Platform::TMemoryStream& Bytes) { Bytes.SetSize(Bytes.Size() - 100); });
    SaveAs(Out);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(ReadFile(Out), Old);
    EXPECT_EQ(Form->StatusBar1->Text(), "Not saved: " + Out + ": " + Messages[0].Text);
    EXPECT_NE(Form->SaveMemo->Text().find(Out + " was left as it was"), std::string::npos);
}

TEST_F(Unit1Test, CommandsWaitWhileWorkRunsOffTheWindowsThread) {
    const auto In = WriteSample(Dir);
    Form->OpenFile(In);
    // The result arrives through the event loop, so until then the window is busy.
    EXPECT_TRUE(Form->Busy());
    EXPECT_TRUE(Form->StatusBar1->Busy());
    EXPECT_FALSE(Form->Open1->Enabled());
    EXPECT_FALSE(Form->Save1->Enabled());
    EXPECT_FALSE(Form->AcceptDrops());
    FileCommand("Open ...")->trigger();
    WaitUntilIdle();
    EXPECT_TRUE(Messages.empty()) << "a disabled command does nothing";
    EXPECT_FALSE(Form->StatusBar1->Busy());
    EXPECT_TRUE(Form->Open1->Enabled());
    EXPECT_TRUE(Form->AcceptDrops());
    EXPECT_EQ(Form->Workflow()->OpenedFileName(), In);

    // Closing while work runs waits for it before the images go.
    Form->OpenFile(In);
    Form->Close();
    EXPECT_EQ(Form->Workflow(), nullptr);
    EXPECT_FALSE(Form->Busy());

    // So does a window destroyed without being closed.
    Form = App::NewForm<TForm1>(Application);
    Form->OpenFile(In);
    Form.reset();
}

TEST_F(Unit1Test, ADroppedPhotoIsOpened) {
    const auto In = WriteSample(Dir);
    QMimeData Data;
    Data.setUrls({QUrl::fromLocalFile(QString::fromStdString(In))});
    QDragEnterEvent Enter(QPoint(400, 300), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Form->Handle(), &Enter);
    EXPECT_TRUE(Enter.isAccepted()) << "a photo may be dropped";
    QDropEvent Drop(QPointF(400, 300), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Form->Handle(), &Drop);
    WaitUntilIdle();
    EXPECT_TRUE(Messages.empty());
    EXPECT_EQ(Form->Workflow()->OpenedFileName(), In);
    EXPECT_TRUE(Button()->isVisible());
    EXPECT_FALSE(Form->PictureImage->Empty());
}

TEST_F(Unit1Test, RecentFilesAreRememberedAndReopened) {
    const auto First = WriteSample(Dir);
    const auto Second = OpenedPicture(64, 48);
    OpenFile(First);
    OpenFile(Second);
    OpenFile(First);
    EXPECT_TRUE(Form->Recent1->Enabled());
    // Newest first, each once.
    EXPECT_EQ(Form->RecentItems[0]->Caption(), "1  " + First);
    EXPECT_EQ(Form->RecentItems[1]->Caption(), "2  " + Second);
    EXPECT_FALSE(Form->RecentItems[2]->Visible());

    // A window opened later offers them too, and opens one when chosen.
    Form.reset();
    Form = App::NewForm<TForm1>(Application);
    Form->Show();
    EXPECT_EQ(Form->RecentItems[1]->Caption(), "2  " + Second);
    Form->RecentItems[1]->Click();
    WaitUntilIdle();
    EXPECT_EQ(Form->Workflow()->OpenedFileName(), Second);
    EXPECT_EQ(Form->RecentItems[0]->Caption(), "1  " + Second);
}

} // namespace
} // namespace Tavo::Test
