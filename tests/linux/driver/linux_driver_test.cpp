// The driver's commands and events against devices that come and go: raw nodes are socket pairs,
// so what a device sends and what it is sent are real reads and writes on the driver's loop.
#include "platform/linux/driver/linux_driver.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <fstream>

#include "driver_fixture.h"
#include "platform/dict_driver.h"

using namespace platform;
using linux_test::DriverFixture;
using linux_test::RawNode;

namespace {

// A hand microphone with raw buttons and lamps that it cannot blink itself, except record.
constexpr const char* kMic = R"(model = 16
[match]
vendor = 0x0911
product = 0x149a
[buttons]
record = { report = 1, byte = 1, mask = 0x04 }
play = { report = 1, byte = 1, mask = 0x08 }
stop = { report = 1, byte = 1, mask = 0x10, source = "foot switch" }
[lamps]
off = { output = "02 00" }
rec = { output = "02 01" }
ins = { output = "02 02" }
recbl = { output = "02 11" }
blink_ms = 20
[direct_mode]
on = { output = "05 01" }
)";

constexpr LPARAM Mic(std::uint16_t code) { return 0x10000 | code; }
constexpr LPARAM Fsw(std::uint16_t code) { return 0x20000 | code; }

TEST(LinuxDriver, ButtonsReachTheWindowInOrderAndAPullMidPressLeavesNothingHeld) {
    std::vector<bool> presence;  // what a tray icon would hear; outlives the driver
    DriverFixture t({{"mic.toml", kMic}});
    t.initial = {RawNode("hidraw0")};
    t.driver->OnPresenceChange([&](bool present) { presence.push_back(present); });
    ASSERT_EQ(t.Open(), 0u);
    ASSERT_EQ(t.Activate(), 0u);
    EXPECT_TRUE(t.LogHas("Device added: Acme Mic (0911:149a), profile mic"));
    EXPECT_TRUE(t.Connected(16));
    EXPECT_FALSE(t.Connected(7));
    EXPECT_TRUE(t.driver->AnyDevicePresent());

    t.Report("/dev/hidraw0", {1, 0x04});
    t.Report("/dev/hidraw0", {1, 0x0c});
    t.Report("/dev/hidraw0", {1, 0x18});
    EXPECT_EQ(t.Events(4), (std::vector<LPARAM>{Mic(6), Mic(4), Mic(7), Fsw(2)}));

    // Pulled out with play and stop down: both are let go, and the device is gone.
    t.watch->Remove("/sys/class/hidraw/hidraw0");
    EXPECT_EQ(t.Events(2), (std::vector<LPARAM>{Mic(5), Fsw(3)}));
    EXPECT_TRUE(t.LogHas("Device removed: Acme Mic (0911:149a), profile mic"));
    EXPECT_FALSE(t.Connected(16));
    EXPECT_FALSE(t.driver->AnyDevicePresent());

    // Plugged in again, it starts from nothing held: the same report is a press again.
    t.watch->Add(RawNode("hidraw0"));
    t.shell.RunReady();
    EXPECT_TRUE(t.Connected(16));
    t.Report("/dev/hidraw0", {1, 0x08});
    EXPECT_EQ(t.Events(1), (std::vector<LPARAM>{Mic(4)}));
    EXPECT_EQ(presence, (std::vector<bool>{true, false, true}));
    t.Command(MCI_CLOSE, 0);
    EXPECT_EQ(presence.back(), false);
}

TEST(LinuxDriver, ANodeThatHangsUpIsGoneWithoutWaitingForUdev) {
    DriverFixture t({{"mic.toml", kMic}});
    t.initial = {RawNode("hidraw0")};
    ASSERT_EQ(t.Open(), 0u);
    ASSERT_EQ(t.Activate(), 0u);
    t.Report("/dev/hidraw0", {1, 0x04});
    ::shutdown(t.DeviceEnd("/dev/hidraw0"), SHUT_RDWR);
    EXPECT_EQ(t.Events(2), (std::vector<LPARAM>{Mic(6), Mic(7)}));
    EXPECT_TRUE(t.LogHas("Device removed: Acme Mic"));
    EXPECT_FALSE(t.Connected(16));
    // The removal that udev reports afterwards finds nothing left to do.
    t.watch->Remove("/sys/class/hidraw/hidraw0");
    t.shell.RunReady();
    EXPECT_EQ(t.log.size(), 2u);
}

TEST(LinuxDriver, LampsGoToEveryDeviceAndALaterOneGetsTheCurrentState) {
    DriverFixture t({{"mic.toml", kMic}});
    t.initial = {RawNode("hidraw0")};
    ASSERT_EQ(t.Open(), 0u);
    ASSERT_EQ(t.Activate(), 0u);
    t.Command(MCI_DICT_SET_LED, MCI_DICT_LED_STATE, LED_REC);
    EXPECT_EQ(t.NextWrite("/dev/hidraw0"), (std::vector<std::uint8_t>{2, 1}));
    // A state the profile has no lamp for shows as off; one it blinks itself is written as given.
    t.Command(MCI_DICT_SET_LED, MCI_DICT_LED_STATE, LED_CMD);
    EXPECT_EQ(t.NextWrite("/dev/hidraw0"), (std::vector<std::uint8_t>{2, 0}));
    t.Command(MCI_DICT_SET_LED, MCI_DICT_LED_STATE, LED_REC_BLINK);
    EXPECT_EQ(t.NextWrite("/dev/hidraw0"), (std::vector<std::uint8_t>{2, 0x11}));

    t.Command(MCI_DICT_SET_LED, MCI_DICT_LED_STATE, LED_INS);
    EXPECT_EQ(t.NextWrite("/dev/hidraw0"), (std::vector<std::uint8_t>{2, 2}));
    t.watch->Add(RawNode("hidraw1", 0x0911, 0x149a));
    EXPECT_EQ(t.NextWrite("/dev/hidraw1"), (std::vector<std::uint8_t>{2, 2}));

    EXPECT_EQ(t.Command(MCI_DICT_DIRECT_MODE, MCI_DICT_DIRECT_MODE_ON), 0u);
    EXPECT_EQ(t.NextWrite("/dev/hidraw0"), (std::vector<std::uint8_t>{5, 1}));
}

TEST(LinuxDriver, ABlinkThatTheDeviceCannotMakeIsMadeOnATimerUntilTheStateChanges) {
    DriverFixture t({{"mic.toml", kMic}});
    t.initial = {RawNode("hidraw0")};
    ASSERT_EQ(t.Open(), 0u);
    ASSERT_EQ(t.Activate(), 0u);
    std::size_t watchedBefore = t.shell.Watched();
    t.Command(MCI_DICT_SET_LED, MCI_DICT_LED_STATE, LED_INS_BLINK);
    // A loaded writer may skip a turn (only the latest state waits), so a state can come twice
    // in a row, and the blink's first turn (lit) may be skipped too, so that it starts with an
    // unlit one; the changes from the first lit turn on alternate all the same.
    std::vector<std::vector<std::uint8_t>> changes;
    while (changes.size() < 3) {
        std::vector<std::uint8_t> write = t.NextWrite("/dev/hidraw0");
        if (write.empty()) break;
        if (changes.empty() && write == std::vector<std::uint8_t>{2, 0}) continue;
        if (changes.empty() || changes.back() != write) changes.push_back(write);
    }
    EXPECT_EQ(changes, (std::vector<std::vector<std::uint8_t>>{{2, 2}, {2, 0}, {2, 2}}));
    EXPECT_EQ(t.shell.Watched(), watchedBefore + 1);
    t.Command(MCI_DICT_SET_LED, MCI_DICT_LED_STATE, LED_OFF);
    EXPECT_EQ(t.shell.Watched(), watchedBefore);  // the blink timer is gone
}

TEST(LinuxDriver, ALampWriteThatHangsHoldsUpNoReadAndOnlyTheLatestStateWaits) {
    DriverFixture t({{"mic.toml", kMic}});
    t.initial = {RawNode("hidraw0")};
    t.stalled = {"/dev/hidraw0"};
    ASSERT_EQ(t.Open(), 0u);
    ASSERT_EQ(t.Activate(), 0u);
    t.Command(MCI_DICT_SET_LED, MCI_DICT_LED_STATE, LED_REC);
    ASSERT_TRUE(t.gate->WaitForWriters(1));
    // The device does not answer: the loop goes on reading and answering all the same.
    for (std::uint32_t state : {LED_INS, LED_OFF, LED_REC_BLINK}) {
        t.Command(MCI_DICT_SET_LED, MCI_DICT_LED_STATE, state);
    }
    EXPECT_EQ(t.Command(MCI_DICT_DIRECT_MODE, MCI_DICT_DIRECT_MODE_ON), 0u);
    t.Report("/dev/hidraw0", {1, 0x04});
    EXPECT_EQ(t.Events(1), (std::vector<LPARAM>{Mic(6)}));
    EXPECT_TRUE(t.Connected(16));

    // Once it answers: the write that hung, then the latest lamp state, then the rest in order.
    t.gate->Open();
    EXPECT_EQ(t.NextWrite("/dev/hidraw0"), (std::vector<std::uint8_t>{2, 1}));
    EXPECT_EQ(t.NextWrite("/dev/hidraw0"), (std::vector<std::uint8_t>{2, 0x11}));
    EXPECT_EQ(t.NextWrite("/dev/hidraw0"), (std::vector<std::uint8_t>{5, 1}));
    t.Command(MCI_DICT_SET_LED, MCI_DICT_LED_STATE, LED_OFF);
    EXPECT_EQ(t.NextWrite("/dev/hidraw0"), (std::vector<std::uint8_t>{2, 0}));
}

TEST(LinuxDriver, TheShutdownWritesTheLastLampOfEveryDevice) {
    DriverFixture t({{"mic.toml", kMic}});
    // A bound that only a hang reaches: a loaded machine may keep the writers waiting.
    t.Reconfigure(
        [](LinuxDriverOptions& options) { options.shutdownWait = std::chrono::seconds(30); });
    t.initial = {RawNode("hidraw0"), RawNode("hidraw1")};
    ASSERT_EQ(t.Open(), 0u);
    ASSERT_EQ(t.Activate(), 0u);
    t.Command(MCI_DICT_SET_LED, MCI_DICT_LED_STATE, LED_REC);
    t.Command(MCI_DICT_SET_LED, MCI_DICT_LED_STATE, LED_OFF);
    EXPECT_EQ(t.Command(MCI_CLOSE, 0), 0u);
    // Each device has its last state by the time the close returns.
    for (const char* node : {"/dev/hidraw0", "/dev/hidraw1"}) {
        std::uint8_t report[8];
        ssize_t size = 0;
        do size = ::recv(t.DeviceEnd(node), report, sizeof report, MSG_DONTWAIT);
        while (size == 2 && report[1] != 0);
        ASSERT_EQ(size, 2) << node;
        EXPECT_EQ(report[1], 0) << node;
    }
}

TEST(LinuxDriver, TheShutdownWaitsForNoDeviceThatHangs) {
    DriverFixture t({{"mic.toml", kMic}});
    // Far beyond the wait: a close that waited for a hanging device would never return.
    t.Reconfigure(
        [](LinuxDriverOptions& options) { options.shutdownWait = std::chrono::milliseconds(100); });
    t.initial = {RawNode("hidraw1"), RawNode("hidraw2")};
    t.stalled = {"/dev/hidraw1", "/dev/hidraw2"};
    ASSERT_EQ(t.Open(), 0u);
    ASSERT_EQ(t.Activate(), 0u);
    t.Command(MCI_DICT_SET_LED, MCI_DICT_LED_STATE, LED_REC);
    ASSERT_TRUE(t.gate->WaitForWriters(2));
    // One hanging device is pulled out, the other stays; neither holds up the close.
    t.watch->Remove("/sys/class/hidraw/hidraw2");
    t.shell.RunReady();
    EXPECT_TRUE(t.LogHas("Device removed"));
    t.Command(MCI_DICT_SET_LED, MCI_DICT_LED_STATE, LED_OFF);
    EXPECT_EQ(t.Command(MCI_CLOSE, 0), 0u);
}

// The threads of this process, as the kernel counts them.
std::size_t ThreadCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

TEST(LinuxDriver, NoWriterThreadOutlivesTheDriverNotEvenOneThatHung) {
    // A sanitizer starts a thread of its own beside the process's first: that one is counted.
    std::thread([] {}).join();
    const std::size_t before = ThreadCount();
    {
        DriverFixture t({{"mic.toml", kMic}});
        t.Reconfigure(
            [](LinuxDriverOptions& options) { options.shutdownWait = std::chrono::milliseconds(1); });
        t.initial = {RawNode("hidraw0"), RawNode("hidraw1")};
        t.stalled = {"/dev/hidraw1"};
        ASSERT_EQ(t.Open(), 0u);
        ASSERT_EQ(t.Activate(), 0u);
        t.Command(MCI_DICT_SET_LED, MCI_DICT_LED_STATE, LED_REC);
        ASSERT_TRUE(t.gate->WaitForWriters(1));
        EXPECT_EQ(ThreadCount(), before + 2);  // a writer per device
        // The hanging one is pulled out while it hangs; the close does not wait for it.
        t.watch->Remove("/sys/class/hidraw/hidraw1");
        t.shell.RunReady();
        EXPECT_EQ(t.Command(MCI_CLOSE, 0), 0u);
        // The fixture's end lets the hanging write return, as the kernel ends a transfer.
    }
    EXPECT_EQ(ThreadCount(), before);
}

TEST(LinuxDriver, ANodeThatMayNotBeOpenedIsLoggedWithTheFixAndCountsForNothing) {
    DriverFixture t({{"mic.toml", kMic}, {"broken.toml", "[match]\nvendor = 1\n"}});
    t.initial = {RawNode("hidraw0"), RawNode("hidraw1", 0x0911, 0x1000)};
    t.denied = {"/dev/hidraw0"};
    // The second device has a profile of its own that works.
    std::ofstream(t.dir.File("other.toml"))
        << "model = 2\n[match]\nvendor = 0x0911\nproduct = 0x1000\n";
    ASSERT_EQ(t.Open(), 0u);
    ASSERT_EQ(t.Activate(), 0u);
    EXPECT_TRUE(t.LogHas("Device profile " + t.dir.File("broken.toml") +
                         ":1:1: match.product: missing (skipped)"));
    EXPECT_TRUE(t.LogHas(
        "Cannot read Acme Mic (0911:149a), so none of its nodes is held: cannot open /dev/hidraw0: "
        "Permission denied; the udev rule 70-tellgate-devices.rules gives the user at the seat "
        "access"));
    EXPECT_FALSE(t.LogHas("Device added: Acme Mic (0911:149a)"));
    EXPECT_FALSE(t.Connected(16));
    EXPECT_TRUE(t.Connected(2));
}

// A node that may not be opened at first is tried again, in each of the ways access comes.
struct Retry {
    const char* how;
    std::vector<std::chrono::milliseconds> delays;
    int failing;  // opens that fail before one succeeds
    void (*grant)(DriverFixture& t, const DeviceNode& node);
};

void PrintTo(const Retry& retry, std::ostream* out) { *out << retry.how; }

class RetryTest : public testing::TestWithParam<Retry> {};

TEST_P(RetryTest, ANodeThatCouldNotBeOpenedIsOpenedOnceItMayBeAndSaysSoOnce) {
    const Retry& retry = GetParam();
    DriverFixture t({{"mic.toml", kMic}});
    DeviceNode node = RawNode("hidraw0");
    node.devnode = t.dir.File("hidraw0");  // a real file, whose permissions can change
    std::ofstream(node.devnode).put('\n');
    t.initial = {node};
    t.failingTries[node.devnode] = retry.failing;
    t.Reconfigure([&](LinuxDriverOptions& options) { options.retryDelays = retry.delays; });
    ASSERT_EQ(t.Open(), 0u);
    ASSERT_EQ(t.Activate(), 0u);
    EXPECT_FALSE(t.Connected(16));
    t.Command(MCI_DICT_SET_LED, MCI_DICT_LED_STATE, LED_REC);

    retry.grant(t, node);
    ASSERT_TRUE(t.RunUntil([&] { return t.LogHas("after all"); })) << retry.how;
    EXPECT_EQ(t.LogCount("Cannot read Acme Mic (0911:149a), so none of its nodes is held: cannot "
                         "open " +
                         node.devnode),
              1u);
    // Announced only now that it can be read.
    EXPECT_EQ(t.log,
              (std::vector<std::string>{
                  t.log.front(), "Opened " + node.devnode + " of Acme Mic (0911:149a) after all",
                  "Device added: Acme Mic (0911:149a), profile mic"}));
    EXPECT_TRUE(t.Connected(16));
    // The lamp state set meanwhile shows at once, and the buttons work.
    EXPECT_EQ(t.NextWrite(node.devnode), (std::vector<std::uint8_t>{2, 1}));
    t.Report(node.devnode, {1, 0x04});
    EXPECT_EQ(t.Events(1), (std::vector<LPARAM>{Mic(6)}));
}

INSTANTIATE_TEST_SUITE_P(
    LinuxDriver, RetryTest,
    testing::Values(Retry{"udev announces it again (a change event)",
                          {},
                          1,
                          [](DriverFixture& t, const DeviceNode& node) { t.watch->Add(node); }},
                    Retry{"its permissions change, with no udev event",
                          {},
                          1,
                          [](DriverFixture&, const DeviceNode& node) {
                              ::chmod(node.devnode.c_str(), 0666);
                          }},
                    // Tries that come due together count as one, so the second comes well after
                    // the first: a loop held up between them on a loaded machine still makes both.
                    Retry{"a later timed try, after one that failed in silence",
                          {std::chrono::milliseconds(10), std::chrono::milliseconds(1500)},
                          2,
                          [](DriverFixture&, const DeviceNode&) {}}));

TEST(LinuxDriver, CommandsNeedAnOpenDriverAndActivationALoopThatWatches) {
    DriverFixture t({{"mic.toml", kMic}});
    EXPECT_EQ(t.Command(MCI_DICT_SET_LED, MCI_DICT_LED_STATE, LED_REC), MCIERR_INVALID_DEVICE_ID);
    ASSERT_EQ(t.Open(), 0u);
    linux_test::WatchingShell plain;
    plain.canWatch = false;
    linux_test::EventWindow window(plain);
    MciBlock activate;
    activate.callback = reinterpret_cast<std::uintptr_t>(static_cast<Dialog*>(&window));
    EXPECT_EQ(t.driver->SendCommand(LinuxDriver::kDeviceId, MCI_DICT_ACTIVATE, 0, &activate),
              MCIERR_PSPCTRL_NOT_INSTALLED);
    EXPECT_TRUE(t.LogHas("cannot watch descriptors"));
    EXPECT_EQ(t.Command(MCI_CLOSE, 0), 0u);
    EXPECT_EQ(t.Command(MCI_DICT_DEACTIVATE, 0), MCIERR_INVALID_DEVICE_ID);
}

// One device, two interfaces: its buttons on a gamepad collection, its lamps on a vendor one.
constexpr const char* kGamepad = R"(model = 7
[match]
vendor = 0x0911
product = 0x0fa0
usage_page = 1
usage = 4
[buttons]
play = { byte = 0, mask = 0x02 }
)";
constexpr const char* kVendorLamps = R"(model = 7
[match]
vendor = 0x0911
product = 0x0fa0
usage_page = 0xFFA0
[lamps]
off = { output = "00 02 00" }
rec = { output = "00 02 0c" }
)";

DeviceNode Interface(const std::string& name, std::uint16_t usagePage, std::uint16_t usage) {
    DeviceNode node = RawNode(name, 0x0911, 0x0fa0);
    node.deviceKey = "/sys/devices/usb1/1-1";
    node.hid = HidDescriptor{{{usagePage, usage, {}}}, false};
    return node;
}

TEST(LinuxDriver, EachNodeOfADeviceIsReadWithItsOwnProfile) {
    DriverFixture t({{"a-gamepad.toml", kGamepad}, {"b-lamps.toml", kVendorLamps}});
    t.initial = {Interface("hidraw0", 0xFFA0, 1), Interface("hidraw1", 1, 4)};
    ASSERT_EQ(t.Open(), 0u);
    ASSERT_EQ(t.Activate(), 0u);
    EXPECT_EQ(t.log, (std::vector<std::string>{
                         "Device added: Acme Mic (0911:0fa0), profile b-lamps",
                         "Device Acme Mic (0911:0fa0) also uses profile a-gamepad"}));
    EXPECT_TRUE(t.Connected(7));
    // The vendor node's bytes are no buttons to it; the gamepad's are.
    t.Report("/dev/hidraw0", {0x02});
    t.Report("/dev/hidraw1", {0x02});
    EXPECT_EQ(t.Events(1), (std::vector<LPARAM>{Mic(4)}));
    t.Command(MCI_DICT_SET_LED, MCI_DICT_LED_STATE, LED_REC);
    EXPECT_EQ(t.NextWrite("/dev/hidraw0"), (std::vector<std::uint8_t>{0, 2, 0x0c}));
    EXPECT_EQ(t.NextWrite("/dev/hidraw1", 50), std::vector<std::uint8_t>{});
    // The device stays until its last node with a profile has gone.
    t.watch->Remove("/sys/class/hidraw/hidraw0");
    t.shell.RunReady();
    EXPECT_TRUE(t.Connected(7));
    t.watch->Remove("/sys/class/hidraw/hidraw1");
    EXPECT_EQ(t.Events(1), (std::vector<LPARAM>{Mic(5)}));
    EXPECT_FALSE(t.Connected(7));
    EXPECT_EQ(t.log.back(), "Device removed: Acme Mic (0911:0fa0), profile b-lamps");
}

// The vendor interface's buttons, read through its raw node.
constexpr const char* kVendorButtons = R"(model = 7
[match]
vendor = 0x0911
product = 0x0fa0
usage_page = 0xFFA0
[buttons]
play = { byte = 0, mask = 0x02 }
)";

TEST(LinuxDriver, EveryEventNodeOfAGrabbedDeviceIsHeldWhateverTheOrderItCameIn) {
    DriverFixture t({{"buttons.toml", kVendorButtons}});
    DeviceNode keyboard = Interface("event4", 1, 6);
    keyboard.kind = DeviceNode::Kind::kEvdev;
    keyboard.syspath = "/sys/class/input/event4";
    DeviceNode keyboardToo = keyboard;
    keyboardToo.devnode = "/dev/event5";
    keyboardToo.syspath = "/sys/class/input/event5";
    DeviceNode otherDevice = keyboard;  // the same ids, but another device
    otherDevice.devnode = "/dev/event6";
    otherDevice.syspath = "/sys/class/input/event6";
    otherDevice.deviceKey = "/sys/devices/usb1/1-2";
    t.initial = {keyboard, otherDevice, Interface("hidraw0", 0xFFA0, 1)};
    ASSERT_EQ(t.Open(), 0u);
    ASSERT_EQ(t.Activate(), 0u);
    EXPECT_EQ(t.opened,
              (std::map<std::string, bool>{{"/dev/event4", true}, {"/dev/hidraw0", false}}));
    std::size_t watchedWithTwoNodes = t.shell.Watched();
    // One that comes later is held at once.
    t.watch->Add(keyboardToo);
    t.shell.RunReady();
    EXPECT_EQ(t.opened.count("/dev/event5"), 1u);
    EXPECT_EQ(t.log,
              (std::vector<std::string>{"Device added: Acme Mic (0911:0fa0), profile buttons"}));
    // Held nodes keep no device present, and are let go with it.
    t.watch->Remove("/sys/class/hidraw/hidraw0");
    t.shell.RunReady();
    EXPECT_FALSE(t.driver->AnyDevicePresent());
    EXPECT_EQ(t.shell.Watched(), watchedWithTwoNodes - 2);  // none of the three nodes
    // Back again, its raw node takes its event nodes again.
    t.opened.clear();
    t.watch->Add(Interface("hidraw0", 0xFFA0, 1));
    t.shell.RunReady();
    EXPECT_EQ(t.opened,
              (std::map<std::string, bool>{
                  {"/dev/event4", true}, {"/dev/event5", true}, {"/dev/hidraw0", false}}));
}

// udev may report a node's coming only once it has gone again (a device pulled at once).
TEST(LinuxDriver, ANodeGoneBeforeItCouldBeOpenedIsNoDevice) {
    DriverFixture t({{"mic.toml", kMic}});
    t.gone = {"/dev/hidraw0"};
    t.initial = {RawNode("hidraw0")};
    ASSERT_EQ(t.Open(), 0u);
    ASSERT_EQ(t.Activate(), 0u);
    EXPECT_EQ(t.log, std::vector<std::string>{});
    EXPECT_FALSE(t.driver->AnyDevicePresent());
}

TEST(LinuxDriver, ANodeNumberedOtherwiseThanItsProfileSaysIsNamedAndNotRead) {
    DriverFixture t({{"mic.toml", kMic}});  // reports 1: numbered
    DeviceNode node = RawNode("hidraw0");
    node.hid = HidDescriptor{{{0xFFA0, 1, {}}}, false};
    t.initial = {node};
    ASSERT_EQ(t.Open(), 0u);
    EXPECT_EQ(t.log, (std::vector<std::string>{
                         "Not reading /dev/hidraw0 of Acme Mic (0911:149a): its reports have no "
                         "report id, but profile mic reads and writes them with one"}));
    EXPECT_TRUE(t.opened.empty());
    EXPECT_FALSE(t.Connected(16));
}

}  // namespace
