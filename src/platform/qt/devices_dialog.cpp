/*
 * Shows the devices present as a tree and opens a LearnDialog for the one chosen. Refresh takes a
 * new survey and rebuilds the tree from it; each item carries its device's index in
 * survey_.devices, by which Chosen finds the device again. ChoiceChanged follows a selection, a
 * refresh and the start or end of a LearnDialog, and sets Learn... by what WhyNoLearning says. A
 * LearnDialog that has written a profile calls Refresh in turn.
 */
#include "platform/qt/log_view.h"
#include "platform/qt/devices_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QHBoxLayout>
#include <QTime>
#include <QVBoxLayout>
#include <set>

#include "platform/qt/learn_dialog.h"
#include "platform/sim/sim_driver.h"

namespace platform {

namespace {

// Names and notes come from devices and files: shown as plain text, anything hidden escaped.
QString Text(const std::string& text) { return DisplayText(text); }

// Where an item keeps its device's index. An item without it would read as 0, the first device, so
// the children are given it as well as the top items.
constexpr int kDeviceIndexRole = Qt::UserRole;
// Below every real index, so Chosen finds no device for it, while WhyNoLearning can still tell it
// from an empty selection.
constexpr int kSimulatedIndex = -1;  // the simulated device's items

QTreeWidgetItem* NodeItem(const ListedNode& listed) {
    auto* item = new QTreeWidgetItem(
        {Text(listed.node.devnode + " (" + NodePlace(listed.node) + ")"),
         listed.profile.empty() ? QStringLiteral("no profile") : Text(listed.profile),
         Text(listed.access)});
    // The whole text where a narrow dialog cuts it short, as the text it is.
    for (int column = 0; column < item->columnCount(); ++column)
        item->setToolTip(column, PlainToolTip(item->text(column)));
    return item;
}

// Under the nodes of a device that no profile describes and that looks like a dictation device,
// as `tellgate devices` says it.
QTreeWidgetItem* LearnableItem() {
    auto* item = new QTreeWidgetItem(
        {QStringLiteral("It looks like a dictation device: Learn... can describe it.")});
    QFont font = item->font(0);
    font.setItalic(true);
    item->setFont(0, font);
    return item;
}

}  // namespace

// The controls come first, as Refresh writes to the tree and the labels at once.
DevicesDialog::DevicesDialog(DeviceTools tools, QWidget* parent, SimulatedDevice simulated)
    : QDialog(parent), tools_(std::move(tools)), simulated_(std::move(simulated)) {
    setWindowTitle(QStringLiteral("Devices"));
    BuildControls();
    Refresh();
}

void DevicesDialog::BuildControls() {
    auto* layout = new QVBoxLayout(this);
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("devices"));
    tree_->setHeaderLabels(
        {QStringLiteral("Device"), QStringLiteral("Profile"), QStringLiteral("Access")});
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tree_->header()->setStretchLastSection(true);
    connect(tree_, &QTreeWidget::itemSelectionChanged, this, [this] { ChoiceChanged(); });
    layout->addWidget(tree_);

    // Holds what the last Refresh had to report, or why Learn... could open nothing; each writes
    // over the other.
    problems_ = new QLabel(this);
    problems_->setTextFormat(Qt::PlainText);
    problems_->setObjectName(QStringLiteral("problems"));
    problems_->setWordWrap(true);
    problems_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(problems_);

    listed_ = new QLabel(this);
    listed_->setObjectName(QStringLiteral("listed"));
    layout->addWidget(listed_);

    auto* row = new QHBoxLayout;
    whyNot_ = new QLabel(this);
    whyNot_->setObjectName(QStringLiteral("whyNoLearning"));
    whyNot_->setWordWrap(true);
    whyNot_->setTextFormat(Qt::PlainText);
    row->addWidget(whyNot_, 1);
    auto* buttons = new QDialogButtonBox(this);
    learn_ = buttons->addButton(QStringLiteral("Learn..."), QDialogButtonBox::ActionRole);
    QPushButton* refresh =
        buttons->addButton(QStringLiteral("Refresh"), QDialogButtonBox::ActionRole);
    QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
    connect(learn_, &QPushButton::clicked, this, [this] { Learn(); });
    connect(refresh, &QPushButton::clicked, this, [this] { Refresh(); });
    connect(close, &QPushButton::clicked, this, [this] { reject(); });
    row->addWidget(buttons);
    layout->addLayout(row);
    resize(840, 380);
}

// The new survey replaces the old one whole, so a pointer from Chosen is no good after this, and
// the rebuilt tree has nothing selected.
void DevicesDialog::Refresh() {
    survey_ = tools_.survey();
    tree_->clear();
    for (std::size_t index = 0; index < survey_.devices.size(); ++index) {
        const ListedDevice& device = survey_.devices[index];
        auto* top = new QTreeWidgetItem(
            {Text(VendorProduct(device.vendor, device.product) + " " + device.name)});
        top->setData(0, kDeviceIndexRole, static_cast<int>(index));
        bool learnable = false;
        for (const ListedNode& listed : device.nodes) {
            top->addChild(NodeItem(listed));
            learnable = learnable || listed.learnable;
        }
        if (learnable) top->addChild(LearnableItem());
        for (int child = 0; child < top->childCount(); ++child)
            top->child(child)->setData(0, kDeviceIndexRole, static_cast<int>(index));
        tree_->addTopLevelItem(top);
    }
    if (simulated_.driver != nullptr) AddSimulatedDevice();
    tree_->expandAll();
    // The simulated device counts as one whatever is plugged into it: two devices of the system
    // and a driver give "Listed 3 devices", one device alone "Listed 1 device".
    const auto count = static_cast<int>(survey_.devices.size()) + (simulated_.driver ? 1 : 0);
    listed_->setText(QStringLiteral("Listed %1 %2 at %3.")
                         .arg(count)
                         .arg(count == 1 ? QStringLiteral("device") : QStringLiteral("devices"))
                         .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))));
    QStringList problems;
    if (!survey_.error.empty()) problems << Text(survey_.error);
    // Said only when the survey itself reported no error; after one, an empty list does not show
    // that nothing is plugged in.
    if (survey_.devices.empty() && survey_.error.empty())
        problems << QStringLiteral("No input or raw HID devices are present.");
    for (const std::string& line : survey_.profileErrors)
        problems << QStringLiteral("Device profile %1").arg(Text(line));
    problems_->setText(problems.join(QLatin1Char('\n')));
    problems_->setVisible(!problems.isEmpty());
    // Called directly so that the first Refresh, before anything was ever selected, leaves
    // Learn... disabled with the reason beside it.
    ChoiceChanged();
}

// The device of the selected row, whether its own or a child's; null with no selection and for the
// simulated device, whose index is -1. The pointer leads into survey_.
const ListedDevice* DevicesDialog::Chosen() const {
    QList<QTreeWidgetItem*> chosen = tree_->selectedItems();
    if (chosen.isEmpty()) return nullptr;
    int index = chosen.front()->data(0, kDeviceIndexRole).toInt();
    if (index < 0 || static_cast<std::size_t>(index) >= survey_.devices.size()) return nullptr;
    return &survey_.devices[static_cast<std::size_t>(index)];
}

// The simulated device is no device of the system's: its rows plugged in, and where it is driven.
void DevicesDialog::AddSimulatedDevice() {
    auto* top = new QTreeWidgetItem(
        {QStringLiteral("Simulated device (--driver sim)"), QStringLiteral("needs none"),
         QStringLiteral("Help > Virtual device..., tellgate sim")});
    const std::set<int> rows = simulated_.driver->ConnectedRows();
    for (int row : rows) {
        // A row past the end of modelNames is listed without a name: with two names, row 1 has one
        // and row 2 reads "model row 2: ".
        const bool named = static_cast<std::size_t>(row) < simulated_.modelNames.size();
        top->addChild(new QTreeWidgetItem(
            {QStringLiteral("model row %1: %2")
                 .arg(row)
                 .arg(named ? Text(simulated_.modelNames[static_cast<std::size_t>(row)])
                            : QString())}));
    }
    if (rows.empty()) top->addChild(new QTreeWidgetItem({QStringLiteral("no model plugged in")}));
    top->setData(0, kDeviceIndexRole, kSimulatedIndex);
    for (int child = 0; child < top->childCount(); ++child)
        top->child(child)->setData(0, kDeviceIndexRole, kSimulatedIndex);
    tree_->addTopLevelItem(top);
}

// The order counts: the simulated device is tested before Chosen(), which gives null for it too
// and would lead to the advice to choose a device.
QString DevicesDialog::WhyNoLearning() const {
    if (learning_) return QStringLiteral("Learn... is open for a device already.");
    QList<QTreeWidgetItem*> chosen = tree_->selectedItems();
    if (!chosen.isEmpty() && chosen.front()->data(0, kDeviceIndexRole).toInt() == kSimulatedIndex)
        return QStringLiteral("The simulated device needs no profile: its buttons are on Help > "
                              "Virtual device... and tellgate sim press.");
    if (Chosen() == nullptr) return QStringLiteral("Choose a device to learn its buttons.");
    return {};
}

void DevicesDialog::ChoiceChanged() {
    const QString why = WhyNoLearning();
    learn_->setEnabled(why.isEmpty());
    whyNot_->setText(why);
}

void DevicesDialog::Learn() {
    const ListedDevice* device = Chosen();
    if (device == nullptr || learning_) return;
    std::vector<std::string> notes;
    std::unique_ptr<LearnSource> source = tools_.open(*device, &notes);
    // With no source nothing opens, and the notes go to the problems label until the next Refresh;
    // otherwise the LearnDialog shows them.
    if (!source) {
        QStringList lines{QStringLiteral("None of the device's nodes can be read.")};
        for (const std::string& note : notes) lines << Text(note);
        problems_->setText(lines.join(QLatin1Char('\n')));
        problems_->setVisible(true);
        return;
    }
    // `device` points into survey_, which the Refresh callback replaces while the LearnDialog is
    // still open, so the dialog may use it only while it is being constructed.
    learning_ = new LearnDialog(
        tools_, *device, std::move(source), notes, [this] { Refresh(); }, this);
    learning_->setAttribute(Qt::WA_DeleteOnClose);
    // LearnDialog::done closes the nodes before QDialog::done emits this. The pointer is cleared
    // by hand because the deletion comes later, and until then it would keep Learn... disabled.
    connect(learning_, &QDialog::finished, this, [this] {
        learning_ = nullptr;  // deleted soon; its nodes are closed already
        ChoiceChanged();
    });
    // With learning_ set, this turns Learn... off until the dialog finishes.
    ChoiceChanged();
    // Not exec(): the window's loop goes on as it is.
    learning_->open();
}

}  // namespace platform
