// The benchmark's bare Qt 6 window: what a Qt program costs before it does anything, built with
// Tellgate's own flags. Starts minimised, as Tellgate's window does, and runs until SIGTERM.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("bare");
    window.resize(320, 320);
    window.showMinimized();
    return app.exec();
}
