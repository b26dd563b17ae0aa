#include "platform/qt/window_features.h"

#include <QTimer>

#include "app/ids.h"
#include "platform/dialog.h"
#include "platform/qt/devices_dialog.h"
#include "platform/qt/main_window.h"
#include "platform/qt/settings_dialog.h"
#include "platform/qt/state_icon.h"
#include "platform/qt/state_watch.h"
#include "platform/qt/tray.h"
#include "platform/qt/virtual_device.h"

namespace platform {

namespace {
// A panel that starts after Tellgate at login brings its tray a moment later: looked for every
// two seconds for a minute.
constexpr int kTrayLookMs = 2000;
constexpr int kTrayLooks = 30;
}  // namespace

void ShowWindow(MainWindow* window) {
    if (window == nullptr) return;
    window->showNormal();
    window->raise();
    window->activateWindow();
}

WindowFeatures::WindowFeatures(StateWatch& state, SimulatedDevice simulated,
                               WindowSettings settings, DeviceTools devices,
                               std::function<bool()> trayAvailable)
    : state_(state),
      simulated_(std::move(simulated)),
      settings_(std::move(settings)),
      devices_(std::move(devices)),
      trayAvailable_(std::move(trayAvailable)) {}

WindowFeatures::~WindowFeatures() { delete virtualDevice_; }

void WindowFeatures::Attach(MainWindow* window, Dialog* dialog) {
    window_ = window;
    dialog_ = dialog;
    iconWanted_ = false;
    started_ = false;
    tray_ = nullptr;  // a window gone before still owns its own
    trayLooks_ = 0;
    if (devices_.survey) window_->AddDevicesItem([this] { OpenDevices(); });
    if (simulated_.driver != nullptr)
        window_->AddVirtualDeviceItem([this] { OpenVirtualDevice(); });
    if (settings_.sources != nullptr) window_->AddSettingsItem([this] { OpenSettings(); });
    state_.Subscribe(window_, [this] { ShowState(); });
    window_->ShowLinkState(LinkText(state_.State()));
    window_->HideOnCloseWhile([this] { return tray_ && tray_->Shown(); });
}

void WindowFeatures::Detach() {
    dialog_ = nullptr;
    if (virtualDevice_) {
        // Its buttons come up as it hides; what they post now finds the window gone.
        virtualDevice_->hide();
        virtualDevice_->deleteLater();
    }
    if (tray_) tray_->Hide();
    window_ = nullptr;
}

void WindowFeatures::LookForTray() {
    if (!window_ || tray_) return;
    if (trayAvailable_()) {
        AddTray();
        return;
    }
    if (++trayLooks_ > kTrayLooks) return;
    QTimer::singleShot(kTrayLookMs, window_, [this] { LookForTray(); });
}

void WindowFeatures::AddTray() {
    TrayActions actions;
    actions.showLog = [this] { ShowWindow(window_); };
    actions.displayDevices = [this] {
        if (window_) window_->Command(ID_HELP_DEVICES);
    };
    if (simulated_.driver != nullptr) actions.virtualDevice = [this] { OpenVirtualDevice(); };
    actions.exit = [this] {
        if (window_) window_->Command(ID_FILE_EXIT);
    };
    actions.toggleWindow = [this] { ToggleWindow(); };
    tray_ = new Tray(window_, state_, std::move(actions));
    tray_->ShowButtons(QString::fromStdString(settings_.buttons));
    if (askAgain_)
        tray_->SetAskAgain([this] {
            if (askAgain_) askAgain_();
        });
    tray_->Show();
}

void WindowFeatures::ToggleWindow() {
    if (!window_) return;
    if (window_->isVisible() && !window_->isMinimized()) {
        // The tray icon brings it back.
        window_->hide();
    } else {
        ShowWindow(window_);
    }
}

void WindowFeatures::OpenVirtualDevice() {
    if (!virtualDevice_) {
        virtualDevice_ = new VirtualDeviceWindow(simulated_, state_);
        virtualDevice_->setWindowIcon(ProgramIcon());
    }
    virtualDevice_->show();
    virtualDevice_->raise();
    virtualDevice_->activateWindow();
}

void WindowFeatures::OpenSettings() {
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

void WindowFeatures::OpenDevices() {
    if (!window_) return;
    if (!devicesDialog_) devicesDialog_ = new DevicesDialog(devices_, window_, simulated_);
    devicesDialog_->Refresh();
    devicesDialog_->show();
    devicesDialog_->raise();
    devicesDialog_->activateWindow();
}

void WindowFeatures::ShowIcon() {
    // One picture in every size serves both the big and the small icon; it shows the state as the
    // tray icon does. Drawn once for both: the state redraws it as it changes.
    if (iconWanted_) return;
    iconWanted_ = true;
    if (started_) ShowState();
}

void WindowFeatures::Started() {
    if (!window_ || started_) return;
    started_ = true;
    if (iconWanted_) ShowState();
    // Where the desktop has no tray, no icon is made and nothing else changes.
    LookForTray();
}

void WindowFeatures::ShowState() {
    if (window_) window_->ShowLinkState(LinkText(state_.State()));
    if (window_ && iconWanted_ && started_)
        window_->setWindowIcon(StateIcon(state_.State(), state_.LampLit(), kWindowIconSizes));
}

void WindowFeatures::OfferAskAgain(std::function<void()> askAgain) {
    askAgain_ = std::move(askAgain);
    if (tray_)
        tray_->SetAskAgain(askAgain_ ? [this] { if (askAgain_) askAgain_(); } : std::function<void()>{});
}

}  // namespace platform
