// The Settings dialog's part for the buttons bound for use while no client is connected: the
// bindings in a list, and the one of the chosen button to change, the button chosen by pressing
// it on the device (or picked by name), its shortcut typed as text or pressed on the keyboard.
#pragma once

#include <QLineEdit>
#include <QWidget>
#include <map>
#include <string>

#include "settings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace platform {

// A line that takes a shortcut as text ("left+ctrl"), or as the keys pressed in it where they are
// no text to type: a named key (an arrow, F1-F24, a media key) or a key with ctrl, alt or the
// Windows key.
class ShortcutEdit final : public QLineEdit {
  public:
    explicit ShortcutEdit(QWidget* parent);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class ButtonBindingsEditor final : public QWidget {
  public:
    ButtonBindingsEditor(QWidget* parent, ButtonSettings bindings);
    ~ButtonBindingsEditor() override;

    // The bindings as the editor holds them now, each shortcut as typed: all of them read only
    // while Problem() is empty.
    const ButtonSettings& Bindings() const { return bindings_; }
    // What is wrong with the first shortcut, in the buttons' order, that does not read, naming its
    // button ("Shortcut of frwd: ..."); empty when every one reads.
    std::string Problem() const;

  private:
    void ShowBindings();
    void SelectChosenRow();
    void ShowChosen();    // the chosen button's binding into the shortcut line and the box
    void TakeEdited();    // the shortcut line and the box into the chosen button's binding
    void Learn(bool on);  // waits for a button of the device while on

    ButtonSettings bindings_;
    std::map<std::string, std::string> problems_;  // by button: why its shortcut does not read
    QTableWidget* list_ = nullptr;
    QComboBox* button_ = nullptr;
    QPushButton* learn_ = nullptr;
    ShortcutEdit* shortcut_ = nullptr;
    QCheckBox* hold_ = nullptr;
    QLabel* note_ = nullptr;
    bool showing_ = false;  // the controls are being filled in, not edited
};

}  // namespace platform
