#include "platform/qt/state_icon.h"

#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <array>
#include <map>

#include "platform/dict_driver.h"
#include "platform/qt/log_view.h"

namespace platform {

namespace {

const QColor kRecord(0xE0, 0x1B, 0x24);
const QColor kInsert(0x2E, 0xC2, 0x7E);
const QColor kCommand(0xF5, 0xA6, 0x00);
const QColor kUnlit(0x4A, 0x48, 0x50);
const QColor kBadge(0x1C, 0x71, 0xD8);
const QColor kOutline(0xFF, 0xFF, 0xFF);
constexpr double kFaded = 0.35;

double LampDiameter(int size) { return qMax(7.0, size * 0.5); }
double BadgeDiameter(int size) { return qMax(6.0, size * 0.34); }

void Dot(QPainter& painter, QPointF centre, double diameter, const QColor& fill, int size) {
    // A light rim keeps the dot apart from any panel colour.
    painter.setPen(QPen(kOutline, qMax(1.0, size / 24.0)));
    painter.setBrush(fill);
    painter.drawEllipse(centre, diameter / 2 - 0.5, diameter / 2 - 0.5);
}

QPixmap DrawLit(const QIcon& program, const StatusSnapshot& status, bool lampLit, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    program.paint(&painter, QRect(0, 0, size, size));
    LampLook lamp = LookOfLamp(status.lamp);
    Dot(painter, LampCentre(size), LampDiameter(size), lampLit ? lamp.colour : kUnlit, size);
    if (status.clientConnected) Dot(painter, BadgeCentre(size), BadgeDiameter(size), kBadge, size);
    return pixmap;
}

QPixmap Draw(const QIcon& program, const StatusSnapshot& status, bool lampLit, int size) {
    QPixmap whole = DrawLit(program, status, lampLit, size);
    if (status.devicePresent) return whole;
    // Faded while no device is there to speak into, the dots with the rest: drawn whole first, so
    // that a dot does not show the microphone through it.
    QPixmap faded(size, size);
    faded.fill(Qt::transparent);
    QPainter painter(&faded);
    painter.setOpacity(kFaded);
    painter.drawPixmap(0, 0, whole);
    return faded;
}

}  // namespace

LampLook LookOfLamp(std::uint32_t state) {
    switch (state) {
        case LED_REC:
            return {kRecord, false, QStringLiteral("record")};
        case LED_REC_BLINK:
            return {kRecord, true, QStringLiteral("record, blinking")};
        case LED_INS:
            return {kInsert, false, QStringLiteral("insert")};
        case LED_INS_BLINK:
            return {kInsert, true, QStringLiteral("insert, blinking")};
        case LED_CMD:
            return {kCommand, false, QStringLiteral("command")};
        case LED_CMD_BLINK:
            return {kCommand, true, QStringLiteral("command, blinking")};
        default:
            // LED_OFF, and the time before the first lamp command.
            return {kUnlit, false, QStringLiteral("off")};
    }
}

QColor UnlitLampColour() { return kUnlit; }

QPointF LampCentre(int size) {
    double radius = LampDiameter(size) / 2;
    return {size - radius, size - radius};
}

QPointF BadgeCentre(int size) {
    double radius = BadgeDiameter(size) / 2;
    return {size - radius, radius};
}

QIcon StateIcon(const QIcon& program, const StatusSnapshot& status, bool lampLit,
                std::initializer_list<int> sizes) {
    QIcon icon;
    for (int size : sizes) icon.addPixmap(Draw(program, status, lampLit, size));
    return icon;
}

namespace {

// The program's picture, each size read from its own PNG the first time a size near it is drawn:
// a run that shows only the small window icon decodes two small files. Qt's own icon decodes
// every file it is given at once, and finds each file's format by asking every image plugin.
class ProgramIconEngine final : public QIconEngine {
  public:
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
        return size.boundedTo(QSize(kFileSizes.back(), kFileSizes.back()));
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (int size : kFileSizes) sizes.append(QSize(size, size));
        return sizes;
    }
    QIconEngine* clone() const override { return new ProgramIconEngine(*this); }
    QString key() const override { return QStringLiteral("tellgate-program"); }

  private:
    static constexpr std::array<int, 6> kFileSizes = {16, 32, 48, 64, 128, 256};

    // The smallest file at least `edge` pixels wide, so that a picture is only ever scaled down.
    static int FileSizeFor(int edge) {
        for (int size : kFileSizes)
            if (size >= edge) return size;
        return kFileSizes.back();
    }

    const QPixmap& Decoded(int size) {
        auto found = decoded_.find(size);
        if (found != decoded_.end()) return found->second;
        QImageReader reader(QStringLiteral(":/icons/tellgate-%1.png").arg(size), "png");
        return decoded_[size] = QPixmap::fromImage(reader.read());
    }

    std::map<int, QPixmap> decoded_;
};

}  // namespace

const QIcon& ProgramIcon() {
    // Made with the first window, after the application; it lives while the program does.
    static const QIcon* icon = new QIcon(new ProgramIconEngine);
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
