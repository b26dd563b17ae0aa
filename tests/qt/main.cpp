// The window's tests run without a display, on Qt's offscreen platform.
#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

#include "window_tests.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window's remembered size and the settings go to a folder of the tests' own.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    WindowTests tests;
    return QTest::qExec(&tests, argc, argv);
}
