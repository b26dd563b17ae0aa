#include "platform/qt/qt_shell.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QSystemTrayIcon>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/escape.h"
#include "platform/core/signal_watch.h"
#include "platform/dialog.h"
#include "platform/display/display_probe.h"
#include "platform/qt/log_view.h"
#include "platform/qt/main_window.h"
#include "platform/qt/qt_loop.h"
#include "platform/qt/state_watch.h"
#include "platform/qt/window_features.h"
#include "platform/qt/x_display_probe.h"
#include "platform/status_board.h"

namespace platform {

namespace {

// Without Qt's Wayland plugin a session that has only Wayland cannot show the window.
bool QtCanUseWayland() {
    QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
    return !platforms.entryList({QStringLiteral("libqwayland*")}, QDir::Files).isEmpty();
}

bool UseWaylandOnly() { return !XDisplayAnswers() && WaylandDisplayAnswers() && QtCanUseWayland(); }

// Qt sends its requests to the X server when its loop next waits; this sends them now. Not every
// platform that answers as X11 has a connection (the offscreen one).
void SendToDisplay() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr)
        xcb_flush(connection);
}

QtMessageHandler g_qtMessages = nullptr;

// Qt ends the process with abort() when no platform plugin starts: the display that answered has
// gone since, or refuses one more client. Said in our words, and ended with status 1, not a core.
void EndIfNoPlatform(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        if (g_qtMessages != nullptr) g_qtMessages(type, context, message);
        return;
    }
    std::fputs(
        "tellgate: the window cannot start: Qt could not use the display that answered a moment "
        "before (see above); start Tellgate again, or with --headless\n",
        stderr);
    std::fflush(nullptr);
    _exit(1);
}

class QtShell final : public Shell {
  public:
    QtShell(int& argc, char** argv, SimulatedDevice simulated, WindowSettings settings,
            DeviceTools devices, std::function<bool()> trayAvailable);
    ~QtShell() override;

    void CreateView(Dialog& dialog) override;
    ListView* ListControl(UINT controlId) override;
    void RunLoop(Dialog& dialog) override;
    void Wake() override;
    void QuitLoop() override;
    void SetTimer(UINT_PTR id, unsigned milliseconds) override;
    void KillTimer(UINT_PTR id) override;
    void ShowMessageBox(const std::string& caption, const std::string& text) override;
    void ShowMessageBoxNoWait(const std::string& caption, const std::string& text) override;
    void SetIcon(bool big) override;
    void ShowMinimized() override;
    bool BringToFront(const std::string& activationToken) override;
    std::string WindowNote() const override;
    bool OfferAskAgain(std::function<void()> askAgain) override;
    std::string ParentWindowId() const override;
    void DestroyView() override;
    bool WatchDescriptor(int fd, std::function<void()> onReady) override;
    void UnwatchDescriptor(int fd) override;

  private:
    void Dispatch(UINT message, WPARAM wParam);
    QMessageBox* NewMessageBox(const std::string& caption, const std::string& text);
    bool ToStandardErrorWhileEnding(const std::string& caption, const std::string& text) const;
    void CloseMessageBoxes();

    std::unique_ptr<QApplication> ownApp_;  // none when the process already has one (tests)
    std::unique_ptr<QtLoop> loop_;          // made once the application exists
    Dialog* dialog_ = nullptr;              // the dialog whose view is up
    QPointer<MainWindow> window_;
    QPointer<MainWindow> doomed_;  // a destroyed window whose deletion is still pending
    LogView log_;
    // The boxes whose exec is running, innermost last; any of them may have no window to own it.
    std::vector<QPointer<QMessageBox>> waiting_;
    // The end has begun (the window's, or a termination signal's before there was a window): a
    // box would wait for a click that the end does not wait for.
    bool ending_ = false;
    // The state at a glance; made once the application exists, and gone before it.
    std::unique_ptr<StateWatch> state_;
    std::unique_ptr<WindowFeatures> features_;
};

QtShell::QtShell(int& argc, char** argv, SimulatedDevice simulated, WindowSettings settings,
                 DeviceTools devices, std::function<bool()> trayAvailable) {
    if (QCoreApplication::instance() == nullptr) {
        if (UseWaylandOnly()) setenv("QT_QPA_PLATFORM", "wayland", 0);
        g_qtMessages = qInstallMessageHandler(EndIfNoPlatform);
        ownApp_ = std::make_unique<QApplication>(argc, argv);
        qInstallMessageHandler(g_qtMessages);
    }
    // The window has its own connection now: the server may reset whenever it likes.
    ReleaseXDisplay();
    // The window's end is the dialog's business, not the last closed window's.
    QApplication::setQuitOnLastWindowClosed(false);
    // The menu entry's name (the AppStream id), by which a Wayland desktop finds its icon and name.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.tellgate"));
    loop_ = std::make_unique<QtLoop>();
    state_ = std::make_unique<StateWatch>(Status());
    if (!trayAvailable) trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    features_ = std::make_unique<WindowFeatures>(*state_, std::move(simulated), std::move(settings),
                                                 std::move(devices), std::move(trayAvailable));
}

QtShell::~QtShell() {
    features_.reset();
    delete window_;
    delete doomed_;
}

void QtShell::CreateView(Dialog& dialog) {
    dialog_ = &dialog;
    ending_ = false;
    loop_->Attach(&dialog);
    window_ = new MainWindow([this](UINT message, WPARAM wParam) { Dispatch(message, wParam); });
    log_.Attach(nullptr);
    features_->Attach(window_, &dialog);
}

void QtShell::Dispatch(UINT message, WPARAM wParam) {
    if (dialog_ != nullptr) dialog_->DispatchMessage(message, wParam, 0);
}

ListView* QtShell::ListControl(UINT controlId) {
    QListWidget* list = window_ ? window_->ListControl(controlId) : nullptr;
    if (list == nullptr) return nullptr;
    log_.Attach(list);
    return &log_;
}

void QtShell::RunLoop(Dialog&) { loop_->Run(); }

void QtShell::Wake() { loop_->Wake(); }

void QtShell::QuitLoop() {
    loop_->Quit();
    // A box left open would keep the loop from returning: the window's end closes its boxes.
    ending_ = true;
    CloseMessageBoxes();
}

void QtShell::SetTimer(UINT_PTR id, unsigned milliseconds) { loop_->SetTimer(id, milliseconds); }

void QtShell::KillTimer(UINT_PTR id) { loop_->KillTimer(id); }

bool QtShell::WatchDescriptor(int fd, std::function<void()> onReady) {
    return loop_->Watch(fd, std::move(onReady));
}

void QtShell::UnwatchDescriptor(int fd) { loop_->Unwatch(fd); }

// A box of the window with one OK button; its texts are shown as the log shows a line (a port
// holder's program name is whatever its owner chose), keeping the text's line feeds.
QMessageBox* QtShell::NewMessageBox(const std::string& caption, const std::string& text) {
    auto* box = new QMessageBox(QMessageBox::NoIcon, DisplayText(caption), DisplayText(text, true),
                                QMessageBox::Ok, window_.data());
    box->setTextFormat(Qt::PlainText);
    return box;
}

// A box asked for once the end has begun (another thread's, queued behind the close) is not shown,
// but nor is it lost: it goes to standard error, as the headless shell shows every box.
bool QtShell::ToStandardErrorWhileEnding(const std::string& caption,
                                         const std::string& text) const {
    if (!ending_) return false;
    const std::string line = caption + ": " + EscapeControlBytes(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return true;
}

void QtShell::ShowMessageBox(const std::string& caption, const std::string& text) {
    if (ToStandardErrorWhileEnding(caption, text)) return;
    QPointer<QMessageBox> box = NewMessageBox(caption, text);
    box->setWindowModality(Qt::ApplicationModal);
    waiting_.push_back(box);
    // While the window is up, its own watch turns a termination signal into the window's close,
    // which closes every box. Before it is (a mistake in the settings, keys that cannot be typed),
    // nobody reads the signals but the box, which gives way to them: a logout or a service stop
    // must not wait for a click.
    SignalWatch termination;
    if (dialog_ == nullptr)
        termination.Start(*this, [this](int) {
            ending_ = true;
            CloseMessageBoxes();
        });
    box->exec();
    termination.Stop();
    waiting_.pop_back();  // a box opened inside this one has returned before it
    delete box;           // unless its window has taken it along already
}

void QtShell::ShowMessageBoxNoWait(const std::string& caption, const std::string& text) {
    if (ToStandardErrorWhileEnding(caption, text)) return;
    QMessageBox* box = NewMessageBox(caption, text);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

void QtShell::CloseMessageBoxes() {
    for (const QPointer<QMessageBox>& box : waiting_)
        if (box) box->done(QMessageBox::Ok);
    if (!window_) return;
    for (QMessageBox* box : window_->findChildren<QMessageBox*>(Qt::FindDirectChildrenOnly))
        box->done(QMessageBox::Ok);
}

void QtShell::SetIcon(bool) { features_->ShowIcon(); }

// A Wayland window cannot start minimised (the protocol lets a client ask only once it is shown),
// so there it waits hidden in the tray, or stays open where the desktop has no tray.
bool OnWayland() { return QGuiApplication::platformName() == QStringLiteral("wayland"); }

namespace {

// Started from a terminal, the window appears elsewhere (minimised, or only in the tray), and
// nothing in the terminal would show that Tellgate runs: one line there says where it is. Not
// where standard error is no terminal (a desktop's autostart, a log file). One write, so that it
// costs the start nothing.
void SayWhereOnTerminal(const char* where) {
    if (isatty(STDERR_FILENO) == 0) return;
    std::string line = std::string("tellgate: running ") + where +
                       "; `tellgate` run again brings the window forward.\n";
    [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace

void QtShell::ShowMinimized() {
    if (!window_) return;
    const char* where = nullptr;
    if (!OnWayland()) {
        window_->showMinimized();
        where =
            "in its window, minimised (its icon is in the tray where there is one); the "
            "message log is there";
    } else if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        window_->show();
        where = "in its window, with the message log";
    } else {
        where = "hidden in the tray: its icon shows the window and the message log";
    }
    // The window goes to the X server now, not once the loop next waits: the window manager takes
    // it on while the icons are drawn.
    SendToDisplay();
    features_->Started();
    SayWhereOnTerminal(where);
}

std::string QtShell::WindowNote() const {
    if (!OnWayland() || QSystemTrayIcon::isSystemTrayAvailable()) return {};
    return "The window stays open: this Wayland desktop has no tray to keep it in (on GNOME, the "
           "AppIndicator extension gives it one).";
}

bool QtShell::BringToFront(const std::string& activationToken) {
    if (!window_) return false;
    // Qt's Wayland platform hands the token in this variable to the compositor with the window's
    // activation, then drops it.
    if (!activationToken.empty()) qputenv("XDG_ACTIVATION_TOKEN", activationToken.c_str());
    ShowWindow(window_);
    return true;
}

bool QtShell::OfferAskAgain(std::function<void()> askAgain) {
    features_->OfferAskAgain(std::move(askAgain));
    return true;
}

std::string QtShell::ParentWindowId() const {
    // Only an X11 window has an id a portal can name without a foreign-toplevel handle.
    if (!window_ || QGuiApplication::platformName() != QStringLiteral("xcb")) return {};
    char id[32];
    std::snprintf(id, sizeof id, "x11:%llx", static_cast<unsigned long long>(window_->winId()));
    return id;
}

void QtShell::DestroyView() {
    loop_->Attach(nullptr);
    log_.Attach(nullptr);
    dialog_ = nullptr;
    features_->Detach();
    if (!window_) return;
    CloseMessageBoxes();
    window_->RememberSize();
    window_->hide();
    // Deleted later: this may run inside one of the window's own handlers (File > Exit).
    delete doomed_;
    doomed_ = window_;
    window_->deleteLater();
    window_ = nullptr;
}

}  // namespace

bool GuiDisplayReachable() {
    // Asked first thing by the window program, whose Qt maps libX11 anyway.
    AskXDisplayWith({XConnectByXlib, XDisconnectByXlib});
    return XDisplayAnswers() || UseWaylandOnly();
}

std::unique_ptr<Shell> CreateQtShell(int& argc, char** argv, SimulatedDevice simulated,
                                     WindowSettings settings, DeviceTools devices,
                                     std::function<bool()> trayAvailable) {
    return std::make_unique<QtShell>(argc, argv, std::move(simulated), std::move(settings),
                                     std::move(devices), std::move(trayAvailable));
}

}  // namespace platform
