// Tellgate's main window on screen, built to its dialog template: the caption, "Device Messages",
// the message log's list box, the "Clear Messages" button and the menus. It opens at the
// template's size, or the size the user last gave it, and may be made larger to read the log. The
// window only reports what the user does; the dialog decides what happens.
#pragma once

#include <QMainWindow>
#include <functional>

#include "platform/win_types.h"

class QLabel;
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
    // Adds "Settings..." to the File menu, before "Exit".
    void AddSettingsItem(std::function<void()> open);
    // Keeps the window's size for the next start (the window is going).
    void RememberSize() const;
    // Adds "Devices..." to the Help menu, after "Display connected devices".
    void AddDevicesItem(std::function<void()> open);
    // As the menu item with this id does.
    void Command(UINT id);
    // Asked at each press of the close box: while it answers true (a tray icon is shown, which
    // brings the window back), the close box hides the window instead of asking the dialog, the
    // first time ever with a notice that says where Tellgate went and how to end it.
    void HideOnCloseWhile(std::function<bool()> trayShown);
    // Shows where the client link listens and who is connected, in two lines below the template.
    void ShowLinkState(const QString& text);
    // Every hide (to the tray, at the end) first lets the last frame be shown: see frame_wait.h.
    void setVisible(bool visible) override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void BuildMenus();
    // Puts a new item before `before` in `menu`; `open` runs when it is chosen.
    QAction* InsertItem(QMenu* menu, QAction* before, const QString& text,
                        std::function<void()> open);
    void BuildControls();
    void TellWhereItWentOnce();

    Dispatch dispatch_;
    std::function<bool()> trayShown_;
    QListWidget* messages_ = nullptr;
    QMenu* file_ = nullptr;
    QAction* exit_ = nullptr;
    QMenu* help_ = nullptr;
    QAction* about_ = nullptr;
    QSize normalSize_;  // the last size while neither minimised nor maximised
    QLabel* linkState_ = nullptr;
};

}  // namespace platform
