// Help > Devices... and its Learn...: the devices present with their profiles and access, and a
// device learned in the window, read as the loop runs, written as a profile that reads back.
#include <sys/socket.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <fstream>
#include <sstream>

#include "device/model_table.h"
#include "device_fixture.h"
#include "fake_learn_source.h"
#include "harness.h"
#include "platform/linux/driver/hidraw_source.h"
#include "platform/qt/devices_dialog.h"
#include "platform/qt/learn_dialog.h"
#include "platform/linux/driver/linux_driver.h"
#include "platform/linux/profiles/profile.h"
#include "window_tests.h"

namespace {

using platform::DeviceNode;

// The devices present for the real driver: nodes that never change, read from socket pairs.
class StillWatch final : public platform::NodeWatch {
  public:
    // The eventfd starts at zero and nothing here writes to it, so it does not become readable: a
    // loop that polls Fd() is not woken for a change, which agrees with the empty Changes().
    explicit StillWatch(std::vector<DeviceNode> present)
        : present_(std::move(present)), fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~StillWatch() override { ::close(fd_); }
    std::vector<DeviceNode> Present() override { return present_; }
    int Fd() const override { return fd_; }
    std::vector<platform::NodeChange> Changes() override { return {}; }

  private:
    std::vector<DeviceNode> present_;
    int fd_;
};

// The Linux driver on the survey's microphone, its profiles read from `shipped` and `user`; the
// test writes reports to `deviceEnd`.
struct RealDriver {
    // The log and openNode callbacks capture `this`, so the struct has to stay where it was built
    // for as long as the driver may call them.
    RealDriver(const QString& shipped, const QString& user) {
        platform::LinuxDriverOptions options;
        for (const DeviceModel& model : ModelTable()) options.queryWords.push_back(model.queryWord);
        options.profileFolders = {shipped.toStdString(), user.toStdString()};
        // Lines logged before the test sets `window` are dropped; the driver is built first, and
        // the window is then built on it.
        options.log = [this](const std::string& line) {
            if (window != nullptr) window->AppendLog(line);
        };
        // The first node of the first device is the microphone's hidraw node, the one the survey
        // marks as readable.
        DeviceNode mic = SurveyFixture().devices.front().nodes.front().node;
        options.createWatch = [mic](std::string*) {
            return std::make_unique<StillWatch>(std::vector{mic});
        };
        options.openNode = [this](const DeviceNode&, bool, std::string*, int*) {
            int ends[2];
            // SOCK_SEQPACKET keeps message boundaries, so each send from the test arrives as one
            // whole report, as a read from a hidraw node would give it. A byte stream could join
            // two reports into one.
            if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
                return std::unique_ptr<platform::NodeSource>();
            // The test's end is kept here and closed by the destructor; the other end goes to the
            // HidrawSource. When socketpair fails, deviceEnd is left as it was and the driver gets
            // a null source.
            deviceEnd = ends[1];
            return std::unique_ptr<platform::NodeSource>(
                std::make_unique<platform::HidrawSource>(ends[0]));
        };
        driver = std::make_unique<platform::LinuxDriver>(std::move(options));
    }
    // The body runs before the members are destroyed, so the device end is closed while the driver
    // still exists. A deviceEnd of -1 means that no node was opened and there is nothing to close.
    ~RealDriver() {
        if (deviceEnd >= 0) ::close(deviceEnd);
    }
    // Sends one packet, hence one report. The result of the send is dropped, so a report sent
    // before the driver has opened the node is lost without a word; wait for a sign of the open
    // node first.
    void Report(std::vector<std::uint8_t> bytes) const {
        (void)!::send(deviceEnd, bytes.data(), bytes.size(), 0);
    }

    std::unique_ptr<platform::LinuxDriver> driver;
    // Not owned. The test sets it once the window exists, and from then on the driver's log lines
    // appear there.
    CVantrelDlg* window = nullptr;
    int deviceEnd = -1;
};

// Collects the texts of all columns in order, so that one comparison covers a whole row and a
// failure shows which column differs.
QStringList Row(QTreeWidgetItem* item) {
    QStringList texts;
    for (int column = 0; column < item->columnCount(); ++column) texts << item->text(column);
    return texts;
}

// Searches by object name below the main window, so it finds the tree as long as the dialog is a
// descendant of that window. Null means no window or no such tree yet, which callers poll for; a
// tree that is found may still be hidden.
QTreeWidget* DeviceTree() {
    QMainWindow* window = WindowRun::Window();
    return window ? window->findChild<QTreeWidget*>(QStringLiteral("devices")) : nullptr;
}

// The same search for a widget of any type. Both the type and the object name must match, and null
// comes back otherwise.
template <typename Widget>
Widget* InDialogs(const char* name) {
    QMainWindow* window = WindowRun::Window();
    return window ? window->findChild<Widget*>(QString::fromLatin1(name)) : nullptr;
}

// Matches the exact text and skips hidden buttons, so a button of a closed dialog that still
// exists is not clicked by mistake. If two visible buttons share a text, the first one found is
// returned.
QPushButton* ButtonNamed(const QString& text) {
    QMainWindow* window = WindowRun::Window();
    if (window == nullptr) return nullptr;
    for (QPushButton* button : window->findChildren<QPushButton*>())
        if (button->text() == text && button->isVisible()) return button;
    return nullptr;
}

// Help > Devices..., the microphone chosen, Learn...: the prompt of Learn..., or null.
QLabel* StartLearning() {
    if (!WindowRun::ClickMenuItem("Help", "Devices...")) return nullptr;
    QTreeWidget* tree = nullptr;
    // The dialog is polled for because it may not be up when the menu click returns. qWaitFor is
    // used instead of the QTRY_ macros, since those leave a function with a plain `return` and
    // this one has to return a pointer.
    if (!QTest::qWaitFor([&] { return (tree = DeviceTree()) != nullptr && tree->isVisible(); },
                         kHangMs))
        return nullptr;
    // Learn... is disabled until a device is chosen, so the selection has to come before the
    // click. Item 0 is the survey's microphone.
    tree->setCurrentItem(tree->topLevelItem(0));
    QTest::mouseClick(ButtonNamed("Learn..."), Qt::LeftButton);
    QLabel* prompt = nullptr;
    bool shown = QTest::qWaitFor(
        [&] { return (prompt = InDialogs<QLabel>("prompt")) != nullptr && prompt->isVisible(); },
        kHangMs);
    return shown ? prompt : nullptr;
}

// A file that cannot be opened gives an empty string, not an error, so a missing profile shows up
// in the caller's parse of the text.
std::string Contents(const QString& path) {
    std::ifstream file(path.toStdString());
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

void WindowTests::devicesDialogListsNodesWithProfileAndAccess() {
    QTemporaryDir dir;
    FakeLearnSource* source = nullptr;
    bool released = true;
    WindowRun run({}, false, {}, FixtureTools(dir.path(), &source, &released));
    // A failed QVERIFY or QCOMPARE in here returns from the lambda, not from the test function, so
    // the checks after Run are still reached.
    run.Run([] {
        // Beside the detection pass, which stays as it is.
        QStringList items;
        // The Help menu is reached as the parent of an action known to be in it. Its texts are
        // compared as a list, so an added, missing or moved item fails the test.
        auto* help = qobject_cast<QMenu*>(WindowRun::MenuItem("Help", "About Tellgate")->parent());
        for (QAction* item : help->actions()) items << item->text();
        QCOMPARE(items, (QStringList{"Display connected devices", "Devices...", "About Tellgate"}));
        QVERIFY(WindowRun::ClickMenuItem("Help", "Devices..."));
        QTreeWidget* tree = nullptr;
        // The search is repeated inside the condition, so each try looks for the tree afresh
        // instead of testing a pointer found too early.
        QTRY_VERIFY_WITH_TIMEOUT((tree = DeviceTree()) != nullptr && tree->isVisible(), kHangMs);
        QCOMPARE(tree->topLevelItemCount(), 2);
        QTreeWidgetItem* mic = tree->topLevelItem(0);
        QCOMPARE(mic->text(0), QStringLiteral("0911:0c1c Acme Mic"));
        // Its nodes, then the note that it is worth learning; the pedal has its profile.
        QCOMPARE(mic->childCount(), 3);
        // The collection shown is made from the first two numbers of the node's descriptor, 0xFFA0
        // and 0x0001, and an empty profile reads as "no profile".
        QCOMPARE(Row(mic->child(0)),
                 (QStringList{"/dev/hidraw3 (raw, interface 3, collection 0xFFA0:0x0001)",
                              "no profile", "may open"}));
        QCOMPARE(Row(mic->child(1)),
                 (QStringList{"/dev/input/event9 (input, interface 0, collection 0x0001:0x0006)",
                              "no profile", "may not open (Permission denied)"}));
        QCOMPARE(mic->child(2)->text(0),
                 QStringLiteral("It looks like a dictation device: Learn... can describe it."));
        QTreeWidgetItem* pedal = tree->topLevelItem(1);
        QCOMPARE(pedal->childCount(), 1);
        // The pedal's interface is nullopt, so the text goes from "input" straight to the
        // collection, with no interface number. It is not marked learnable and so has no extra
        // note row.
        QCOMPARE(Row(pedal->child(0)), (QStringList{"/dev/input/event7 (input, collection "
                                                    "0x000C:0x0001)",
                                                    "foot-switch-05f3-00ff", "may open"}));
        auto* problems = InDialogs<QLabel>("problems");
        QVERIFY(problems->text().contains("Device profile /x/broken.toml:1:1: match: missing"));

        // Learn... wants a device chosen; a node chooses its device.
        QPushButton* learn = ButtonNamed("Learn...");
        QVERIFY(!learn->isEnabled());
        // The node is chosen here, not the device row above it, to show that Learn... finds the
        // device from its child.
        tree->setCurrentItem(tree->topLevelItem(1)->child(0));
        QVERIFY(learn->isEnabled());
    });
    QVERIFY(!run.TimedOut());
}

void WindowTests::devicesDialogListsTheSimulatedDeviceAndSaysWhyLearnWaits() {
    QTemporaryDir dir;
    FakeLearnSource* source = nullptr;
    bool released = true;
    // With true as the second argument the window runs on the simulated driver, which adds a third
    // device after the survey's two.
    WindowRun run({}, true, {}, FixtureTools(dir.path(), &source, &released));
    run.Run([&] {
        QVERIFY(WindowRun::ClickMenuItem("Help", "Devices..."));
        QTreeWidget* tree = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((tree = DeviceTree()) != nullptr && tree->isVisible(), kHangMs);
        QCOMPARE(tree->topLevelItemCount(), 3);  // the survey's two, then the simulated one
        QTreeWidgetItem* simulated = tree->topLevelItem(2);
        QCOMPARE(Row(simulated), (QStringList{"Simulated device (--driver sim)", "needs none",
                                              "Help > Virtual device..., tellgate sim"}));
        QCOMPARE(simulated->childCount(), 1);
        QCOMPARE(simulated->child(0)->text(0), QStringLiteral("model row 7: USB SpeechMike Pro 6284"));
        auto* listed = InDialogs<QLabel>("listed");
        QVERIFY2(listed->text().startsWith("Listed 3 devices at "), qPrintable(listed->text()));

        // Why Learn... cannot be used, beside it: nothing chosen, then the simulated device.
        QPushButton* learn = ButtonNamed("Learn...");
        auto* why = InDialogs<QLabel>("whyNoLearning");
        QVERIFY(!learn->isEnabled());
        QCOMPARE(why->text(), QStringLiteral("Choose a device to learn its buttons."));
        // The model row is chosen, not the device above it: the refusal has to hold for the
        // children of the simulated device too.
        tree->setCurrentItem(simulated->child(0));
        QVERIFY(!learn->isEnabled());
        QVERIFY(why->text().startsWith("The simulated device needs no profile"));
        tree->setCurrentItem(tree->topLevelItem(0));
        QVERIFY(learn->isEnabled());
        // The reason goes away when the button becomes usable, so an old explanation does not stay
        // beside an enabled Learn...
        QCOMPARE(why->text(), QString());

        // Refresh lists what is there now: a model plugged in since.
        QVERIFY(run.Driver().Plug(3, true, nullptr));
        QTest::mouseClick(ButtonNamed("Refresh"), Qt::LeftButton);
        // The item is looked up again instead of reused, so the check does not depend on the old
        // item outliving the refresh.
        simulated = tree->topLevelItem(2);
        QCOMPARE(simulated->childCount(), 2);
        // Row 3 was plugged in after row 7 but is listed before it, so the order of plugging does
        // not decide the order shown.
        QCOMPARE(simulated->child(0)->text(0).left(12), QStringLiteral("model row 3:"));
    });
    QVERIFY(!run.TimedOut());
}

void WindowTests::learnedProfileIsUsedWithoutARestart() {
    QTemporaryDir dir;
    // The user's folder does not exist yet: the first learned profile makes it.
    const QString folder = dir.filePath(QStringLiteral("config/devices"));
    // The driver reads user profiles from the same `folder` that the tools below write to. That
    // shared path is what lets the running driver find the profile saved by the dialog.
    RealDriver real(dir.filePath(QStringLiteral("shipped")), folder);
    FakeLearnSource* source = nullptr;
    bool released = true;
    // Declared after `real`, so it is destroyed first: the window borrows the driver and must not
    // outlive it.
    WindowRun run({}, false, {}, FixtureTools(folder, &source, &released), real.driver.get());
    real.window = &run.Dialog();
    run.Run([&] {
        QLabel* prompt = StartLearning();
        QVERIFY(prompt != nullptr);
        // A source that is set shows that Learn... went through the fixture's `open`; the pushes
        // below need it.
        QVERIFY(source != nullptr);
        QCOMPARE(prompt->text(), QStringLiteral("Press STOP on the device, or Skip"));
        auto* learned = InDialogs<QListWidget>("learned");
        QPushButton* save = ButtonNamed("Save");
        QVERIFY(!save->isEnabled());

        // A press read as the loop runs; learned once it has ended.
        source->Push({platform::LearnInput::Report(0, {0x00, 0x02})});
        QTest::qWait(0);
        // Byte 1 has gone to 0x02 but has not come back, so the press has not ended and nothing is
        // listed. The zero wait before this lets pending events run, so the check does not pass
        // merely because the report was still unread.
        QCOMPARE(learned->count(), 0);
        source->Push({platform::LearnInput::Report(0, {0x00, 0x00})});
        QTRY_COMPARE_WITH_TIMEOUT(learned->count(), 1, kHangMs);
        // Between the two reports only byte 1 changed, from 0x02 back to 0x00, which gives byte =
        // 1 and mask = 0x02. Bytes are counted from 0.
        QCOMPARE(learned->item(0)->text(),
                 QStringLiteral("stop: report = 0, byte = 1, mask = 0x02"));
        QCOMPARE(prompt->text(), QStringLiteral("Press PLAY on the device, or Skip"));
        // Skip moves the prompt on without adding an entry, so RECORD below lands at index 1,
        // right after STOP.
        QTest::mouseClick(ButtonNamed("Skip"), Qt::LeftButton);
        QCOMPARE(prompt->text(), QStringLiteral("Press RECORD on the device, or Skip"));
        // Press and release come in one push here, and they must still be read as two reports, in
        // order, to make one learned button.
        source->Push({platform::LearnInput::Report(0, {0x00, 0x04}),
                      platform::LearnInput::Report(0, {0x00, 0x00})});
        QTRY_COMPARE_WITH_TIMEOUT(learned->count(), 2, kHangMs);
        QCOMPARE(learned->item(1)->text(),
                 QStringLiteral("record: report = 0, byte = 1, mask = 0x04"));

        auto* name = InDialogs<QLineEdit>("name");
        // The suggested name is built from the device: "Acme Mic" with 0x0911 and 0x0c1c becomes
        // acme-mic-0911-0c1c. It is then replaced, to show that the file takes the typed name.
        QCOMPARE(name->text(), QStringLiteral("acme-mic-0911-0c1c"));
        name->setText(QStringLiteral("my-mic"));
        QVERIFY(save->isEnabled());
        QTest::mouseClick(save, Qt::LeftButton);
        const QString path = folder + "/my-mic.toml";
        QCOMPARE(InDialogs<QLabel>("result")->text(),
                 QStringLiteral("Wrote %1 with 2 buttons. Tellgate uses it now.").arg(path));
        QVERIFY(released);  // saved: the device is let go
        // The file is parsed again with the same number of model rows that the tools hold, so a
        // profile the parser would refuse fails here with its error and not later as a timeout.
        platform::ProfileResult read =
            platform::ParseProfile(Contents(path), path.toStdString(), ModelTable().size());
        QVERIFY2(read.profile, read.error.c_str());

        // The running driver takes it up, and the device's buttons reach the window.
        QTRY_VERIFY_WITH_TIMEOUT(
            WindowRun::Shown().contains("Device added: Acme Mic (0911:0c1c), profile my-mic"),
            8000);
        // The same byte and mask that were learned for RECORD. It is sent after the "Device added"
        // line has been seen, when the driver has the new profile in use; before that, nothing
        // would map the report to a button.
        real.Report({0x00, 0x04});
        QTRY_VERIFY_WITH_TIMEOUT(WindowRun::Shown().contains("MIC => RECORD_P"), kHangMs);
    });
    QVERIFY(!run.TimedOut());
}

void WindowTests::learnSaysTheDeviceHasGoneAndLetsGoWhenClosed() {
    QTemporaryDir dir;
    FakeLearnSource* source = nullptr;
    bool released = true;
    WindowRun run({}, false, {}, FixtureTools(dir.path(), &source, &released));
    run.Run([&] {
        QLabel* prompt = StartLearning();
        QVERIFY(prompt != nullptr);
        // The node that could not be opened is named.
        bool named = false;
        // The label is found by its text alone, wherever it stands in the window. The text is the
        // note that the fixture's `open` adds.
        for (QLabel* label : WindowRun::Window()->findChildren<QLabel*>())
            named = named || label->text() == "cannot read /dev/input/event9: Permission denied";
        QVERIFY(named);

        source->Pull();
        QTRY_COMPARE_WITH_TIMEOUT(prompt->text(), QStringLiteral("The device has gone."), kHangMs);
        // Once this is true the dialog has let the fake go, so `source` must not be used again
        // until a new `open` has set it.
        QVERIFY(released);
        QVERIFY(!ButtonNamed("Skip")->isEnabled());

        // Closed, Learn... may start again, on a device opened afresh.
        QTest::mouseClick(ButtonNamed("Cancel"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(ButtonNamed("Learn...")->isEnabled(), kHangMs);
        QTest::mouseClick(ButtonNamed("Learn..."), Qt::LeftButton);
        // The fixture's `open` sets `released` back to false, so this waits for a second source to
        // be handed out, not merely for a dialog to appear.
        QTRY_VERIFY_WITH_TIMEOUT(!released, kHangMs);
        QTest::mouseClick(ButtonNamed("Cancel"), Qt::LeftButton);
        // Checked without waiting: Cancel has to let the device go by the time the click returns.
        QVERIFY(released);
    });
    QVERIFY(!run.TimedOut());
}

// A device names itself, and may name itself as markup or with characters that turn text around:
// the Learn dialog shows the name as the text it is.
void WindowTests::learnShowsAHostileDeviceNameAsPlainText() {
    QTemporaryDir dir;
    FakeLearnSource* unused = nullptr;
    // Starts false because the dialog is built directly with its source, and `open`, which would
    // reset the flag, is not called.
    bool released = false;
    platform::DeviceTools tools = FixtureTools(dir.path(), &unused, &released);
    // The bytes e2 80 ae are U+202E in UTF-8, which reverses the text after it. The literal is
    // split before "evil" because its first letter is a hex digit and would otherwise be read as
    // part of the \xae escape.
    platform::ListedDevice device{0x0911, 0x0c1c, "<b>Mic</b><img src=x>\n\xe2\x80\xae" "evil", {}};
    platform::LearnNode node;
    node.info.kind = platform::DeviceNode::Kind::kHidraw;
    node.info.devnode = "/dev/hidraw3";
    node.info.name = device.name;
    platform::LearnDialog dialog(tools, device,
                                 std::make_unique<FakeLearnSource>(
                                     std::vector<platform::LearnNode>{node}, &released),
                                 {"note <i>\x1b[31m</i>"}, [] {}, nullptr);
    auto* learning = dialog.findChild<QLabel*>(QStringLiteral("learning"));
    QVERIFY(learning != nullptr);
    // QLabel by default guesses whether its text is markup, and this name would look like it. The
    // format has to be checked as well as the text, since text() returns the same string either
    // way.
    QCOMPARE(learning->textFormat(), Qt::PlainText);
    QCOMPARE(learning->text(),
             QStringLiteral("Learning <b>Mic</b><img src=x>\\n\\u202Eevil (0911:0c1c)."));
    bool noteShown = false;
    // Text and format must match on the same label. The escape byte 0x1B is expected as the
    // visible text \x1B.
    for (QLabel* label : dialog.findChildren<QLabel*>())
        noteShown = noteShown || (label->text() == QStringLiteral("note <i>\\x1B[31m</i>") &&
                                  label->textFormat() == Qt::PlainText);
    QVERIFY(noteShown);
}

// A node's texts come from the device and the profile files, and its tooltips (the whole text,
// where the column cuts it) show them as they are, not as markup.
void WindowTests::devicesDialogToolTipsShowNodeTextsAsTheyAre() {
    platform::ListedNode node;
    node.node.kind = platform::DeviceNode::Kind::kHidraw;
    node.node.devnode = "/dev/hidraw3";
    node.profile = "<b>pedal</b> & <img src=x>";
    node.access = "may not open (<i>x</i>)";
    // Only `survey` is filled in: the dialog is built and read here, and no button that would need
    // another tool is clicked.
    platform::DeviceTools tools;
    tools.survey = [node] {
        return platform::DeviceSurvey{{{0x0911, 0x0c1c, "<b>Mic</b>", {node}}}, {}, {}};
    };
    platform::DevicesDialog dialog(tools, nullptr);
    auto* tree = dialog.findChild<QTreeWidget*>(QStringLiteral("devices"));
    QVERIFY(tree != nullptr);
    QTreeWidgetItem* row = tree->topLevelItem(0)->child(0);
    QCOMPARE(row->text(1), QStringLiteral("<b>pedal</b> & <img src=x>"));
    // Qt draws a tooltip as rich text when it looks like markup, so the profile's <b> tags would
    // vanish from a raw string. What is compared is the text as shown, so the stored tooltip may
    // differ from the cell's text.
    for (int column = 0; column < row->columnCount(); ++column)
        QCOMPARE(ShownToolTip(row->toolTip(column)), row->text(column));
}
