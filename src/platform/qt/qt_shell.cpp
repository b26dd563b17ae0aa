#include "platform/qt/qt_shell.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QIcon>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <utility>

#include "app/ids.h"
#include "platform/core/wake_fd.h"
#include "platform/dialog.h"
#include "platform/display/display_probe.h"
#include "platform/qt/devices_dialog.h"
#include "platform/qt/log_view.h"
#include "platform/qt/main_window.h"
#include "platform/qt/settings_dialog.h"
#include "platform/qt/state_icon.h"
#include "platform/qt/state_watch.h"
#include "platform/qt/tray.h"
#include "platform/qt/virtual_device.h"
#include "platform/status_board.h"

namespace platform {

namespace {

// Without Qt's Wayland plugin a session that has only Wayland cannot show the window.
bool QtCanUseWayland() {
    QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
    return !platforms.entryList({QStringLiteral("libqwayland*")}, QDir::Files).isEmpty();
}

bool UseWaylandOnly() { return !XDisplayAnswers() && WaylandDisplayAnswers() && QtCanUseWayland(); }

QIcon ProgramIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/tellgate-%1.png").arg(size), QSize(size, size));
    return icon;
}

class QtShell final : public Shell {
  public:
    QtShell(int& argc, char** argv, SimulatedDevice simulated, WindowSettings settings,
            DeviceTools devices);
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
    struct Watch {
        QSocketNotifier* notifier;
        std::shared_ptr<std::function<void()>> onReady;
    };

    void OnWoken();
    void DrainOwnPosts();
    void Dispatch(UINT message, WPARAM wParam);
    QMessageBox* NewMessageBox(const std::string& caption, const std::string& text);
    void CloseMessageBoxes();
    void AddTray();
    void ToggleWindow();
    void ShowWindow();
    void OpenVirtualDevice();
    void OpenSettings();
    void OpenDevices();
    void ShowStateInWindowIcon();

    std::unique_ptr<QApplication> ownApp_;  // none when the process already has one (tests)
    QObject receiver_;                      // lives on the UI thread; wakes and timers go to it
    Dialog* dialog_ = nullptr;              // the dialog whose view is up
    QPointer<MainWindow> window_;
    QPointer<MainWindow> doomed_;  // a destroyed window whose deletion is still pending
    LogView log_;
    std::map<UINT_PTR, QTimer*> timers_;
    std::map<int, Watch> watched_;
    QEventLoop* loop_ = nullptr;
    bool quitRequested_ = false;
    LoopWake wakeFd_;  // the UI thread's own posts wake nothing: they are drained before a wait
    QSocketNotifier* wake_ = nullptr;
    // The state at a glance; made once the application exists, and gone before it.
    std::unique_ptr<StateWatch> state_;
    SimulatedDevice simulated_;
    WindowSettings settings_;
    QPointer<Tray> tray_;  // belongs to the window
    QPointer<VirtualDeviceWindow> virtualDevice_;
    QPointer<SettingsDialog> settingsDialog_;
    DeviceTools devices_;
    QPointer<DevicesDialog> devicesDialog_;  // belongs to the window
    bool iconSet_ = false;                   // the dialog has given the window its icon
    std::function<void()> askAgain_;         // asks the desktop again for leave to type
};

QtShell::QtShell(int& argc, char** argv, SimulatedDevice simulated, WindowSettings settings,
                 DeviceTools devices)
    : simulated_(std::move(simulated)),
      settings_(std::move(settings)),
      devices_(std::move(devices)) {
    if (QCoreApplication::instance() == nullptr) {
        if (UseWaylandOnly()) setenv("QT_QPA_PLATFORM", "wayland", 0);
        ownApp_ = std::make_unique<QApplication>(argc, argv);
    }
    // The window's end is the dialog's business, not the last closed window's.
    QApplication::setQuitOnLastWindowClosed(false);
    // The menu entry's name (the AppStream id), by which a Wayland desktop finds its icon and name.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.tellgate"));
    state_ = std::make_unique<StateWatch>(Status());
    // Wake-ups from other threads come through a descriptor, not Qt's queue of functors: the race
    // checker follows a write and a read of an eventfd, but not the locks inside Qt.
    wakeFd_.SetLoopThread(std::this_thread::get_id());
    wake_ = new QSocketNotifier(wakeFd_.Fd(), QSocketNotifier::Read, &receiver_);
    QObject::connect(wake_, &QSocketNotifier::activated, &receiver_, [this] { OnWoken(); });
    // Every loop of this thread, nested ones too, goes through its dispatcher: the signals come
    // before each wait (and, without glib, at the start of each round).
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &receiver_,
                     [this] { DrainOwnPosts(); });
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, &receiver_,
                     [this] { DrainOwnPosts(); });
}

QtShell::~QtShell() {
    delete wake_;
    delete virtualDevice_;
    delete window_;
    delete doomed_;
}

void QtShell::CreateView(Dialog& dialog) {
    dialog_ = &dialog;
    quitRequested_ = false;
    window_ = new MainWindow([this](UINT message, WPARAM wParam) { Dispatch(message, wParam); });
    log_.Attach(nullptr);
    iconSet_ = false;
    if (devices_.survey) window_->AddDevicesItem([this] { OpenDevices(); });
    if (simulated_.driver != nullptr)
        window_->AddVirtualDeviceItem([this] { OpenVirtualDevice(); });
    if (settings_.sources != nullptr) window_->AddSettingsItem([this] { OpenSettings(); });
    state_->Subscribe(window_, [this] { ShowStateInWindowIcon(); });
    window_->ShowLinkState(LinkText(state_->State()));
    AddTray();
}

void QtShell::AddTray() {
    TrayActions actions;
    actions.showLog = [this] { ShowWindow(); };
    actions.displayDevices = [this] {
        if (window_) window_->Command(ID_HELP_DEVICES);
    };
    if (simulated_.driver != nullptr) actions.virtualDevice = [this] { OpenVirtualDevice(); };
    actions.exit = [this] {
        if (window_) window_->Command(ID_FILE_EXIT);
    };
    actions.toggleWindow = [this] { ToggleWindow(); };
    tray_ = new Tray(window_, *state_, ProgramIcon(), std::move(actions));
    if (askAgain_)
        tray_->SetAskAgain([this] {
            if (askAgain_) askAgain_();
        });
    // Where the desktop has no tray, the icon is never shown and nothing else changes.
    tray_->ShowWhenTrayAvailable();
}

void QtShell::ToggleWindow() {
    if (!window_) return;
    if (window_->isVisible() && !window_->isMinimized()) {
        // The tray icon brings it back.
        window_->hide();
    } else {
        ShowWindow();
    }
}

void QtShell::ShowWindow() {
    if (!window_) return;
    window_->showNormal();
    window_->raise();
    window_->activateWindow();
}

void QtShell::OpenVirtualDevice() {
    if (!virtualDevice_) {
        virtualDevice_ = new VirtualDeviceWindow(simulated_, *state_);
        virtualDevice_->setWindowIcon(ProgramIcon());
    }
    virtualDevice_->show();
    virtualDevice_->raise();
    virtualDevice_->activateWindow();
}

void QtShell::OpenSettings() {
    if (!settingsDialog_) {
        settingsDialog_ = new SettingsDialog(window_, *settings_.sources, [this] {
            if (settings_.restart) settings_.restart();
            // The ordinary end, as the close box gives it: the link and the device shut down on
            // the UI thread, which waits for no one, before the program starts again.
            if (dialog_ != nullptr) dialog_->PostMessage(WM_CLOSE, 0, 0);
        });
        settingsDialog_->setAttribute(Qt::WA_DeleteOnClose);
        settingsDialog_->setWindowModality(Qt::WindowModal);
    }
    settingsDialog_->show();
    settingsDialog_->raise();
    settingsDialog_->activateWindow();
}

void QtShell::OpenDevices() {
    if (!window_) return;
    if (!devicesDialog_) devicesDialog_ = new DevicesDialog(devices_, window_);
    devicesDialog_->Refresh();
    devicesDialog_->show();
    devicesDialog_->raise();
    devicesDialog_->activateWindow();
}

void QtShell::ShowStateInWindowIcon() {
    if (window_) window_->ShowLinkState(LinkText(state_->State()));
    if (window_ && iconSet_)
        window_->setWindowIcon(StateIcon(ProgramIcon(), state_->State(), state_->LampLit()));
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

void QtShell::RunLoop(Dialog&) {
    // The dialog may have ended before its loop was entered (a failure during start-up).
    if (!quitRequested_) {
        // A loop of our own: exiting the application's loop would end every nested loop too and
        // make the thread refuse to start new ones.
        QEventLoop loop;
        loop_ = &loop;
        loop.exec();
        loop_ = nullptr;
    }
    quitRequested_ = false;
}

// One pending wake-up is enough: the dispatch takes everything queued by then.
void QtShell::Wake() { wakeFd_.Wake(); }

void QtShell::OnWoken() {
    wakeFd_.Take();
    wakeFd_.TakeOwn();
    if (dialog_ != nullptr) dialog_->DispatchPending();
}

void QtShell::DrainOwnPosts() {
    if (!wakeFd_.TakeOwn()) return;
    if (dialog_ != nullptr) dialog_->DispatchPending();
    // Posted meanwhile, or left past the dispatch's share: the wait that follows must not sleep.
    wakeFd_.HandOver();
}

void QtShell::QuitLoop() {
    quitRequested_ = true;
    if (loop_ != nullptr) loop_->exit(0);
    // A box left open would keep the loop from returning: the window's end closes its boxes.
    CloseMessageBoxes();
}

void QtShell::SetTimer(UINT_PTR id, unsigned milliseconds) {
    QTimer*& timer = timers_[id];
    if (timer == nullptr) {
        timer = new QTimer(&receiver_);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, &receiver_, [this, id] {
            if (dialog_ != nullptr) dialog_->DispatchMessage(WM_TIMER, id, 0);
        });
    }
    timer->start(static_cast<int>(milliseconds));
}

void QtShell::KillTimer(UINT_PTR id) {
    // Stopped, not deleted: the handler that kills it may be running in its own timeout.
    if (auto found = timers_.find(id); found != timers_.end()) found->second->stop();
}

bool QtShell::WatchDescriptor(int fd, std::function<void()> onReady) {
    if (fd < 0 || !onReady) return false;
    UnwatchDescriptor(fd);
    // A read notifier also fires on hang-up and on errors: poll reports those beside POLLIN.
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, &receiver_);
    watched_[fd] = {notifier, std::make_shared<std::function<void()>>(std::move(onReady))};
    QObject::connect(notifier, &QSocketNotifier::activated, &receiver_, [this, fd, notifier] {
        auto found = watched_.find(fd);
        if (found == watched_.end() || found->second.notifier != notifier) return;
        auto onReady = found->second.onReady;  // kept alive while it runs, even if it unwatches
        (*onReady)();
    });
    return true;
}

void QtShell::UnwatchDescriptor(int fd) {
    auto found = watched_.find(fd);
    if (found == watched_.end()) return;
    // Disabled now, deleted later: this may run inside the notifier's own signal.
    found->second.notifier->setEnabled(false);
    found->second.notifier->deleteLater();
    watched_.erase(found);
}

// A box of the window with one OK button; its texts are shown as the log shows a line (a port
// holder's program name is whatever its owner chose), keeping the text's line feeds.
QMessageBox* QtShell::NewMessageBox(const std::string& caption, const std::string& text) {
    auto* box = new QMessageBox(QMessageBox::NoIcon, DisplayText(caption), DisplayText(text, true),
                                QMessageBox::Ok, window_.data());
    box->setTextFormat(Qt::PlainText);
    return box;
}

void QtShell::ShowMessageBox(const std::string& caption, const std::string& text) {
    QPointer<QMessageBox> box = NewMessageBox(caption, text);
    box->setWindowModality(Qt::ApplicationModal);
    box->exec();
    delete box;  // unless its window has taken it along already
}

void QtShell::ShowMessageBoxNoWait(const std::string& caption, const std::string& text) {
    QMessageBox* box = NewMessageBox(caption, text);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

void QtShell::CloseMessageBoxes() {
    if (!window_) return;
    for (QMessageBox* box : window_->findChildren<QMessageBox*>(Qt::FindDirectChildrenOnly))
        box->done(QMessageBox::Ok);
}

void QtShell::SetIcon(bool) {
    // One picture in every size serves both the big and the small icon; it shows the state as the
    // tray icon does.
    iconSet_ = true;
    ShowStateInWindowIcon();
}

// A Wayland window cannot start minimised (the protocol lets a client ask only once it is shown),
// so there it waits hidden in the tray, or stays open where the desktop has no tray.
bool OnWayland() { return QGuiApplication::platformName() == QStringLiteral("wayland"); }

void QtShell::ShowMinimized() {
    if (!window_) return;
    if (!OnWayland()) {
        window_->showMinimized();
    } else if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        window_->show();
    }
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
    ShowWindow();
    return true;
}

bool QtShell::OfferAskAgain(std::function<void()> askAgain) {
    askAgain_ = std::move(askAgain);
    if (tray_)
        tray_->SetAskAgain(askAgain_ ? [this] { if (askAgain_) askAgain_(); } : std::function<void()>{});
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
    for (auto& [id, timer] : timers_) timer->stop();
    log_.Attach(nullptr);
    dialog_ = nullptr;
    if (virtualDevice_) {
        // Its buttons come up as it hides; what they post now finds the window gone.
        virtualDevice_->hide();
        virtualDevice_->deleteLater();
    }
    if (!window_) return;
    CloseMessageBoxes();
    window_->RememberSize();
    if (tray_) tray_->Hide();
    window_->hide();
    // Deleted later: this may run inside one of the window's own handlers (File > Exit).
    delete doomed_;
    doomed_ = window_;
    window_->deleteLater();
    window_ = nullptr;
}

}  // namespace

bool GuiDisplayReachable() { return XDisplayAnswers() || UseWaylandOnly(); }

std::unique_ptr<Shell> CreateQtShell(int& argc, char** argv, SimulatedDevice simulated,
                                     WindowSettings settings, DeviceTools devices) {
    return std::make_unique<QtShell>(argc, argv, std::move(simulated), std::move(settings),
                                     std::move(devices));
}

}  // namespace platform
