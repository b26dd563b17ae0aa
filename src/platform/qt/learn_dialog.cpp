/*
 * Asks for a device's buttons one after another and writes those learned as a profile. Input on a
 * descriptor of source_ runs OnReadable, which hands it to engine_; ShowAsking then puts the
 * engine's next question into the prompt and sets Skip and Save to match. StopReading ends the
 * reading for good by resetting source_: when every button has been asked for, the device goes, a
 * profile is written or the dialog closes. What engine_ learned outlasts it, so Save still works
 * once the questions are over.
 */
#include "platform/qt/learn_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSocketNotifier>
#include <QVBoxLayout>

#include "platform/qt/log_view.h"

namespace platform {

namespace {

// Names and notes come from devices: shown as plain text, anything hidden escaped.
QString Text(const std::string& text) { return DisplayText(text); }

// A QLabel otherwise guesses whether its text is rich, and a name with tags in it would be shown
// formatted.
QLabel* PlainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

// `source` must not be null. engine_ is built from source_, so the class has to declare source_
// first: members are set up in the order of their declaration, not of this list.
LearnDialog::LearnDialog(const DeviceTools& tools, const ListedDevice& device,
                         std::unique_ptr<LearnSource> source, const std::vector<std::string>& notes,
                         std::function<void()> onWritten, QWidget* parent)
    : QDialog(parent),
      tools_(tools),
      onWritten_(std::move(onWritten)),
      source_(std::move(source)),
      engine_(source_->Nodes(), tools.keyName) {
    setWindowTitle(
        QStringLiteral("Learn %1").arg(Text(VendorProduct(device.vendor, device.product))));
    BuildControls(device, notes);
    // Done before ShowAsking, which resets source_ if the engine has nothing to ask.
    for (int fd : source_->Fds()) {
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] { OnReadable(); });
        notifiers_.push_back(notifier);
    }
    ShowAsking();
}

LearnDialog::~LearnDialog() { StopReading(); }

// Stops first, so that whoever hears the finished signal finds the nodes closed. The destructor's
// second call then has nothing left to do.
void LearnDialog::done(int result) {
    StopReading();
    QDialog::done(result);
}

void LearnDialog::BuildControls(const ListedDevice& device, const std::vector<std::string>& notes) {
    auto* layout = new QVBoxLayout(this);
    // Both texts go in with one arg() call, so a "%2" within a device's name stays as it is.
    auto* learning =
        PlainLabel(QStringLiteral("Learning %1 (%2).")
                       .arg(Text(device.name), Text(VendorProduct(device.vendor, device.product))),
                   this);
    learning->setObjectName(QStringLiteral("learning"));
    layout->addWidget(learning);
    for (const std::string& note : notes) layout->addWidget(PlainLabel(Text(note), this));

    auto* kind = new QHBoxLayout;
    microphone_ = new QRadioButton(QStringLiteral("Hand microphone"), this);
    footSwitch_ = new QRadioButton(QStringLiteral("Foot switch"), this);
    footSwitch_->setObjectName(QStringLiteral("footSwitch"));
    microphone_->setChecked(true);
    kind->addWidget(new QLabel(QStringLiteral("It is a:"), this));
    kind->addWidget(microphone_);
    kind->addWidget(footSwitch_);
    kind->addStretch();
    layout->addLayout(kind);

    prompt_ = new QLabel(this);
    prompt_->setTextFormat(Qt::PlainText);
    prompt_->setObjectName(QStringLiteral("prompt"));
    QFont bold = prompt_->font();
    bold.setBold(true);
    prompt_->setFont(bold);
    layout->addWidget(prompt_);

    learned_ = new QListWidget(this);
    learned_->setObjectName(QStringLiteral("learned"));
    layout->addWidget(learned_);

    auto* form = new QFormLayout;
    name_ = new QLineEdit(Text(DefaultProfileName(engine_.Nodes().front().info)), this);
    name_->setObjectName(QStringLiteral("name"));
    form->addRow(QStringLiteral("Profile name:"), name_);
    layout->addLayout(form);

    result_ = new QLabel(this);
    result_->setTextFormat(Qt::PlainText);
    result_->setObjectName(QStringLiteral("result"));
    result_->setWordWrap(true);
    result_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(result_);

    auto* buttons = new QDialogButtonBox(this);
    skip_ = buttons->addButton(QStringLiteral("Skip"), QDialogButtonBox::ActionRole);
    save_ = buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
    close_ = buttons->addButton(QDialogButtonBox::Cancel);
    // Without auto-default, a button does not become the one that Enter presses just by having the
    // focus.
    for (QPushButton* button : {skip_, save_, close_}) button->setAutoDefault(false);
    connect(skip_, &QPushButton::clicked, this, [this] { Skip(); });
    // Nothing is connected to the box's accepted signal, so Save leaves the dialog open to show
    // its result.
    connect(save_, &QPushButton::clicked, this, [this] { Save(); });
    connect(close_, &QPushButton::clicked, this, [this] { reject(); });
    layout->addWidget(buttons);
    resize(420, 380);
}

void LearnDialog::OnReadable() {
    if (!source_) return;
    std::vector<LearnInput> inputs;
    bool alive = source_->ReadAll(&inputs);
    if (std::optional<LearnedButton> learned = engine_.Read(inputs)) {
        learned_->addItem(Text(learned->button + ": " + engine_.TriggerText(*learned)));
        learned_->scrollToBottom();
        ShowAsking();
    }
    // Comes after the input, so that a press read together with the loss still counts, and after
    // ShowAsking, whose prompt and Skip state it replaces. If ShowAsking has stopped the reading
    // already, stopping again does no harm.
    if (!alive) {
        StopReading();
        prompt_->setText(QStringLiteral("The device has gone."));
        skip_->setEnabled(false);
    }
}

void LearnDialog::Skip() {
    engine_.Skip();
    ShowAsking();
}

void LearnDialog::ShowAsking() {
    std::optional<std::string> button = engine_.Asking();
    if (button) {
        QString name = Text(*button).toUpper();
        prompt_->setText(QStringLiteral("Press %1 on the device, or Skip").arg(name));
    } else {
        prompt_->setText(QStringLiteral("Every button has been asked for."));
        StopReading();
    }
    skip_->setEnabled(button.has_value());
    // One learned button is enough to save, even before the rest have been asked for; with all of
    // them skipped there is nothing to write.
    save_->setEnabled(!engine_.Learned().empty());
}

void LearnDialog::Save() {
    std::string text = engine_.ProfileText(footSwitch_->isChecked());
    WrittenProfile written = tools_.writeProfile(
        tools_.profileFolder(), name_->text().toStdString(), text, tools_.modelRows);
    // An empty path means failure. The reading and the controls are left as they were, so another
    // name can be tried.
    if (written.path.empty()) {
        result_->setText(Text(written.error));
        return;
    }
    StopReading();
    QString uses = tools_.usedAtOnce ? QStringLiteral("Tellgate uses it now.")
                                     : QStringLiteral(
                                           "Tellgate uses it when it reads real devices "
                                           "(--driver linux).");
    result_->setText(QStringLiteral("Wrote %1 with %2 buttons. %3")
                         .arg(Text(written.path))
                         .arg(engine_.Learned().size())
                         .arg(uses));
    prompt_->setText(QStringLiteral("Saved."));
    for (QWidget* done :
         std::initializer_list<QWidget*>{skip_, save_, name_, microphone_, footSwitch_})
        done->setEnabled(false);
    close_->setText(QStringLiteral("Close"));
    if (onWritten_) onWritten_();
}

void LearnDialog::StopReading() {
    for (QSocketNotifier* notifier : notifiers_) {
        // Disabled before source_ lets go of the descriptors being watched, and deleted later
        // because OnReadable, run from a notifier's own signal, can lead here.
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    notifiers_.clear();
    // Closing the nodes ends the grab of the event nodes: their keys reach the desktop again.
    source_.reset();
}

}  // namespace platform
