#include "platform/qt/button_bindings_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTableWidget>

#include "platform/button_tap.h"
#include "platform/sim/sim_buttons.h"

namespace platform {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The shortcut names of the keys that are no text to type, as the [buttons] table writes them.
QString KeyName(int key) {
    static const std::pair<int, const char*> kNames[] = {
        {Qt::Key_Left, "left"},     {Qt::Key_Right, "right"},
        {Qt::Key_Up, "up"},         {Qt::Key_Down, "down"},
        {Qt::Key_Home, "home"},     {Qt::Key_End, "end"},
        {Qt::Key_PageUp, "pageup"}, {Qt::Key_PageDown, "pagedown"},
        {Qt::Key_Insert, "insert"}, {Qt::Key_Delete, "delete"},
        {Qt::Key_Escape, "esc"},    {Qt::Key_MediaTogglePlayPause, "playpause"},
        {Qt::Key_MediaPlay, "playpause"}, {Qt::Key_MediaPause, "playpause"},
        {Qt::Key_MediaStop, "stop"}, {Qt::Key_MediaNext, "next"},
        {Qt::Key_MediaPrevious, "prev"}, {Qt::Key_VolumeMute, "mute"},
        {Qt::Key_VolumeDown, "volumedown"}, {Qt::Key_VolumeUp, "volumeup"},
    };
    for (const auto& [code, name] : kNames)
        if (key == code) return QString::fromLatin1(name);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return QStringLiteral("f%1").arg(key - Qt::Key_F1 + 1);
    return {};
}

// With a modifier held, the keys that are text or move the focus name themselves too.
QString KeyNameWithModifier(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return QChar(QLatin1Char('a' + (key - Qt::Key_A)));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return QChar(QLatin1Char('0' + (key - Qt::Key_0)));
    switch (key) {
        case Qt::Key_Space: return QStringLiteral("space");
        case Qt::Key_Return:
        case Qt::Key_Enter: return QStringLiteral("enter");
        case Qt::Key_Tab: return QStringLiteral("tab");
        case Qt::Key_Backspace: return QStringLiteral("backspace");
        default: return KeyName(key);
    }
}

// The button whose press is `code`, or an empty text.
QString ButtonOfPress(std::uint16_t code) {
    for (const std::string& name : ButtonNameList())
        if (ButtonEventCode(name, true) == code) return Q(name);
    return {};
}

}  // namespace

ShortcutEdit::ShortcutEdit(QWidget* parent) : QLineEdit(parent) {
    setPlaceholderText(QStringLiteral("as left+ctrl, or press it"));
}

void ShortcutEdit::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers held = event->modifiers();
    const bool modified = held & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const QString key = modified ? KeyNameWithModifier(event->key()) : KeyName(event->key());
    if (key.isEmpty()) return QLineEdit::keyPressEvent(event);
    QString text = key;
    if (held & Qt::ControlModifier) text += QStringLiteral("+ctrl");
    if (held & Qt::AltModifier) text += QStringLiteral("+alt");
    if (held & Qt::ShiftModifier) text += QStringLiteral("+shift");
    if (held & Qt::MetaModifier) text += QStringLiteral("+os");
    setText(text);
    // Taken here: Esc would close the dialog, ctrl+a select the line.
    event->accept();
}

ButtonBindingsEditor::ButtonBindingsEditor(QWidget* parent, ButtonSettings bindings)
    : QWidget(parent), bindings_(std::move(bindings)) {
    list_ = new QTableWidget(0, 3, this);
    list_->setHorizontalHeaderLabels(
        {QStringLiteral("Button"), QStringLiteral("Shortcut"), QStringLiteral("Held")});
    list_->verticalHeader()->hide();
    list_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Three rows in view; more scroll. The list takes no height beyond that from the dialog.
    list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 6);
    list_->setFixedHeight(list_->horizontalHeader()->sizeHint().height() +
                          3 * list_->verticalHeader()->defaultSectionSize() +
                          2 * list_->frameWidth());

    button_ = new QComboBox(this);
    for (const std::string& name : ButtonNameList()) button_->addItem(Q(name));
    learn_ = new QPushButton(QStringLiteral("&Learn..."), this);
    learn_->setCheckable(true);
    learn_->setToolTip(QStringLiteral("Then press the button on the device"));
    shortcut_ = new ShortcutEdit(this);
    hold_ = new QCheckBox(QStringLiteral("Held while the button is down"), this);
    note_ = new QLabel(this);
    note_->setWordWrap(true);
    note_->setTextFormat(Qt::PlainText);
    // Near the width the form gives it, which sizes its row for this least width.
    note_->setMinimumWidth(note_->fontMetrics().averageCharWidth() * 66);

    auto* chooseRow = new QHBoxLayout;
    chooseRow->addWidget(button_, 1);
    chooseRow->addWidget(learn_);
    auto* shortcutRow = new QHBoxLayout;
    shortcutRow->addWidget(shortcut_, 1);
    shortcutRow->addWidget(hold_);
    auto* form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->addRow(QStringLiteral("Without a client:"), list_);
    form->addRow(QStringLiteral("Button:"), chooseRow);
    form->addRow(QStringLiteral("Shortcut:"), shortcutRow);
    form->addRow(QString(), note_);

    connect(list_, &QTableWidget::itemSelectionChanged, this, [this] {
        const QList<QTableWidgetItem*> chosen = list_->selectedItems();
        if (!chosen.isEmpty()) button_->setCurrentText(list_->item(chosen[0]->row(), 0)->text());
    });
    connect(button_, &QComboBox::currentTextChanged, this, [this] { ShowChosen(); });
    connect(learn_, &QPushButton::toggled, this, [this](bool on) { Learn(on); });
    connect(shortcut_, &QLineEdit::textChanged, this, [this] { TakeEdited(); });
    connect(hold_, &QCheckBox::toggled, this, [this] { TakeEdited(); });
    // Named for the tests, which find them by name.
    list_->setObjectName(QStringLiteral("bindings"));
    button_->setObjectName(QStringLiteral("button"));
    shortcut_->setObjectName(QStringLiteral("shortcut"));
    hold_->setObjectName(QStringLiteral("hold"));
    ShowBindings();
    if (!bindings_.empty()) button_->setCurrentText(Q(bindings_.begin()->first));
    ShowChosen();
}

ButtonBindingsEditor::~ButtonBindingsEditor() { ListenToButtons(nullptr); }

void ButtonBindingsEditor::ShowBindings() {
    const QSignalBlocker quiet(list_);  // rebuilt, not chosen from
    list_->setRowCount(0);
    // In the device's order of buttons, as the log names them.
    for (const std::string& name : ButtonNameList()) {
        auto binding = bindings_.find(name);
        if (binding == bindings_.end()) continue;
        const int row = list_->rowCount();
        list_->insertRow(row);
        list_->setItem(row, 0, new QTableWidgetItem(Q(name)));
        auto* shortcut = new QTableWidgetItem(Q(binding->second.shortcut));
        // What the line holds, as it holds it: one that does not read is marked so at a glance,
        // in the problem's colour and with the warning sign, and says why when pointed at.
        if (auto problem = problems_.find(name); problem != problems_.end()) {
            shortcut->setForeground(QColor(0xc0, 0x1c, 0x28));
            shortcut->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
            shortcut->setToolTip(QStringLiteral("Not a shortcut: ") + Q(problem->second));
        }
        list_->setItem(row, 1, shortcut);
        list_->setItem(row, 2,
                       new QTableWidgetItem(binding->second.hold ? QStringLiteral("yes") : QString()));
    }
    SelectChosenRow();
}

// The row that the line edits is the one selected; none while the chosen button has none.
void ButtonBindingsEditor::SelectChosenRow() {
    const QSignalBlocker quiet(list_);
    list_->clearSelection();
    for (int row = 0; row < list_->rowCount(); ++row)
        if (list_->item(row, 0)->text() == button_->currentText()) list_->selectRow(row);
}

void ButtonBindingsEditor::ShowChosen() {
    showing_ = true;
    const std::string button = button_->currentText().toStdString();
    auto binding = bindings_.find(button);
    shortcut_->setText(binding == bindings_.end() ? QString() : Q(binding->second.shortcut));
    hold_->setChecked(binding != bindings_.end() && binding->second.hold);
    showing_ = false;
    SelectChosenRow();
    if (auto problem = problems_.find(button); problem != problems_.end()) {
        note_->setText(QStringLiteral("Shortcut: ") + Q(problem->second));
        return;
    }
    note_->setText(QStringLiteral(
        "Typed while no client is connected; a client's own bindings take over while it is. "
        "An empty shortcut unbinds the button."));
}

// Every edit is kept as it is typed, one that does not read yet too: the list shows what the line
// says, and Save waits until it reads.
void ButtonBindingsEditor::TakeEdited() {
    if (showing_) return;
    const std::string button = button_->currentText().toStdString();
    const std::string text = shortcut_->text().trimmed().toStdString();
    const std::string problem = ButtonShortcutProblem(text);
    if (text.empty()) {
        bindings_.erase(button);
    } else {
        bindings_[button] = {text, hold_->isChecked()};
    }
    if (problem.empty()) {
        problems_.erase(button);
    } else {
        problems_[button] = problem;
    }
    ShowBindings();
    if (!problem.empty()) {
        note_->setText(QStringLiteral("Shortcut: ") + Q(problem));
        return;
    }
    note_->setText(text.empty() ? Q(button) + QStringLiteral(" is bound to nothing.")
                                : Q(button) + (hold_->isChecked() ? QStringLiteral(" holds ")
                                                                  : QStringLiteral(" types ")) +
                                      Q(text) + QStringLiteral(" while no client is connected."));
}

std::string ButtonBindingsEditor::Problem() const {
    for (const std::string& name : ButtonNameList())
        if (auto problem = problems_.find(name); problem != problems_.end())
            return "Shortcut of " + name + ": " + problem->second;
    return {};
}

void ButtonBindingsEditor::Learn(bool on) {
    if (!on) {
        ListenToButtons(nullptr);
        learn_->setText(QStringLiteral("&Learn..."));
        return;
    }
    learn_->setText(QStringLiteral("Press a button..."));
    note_->setText(QStringLiteral("Press the button on the device (or on the virtual device)."));
    ListenToButtons([this](std::uint16_t, std::uint16_t code) {
        const QString button = ButtonOfPress(code);
        if (button.isEmpty()) return false;  // a release, or a code of no button
        button_->setCurrentText(button);
        learn_->setChecked(false);
        shortcut_->setFocus();
        return true;
    });
}

}  // namespace platform
