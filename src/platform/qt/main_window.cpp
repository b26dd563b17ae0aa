#include "platform/qt/main_window.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>

#include "app/about.h"
#include "app/ids.h"
#include "platform/qt/dialog_units.h"

namespace platform {

namespace {

// The template's "MS Sans Serif" 8 point, in the system's own sans serif face.
QFont DialogFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(8);
    return font;
}

constexpr Qt::WindowFlags kFrame = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                   Qt::WindowCloseButtonHint;

}  // namespace

MainWindow::MainWindow(Dispatch dispatch)
    : QMainWindow(nullptr, kFrame), dispatch_(std::move(dispatch)) {
    setWindowTitle(QString::fromLatin1(kWindowCaption));
    BuildMenus();
    BuildControls();
}

QListWidget* MainWindow::ListControl(UINT controlId) const {
    return controlId == IDC_MESSAGE_LIST ? messages_ : nullptr;
}

void MainWindow::Command(UINT id) { dispatch_(WM_COMMAND, id); }

void MainWindow::BuildMenus() {
    // No mnemonics and no shortcut keys, as in the template.
    QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
    file->addAction(QStringLiteral("Exit"), this, [this] { Command(ID_FILE_EXIT); });
    help_ = menuBar()->addMenu(QStringLiteral("Help"));
    help_->addAction(QStringLiteral("Display connected devices"), this,
                     [this] { Command(ID_HELP_DEVICES); });
    about_ = help_->addAction(QStringLiteral("About Tellgate"), this,
                              [this] { Command(ID_HELP_ABOUT); });
}

void MainWindow::AddVirtualDeviceItem(std::function<void()> open) {
    auto* item = new QAction(QStringLiteral("Virtual device..."), help_);
    connect(item, &QAction::triggered, this, [open = std::move(open)] { open(); });
    help_->insertAction(about_, item);
}

void MainWindow::AddDevicesItem(std::function<void()> open) {
    auto* item = new QAction(QStringLiteral("Devices..."), help_);
    connect(item, &QAction::triggered, this, [open = std::move(open)] { open(); });
    help_->insertAction(about_, item);
}

void MainWindow::BuildControls() {
    auto* client = new QWidget(this);
    client->setFont(DialogFont());
    DialogBaseUnits units = BaseUnitsOf(client->font());
    client->setFixedSize(ToPixels(units, 210, 214));

    auto* caption = new QLabel(QStringLiteral("Device Messages"), client);
    caption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    caption->setGeometry(ToPixels(units, 7, 7, 65, 8));

    messages_ = new QListWidget(client);
    messages_->setGeometry(ToPixels(units, 7, 18, 196, 172));
    messages_->setSelectionMode(QAbstractItemView::SingleSelection);
    messages_->setSortingEnabled(false);
    messages_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    messages_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    messages_->setTextElideMode(Qt::ElideNone);  // a long line is cut off at the edge
    messages_->setWordWrap(false);
    messages_->setUniformItemSizes(true);
    messages_->setFocusPolicy(Qt::ClickFocus);  // no control is a tab stop

    auto* clear = new QPushButton(QStringLiteral("Clear Messages"), client);
    clear->setGeometry(ToPixels(units, 7, 192, 195, 15));
    clear->setFocusPolicy(Qt::ClickFocus);
    clear->setAutoDefault(true);  // Enter on the focused button presses it, as in a dialog
    connect(clear, &QPushButton::clicked, this, [this] { Command(IDC_CLEAR_MESSAGES); });

    setCentralWidget(client);
    setFixedSize(client->width(), client->height() + menuBar()->sizeHint().height());
    messages_->setFocus();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // Keys that no control took, as a dialog's keyboard handling sees them.
    switch (event->key()) {
        case Qt::Key_Escape:
            Command(static_cast<UINT>(IDCANCEL));
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Command(static_cast<UINT>(IDOK));
            return;
        default:
            QMainWindow::keyPressEvent(event);
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The close box asks the dialog; the window goes only when the dialog destroys it.
    event->ignore();
    dispatch_(WM_CLOSE, 0);
}

}  // namespace platform
