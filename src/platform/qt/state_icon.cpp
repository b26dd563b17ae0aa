#include "platform/qt/state_icon.h"

#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <map>
#include <utility>
#include <vector>

#include "platform/dict_driver.h"
#include "platform/qt/log_view.h"

namespace platform {

LampLook LookOfLamp(std::uint32_t state) {
    switch (state) {
        case LED_REC:
            return {LampColour::kRecord, false, QStringLiteral("record")};
        case LED_REC_BLINK:
            return {LampColour::kRecord, true, QStringLiteral("record, blinking")};
        case LED_INS:
            return {LampColour::kInsert, false, QStringLiteral("insert")};
        case LED_INS_BLINK:
            return {LampColour::kInsert, true, QStringLiteral("insert, blinking")};
        case LED_CMD:
            return {LampColour::kCommand, false, QStringLiteral("command")};
        case LED_CMD_BLINK:
            return {LampColour::kCommand, true, QStringLiteral("command, blinking")};
        default:
            // LED_OFF, and the time before the first lamp command.
            return {LampColour::kOff, false, QStringLiteral("off")};
    }
}

QColor UnlitLampColour() { return ColourOf(LampColour::kOff); }

namespace {

// A picture made of one PNG a size (PREFIX + size + ".png"), each read the first time a size near
// it is drawn: a run that shows only the small window icon decodes two or three small files. Qt's
// own icon decodes every file it is given at once, and finds each file's format by asking every
// image plugin.
class PictureFilesEngine final : public QIconEngine {
  public:
    PictureFilesEngine(QString prefix, std::vector<int> sizes)
        : prefix_(std::move(prefix)), sizes_(std::move(sizes)) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int edge = qMax(size.width(), size.height());
        if (edge <= 0) return {};
        const QPixmap& file = Decoded(FileSizeFor(edge));
        if (file.width() == edge) return file;
        return file.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        const qreal ratio = painter->device()->devicePixelRatio();
        QPixmap drawn = pixmap((QSizeF(rect.size()) * ratio).toSize(), mode, state);
        painter->drawPixmap(rect, drawn);
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        return size.boundedTo(QSize(sizes_.back(), sizes_.back()));
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (int size : sizes_) sizes.append(QSize(size, size));
        return sizes;
    }
    QIconEngine* clone() const override { return new PictureFilesEngine(*this); }
    QString key() const override { return QStringLiteral("tellgate-pictures"); }

  private:
    // The smallest file at least `edge` pixels wide, so that a picture is only ever scaled down.
    int FileSizeFor(int edge) const {
        for (int size : sizes_)
            if (size >= edge) return size;
        return sizes_.back();
    }

    const QPixmap& Decoded(int size) {
        auto found = decoded_.find(size);
        if (found != decoded_.end()) return found->second;
        QImageReader reader(prefix_ + QString::number(size) + QStringLiteral(".png"), "png");
        return decoded_[size] = QPixmap::fromImage(reader.read());
    }

    QString prefix_;
    std::vector<int> sizes_;  // ascending
    std::map<int, QPixmap> decoded_;
};

}  // namespace

QIcon StateIcon(const StatusSnapshot& status, bool lampLit, std::initializer_list<int> sizes) {
    PictureLook look;
    look.lamp = lampLit ? LookOfLamp(status.lamp).lamp : LampColour::kOff;
    look.client = status.clientConnected;
    look.present = status.devicePresent;
    // The few looks that a run shows are kept, decoded, as the state goes back and forth (a
    // blinking lamp changes the icon twice a second).
    static std::map<std::pair<QString, std::vector<int>>, QIcon>* made =
        new std::map<std::pair<QString, std::vector<int>>, QIcon>;
    std::pair<QString, std::vector<int>> key(PictureName(look), std::vector<int>(sizes));
    auto found = made->find(key);
    if (found != made->end()) return found->second;
    QIcon icon(new PictureFilesEngine(QStringLiteral(":/states/") + key.first + '-', key.second));
    return made->emplace(std::move(key), icon).first->second;
}

const QIcon& ProgramIcon() {
    // Made with the first window, after the application; it lives while the program does.
    static const QIcon* icon = new QIcon(new PictureFilesEngine(
        QStringLiteral(":/icons/tellgate-"),
        std::vector<int>(kProgramFileSizes.begin(), kProgramFileSizes.end())));
    return *icon;
}

namespace {

QString ListeningWords(const StatusSnapshot& status) {
    if (status.listening.empty()) return QStringLiteral("not listening");
    return QStringLiteral("listening on ") + DisplayText(status.listening);
}

// The client's program names itself: shown as the log shows it, nothing hidden or reordered.
QString ClientWords(const StatusSnapshot& status) {
    if (!status.clientConnected) return QStringLiteral("none connected");
    if (status.client.empty()) return QStringLiteral("connected");
    return DisplayText(status.client);
}

}  // namespace

QString StateText(const StatusSnapshot& status) {
    QString text =
        QStringLiteral("Tellgate\nLink: %1\nClient: %2\nDevice: %3\nLamp: %4")
            .arg(ListeningWords(status), ClientWords(status),
                 status.devicePresent ? QStringLiteral("present") : QStringLiteral("none present"),
                 LookOfLamp(status.lamp).words);
    if (!status.keysProblem.empty())
        text += QStringLiteral("\nShortcuts: not typed, as ") + DisplayText(status.keysProblem);
    return text;
}

QString LinkText(const StatusSnapshot& status) {
    return QStringLiteral("Link: %1\nClient: %2").arg(ListeningWords(status), ClientWords(status));
}

}  // namespace platform
