// Help > Devices...: the input and raw HID devices present, as `tellgate devices` lists them, each
// node with its profile and whether it may be opened, and Learn... for the device chosen.
#pragma once

#include <QDialog>
#include <QPointer>

#include "platform/linux/device_tools.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace platform {

class LearnDialog;

class DevicesDialog final : public QDialog {
  public:
    DevicesDialog(DeviceTools tools, QWidget* parent);

    // Lists the devices present now.
    void Refresh();

  private:
    void BuildControls();
    void Learn();
    const ListedDevice* Chosen() const;
    void ChoiceChanged();

    DeviceTools tools_;
    DeviceSurvey survey_;
    QTreeWidget* tree_ = nullptr;
    QLabel* problems_ = nullptr;
    QPushButton* learn_ = nullptr;
    QPointer<LearnDialog> learning_;
};

}  // namespace platform
