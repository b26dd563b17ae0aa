// What the window offers beside its log and its loop: the tray icon, the Settings and Devices
// dialogs, the virtual device's window, and the window icon that shows the state at a glance.
#pragma once

#include <QPointer>
#include <functional>

#include "platform/linux/device_tools.h"
#include "platform/qt/simulated_device.h"
#include "platform/qt/window_settings.h"

namespace platform {

class Dialog;
class DevicesDialog;
class MainWindow;
class SettingsDialog;
class StateWatch;
class Tray;
class VirtualDeviceWindow;

// Shows the window restored, in front and active.
void ShowWindow(MainWindow* window);

class WindowFeatures {
  public:
    // `state` outlives it. `trayAvailable` says whether the desktop has a tray now.
    WindowFeatures(StateWatch& state, SimulatedDevice simulated, WindowSettings settings,
                   DeviceTools devices, std::function<bool()> trayAvailable);
    ~WindowFeatures();
    WindowFeatures(const WindowFeatures&) = delete;
    WindowFeatures& operator=(const WindowFeatures&) = delete;

    // Gives a new window its menu entries, its tray icon and its state; `dialog` hears the
    // Settings dialog's restart.
    void Attach(MainWindow* window, Dialog* dialog);
    // The window goes: the virtual device's window and the tray icon go with it.
    void Detach();
    // The window shows the program's icon, with the state on it, from the time it has started.
    void ShowIcon();
    // The window has been handed to the display (or, on Wayland, kept in the tray): its icon and
    // the tray icon are drawn now, after the window, whose start does not wait for them.
    void Started();
    // The tray's menu offers asking the desktop again for leave to type; empty: no more.
    void OfferAskAgain(std::function<void()> askAgain);

  private:
    void LookForTray();
    void AddTray();
    void ToggleWindow();
    void OpenVirtualDevice();
    void OpenSettings();
    void OpenDevices();
    void ShowState();

    StateWatch& state_;
    SimulatedDevice simulated_;
    WindowSettings settings_;
    DeviceTools devices_;
    QPointer<MainWindow> window_;
    Dialog* dialog_ = nullptr;
    QPointer<Tray> tray_;  // belongs to the window
    QPointer<VirtualDeviceWindow> virtualDevice_;
    QPointer<SettingsDialog> settingsDialog_;
    QPointer<DevicesDialog> devicesDialog_;  // belongs to the window
    bool iconWanted_ = false;                // the dialog has given the window its icon
    bool started_ = false;                   // the window has been handed to the display
    std::function<void()> askAgain_;
    std::function<bool()> trayAvailable_;
    int trayLooks_ = 0;  // times the window has looked for a tray
};

}  // namespace platform
