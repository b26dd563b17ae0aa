// Tellgate's main window on screen, built to its dialog template: the caption, "Device Messages",
// the message log's list box, the "Clear Messages" button and the menus, at a fixed size. The
// window only reports what the user does; the dialog decides what happens.
#pragma once

#include <QMainWindow>
#include <functional>

#include "platform/win_types.h"

class QListWidget;

namespace platform {

class MainWindow final : public QMainWindow {
  public:
    // Called with each message the user's actions make (WM_COMMAND with an id, WM_CLOSE).
    using Dispatch = std::function<void(UINT message, WPARAM wParam)>;

    explicit MainWindow(Dispatch dispatch);

    // The list box control with this id, or none.
    QListWidget* ListControl(UINT controlId) const;
    // Adds "Virtual device..." to the Help menu, after "Display connected devices".
    void AddVirtualDeviceItem(std::function<void()> open);
    // Adds "Devices..." to the Help menu, after "Display connected devices".
    void AddDevicesItem(std::function<void()> open);
    // As the menu item with this id does.
    void Command(UINT id);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildMenus();
    void BuildControls();

    Dispatch dispatch_;
    QListWidget* messages_ = nullptr;
    QMenu* help_ = nullptr;
    QAction* about_ = nullptr;
};

}  // namespace platform
