#include "platform/qt/log_view.h"

namespace platform {

namespace {
constexpr char16_t kControlPictures = 0x2400;  // U+2400 SYMBOL FOR NULL, then one per C0 byte
constexpr char16_t kDeletePicture = 0x2421;
}  // namespace

QString DisplayText(const std::string& line) {
    QString text = QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()));
    for (QChar& c : text) {
        if (c.unicode() < 0x20) {
            c = QChar(static_cast<char16_t>(kControlPictures + c.unicode()));
        } else if (c.unicode() == 0x7F) {
            c = QChar(kDeletePicture);
        }
    }
    return text;
}

void LogView::Attach(QListWidget* list) { list_ = list; }

void LogView::OnInserted(int index, const std::string& text) {
    if (list_) list_->insertItem(index, DisplayText(text));
}

void LogView::OnReset() {
    if (list_) list_->clear();
}

void LogView::OnSelectionChanged(int index) {
    if (!list_) return;
    if (index < 0) {
        // Selecting nothing leaves the view where it is, as a list box does.
        list_->setCurrentRow(-1);
        list_->clearSelection();
        return;
    }
    list_->setCurrentRow(index);
    list_->scrollToItem(list_->item(index));
}

}  // namespace platform
