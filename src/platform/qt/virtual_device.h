// The virtual device: a small window with the simulated device's buttons, its lamp and its plugged
// models, for trying Tellgate without hardware. It drives the simulated driver as `tellgate sim`
// does, so the client sees what it would see from the command line.
#pragma once

#include <QPushButton>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/qt/simulated_device.h"

class QCheckBox;
class QLabel;

namespace platform {

class StateWatch;

// A button that is down while the mouse holds it, or while Space or Enter is held on it; each
// going down and coming up is told once, and one that loses the focus or is hidden while down
// comes up, so that no press is left without its release.
class HoldButton final : public QPushButton {
  public:
    HoldButton(const QString& text, QWidget* parent, std::function<void(bool down)> onChange);
    // Comes up if it is down.
    void LetGo();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void SetHeld(bool held);

    std::function<void(bool)> onChange_;
    bool held_ = false;
};

// The lamp as a round light in its colour, blinking where the lamp blinks.
class LampPicture final : public QWidget {
  public:
    LampPicture(StateWatch& state, QWidget* parent);
    // The colour it shows at this moment.
    QColor Shown() const;
    QSize sizeHint() const override { return {48, 48}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    StateWatch& state_;
};

class VirtualDeviceWindow final : public QWidget {
  public:
    VirtualDeviceWindow(SimulatedDevice device, StateWatch& state);
    ~VirtualDeviceWindow() override;

    LampPicture* Lamp() const { return lamp_; }
    // Its hide first lets the last frame be shown: see frame_wait.h.
    void setVisible(bool visible) override;

  protected:
    void showEvent(QShowEvent* event) override;
    // Escape leaves the window, as it leaves the program's dialogs.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QWidget* ButtonPage(std::uint16_t source);
    QWidget* ModelList();
    void Post(std::uint16_t source, const std::string& button, bool press);
    void Plug(int row, bool connected);
    void RefreshModels();
    void Report(const std::string& error);

    SimulatedDevice device_;
    LampPicture* lamp_ = nullptr;
    QLabel* lampWords_ = nullptr;
    QLabel* problem_ = nullptr;
    std::vector<QCheckBox*> models_;
};

}  // namespace platform
