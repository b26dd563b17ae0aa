#include "platform/qt/log_view.h"

#include "platform/core/escape.h"

namespace platform {

namespace {
constexpr char16_t kControlPictures = 0x2400;  // U+2400 SYMBOL FOR NULL, then one per C0 byte
constexpr char16_t kDeletePicture = 0x2421;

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
        } else if (piece.point < 0x20) {
            text += QChar(static_cast<char16_t>(kControlPictures + piece.point));
        } else if (piece.point == 0x7F) {
            text += QChar(kDeletePicture);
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
