// The message log's list box on screen: a QListWidget told of every change to the model.
#pragma once

#include <QListWidget>
#include <QPointer>
#include <QString>
#include <string>

#include "platform/list_box.h"

namespace platform {

// How a line of 8-bit text is shown: each byte as its Latin-1 character, control bytes as their
// visible symbols, so that nothing is lost and every entry stays one line high.
QString DisplayText(const std::string& line);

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
