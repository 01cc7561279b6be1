// Our toolkit classes over Qt: exceptions in handlers reach the application's
// handler, message boxes, close actions, buttons and dialog filters.
#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <new>
#include <stdexcept>

#include "WindowTestSupport.h"
#include "app/window/Dialogs.h"
#include "app/window/Menus.h"
#include "app/window/StdCtrls.h"
#include "platform/SysUtils.h"

namespace Tavo::Test {
namespace {

using namespace App;

class ToolkitTest : public WindowTest {};

// Each event source runs its handler under the application's guard; what the
// handler throws becomes a message box and the form stays open.
TEST_F(ToolkitTest, ExceptionsInHandlersReachTheApplicationHandler) {
    struct TCase {
        const char* Name;
        std::function<void()> Throw;
        std::string Message;
    };
    const TCase Cases[] = {
        {"platform error", [] { throw Platform::EReadError("Stream read error"); }, "Stream read error"},
        {"standard exception", [] { throw std::runtime_error("disk on fire"); }, "disk on fire"},
        {"out of memory", [] { throw std::bad_alloc(); }, "Out of memory"},
        {"anything else", [] { throw 42; }, "Unknown exception"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TForm Form(nullptr);
        TButton Button(&Form);
        Button.SetParent(&Form);
        TMainMenu Menu(&Form);
        TMenuItem Top(&Form);
        TMenuItem Command(&Form);
        Top.SetCaption("File");
        Menu.Add(&Top);
        Top.Add(&Command);
        Form.SetMenu(&Menu);
        Button.SetOnClick([&](Platform::TObject*) { Case.Throw(); });
        Command.SetOnClick([&](Platform::TObject*) { Case.Throw(); });
        Form.SetOnClose([&](Platform::TObject*, TCloseAction&) { Case.Throw(); });
        Form.Show();

        Messages.clear();
        Button.Handle()->click();
        Command.Handle()->trigger();
        Form.Close();
        ASSERT_EQ(Messages.size(), 3u);
        for (const auto& Shown : Messages) {
            EXPECT_EQ(Shown.Text, Case.Message);
            EXPECT_EQ(Shown.Caption, Application->Title());
        }
        EXPECT_TRUE(Form.Visible()) << "a failed close handler closes nothing";
    }
}

TEST_F(ToolkitTest, ExceptionInOnCreateIsShown) {
    class TFailingForm : public TForm {
    public:
        explicit TFailingForm(Platform::TComponent* AOwner) : TForm(AOwner) {
            SetOnCreate([](Platform::TObject*) { throw Platform::EInvalidOperation("cannot create"); });
        }
    };
    auto Form = NewForm<TFailingForm>(Application);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Text, "cannot create");
}

TEST_F(ToolkitTest, WithoutHandlerTheMessageBoxIsShown) {
    Application->SetMessageBoxHandler({});
    QString ShownText;
    // The box is modal: look at it from inside its own event loop, then close it.
    QTimer::singleShot(0, [&] {
        for (QWidget* Widget : QApplication::topLevelWidgets())
            if (auto* Box = qobject_cast<QMessageBox*>(Widget); Box != nullptr && Box->isVisible()) {
                ShownText = Box->text();
                Box->accept();
            }
    });
    Guarded(nullptr, [] { throw Platform::EReadError("Stream read error"); });
    EXPECT_EQ(ShownText, "Stream read error");
}

TEST_F(ToolkitTest, CloseActionDecidesWhetherTheFormCloses) {
    for (TCloseAction Action : {caHide, caNone}) {
        TForm Form(nullptr);
        int Asked = 0;
        Form.SetOnClose([&](Platform::TObject* Sender, TCloseAction& Answer) {
            EXPECT_EQ(Sender, &Form);
            EXPECT_EQ(Answer, caHide) << "a form hides by default";
            Answer = Action;
            ++Asked;
        });
        Form.Show();
        Form.Close();
        EXPECT_EQ(Asked, 1);
        EXPECT_EQ(Form.Visible(), Action == caNone);
    }
}

TEST_F(ToolkitTest, DisabledCommandsDoNothing) {
    TForm Form(nullptr);
    TButton Button(&Form);
    Button.SetParent(&Form);
    TMenuItem Command(&Form);
    int Clicks = 0;
    Button.SetOnClick([&](Platform::TObject* Sender) {
        EXPECT_EQ(Sender, &Button);
        ++Clicks;
    });
    Command.SetOnClick([&](Platform::TObject* Sender) {
        EXPECT_EQ(Sender, &Command);
        ++Clicks;
    });
    Button.Click();
    Command.Click();
    EXPECT_EQ(Clicks, 2);
    Button.SetEnabled(false);
    Command.SetEnabled(false);
    Button.Click();
    Command.Click();
    EXPECT_EQ(Clicks, 2);
}

TEST_F(ToolkitTest, ButtonShowsOnlyOnItsForm) {
    TForm Form(nullptr);
    TButton Button(&Form);
    EXPECT_TRUE(Button.Visible());
    EXPECT_TRUE(Button.Handle()->isHidden()) << "without parent it is no window of its own";
    Button.SetParent(&Form);
    Form.Show();
    EXPECT_TRUE(Button.Handle()->isVisible());
    EXPECT_EQ(Button.Handle()->parentWidget(), Form.ClientHandle());
    Button.Hide();
    EXPECT_FALSE(Button.Handle()->isVisible());
    Button.Show();
    EXPECT_TRUE(Button.Handle()->isVisible());
}

TEST_F(ToolkitTest, FiltersTranslateToQtSyntax) {
    struct TCase {
        const char* Filter;
        const char* Qt;
    };
    const TCase Cases[] = {
        {"JPEG-Grafikdatei (*.jpg, *.jpeg)|*.jpg;*.jpeg", "JPEG-Grafikdatei (*.jpg, *.jpeg) (*.jpg *.jpeg)"},
        {"JPEG (*.jpg)|*.jpg", "JPEG (*.jpg) (*.jpg)"},
        {"Pictures|*.jpg; *.tif|All files|*.*", "Pictures (*.jpg *.tif);;All files (*.*)"},
        {"Anything", "Anything (*)"},
        {"Empty patterns|", "Empty patterns (*)"},
        {"", ""},
    };
    for (const TCase& Case : Cases)
        EXPECT_EQ(QtFileDialogFilter(Case.Filter), Case.Qt) << Case.Filter;
}

} // namespace
} // namespace Tavo::Test
