#include "platform/qt/main_window.h"

#include <QCloseEvent>
#include <QEnterEvent>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QSettings>
#include <QStatusBar>
#include <memory>

#include "app/about.h"
#include "app/ids.h"
#include "platform/core/config_file.h"
#include "platform/core/program_files.h"
#include "platform/qt/dialog_units.h"
#include "platform/qt/frame_wait.h"
#include "platform/qt/log_view.h"

namespace platform {

namespace {

// The template's "MS Sans Serif" 8 point, in the system's own sans serif face: the application's
// font, which is the system's until someone sets another.
QFont DialogFont() {
    QFont font = QApplication::font();
    font.setPointSize(8);
    return font;
}

constexpr Qt::WindowFlags kFrame = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint;

// Beside the settings file, in Qt's own format: a size is no setting to write by hand. Qt opens
// the file and its lock as they are, so that a FIFO in the place of either would hang the window
// before it shows, deaf to SIGTERM: unless both are regular files of a few kB, or not there, the
// size is neither read nor kept.
std::unique_ptr<QSettings> WindowState() {
    const std::string path = UserConfigFolder() + "/window.ini";
    for (const std::string& file : {path, path + ".lock"})
        if (!ReadConfigFile(file).error.empty()) return nullptr;
    return std::make_unique<QSettings>(QString::fromStdString(path), QSettings::IniFormat);
}
const QString kSizeKey = QStringLiteral("size");
const QString kHiddenNoticeKey = QStringLiteral("toldOfTheTray");

// The template's controls, laid out in its dialog units at its size; a larger window gives the
// extra room to the message log, with the button kept below it.
class TemplateClient final : public QWidget {
  public:
    TemplateClient(QWidget* parent, DialogBaseUnits units) : QWidget(parent), units_(units) {}

    QLabel* caption = nullptr;
    QListWidget* messages = nullptr;
    QPushButton* clear = nullptr;

  protected:
    void resizeEvent(QResizeEvent*) override {
        const QSize extra = size() - ToPixels(units_, 210, 214);
        caption->setGeometry(ToPixels(units_, 7, 7, 65, 8));
        QRect list = ToPixels(units_, 7, 18, 196, 172);
        messages->setGeometry(list.adjusted(0, 0, extra.width(), extra.height()));
        QRect button = ToPixels(units_, 7, 192, 195, 15);
        clear->setGeometry(button.translated(0, extra.height()).adjusted(0, 0, extra.width(), 0));
    }

  private:
    DialogBaseUnits units_;
};

// The line below the log, selectable with the mouse (to copy where the link listens). A selectable
// label holds a whole text document, made as the label turns selectable and costing a tenth of the
// window's start: it turns so when the mouse first comes over it, before any press could select.
class SelectableLine final : public QLabel {
  public:
    SelectableLine(const QString& text, QWidget* parent) : QLabel(text, parent) {}

  protected:
    void enterEvent(QEnterEvent* event) override {
        BeSelectable();
        QLabel::enterEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override {
        BeSelectable();  // a press that came without the mouse passing over first (a touch)
        QLabel::mousePressEvent(event);
    }

  private:
    void BeSelectable() {
        if (textInteractionFlags() != Qt::TextSelectableByMouse)
            setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
};

}  // namespace

MainWindow::MainWindow(Dispatch dispatch)
    : QMainWindow(nullptr, kFrame), dispatch_(std::move(dispatch)) {
    setWindowTitle(QString::fromLatin1(kWindowCaption));
    // The menus too: one face at one size, so that the start loads one font, not two.
    setFont(DialogFont());
    BuildMenus();
    BuildControls();
}

QListWidget* MainWindow::ListControl(UINT controlId) const {
    return controlId == IDC_MESSAGE_LIST ? messages_ : nullptr;
}

void MainWindow::Command(UINT id) { dispatch_(WM_COMMAND, id); }

void MainWindow::ShowLinkState(const QString& text) {
    linkState_->setText(text);
    linkState_->setToolTip(PlainToolTip(text));
}

void MainWindow::BuildMenus() {
    // No mnemonics and no shortcut keys, as in the template.
    file_ = menuBar()->addMenu(QStringLiteral("File"));
    exit_ = file_->addAction(QStringLiteral("Exit"), this, [this] { Command(ID_FILE_EXIT); });
    help_ = menuBar()->addMenu(QStringLiteral("Help"));
    help_->addAction(QStringLiteral("Display connected devices"), this,
                     [this] { Command(ID_HELP_DEVICES); });
    about_ = help_->addAction(QStringLiteral("About Tellgate"), this,
                              [this] { Command(ID_HELP_ABOUT); });
}

QAction* MainWindow::InsertItem(QMenu* menu, QAction* before, const QString& text,
                                std::function<void()> open) {
    auto* item = new QAction(text, menu);
    connect(item, &QAction::triggered, this, [open = std::move(open)] { open(); });
    menu->insertAction(before, item);
    return item;
}

void MainWindow::AddVirtualDeviceItem(std::function<void()> open) {
    InsertItem(help_, about_, QStringLiteral("Virtual device..."), std::move(open));
}

void MainWindow::AddSettingsItem(std::function<void()> open) {
    InsertItem(file_, exit_, QStringLiteral("Settings..."), std::move(open));
    file_->insertSeparator(exit_);
}

void MainWindow::AddDevicesItem(std::function<void()> open) {
    InsertItem(help_, about_, QStringLiteral("Devices..."), std::move(open));
}

void MainWindow::BuildControls() {
    QFont font = DialogFont();
    DialogBaseUnits units = BaseUnitsOf(font);
    auto* client = new TemplateClient(this, units);
    client->setFont(font);
    client->setMinimumSize(ToPixels(units, 210, 214));

    client->caption = new QLabel(QStringLiteral("Device Messages"), client);
    client->caption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    client->caption->setTextFormat(Qt::PlainText);  // not looked through for markup at each start

    messages_ = client->messages = new QListWidget(client);
    messages_->setSelectionMode(QAbstractItemView::SingleSelection);
    messages_->setSortingEnabled(false);
    // A line wider than the list can be scrolled to, rather than cut off at its edge.
    messages_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    messages_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    messages_->setTextElideMode(Qt::ElideNone);
    messages_->setWordWrap(false);
    // Not uniform: the list would take every line to be as wide as the first, and a longer one
    // would get no scroll bar.
    messages_->setUniformItemSizes(false);
    messages_->setFocusPolicy(Qt::ClickFocus);  // no control is a tab stop

    auto* clear = client->clear = new QPushButton(QStringLiteral("Clear Messages"), client);
    clear->setFocusPolicy(Qt::ClickFocus);
    clear->setAutoDefault(true);  // Enter on the focused button presses it, as in a dialog
    connect(clear, &QPushButton::clicked, this, [this] { Command(IDC_CLEAR_MESSAGES); });

    setCentralWidget(client);
    // Below the template: where the link listens and who is connected, which it never showed.
    linkState_ = new SelectableLine(QStringLiteral("Link:\nClient:"), this);  // its two lines' room
    // It names the client's program, as whoever started it chose.
    linkState_->setTextFormat(Qt::PlainText);
    linkState_->setFont(font);
    statusBar()->addWidget(linkState_, 1);
    statusBar()->setSizeGripEnabled(false);
    const QSize template_(client->minimumWidth(), client->minimumHeight() +
                                                      menuBar()->sizeHint().height() +
                                                      statusBar()->sizeHint().height());
    setMinimumSize(template_);
    const std::unique_ptr<QSettings> state = WindowState();
    const QSize saved = state != nullptr ? state->value(kSizeKey).toSize() : QSize();
    resize(saved.isValid() ? saved.expandedTo(template_) : template_);
    normalSize_ = size();
    messages_->setFocus();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (!isMinimized() && !isMaximized() && !isFullScreen()) normalSize_ = event->size();
}

void MainWindow::RememberSize() const {
    const std::unique_ptr<QSettings> state = WindowState();
    if (state == nullptr) return;
    if (normalSize_ == minimumSize()) {
        state->remove(kSizeKey);  // the template's size: nothing to remember
    } else {
        state->setValue(kSizeKey, normalSize_);
    }
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // Keys that no control took, as a dialog's keyboard handling sees them; while the tray holds
    // Tellgate, the ones that end the dialog hide the window, as the close box does.
    const bool closes = event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return ||
                        event->key() == Qt::Key_Enter;
    if (closes && trayShown_ && trayShown_()) return (void)close();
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

void MainWindow::HideOnCloseWhile(std::function<bool()> trayShown) {
    trayShown_ = std::move(trayShown);
}

void MainWindow::setVisible(bool visible) {
    if (!visible) AwaitShownFrame(this);
    QMainWindow::setVisible(visible);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The close box asks the dialog; the window goes only when the dialog destroys it.
    event->ignore();
    // With a tray icon to bring it back, closing the window is no reason to drop the client link
    // and the device: the window hides, as a tray program's does.
    if (trayShown_ && trayShown_()) {
        hide();
        TellWhereItWentOnce();
        return;
    }
    dispatch_(WM_CLOSE, 0);
}

void MainWindow::TellWhereItWentOnce() {
    // Where the window's state cannot be kept, the notice comes each time: better than never.
    const std::unique_ptr<QSettings> state = WindowState();
    if (state != nullptr && state->value(kHiddenNoticeKey).toBool()) return;
    if (state != nullptr) state->setValue(kHiddenNoticeKey, true);
    // Not modal, and the window's own: its end closes the box with it.
    auto* box = new QMessageBox(
        QMessageBox::Information, QStringLiteral("Tellgate runs on"),
        QStringLiteral("Tellgate runs on in the background, so that the client and the device "
                       "stay connected. Its icon in the tray shows the window again (click it) "
                       "and has a menu.\n\nTo end Tellgate, choose Exit in the icon's menu, or "
                       "File > Exit in the window."),
        QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

}  // namespace platform
