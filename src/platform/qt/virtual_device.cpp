/*
 * Shows a simulated device's buttons, lamp and plugged models in a small window on top of the
 * simulated driver. A press or release runs from HoldButton through Post to the driver as an event
 * code, and a ticked or cleared box through Plug as a row number; both leave the driver's error,
 * or nothing, in the label at the bottom. The lamp goes the other way: the state watch tells the
 * picture and its words of changes. The driver decides which rows are plugged, so the boxes are
 * read back from it on a timer and at each show.
 */
#include "platform/qt/virtual_device.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/qt/frame_wait.h"
#include "platform/qt/state_icon.h"
#include "platform/qt/state_watch.h"
#include "platform/sim/sim_buttons.h"
#include "platform/sim/sim_driver.h"

namespace platform {

namespace {

constexpr int kButtonColumns = 3;
// Rows plugged or pulled from a terminal (`tellgate sim plug`) show within this time.
constexpr int kModelRefreshMs = 500;

bool IsHoldKey(const QKeyEvent* event) {
    int key = event->key();
    return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

HoldButton::HoldButton(const QString& text, QWidget* parent, std::function<void(bool)> onChange)
    : QPushButton(text, parent), onChange_(std::move(onChange)) {
    setAutoDefault(false);
    connect(this, &QPushButton::pressed, this, [this] { SetHeld(true); });
    // Also when the mouse is dragged off the button while down (and pressed again when back).
    connect(this, &QPushButton::released, this, [this] { SetHeld(false); });
}

void HoldButton::keyPressEvent(QKeyEvent* event) {
    if (!IsHoldKey(event)) return QPushButton::keyPressEvent(event);
    // Not the base's handling: it would click on Enter, going down and up at once.
    if (!event->isAutoRepeat()) {
        // setDown changes the look without emitting pressed, so the hold is reported by hand.
        // Auto-repeats are swallowed, which makes a long hold one press.
        setDown(true);
        SetHeld(true);
    }
    event->accept();
}

void HoldButton::keyReleaseEvent(QKeyEvent* event) {
    if (!IsHoldKey(event)) return QPushButton::keyReleaseEvent(event);
    // A held key can repeat as pairs of release and press; skipping these keeps the button down
    // until the real release.
    if (!event->isAutoRepeat()) {
        setDown(false);
        SetHeld(false);
    }
    event->accept();
}

void HoldButton::focusOutEvent(QFocusEvent* event) {
    // Qt lets a button that loses the focus come up without telling anyone.
    QPushButton::focusOutEvent(event);
    LetGo();
}

void HoldButton::hideEvent(QHideEvent* event) {
    QPushButton::hideEvent(event);
    LetGo();
}

void HoldButton::LetGo() {
    setDown(false);
    SetHeld(false);
}

// Mouse, keys, loss of focus and hiding all meet here, and several can report the same release: a
// held button that loses the focus and is then hidden runs LetGo twice, but onChange_ hears one
// false. Its calls therefore alternate between down and up, starting with down.
void HoldButton::SetHeld(bool held) {
    if (held == held_) return;
    held_ = held;
    onChange_(held);
}

LampPicture::LampPicture(StateWatch& state, QWidget* parent) : QWidget(parent), state_(state) {
    setMinimumSize(sizeHint());
    state_.Subscribe(this, [this] { update(); });
}

QColor LampPicture::Shown() const {
    return state_.LampLit() ? ColourOf(LookOfLamp(state_.State().lamp).lamp) : UnlitLampColour();
}

void LampPicture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 4 pixels leave room for the outline, half of whose width of 2 falls outside the circle:
    // in 48 by 48 the circle is 44 wide and starts at 2, so the outline stays within 1 to 47.
    int side = qMin(width(), height()) - 4;
    QRectF light((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    painter.setPen(QPen(palette().color(QPalette::WindowText), 2));
    painter.setBrush(Shown());
    painter.drawEllipse(light);
}

VirtualDeviceWindow::VirtualDeviceWindow(SimulatedDevice device, StateWatch& state)
    : QWidget(nullptr, Qt::Window), device_(std::move(device)) {
    setWindowTitle(QStringLiteral("Tellgate virtual device"));
    auto* layout = new QVBoxLayout(this);

    auto* lampRow = new QHBoxLayout;
    lamp_ = new LampPicture(state, this);
    lampWords_ = new QLabel(this);
    lampRow->addWidget(lamp_);
    lampRow->addWidget(lampWords_, 1);
    layout->addLayout(lampRow);
    auto showLamp = [this, &state] {
        lampWords_->setText(QStringLiteral("Lamp: ") + LookOfLamp(state.State().lamp).words);
    };
    // With the label as owner, the subscription ends when the label goes. Blink phases run this
    // too, but the words follow the lamp's state and not its phase.
    state.Subscribe(lampWords_, showLamp);
    showLamp();

    auto* tabs = new QTabWidget(this);
    tabs->addTab(ButtonPage(kSourceMicrophone), QStringLiteral("Hand microphone"));
    tabs->addTab(ButtonPage(kSourceFootSwitch), QStringLiteral("Foot switch"));
    layout->addWidget(tabs);
    layout->addWidget(ModelList(), 1);

    problem_ = new QLabel(this);
    problem_->setWordWrap(true);
    layout->addWidget(problem_);

    auto* refresh = new QTimer(this);
    connect(refresh, &QTimer::timeout, this, [this] {
        // The boxes may go stale while the window is hidden; showEvent catches up.
        if (isVisible()) RefreshModels();
    });
    refresh->start(kModelRefreshMs);
}

// The child widgets are deleted by QWidget's destructor, after this class's members are gone; a
// release sent that late could no longer use device_ in Post.
VirtualDeviceWindow::~VirtualDeviceWindow() {
    // A button held as the window goes comes up now, while what it reports to is still here.
    for (HoldButton* button : findChildren<HoldButton*>()) button->LetGo();
}

void VirtualDeviceWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape || event->modifiers() != Qt::NoModifier)
        return QWidget::keyPressEvent(event);
    close();
}

QWidget* VirtualDeviceWindow::ButtonPage(std::uint16_t source) {
    // The driver takes every button from either source, as `tellgate sim press --fsw` does.
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    std::vector<std::string> names = ButtonNameList();
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string name = names[i];
        auto* button =
            new HoldButton(QString::fromStdString(name), page,
                           [this, source, name](bool down) { Post(source, name, down); });
        button->setObjectName(QStringLiteral("%1:%2").arg(
            source == kSourceFootSwitch ? "fsw" : "mic", QString::fromStdString(name)));
        // Filled row by row: the eighth name, i = 7, lands in row 2, column 1, counting from 0.
        grid->addWidget(button, static_cast<int>(i) / kButtonColumns,
                        static_cast<int>(i) % kButtonColumns);
    }
    return page;
}

QWidget* VirtualDeviceWindow::ModelList() {
    auto* group = new QGroupBox(QStringLiteral("Models plugged in"), this);
    auto* scroll = new QScrollArea(group);
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    // Boxes are added in row order, so an index into models_ is also the driver's row number;
    // RefreshModels relies on that.
    for (size_t row = 0; row < device_.modelNames.size(); ++row) {
        auto* box = new QCheckBox(
            QStringLiteral("%1  %2").arg(row).arg(QString::fromStdString(device_.modelNames[row])),
            list);
        connect(box, &QCheckBox::toggled, this,
                [this, row](bool on) { Plug(static_cast<int>(row), on); });
        rows->addWidget(box);
        models_.push_back(box);
    }
    scroll->setWidget(list);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Enough rows to see a few at once; the window is small and the table long.
    scroll->setMinimumHeight(list->sizeHint().height() /
                             qMax<int>(1, static_cast<int>(models_.size())) * 6);
    // With the horizontal bar off, a row that is too wide would be cut, so the vertical bar's
    // width is added to the list's.
    scroll->setMinimumWidth(list->sizeHint().width() +
                            scroll->verticalScrollBar()->sizeHint().width() + 4);
    auto* layout = new QVBoxLayout(group);
    layout->addWidget(scroll);
    RefreshModels();
    return group;
}

void VirtualDeviceWindow::setVisible(bool visible) {
    if (!visible) AwaitShownFrame(this);
    QWidget::setVisible(visible);
}

void VirtualDeviceWindow::showEvent(QShowEvent* event) {
    RefreshModels();
    // The table is long: the first plugged row is the one to see.
    for (QCheckBox* box : models_) {
        if (!box->isChecked()) continue;
        if (auto* scroll = findChild<QScrollArea*>()) scroll->ensureWidgetVisible(box);
        break;
    }
    QWidget::showEvent(event);
}

void VirtualDeviceWindow::Post(std::uint16_t source, const std::string& button, bool press) {
    std::optional<std::uint16_t> code = ButtonEventCode(button, press);
    std::string error;
    if (!code) {
        Report("unknown button '" + button + "'");
    } else if (!device_.driver->PostEvent(source, *code, &error)) {
        Report(error);
    } else {
        Report("");
    }
}

// When the driver refuses, the box stays as clicked until the next RefreshModels, about half a
// second later at most while the window is visible, sets it to what the driver reports.
void VirtualDeviceWindow::Plug(int row, bool connected) {
    std::string error;
    Report(device_.driver->Plug(row, connected, &error) ? "" : error);
}

void VirtualDeviceWindow::RefreshModels() {
    std::set<int> connected = device_.driver->ConnectedRows();
    for (size_t row = 0; row < models_.size(); ++row) {
        // setChecked emits toggled when the state changes, which would send the driver's own state
        // back to it through Plug. Blocking matters for the first call too: ModelList makes it
        // before problem_ exists, and Plug ends in Report.
        QSignalBlocker quiet(models_[row]);
        models_[row]->setChecked(connected.count(static_cast<int>(row)) != 0);
    }
}

void VirtualDeviceWindow::Report(const std::string& error) {
    problem_->setText(QString::fromStdString(error));
}

}  // namespace platform
