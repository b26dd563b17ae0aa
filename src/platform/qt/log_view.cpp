#include "platform/qt/log_view.h"

#include <QStringList>
#include <algorithm>

#include "platform/core/escape.h"

namespace platform {

namespace {
constexpr qint64 kFrameMs = 16;  // the view shows the log's changes at most this often

void AppendHex(QString& out, char32_t byte) {
    out += QStringLiteral("\\x") +
           QStringLiteral("%1").arg(static_cast<unsigned>(byte), 2, 16, QChar('0')).toUpper();
}
}  // namespace

QString DisplayText(const std::string& line, bool keepLineFeeds) {
    QString text;
    text.reserve(static_cast<qsizetype>(line.size()));
    for (std::size_t i = 0; i < line.size();) {
        const TextPiece piece = PieceAt(line, i);
        if (piece.character && piece.point < 0xA0) {
            // A C1 control written in UTF-8: shown by its bytes, as nothing else would show it.
            AppendHex(text, static_cast<unsigned char>(line[i]));
            AppendHex(text, static_cast<unsigned char>(line[i + 1]));
        } else if (piece.character && IsInvisible(piece.point)) {
            text += QString::fromStdString(CodePointEscape(piece.point));
        } else if (piece.character) {
            text += QString::fromUtf8(line.data() + i, static_cast<qsizetype>(piece.length));
        } else if (piece.point == '\n' && keepLineFeeds) {
            text += QChar('\n');
        } else if (piece.point < 0x20 || piece.point == 0x7F) {
            // Written as the log on a terminal writes them: the symbols of Unicode's Control
            // Pictures are in no font that Debian installs by default, and showed as empty boxes.
            if (piece.point == '\n') {
                text += QStringLiteral("\\n");
            } else if (piece.point == '\r') {
                text += QStringLiteral("\\r");
            } else if (piece.point == '\t') {
                text += QStringLiteral("\\t");
            } else {
                AppendHex(text, piece.point);
            }
        } else if (piece.point >= 0x80 && piece.point < 0xA0) {
            AppendHex(text, piece.point);
        } else {
            // Printable ASCII, or a byte of 8-bit text in another code page, read as Latin-1.
            text += QChar(static_cast<char16_t>(piece.point));
        }
        i += piece.length;
    }
    return text;
}

QString PlainToolTip(const QString& text) {
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

void LogView::Attach(QListWidget* list) {
    // A new window's list: empty, as its model is.
    list_ = list;
    lines_.clear();
    shown_ = 0;
    selection_ = scrollTo_ = -1;
    pending_ = false;
}

void LogView::OnInserted(int index, const std::string& text) {
    const auto at = static_cast<std::size_t>(index);
    lines_.insert(lines_.begin() + static_cast<long>(at), DisplayText(text));
    shown_ = std::min(shown_, at);
    ShowSoon();
}

void LogView::OnReset() {
    lines_.clear();
    shown_ = 0;
    selection_ = scrollTo_ = -1;
    ShowSoon();
}

void LogView::OnSelectionChanged(int index) {
    selection_ = index;
    if (index >= 0) scrollTo_ = index;
    ShowSoon();
}

void LogView::ShowSoon() {
    if (pending_ || !list_) return;
    pending_ = true;
    const qint64 since = sinceShown_.isValid() ? sinceShown_.elapsed() : kFrameMs;
    // Dropped with the widget, should the window go first.
    QTimer::singleShot(static_cast<int>(std::max<qint64>(0, kFrameMs - since)), list_.data(),
                       [this] { Show(); });
}

void LogView::Show() {
    pending_ = false;
    sinceShown_.start();
    if (!list_) return;
    // Only the lines after the first change are replaced; a line added at the end is one row.
    if (shown_ == 0) {
        list_->clear();
    } else {
        while (static_cast<std::size_t>(list_->count()) > shown_)
            delete list_->takeItem(list_->count() - 1);
    }
    QStringList added;
    for (std::size_t i = shown_; i < lines_.size(); ++i) added << lines_[i];
    list_->addItems(added);
    shown_ = lines_.size();
    if (scrollTo_ >= 0 && scrollTo_ < list_->count()) {
        list_->setCurrentRow(scrollTo_);
        list_->scrollToItem(list_->item(scrollTo_));
    }
    scrollTo_ = -1;
    if (selection_ < 0) {
        // Selecting nothing leaves the view where it is, as a list box does.
        list_->setCurrentRow(-1);
        list_->clearSelection();
    } else if (selection_ < list_->count()) {
        list_->setCurrentRow(selection_);
    }
}

}  // namespace platform
