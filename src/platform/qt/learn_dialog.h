// Learn...: asks for Tellgate's buttons one at a time, as `tellgate learn` does, shows each as it
// is learned and writes the profile. The device's nodes are read as the loop finds them readable,
// so the window goes on working while a button is awaited.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

#include "platform/linux/device_tools.h"
#include "platform/linux/learn/learn_engine.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSocketNotifier;

namespace platform {

class LearnDialog final : public QDialog {
  public:
    // Reads `source` (the device's open nodes) until it closes; `onWritten` hears of a profile
    // written.
    LearnDialog(const DeviceTools& tools, const ListedDevice& device,
                std::unique_ptr<LearnSource> source, const std::vector<std::string>& notes,
                std::function<void()> onWritten, QWidget* parent);
    ~LearnDialog() override;

    // Stops reading as the dialog ends, so that another may open the nodes at once.
    void done(int result) override;

  private:
    void BuildControls(const ListedDevice& device, const std::vector<std::string>& notes);
    void OnReadable();
    void Skip();
    void Save();
    void ShowAsking();
    void StopReading();

    const DeviceTools& tools_;
    std::function<void()> onWritten_;
    std::unique_ptr<LearnSource> source_;
    LearnEngine engine_;
    std::vector<QSocketNotifier*> notifiers_;
    QLabel* prompt_ = nullptr;
    QListWidget* learned_ = nullptr;
    QRadioButton* microphone_ = nullptr;
    QRadioButton* footSwitch_ = nullptr;
    QLineEdit* name_ = nullptr;
    QPushButton* skip_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* close_ = nullptr;
    QLabel* result_ = nullptr;
};

}  // namespace platform
