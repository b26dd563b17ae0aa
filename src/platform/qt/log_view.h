// The message log's list box on screen: a QListWidget that shows the model's changes together, at
// most once a frame, so that a line costs the same however many the list holds and a burst of
// lines is laid out and drawn once.
#pragma once

#include <QElapsedTimer>
#include <QListWidget>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <string>
#include <vector>

#include "platform/list_box.h"

namespace platform {

// How a line of 8-bit text is shown: well-formed UTF-8 as its characters, any other byte past ASCII
// as its Latin-1 character, control bytes as the log on a terminal writes them (\n, \t, \x1B;
// C1 controls as \x9B), and the characters that would hide or reorder text as \u202E, so that
// nothing is lost or disguised and every entry stays one line high. A box's text keeps its line
// feeds.
QString DisplayText(const std::string& line, bool keepLineFeeds = false);
// A tooltip that shows `text` as it is: Qt reads a tooltip that looks like markup as rich text,
// so the text goes escaped inside markup of our own, its line feeds kept.
QString PlainToolTip(const QString& text);

class LogView final : public ListView {
  public:
    // The widget that shows the lines; none once the window has gone (changes are then ignored).
    void Attach(QListWidget* list);

    void OnInserted(int index, const std::string& text) override;
    void OnReset() override;
    void OnSelectionChanged(int index) override;

    // Shows what has changed since the last time, now (a timer calls it, at most once a frame).
    void Show();

  private:
    void ShowSoon();

    QPointer<QListWidget> list_;
    std::vector<QString> lines_;  // what the list holds, as shown
    std::size_t shown_ = 0;       // how many of them, from the first, the widget shows already
    int selection_ = -1;
    int scrollTo_ = -1;     // the last line selected since the last showing, which comes into view
    bool pending_ = false;  // a showing is due
    QElapsedTimer sinceShown_;
};

}  // namespace platform
