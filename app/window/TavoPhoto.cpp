// tavo-photo: the desktop window.
#include "app/window/Forms.h"
#include "app/window/Unit1.h"

int main(int argc, char** argv) {
    Tavo::App::TApplication Application(argc, argv);
    Application.CreateForm<Tavo::App::TForm1>();
    return Application.Run();
}
