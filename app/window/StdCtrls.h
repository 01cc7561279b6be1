// The push button of our window toolkit, over QPushButton.
#pragma once

#include <string>

#include <QPointer>

#include "platform/Classes.h"

class QPushButton;

namespace Tavo::App {

class TForm;

class TButton : public Platform::TComponent {
public:
    explicit TButton(Platform::TComponent* AOwner);
    ~TButton() override;

    QPushButton* Handle() const;

    // Places the button on the client area of Parent.
    void SetParent(TForm* Parent);
    void SetBounds(int Left, int Top, int Width, int Height);
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;

    std::string Caption() const;
    void SetCaption(const std::string& Value);
    // Whether the button is meant to be seen: it shows whenever its form does.
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    bool Enabled() const;
    void SetEnabled(bool Value);

    void SetOnClick(Platform::TNotifyEvent Value) { FOnClick = std::move(Value); }
    // Clicks the button as the user would: a disabled button does nothing.
    void Click();

private:
    QPointer<QPushButton> FButton;
    bool FVisible = true;
    Platform::TNotifyEvent FOnClick;
};

} // namespace Tavo::App
