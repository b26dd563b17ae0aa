// The benchmark's bare Qt 6 window: what a Qt program costs before it does anything, built with
// Tellgate's own flags. Starts minimised, as Tellgate's window does, and runs until SIGTERM.
// With --menu-and-text it is a main window with a menu bar and a list holding one line of text:
// the least that a window showing a log has, which loads the fonts that an empty window never
// needs.
#include <QApplication>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QWidget>
#include <cstring>

int main(int argc, char** argv) {
    const bool menuAndText = argc > 1 && std::strcmp(argv[1], "--menu-and-text") == 0;
    QApplication app(argc, argv);
    if (menuAndText) {
        QMainWindow window;
        window.setWindowTitle("bare");
        QMenu* file = window.menuBar()->addMenu("File");
        file->addAction("Exit", &app, &QApplication::quit);
        auto* list = new QListWidget;
        list->addItem("bare window started");
        window.setCentralWidget(list);
        window.resize(320, 320);
        window.showMinimized();
        return app.exec();
    }
    QWidget window;
    window.setWindowTitle("bare");
    window.resize(320, 320);
    window.showMinimized();
    return app.exec();
}
