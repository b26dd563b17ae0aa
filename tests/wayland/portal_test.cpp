// Shortcuts typed through the desktop's RemoteDesktop portal, against a stand-in that answers as
// the portal's interface says, on a session bus of the test's own (so no real portal or desktop
// is ever reached). Its record shows the calls Tellgate made, in order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/portal/portal_keys.h"
#include "session_processes.h"
#include "support/fake_platform.h"
#include "tellgate_process.h"

namespace {

using e2e::Client;
using e2e::ReadLines;
using e2e::Tellgate;
using testing::ElementsAre;
using testing::ElementsAreArray;
using wayland_test::PrivateBus;
using wayland_test::Program;

class Portal : public testing::Test {
  protected:
    void SetUp() override {
        if (bus_.Address().empty()) GTEST_SKIP() << "needs dbus-daemon (see scripts/setup.sh)";
    }

    // The stand-in portal with these options, its record in the bus's folder.
    void StartPortal(std::vector<std::string> options = {}) {
        std::vector<std::string> argv{STAND_IN_PORTAL, "--record", Record()};
        argv.insert(argv.end(), options.begin(), options.end());
        portal_ = std::make_unique<Program>(argv, Bus());
        ASSERT_TRUE(portal_->Output().WaitFor("ready"));
    }
    void Signal(int signal) { kill(portal_->Pid(), signal); }
    void StopPortal() { portal_->Stop(); }

    std::unique_ptr<Tellgate> StartTellgate(const std::string& layout = "us",
                                            const std::string& keys = "portal",
                                            const std::string& wayland = "WAYLAND_DISPLAY") {
        return std::make_unique<Tellgate>(
            std::vector<std::string>{"--keys", keys}, 0, "",
            std::vector<std::string>{
                "DBUS_SESSION_BUS_ADDRESS=" + bus_.Address(), "XDG_STATE_HOME=" + StateHome(),
                "XKB_DEFAULT_LAYOUT=" + layout, "XKB_DEFAULT_VARIANT", wayland});
    }

    // Binds f1 to `binding` and presses it; the client sees the press whether or not it is typed.
    static void PressBound(Tellgate& tellgate, const std::string& binding) {
        Client client(tellgate.Port());
        ASSERT_EQ(client.ReadLine(), "VERSION 1.2");
        client.Send("sethk f1=" + binding + "\nsync\n");
        ASSERT_TRUE(tellgate.Log().WaitFor("sync\\n"));
        ASSERT_EQ(tellgate.Cli({"sim", "press", "f1"}).status, 0);
        EXPECT_EQ(client.ReadLine(), "F1_P");
    }

    std::string Record() const { return bus_.Dir() + "/record"; }
    std::vector<std::string> Calls() const { return ReadLines(Record()); }
    std::string StateHome() const { return bus_.Dir() + "/state"; }
    std::vector<std::string> Bus() const { return {"DBUS_SESSION_BUS_ADDRESS=" + bus_.Address()}; }
    // The calls that typed keys, from the record.
    std::vector<std::string> Keys() const {
        std::vector<std::string> keys;
        for (const std::string& call : Calls())
            if (call.starts_with("NotifyKeyboardKeycode")) keys.push_back(call);
        return keys;
    }

    PrivateBus bus_;
    std::unique_ptr<Program> portal_;
};

constexpr char kAccepted[] = "Keys: the desktop lets Tellgate type shortcuts";

TEST_F(Portal, AsksInTheDocumentedOrderAndKeepsTheTokenPrivately) {
    StartPortal();
    {
        auto tellgate = StartTellgate();
        ASSERT_TRUE(tellgate->Log().WaitFor(std::string(kAccepted) +
                                            ", and remembers it for the next start."));
    }
    // The session's close is sent as Tellgate ends; the portal may take it in only after the exit.
    EXPECT_TRUE(e2e::Eventually([&] { return Calls().size() >= 4; }));
    EXPECT_THAT(Calls(), ElementsAre("CreateSession", "SelectDevices types=1 persist_mode=2",
                                     "Start parent=", "Session.Close"));
    const std::string token = StateHome() + "/tellgate/portal-restore-token";
    EXPECT_THAT(ReadLines(token), ElementsAre("token-1"));
    struct stat file {
    }, dir{};
    ASSERT_EQ(stat(token.c_str(), &file), 0);
    ASSERT_EQ(stat((StateHome() + "/tellgate").c_str(), &dir), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(dir.st_mode & 0777, 0700u);

    // The next start hands the token back; the desktop's new one replaces it.
    StopPortal();
    StartPortal({"--token", "token-2"});
    auto again = StartTellgate();
    ASSERT_TRUE(again->Log().WaitForPrefix(kAccepted));
    EXPECT_EQ(Calls()[5], "SelectDevices types=1 persist_mode=2 restore_token=token-1");
    EXPECT_THAT(ReadLines(token), ElementsAre("token-2"));
}

TEST_F(Portal, AutoOnAWaylandCompositorWithoutAVirtualKeyboardTakesThePortal) {
    StartPortal();
    auto tellgate = StartTellgate("us", "auto", "WAYLAND_DISPLAY=/nonexistent/wayland-0");
    EXPECT_TRUE(tellgate->Log().WaitFor(
        "Keys: portal of the desktop on the session bus, layout us from XKB_DEFAULT_LAYOUT; asking "
        "the desktop for leave to type (--keys auto: a Wayland session; passed over "
        "virtual-keyboard: cannot connect to the compositor at "
        "WAYLAND_DISPLAY=/nonexistent/wayland-0: No such file or directory)."));
    EXPECT_TRUE(tellgate->Log().WaitForPrefix(kAccepted));
}

TEST_F(Portal, VersionOneIsAskedWithoutPersistenceAndSaysSoOnce) {
    StartPortal({"--version", "1"});
    auto tellgate = StartTellgate();
    ASSERT_TRUE(tellgate->Log().WaitForPrefix(kAccepted));
    EXPECT_EQ(Calls()[1], "SelectDevices types=1");
    auto lines = tellgate->Log().Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "Keys: the desktop's portal (RemoteDesktop version 1) cannot remember its "
                         "answer, so the desktop asks at every start."),
              1);
    EXPECT_FALSE(std::filesystem::exists(StateHome() + "/tellgate/portal-restore-token"));
}

struct Layout {
    const char* layout;
    const char* binding;
    std::vector<std::string> keys;
};

class PortalLayouts : public Portal, public testing::WithParamInterface<Layout> {};

// The portal types evdev codes that the desktop reads with the session's keymap, so each letter
// goes out at the place the session's layout has it.
TEST_P(PortalLayouts, AShortcutsKeysGoOutInOrderAtTheLayoutsPlaces) {
    StartPortal();
    auto tellgate = StartTellgate(GetParam().layout);
    ASSERT_TRUE(tellgate->Log().WaitForPrefix(kAccepted));
    PressBound(*tellgate, GetParam().binding);
    ASSERT_TRUE(e2e::Eventually([&] { return Keys().size() >= GetParam().keys.size(); }));
    EXPECT_THAT(Keys(), ElementsAreArray(GetParam().keys));
    EXPECT_TRUE(wayland_test::Maps(tellgate->Pid(), "portal.so"));
    EXPECT_FALSE(wayland_test::Maps(tellgate->Pid(), "libwayland-client.so"));
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, PortalLayouts,
    testing::Values(Layout{"us",
                           "a+ctrl",
                           {"NotifyKeyboardKeycode 29 1", "NotifyKeyboardKeycode 30 1",
                            "NotifyKeyboardKeycode 30 0", "NotifyKeyboardKeycode 29 0"}},
                    Layout{"fr",
                           "a+ctrl",
                           {"NotifyKeyboardKeycode 29 1", "NotifyKeyboardKeycode 16 1",
                            "NotifyKeyboardKeycode 16 0", "NotifyKeyboardKeycode 29 0"}},
                    Layout{"de",
                           "z+shift+alt",
                           {"NotifyKeyboardKeycode 56 1", "NotifyKeyboardKeycode 42 1",
                            "NotifyKeyboardKeycode 21 1", "NotifyKeyboardKeycode 21 0",
                            "NotifyKeyboardKeycode 42 0", "NotifyKeyboardKeycode 56 0"}}),
    [](const testing::TestParamInfo<Layout>& info) { return std::string(info.param.layout); });

// Whatever stops the typing, Tellgate keeps serving: the press still reaches the client, and the
// shortcut is dropped with a line that says why, never kept for later.
TEST_F(Portal, APressBeforeTheAnswerIsDroppedNotQueued) {
    StartPortal({"--hold-start"});
    auto tellgate = StartTellgate();
    ASSERT_TRUE(e2e::Eventually([&] { return Calls().size() == 3; }));
    PressBound(*tellgate, "a+ctrl");
    EXPECT_TRUE(tellgate->Log().WaitFor(
        "Shortcut not typed: the desktop has not answered yet whether Tellgate may type."));
    Signal(SIGUSR2);
    ASSERT_TRUE(tellgate->Log().WaitForPrefix(kAccepted));
    EXPECT_TRUE(Keys().empty());
}

TEST_F(Portal, ARefusalIsSaidAndTheShortcutDropped) {
    StartPortal({"--refuse"});
    auto tellgate = StartTellgate();
    ASSERT_TRUE(tellgate->Log().WaitFor(
        "ERROR - Shortcuts are not typed: the user said no when the desktop asked."));
    PressBound(*tellgate, "a+ctrl");
    EXPECT_TRUE(
        tellgate->Log().WaitFor("Shortcut not typed: the user said no when the desktop asked."));
    EXPECT_TRUE(Keys().empty());
}

TEST_F(Portal, ASessionTheDesktopClosesStopsTheTyping) {
    StartPortal();
    auto tellgate = StartTellgate();
    ASSERT_TRUE(tellgate->Log().WaitForPrefix(kAccepted));
    Signal(SIGUSR1);
    ASSERT_TRUE(tellgate->Log().WaitFor(
        "ERROR - Shortcuts are not typed: the desktop closed the session that typed them."));
    PressBound(*tellgate, "a+ctrl");
    EXPECT_TRUE(tellgate->Log().WaitFor(
        "Shortcut not typed: the desktop closed the session that typed them."));
    EXPECT_TRUE(Keys().empty());
}

TEST_F(Portal, APortalThatGoesAwayStopsTheTyping) {
    StartPortal();
    auto tellgate = StartTellgate();
    ASSERT_TRUE(tellgate->Log().WaitForPrefix(kAccepted));
    StopPortal();
    ASSERT_TRUE(
        tellgate->Log().WaitFor("ERROR - Shortcuts are not typed: the desktop's portal has gone."));
    PressBound(*tellgate, "a+ctrl");
    EXPECT_TRUE(tellgate->Log().WaitFor("Shortcut not typed: the desktop's portal has gone."));
}

TEST_F(Portal, WithoutAPortalTheChoiceIsRefusedAtStart) {
    auto tellgate = StartTellgate();
    EXPECT_EQ(tellgate->WaitForExit(), 2);
    EXPECT_TRUE(tellgate->Errors().WaitFor(
        "tellgate: --keys portal: the session bus has no desktop portal "
        "(org.freedesktop.portal.Desktop) (the RemoteDesktop portal comes with GNOME, KDE Plasma "
        "and xdg-desktop-portal-wlr; on wlroots compositors choose virtual-keyboard)"));
}

// The injector itself, in this process, on a loop of the test's, with bounds short enough for a
// test: a portal that never answers a call or a request is said to have not answered, once, and
// the tray can ask again; an answer that comes late is still taken.
class PortalBounds : public Portal {
  protected:
    // The bound a test waits out is a second; the others are long enough for any loaded machine.
    static constexpr auto kWaitedOut = std::chrono::seconds(1);
    static constexpr auto kNotReached = std::chrono::seconds(30);

    void Open(std::chrono::milliseconds answerBound, std::chrono::milliseconds questionBound) {
        platform::PortalSetup setup;
        setup.loop = &loop_;
        setup.busAddress = bus_.Address();
        setup.stateDir = StateHome() + "/tellgate";
        setup.notes = [this](const std::string& line) { notes_.push_back(line); };
        setup.onProblem = [this](const std::string& problem) { problem_ = problem; };
        setup.offerAskAgain = [this](std::function<void()> askAgain) {
            askAgain_ = std::move(askAgain);
            return true;
        };
        setup.answerBound = answerBound;
        setup.questionBound = questionBound;
        std::string error;
        keys_ = platform::OpenPortalKeys(setup, &error);
        ASSERT_NE(keys_, nullptr) << error;
    }

    // Runs the loop's watched descriptors until `done`, or the bound.
    template <typename Done>
    bool RunUntil(Done done) {
        const auto until = std::chrono::steady_clock::now() + e2e::kHangBound;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= until) return false;
            std::vector<pollfd> fds;
            for (const auto& [fd, onReady] : loop_.watched) fds.push_back({fd, POLLIN, 0});
            if (poll(fds.data(), fds.size(), 50) <= 0) continue;
            for (const pollfd& fd : fds) {
                auto found = loop_.watched.find(fd.fd);
                if (fd.revents == 0 || found == loop_.watched.end()) continue;
                std::function<void()> onReady = found->second;  // it may unwatch itself
                onReady();
            }
        }
        return true;
    }
    bool Noted(const std::string& line) const {
        return std::find(notes_.begin(), notes_.end(), line) != notes_.end();
    }
    bool Answered() const { return problem_.starts_with("the desktop did not answer"); }

    testing_support::ManualShell loop_;
    std::vector<std::string> notes_;
    std::string problem_;
    std::function<void()> askAgain_;
    std::unique_ptr<platform::KeyInjector> keys_;
};

struct Silence {
    const char* name;
    std::vector<std::string> portal;  // the stand-in's options
    bool question;                    // the silence is the question's: Start's Response
    // What asking again calls first: the question taken down (and the session, once made).
    std::vector<std::string> askedAgain;
};

void PrintTo(const Silence& silence, std::ostream* out) { *out << silence.name; }

class PortalSilence : public PortalBounds, public testing::WithParamInterface<Silence> {};

TEST_P(PortalSilence, IsSaidOnceAndTheTrayCanAskAgain) {
    StartPortal(GetParam().portal);
    if (GetParam().question) {
        Open(kNotReached, kWaitedOut);
    } else {
        Open(kWaitedOut, kNotReached);
    }
    ASSERT_EQ(problem_, "the desktop has not answered yet whether Tellgate may type");
    ASSERT_TRUE(RunUntil([&] { return Answered(); })) << problem_;
    const std::string problem =
        "the desktop did not answer within 1 second whether Tellgate may type";
    EXPECT_EQ(problem_, problem);
    EXPECT_THAT(notes_, ElementsAre("ERROR - Shortcuts are not typed: " + problem +
                                    " (the tray menu can ask again)."));
    EXPECT_FALSE(keys_->Inject(0x41, true));  // A
    EXPECT_TRUE(Noted("Shortcut not typed: " + problem + "."));

    // Asking again takes the unanswered question down and asks from the start.
    ASSERT_TRUE(askAgain_);
    const std::size_t before = Calls().size();
    askAgain_();
    EXPECT_EQ(problem_, "the desktop has not answered yet whether Tellgate may type");
    const std::vector<std::string>& again = GetParam().askedAgain;
    ASSERT_TRUE(RunUntil([&] { return Calls().size() >= before + again.size() && Answered(); }));
    const std::vector<std::string> calls = Calls();
    EXPECT_THAT(std::vector<std::string>(calls.begin() + static_cast<long>(before),
                                         calls.begin() + static_cast<long>(before + again.size())),
                ElementsAreArray(again));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, PortalSilence,
    testing::Values(Silence{"CallNeverAnswered",
                            {"--no-reply", "CreateSession"},
                            false,
                            {"Request.Close", "CreateSession"}},
                    Silence{"RequestNeverAnswered",
                            {"--silent", "SelectDevices"},
                            false,
                            {"Request.Close", "Session.Close", "CreateSession"}},
                    Silence{"QuestionNeverAnswered",
                            {"--silent", "Start"},
                            true,
                            {"Request.Close", "Session.Close", "CreateSession"}}),
    [](const testing::TestParamInfo<Silence>& info) { return std::string(info.param.name); });

TEST_F(PortalBounds, AnAnswerThatComesLateIsTaken) {
    StartPortal({"--hold-start"});
    Open(kNotReached, kWaitedOut);
    ASSERT_TRUE(RunUntil([&] { return Answered(); })) << problem_;
    Signal(SIGUSR2);  // the user answers, at last
    ASSERT_TRUE(RunUntil([&] { return problem_.empty(); })) << problem_;
    EXPECT_TRUE(Noted(std::string(kAccepted) + ", and remembers it for the next start."));
    EXPECT_TRUE(keys_->Inject(0x41, true));
    EXPECT_TRUE(RunUntil([&] { return Keys().size() == 1; }));
    EXPECT_THAT(Keys(), ElementsAre("NotifyKeyboardKeycode 30 1"));
}

}  // namespace
