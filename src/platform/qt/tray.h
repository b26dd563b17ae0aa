// The icon in the desktop's tray: the state at a glance (picture and tooltip), a menu with the
// window's main commands, and a click that shows or hides the window.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace platform {

class StateWatch;

struct TrayActions {
    std::function<void()> showLog;
    std::function<void()> displayDevices;
    std::function<void()> virtualDevice;  // none: no simulated device, no menu item
    std::function<void()> exit;
    std::function<void()> toggleWindow;
};

class Tray final : public QObject {
  public:
    // Belongs to `window` (its menu too), and follows `state` for as long as it lives. Made only
    // where the desktop has a tray: a tray icon costs a start where none can show it.
    Tray(QWidget* window, StateWatch& state, TrayActions actions);

    // Made once the desktop has a tray, and shown in it.
    void Show();
    // Hidden for good (the window is going).
    void Hide();
    // Whether the icon is in the desktop's tray now.
    bool Shown() const;
    // The tooltip names these bindings of buttons for use while no client is connected.
    void ShowButtons(QString summary);
    QString ToolTip() const;
    // Adds the menu item that asks the desktop again for leave to type, offered while shortcuts
    // are not typed; an empty function removes it.
    void SetAskAgain(std::function<void()> askAgain);

  private:
    void Update();

    StateWatch& state_;
    QString buttons_;
    TrayActions actions_;
    QSystemTrayIcon* icon_;
    QMenu* menu_;
    QAction* askAgain_ = nullptr;
    std::function<void()> askAgainAction_;
    bool hidden_ = false;
};

}  // namespace platform
