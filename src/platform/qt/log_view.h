// The message log's list box on screen: a QListWidget told of every change to the model.
#pragma once

#include <QListWidget>
#include <QPointer>
#include <QString>
#include <string>

#include "platform/list_box.h"

namespace platform {

// How a line of 8-bit text is shown: well-formed UTF-8 as its characters, any other byte past ASCII
// as its Latin-1 character, control bytes as their visible symbols (C1 controls as \x9B), and the
// characters that would hide or reorder text as \u202E, so that nothing is lost or disguised and
// every entry stays one line high. A box's text keeps its line feeds.
QString DisplayText(const std::string& line, bool keepLineFeeds = false);

class LogView final : public ListView {
  public:
    // The widget that shows the lines; none once the window has gone (changes are then ignored).
    void Attach(QListWidget* list);

    void OnInserted(int index, const std::string& text) override;
    void OnReset() override;
    void OnSelectionChanged(int index) override;

  private:
    QPointer<QListWidget> list_;
};

}  // namespace platform
