// Help > Devices...: the input and raw HID devices present, as `tellgate devices` lists them, each
// node with its profile and whether it may be opened, and Learn... for the device chosen.
#pragma once

#include <QDialog>
#include <QPointer>

#include "platform/linux/device_tools.h"
#include "platform/qt/simulated_device.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace platform {

class LearnDialog;

class DevicesDialog final : public QDialog {
  public:
    // With a simulated device, that device is listed too (after the system's).
    DevicesDialog(DeviceTools tools, QWidget* parent, SimulatedDevice simulated = {});

    // Lists the devices present now.
    void Refresh();

  private:
    void BuildControls();
    void Learn();
    const ListedDevice* Chosen() const;
    void ChoiceChanged();
    void AddSimulatedDevice();
    // Why Learn... cannot be used now; empty when it can.
    QString WhyNoLearning() const;

    DeviceTools tools_;
    SimulatedDevice simulated_;
    DeviceSurvey survey_;
    QTreeWidget* tree_ = nullptr;
    QLabel* problems_ = nullptr;
    QPushButton* learn_ = nullptr;
    QLabel* whyNot_ = nullptr;   // beside Learn...
    QLabel* listed_ = nullptr;   // what the last Refresh found, and when
    QPointer<LearnDialog> learning_;
};

}  // namespace platform
