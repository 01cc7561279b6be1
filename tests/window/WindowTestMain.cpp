// Runs the window tests inside one application object, on Qt's offscreen
// platform unless another one is asked for.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>

#include "app/window/Forms.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
    ::testing::InitGoogleTest(&argc, argv);
    Tavo::App::TApplication Application(argc, argv);
    return RUN_ALL_TESTS();
}
