#include "app/window/StdCtrls.h"

#include <QPushButton>

#include "app/window/Forms.h"
#include "app/window/QtSupport.h"

namespace Tavo::App {

// Until it has a parent the button is a hidden widget of its own; the form's
// window deletes it once it sits on the form.
TButton::TButton(Platform::TComponent* AOwner) : TComponent(AOwner), FButton(new QPushButton()) {
    QObject::connect(FButton, &QPushButton::clicked, [this] {
        if (FOnClick)
            Guarded(this, [this] { FOnClick(this); });
    });
}

TButton::~TButton() {
    DeleteIfAlive(FButton);
}

QPushButton* TButton::Handle() const {
    return FButton;
}

void TButton::SetParent(TForm* Parent) {
    FButton->setParent(Parent != nullptr ? Parent->ClientHandle() : nullptr);
    // A widget without parent would show as a window of its own.
    FButton->setVisible(FVisible && Parent != nullptr);
}

void TButton::SetBounds(int Left, int Top, int Width, int Height) {
    FButton->setGeometry(Left, Top, Width, Height);
}

int TButton::Left() const {
    return FButton->x();
}

int TButton::Top() const {
    return FButton->y();
}

int TButton::Width() const {
    return FButton->width();
}

int TButton::Height() const {
    return FButton->height();
}

std::string TButton::Caption() const {
    return FromQString(FButton->text());
}

void TButton::SetCaption(const std::string& Value) {
    FButton->setText(ToQString(Value));
}

void TButton::SetVisible(bool Value) {
    FVisible = Value;
    if (FButton->parentWidget() != nullptr)
        FButton->setVisible(Value);
}

bool TButton::Enabled() const {
    return FButton->isEnabled();
}

void TButton::SetEnabled(bool Value) {
    FButton->setEnabled(Value);
}

void TButton::Click() {
    FButton->click();
}

} // namespace Tavo::App
