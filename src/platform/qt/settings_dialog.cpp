#include "platform/qt/settings_dialog.h"

#include <unistd.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cerrno>
#include <cstdlib>

#include "platform/qt/button_bindings_editor.h"
#include "platform/qt/log_view.h"
#include "platform/uinput/session_layout.h"
#include "platform/uinput/xkb_module.h"

namespace platform {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The layout uinput would type by without one of its own, and where it comes from.
QString SessionLayoutText() {
    LayoutSources sources;
    const char* layout = std::getenv("XKB_DEFAULT_LAYOUT");
    const char* variant = std::getenv("XKB_DEFAULT_VARIANT");
    // getenv returns null for an unset variable, which a std::string cannot be made from; unset
    // and set-but-empty therefore look alike to FindLayout.
    sources.envLayout = layout != nullptr ? layout : "";
    sources.envVariant = variant != nullptr ? variant : "";
    // As the uinput keyboard asks: not Xwayland's keymap, which says us whatever the desktop's.
    const char* display = std::getenv("DISPLAY");
    // Only the presence of the variable counts, not its value. With WAYLAND_DISPLAY=wayland-0 and
    // DISPLAY=:0 FindLayout is given no display; with DISPLAY=:0 alone it is given ":0".
    const bool wayland = std::getenv("WAYLAND_DISPLAY") != nullptr;
    SessionLayout found = FindLayout(sources, wayland || display == nullptr ? "" : display);
    return Q(LayoutText(found.name) + " " + found.source);
}

// Asks the system on each call, so the answer follows a module loaded or a permission changed
// while the dialog is open. access() judges by the real user id.
QString UinputState(const std::string& path) {
    if (access(path.c_str(), W_OK) == 0) return Q(path) + " can be written: uinput works here.";
    // errno still belongs to the access() above, as nothing runs in between. Any failure other
    // than a missing node ends in the write-access advice.
    if (errno == ENOENT)
        return Q(path) + " is missing: the uinput module is not loaded (as root: modprobe uinput).";
    return Q(path) +
           " cannot be written by you: the README, \"Typing shortcuts with uinput\", says how to "
           "get write access.";
}

// What xkbcommon says of a layout that does not compile, which would stop the next start; empty
// for one that compiles, and where the xkb module is missing, as the start then says itself.
std::string LayoutCompileProblem(const std::string& layout) {
    std::string why;
    auto* compile = TELLGATE_MODULE_ENTRY("xkb", tellgate_xkb_key_positions, &why);
    if (compile == nullptr) return {};
    KeyPositions positions;
    return compile(ParseLayoutOption(layout), &positions, &why) ? std::string() : why;
}

QLabel* Note(const QString& text, QWidget* parent) {
    auto* note = new QLabel(text, parent);
    note->setWordWrap(true);
    note->setTextFormat(Qt::PlainText);
    QFont small = note->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    note->setFont(small);
    // A form sizes a wrapped note's row for the note's least width, whatever width it gives it:
    // that least width is near the one the dialog opens with, or the rows would hold blank bands
    // above and below their notes.
    note->setMinimumWidth(note->fontMetrics().averageCharWidth() * 80);
    return note;
}

}  // namespace

QString KeysMeaning(const std::string& keys, const std::string& uinputPath) {
    if (keys == "auto")
        return QStringLiteral(
                   "XTest where an X display answers, else uinput where it can be "
                   "written, else nothing; in a Wayland session the compositor's virtual "
                   "keyboard, else the desktop's portal, else uinput, XTest last. ") +
               UinputState(uinputPath);
    if (keys == "xtest")
        return QStringLiteral(
            "The X server's XTest: reaches X11 windows only (in a Wayland "
            "session, only the programs that run under Xwayland).");
    if (keys == "uinput")
        return QStringLiteral(
                   "A virtual keyboard: reaches every window, X11 or Wayland, typed by "
                   "the layout below. ") +
               UinputState(uinputPath);
    if (keys == "virtual-keyboard")
        return QStringLiteral(
            "The compositor's virtual keyboard: reaches every window of a wlroots compositor "
            "(sway, Hyprland, river, labwc, Wayfire), typed by the layout below; no dialog.");
    if (keys == "portal")
        return QStringLiteral(
            "The desktop's remote desktop portal (GNOME, KDE Plasma): reaches every window once "
            "you allow it in the desktop's dialog, asked at each start where the desktop cannot "
            "remember the answer.");
    if (keys == "none") return QStringLiteral("Shortcuts are not typed.");
    return QStringLiteral("Each key event is written to %1, for tests.").arg(Q(keys.substr(7)));
}

SettingsDialog::SettingsDialog(QWidget* parent, const SettingsSources& sources,
                               std::function<void()> restart)
    : QDialog(parent), sources_(sources), restart_(std::move(restart)) {
    setWindowTitle(QStringLiteral("Tellgate Settings"));
    // What the file says now, which a hand edit or another Save may have changed since the start.
    SettingsRead now = ReadSettingsFile(sources_.userPath);
    shown_ = now.error.empty() ? Overlay(sources_.beneathUser, now.values) : sources_.Saved();
    BuildForm();
    // Wide enough that the notes take two or three lines each, so that the whole dialog fits a
    // small screen.
    const int width = fontMetrics().averageCharWidth() * 90;
    resize(width, layout()->totalHeightForWidth(width));
    if (!now.error.empty()) ShowProblem(now.error);
}

bool SettingsDialog::event(QEvent* event) {
    const bool handled = QDialog::event(event);
    // A wrapped note is as tall as its width makes it, which the layout's least size does not
    // weigh: a dialog held to that size would cut the notes mid-sentence, the more so once the
    // error line shows. Each new layout asks for the height that the width needs.
    if (event->type() == QEvent::LayoutRequest && layout() != nullptr &&
        layout()->hasHeightForWidth()) {
        const int needed = layout()->totalHeightForWidth(width());
        if (minimumHeight() != needed) setMinimumHeight(needed);
        if (height() < needed) resize(width(), needed);
    }
    return handled;
}

void SettingsDialog::ShowProblem(const std::string& problem) {
    problem_->setText(DisplayText(problem));
    problem_->show();
}

// Returns null when the option was not given, which AddNote accepts and skips, so callers need no
// test of their own. Both texts go into one arg call, so a "%2" inside the given value is not
// replaced in turn.
QLabel* SettingsDialog::OverrideNote(const std::optional<std::string>& given, const char* option) {
    if (!given) return nullptr;
    return Note(QStringLiteral("This copy was started with %1 %2, which holds for it and for its "
                               "restart.")
                    .arg(QString::fromLatin1(option), Q(*given)),
                this);
}

void SettingsDialog::BuildForm() {
    auto* form = new QFormLayout;
    AddTypingRows(form);
    AddLinkRows(form);

    auto* where = Note(QStringLiteral("Saved in %1. Changes take effect when Tellgate starts "
                                      "again: Save and Restart does that now.")
                           .arg(Q(sources_.userPath)),
                       this);
    problem_ = Note(QString(), this);
    problem_->setObjectName(QStringLiteral("problem"));
    problem_->setStyleSheet(QStringLiteral("color: #c01c28"));
    problem_->hide();

    // Made before the buttons that leave the dialog, which Tab then reaches after the bindings, as
    // they stand below them.
    buttons_ = new ButtonBindingsEditor(this, shown_.buttons);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    QPushButton* again =
        buttons->addButton(QStringLiteral("Save and Restart"), QDialogButtonBox::AcceptRole);
    connect(buttons->button(QDialogButtonBox::Save), &QPushButton::clicked, this,
            [this] { Save(false); });
    connect(again, &QPushButton::clicked, this, [this] { Save(true); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* column = new QVBoxLayout(this);
    column->addWidget(where);
    column->addLayout(form);
    column->addWidget(buttons_);
    column->addWidget(problem_);
    column->addWidget(buttons);
}

// The empty label puts the note in the field column, under the control it belongs to.
void SettingsDialog::AddNote(QFormLayout* form, QLabel* note) {
    if (note != nullptr) form->addRow(QString(), note);
}

void SettingsDialog::AddTypingRows(QFormLayout* form) {
    const Settings& saved = shown_;
    keys_ = new QComboBox(this);
    for (const char* kind : {"auto", "xtest", "uinput", "virtual-keyboard", "portal", "none"})
        keys_->addItem(kind, kind);
    if (keys_->findData(Q(saved.keys)) < 0) keys_->addItem(Q(saved.keys), Q(saved.keys));
    keys_->setCurrentIndex(keys_->findData(Q(saved.keys)));
    keysNote_ = Note(QString(), this);
    connect(keys_, &QComboBox::currentIndexChanged, this, [this] { ShowKeysNote(); });
    ShowKeysNote();
    form->addRow(QStringLiteral("Keys:"), keys_);
    form->addRow(QString(), keysNote_);
    AddNote(form, OverrideNote(sources_.commandLine.keys, "--keys"));

    layout_ = new QLineEdit(Q(saved.layout), this);
    layout_->setPlaceholderText(QStringLiteral("the session's: ") + SessionLayoutText());
    form->addRow(QStringLiteral("Layout:"), layout_);
    AddNote(form, Note(QStringLiteral("For uinput, the virtual keyboard and the portal, as fr or "
                                      "de:nodeadkeys; empty for the session's. XTest follows the "
                                      "X server's own keymap."),
                       this));
    AddNote(form, OverrideNote(sources_.commandLine.layout, "--layout"));
}

void SettingsDialog::AddLinkRows(QFormLayout* form) {
    const Settings& saved = shown_;
    const SettingValues& given = sources_.commandLine;
    driver_ = new QComboBox(this);
    driver_->addItem(QStringLiteral("Real devices, described by device profiles (linux)"), "linux");
    driver_->addItem(QStringLiteral("A simulated device, for trying Tellgate (sim)"), "sim");
    driver_->setCurrentIndex(driver_->findData(Q(saved.driver)));
    form->addRow(QStringLiteral("Device:"), driver_);
    AddNote(form, OverrideNote(given.driver, "--driver"));

    listen_ = new QLineEdit(Q(saved.listen), this);
    form->addRow(QStringLiteral("Listen on:"), listen_);
    AddNote(form,
            Note(QStringLiteral("localhost, the default, listens on both loopbacks, 127.0.0.1 "
                                "and ::1, and lets only this machine's programs of your user "
                                "connect; 127.0.0.1 or ::1 keeps to that one; 0.0.0.0 lets "
                                "every host that reaches the port bind shortcuts."),
                 this));
    AddNote(form, OverrideNote(given.listen, "--listen"));
    port_ = new QSpinBox(this);
    port_->setRange(0, 65535);
    port_->setValue(saved.port);
    form->addRow(QStringLiteral("Port:"), port_);
    AddNote(form,
            OverrideNote(given.port ? std::optional(std::to_string(*given.port)) : std::nullopt,
                         "--port"));
}

void SettingsDialog::ShowKeysNote() {
    keysNote_->setText(KeysMeaning(keys_->currentData().toString().toStdString()));
}

Settings SettingsDialog::Chosen() const {
    Settings chosen;
    chosen.keys = keys_->currentData().toString().toStdString();
    chosen.layout = layout_->text().trimmed().toStdString();
    chosen.driver = driver_->currentData().toString().toStdString();
    chosen.listen = listen_->text().trimmed().toStdString();
    chosen.port = static_cast<std::uint16_t>(port_->value());
    chosen.buttons = buttons_->Bindings();
    return chosen;
}

void SettingsDialog::Save(bool restartAfter) {
    const Settings chosen = Chosen();
    std::string problem;
    if (!chosen.layout.empty()) problem = LayoutProblem(chosen.layout);
    if (!chosen.layout.empty() && problem.empty()) problem = LayoutCompileProblem(chosen.layout);
    if (problem.empty() && !buttons_->Problem().empty())
        problem = buttons_->Problem();
    else if (problem.empty() && !ListenProblem(chosen.listen).empty())
        problem = "Listen on: " + ListenProblem(chosen.listen);
    else if (!problem.empty())
        problem = "Layout: " + problem;
    // The file as it is on disk may have a mistake of its own: it is then left alone.
    if (problem.empty()) SaveUserSettings(sources_, shown_, chosen, &problem);
    if (!problem.empty()) {
        ShowProblem(problem);
        return;
    }
    accept();
    if (restartAfter && restart_) restart_();
}

}  // namespace platform
