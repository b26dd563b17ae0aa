// The window's tests run without a display, on Qt's offscreen platform.
#include <QApplication>
#include <QtTest>

#include "window_tests.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    WindowTests tests;
    return QTest::qExec(&tests, argc, argv);
}
