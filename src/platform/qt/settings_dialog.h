// File > Settings...: the settings that last, as the user's settings file holds them when it opens,
// with what each choice means on this machine. Saving writes what the user changed in it over the
// file as it is then; the changes take effect when Tellgate starts again, which "Save and Restart"
// does at once.
#pragma once

#include <QDialog>
#include <functional>

#include "settings.h"

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace platform {

class ButtonBindingsEditor;

class SettingsDialog final : public QDialog {
  public:
    // `sources` outlives the dialog; `restart` ends this copy the ordinary way and starts it again.
    SettingsDialog(QWidget* parent, const SettingsSources& sources, std::function<void()> restart);

    // What the controls say now.
    Settings Chosen() const;

  protected:
    bool event(QEvent* event) override;

  private:
    void BuildForm();
    void AddTypingRows(QFormLayout* form);
    void AddLinkRows(QFormLayout* form);
    void AddNote(QFormLayout* form, QLabel* note);
    void ShowKeysNote();
    void Save(bool restartAfter);
    void ShowProblem(const std::string& problem);
    // Where the command line overrides a setting, a note under it says so.
    QLabel* OverrideNote(const std::optional<std::string>& given, const char* option);

    const SettingsSources& sources_;
    std::function<void()> restart_;
    // What the controls showed when the dialog opened: a Save writes only what differs from it.
    Settings shown_;
    QComboBox* keys_ = nullptr;
    QLabel* keysNote_ = nullptr;
    QLineEdit* layout_ = nullptr;
    QComboBox* driver_ = nullptr;
    QLineEdit* listen_ = nullptr;
    QSpinBox* port_ = nullptr;
    QLabel* problem_ = nullptr;
    ButtonBindingsEditor* buttons_ = nullptr;
};

// What typing through `keys` reaches, and what it needs here (the uinput node's state).
QString KeysMeaning(const std::string& keys, const std::string& uinputPath = "/dev/uinput");

}  // namespace platform
