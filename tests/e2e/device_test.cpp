// Detection and device events through the real binary, with a client connected.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "tellgate_process.h"

using e2e::Client;
using e2e::Tellgate;
using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// A client that has been greeted, so the link is serving it.
std::unique_ptr<Client> Greeted(Tellgate& tellgate) {
    auto client = std::make_unique<Client>(tellgate.Port());
    // EXPECT rather than ASSERT, because an ASSERT cannot return from a function that has a
    // result. A failed greeting still marks the test as failed. The greeting is consumed here, so
    // the caller's first ReadLine gets the line after it.
    EXPECT_TRUE(client->Connected());
    EXPECT_EQ(client->ReadLine(), "VERSION 1.2");
    return client;
}

// Matches the part anywhere in a line of one snapshot of the trace: a bare command name counts
// every use of it, a part with flags only that variant. Commands sent after the snapshot are
// missed, so totals for a whole run are taken after Terminate.
long CountTrace(Tellgate& tellgate, const std::string& part) {
    auto trace = tellgate.Trace();
    return std::count_if(trace.begin(), trace.end(), [&](const std::string& line) {
        return line.find(part) != std::string::npos;
    });
}

const char* kDirectOn = "MCI_DICT_DIRECT_MODE id=1 flags=0x00022000";
const char* kDirectOff = "MCI_DICT_DIRECT_MODE id=1 flags=0x00024000";

TEST(Detection, TheDefaultDeviceIsFoundAfterTheAboutTextWithoutDirectMode) {
    Tellgate tellgate;
    auto found = tellgate.Log().WaitFor("Found USB SpeechMike Pro 6284");
    ASSERT_TRUE(found);
    // WaitFor gives the line's position in the log, so an added or missing start-up line before
    // the device fails here too.
    EXPECT_EQ(*found, 10u);
    // The bare name covers both on and off.
    EXPECT_EQ(CountTrace(tellgate, "MCI_DICT_DIRECT_MODE"), 0);
}

TEST(Detection, NothingConnectedIsLoggedAndTheClientToldNone) {
    Tellgate tellgate({"--sim-connected", "none"});
    ASSERT_TRUE(tellgate.Log().WaitFor("No recognized devices are connected!"));
    auto client = Greeted(tellgate);
    ASSERT_EQ(tellgate.Cli({"send-command", "ID_HELP_DEVICES"}).status, 0);
    EXPECT_EQ(client->ReadLine(), "none");
}

TEST(Detection, ModelsPluggedInAnyOrderAreListedInTableOrderWithDirectModeOnce) {
    Tellgate tellgate({"--sim-connected", "none"});
    ASSERT_TRUE(tellgate.Log().WaitFor("No recognized devices are connected!"));
    auto client = Greeted(tellgate);
    // Plugged in as 16 then 5, yet model 5 (Classic SpeechMike 6264) has to be logged first.
    ASSERT_EQ(tellgate.Cli({"sim", "plug", "16"}).status, 0);
    ASSERT_EQ(tellgate.Cli({"sim", "plug", "5"}).status, 0);
    // Taken before the command, so that the searches below see only what is logged from here on.
    size_t from = tellgate.Log().Lines().size();
    ASSERT_EQ(tellgate.Cli({"send-command", "ID_HELP_DEVICES"}).status, 0);
    EXPECT_EQ(client->ReadLine(), "connected");
    auto first = tellgate.Log().WaitFor("Found Classic SpeechMike 6264", from);
    auto second = tellgate.Log().WaitFor("Found SpeechMike II 5274 Pro", from);
    ASSERT_TRUE(first && second);
    EXPECT_LT(*first, *second);
    // Counted over the whole trace: the start-up pass with nothing connected sent none, and two
    // models in one pass still give a single command.
    EXPECT_EQ(CountTrace(tellgate, kDirectOn), 1);

    // The off command belongs to the shutdown, so the trace is read only once the program has
    // ended.
    EXPECT_EQ(tellgate.Terminate(), 0);
    auto trace = tellgate.Trace();
    auto off =
        std::find_if(trace.begin(), trace.end(), [](auto& l) { return l.find(kDirectOff) == 0; });
    auto deactivate = std::find_if(trace.begin(), trace.end(),
                                   [](auto& l) { return l.find("MCI_DICT_DEACTIVATE") == 0; });
    ASSERT_NE(off, trace.end());
    EXPECT_LT(off, deactivate);
}

// Direct mode goes on at start-up for model 5. The pass after the unplugging finds nothing, and
// from then on no off is sent, unlike the shutdown in the test above, where such a model is still
// present.
TEST(Detection, ALaterPassWithoutADirectModeModelSendsNoOffThenOrAtShutdown) {
    Tellgate tellgate({"--sim-connected", "5"});
    ASSERT_TRUE(tellgate.Log().WaitFor("Found Classic SpeechMike 6264"));
    ASSERT_EQ(tellgate.Cli({"sim", "unplug", "5"}).status, 0);
    size_t from = tellgate.Log().Lines().size();
    ASSERT_EQ(tellgate.Cli({"send-command", "ID_HELP_DEVICES"}).status, 0);
    ASSERT_TRUE(tellgate.Log().WaitFor("No recognized devices are connected!", from));
    EXPECT_EQ(tellgate.Terminate(), 0);
    EXPECT_EQ(CountTrace(tellgate, kDirectOn), 1);
    EXPECT_EQ(CountTrace(tellgate, kDirectOff), 0);
}

TEST(Detection, ADriverFailingEveryQueryReportsAllModels) {
    // A failed query counts as a device found, so all the models are listed. The second option
    // makes turning direct mode on fail, which is logged by name and does not stop the program.
    Tellgate tellgate({"--sim-query-result", "263", "--sim-direct-mode-result", "622"});
    ASSERT_TRUE(tellgate.Log().WaitFor("Found SpeechMike II 5284 Pro BC (US)"));
    ASSERT_TRUE(tellgate.Log().WaitFor("Error MCIERR_PSPCTRL_NOT_INSTALLED in TurnDirectModeOn()"));
    auto client = Greeted(tellgate);
    ASSERT_EQ(tellgate.Cli({"send-command", "ID_HELP_DEVICES"}).status, 0);
    EXPECT_EQ(client->ReadLine(), "connected");
    auto log = tellgate.Log().Lines();
    // Only the start of the log is counted, since the pass asked for above lists the models again.
    // The log needs at least 32 lines for this range to be valid; the two waits at the top see the
    // start-up list through first.
    EXPECT_EQ(std::count_if(log.begin(), log.begin() + 32,
                            [](auto& l) { return l.rfind("Found ", 0) == 0; }),
              21);
}

TEST(Events, APressAndReleaseReachTheClientAndTheLog) {
    Tellgate tellgate;
    auto client = Greeted(tellgate);
    ASSERT_EQ(tellgate.Cli({"sim", "press", "record"}).status, 0);
    EXPECT_EQ(client->ReadLine(), "RECORD_P");
    EXPECT_TRUE(tellgate.Log().WaitFor("MIC => RECORD_P"));
    ASSERT_EQ(tellgate.Cli({"sim", "release", "record"}).status, 0);
    EXPECT_EQ(client->ReadLine(), "RECORD_R");
    EXPECT_TRUE(tellgate.Log().WaitFor("MIC => RECORD_R"));
}

TEST(Events, TheFirstFootSwitchEventIsSentButNotLogged) {
    Tellgate tellgate;
    auto client = Greeted(tellgate);
    ASSERT_EQ(tellgate.Cli({"sim", "press", "stop", "--fsw"}).status, 0);
    EXPECT_EQ(client->ReadLine(), "STOP_P");
    ASSERT_EQ(tellgate.Cli({"sim", "release", "stop", "--fsw"}).status, 0);
    EXPECT_EQ(client->ReadLine(), "STOP_R");
    ASSERT_TRUE(tellgate.Log().WaitFor("FSW => STOP_R"));
    // The release is already logged and the log keeps the order of events, so a line for the press
    // would be there by now and no waiting is needed.
    EXPECT_FALSE(tellgate.Log().WaitFor("FSW => STOP_P", 0, 0ms));
}

TEST(Events, RawCodesOutsideTheTableAreError) {
    Tellgate tellgate;
    auto client = Greeted(tellgate);
    for (const char* code : {"0", "45", "51", "65535", "1"}) {
        // The spelling tells the cases apart: code 1 gives ERROR, the others Error.
        ASSERT_EQ(tellgate.Cli({"sim", "event", "1", code}).status, 0);
        EXPECT_EQ(client->ReadLine(), std::string(code) == "1" ? "ERROR" : "Error") << code;
    }
    // An unknown source changes only the log's prefix; code 6 still reaches the client as
    // RECORD_P.
    ASSERT_EQ(tellgate.Cli({"sim", "event", "3", "6"}).status, 0);
    EXPECT_EQ(client->ReadLine(), "RECORD_P");
    EXPECT_TRUE(tellgate.Log().WaitFor("Error => RECORD_P"));
}

TEST(Events, AMappedPressTypesItsShortcutBeforeTheLineGoesOut) {
    Tellgate tellgate;
    auto client = Greeted(tellgate);
    // The shortcut should type 0x41 (a) inside 0x11 (ctrl). The second line is just a marker,
    // which the log shows with its newline escaped.
    client->Send("sethk eol=a+ctrl\nsync\n");
    // Once the next line shows, the store of the hotkey is queued before the press.
    ASSERT_TRUE(tellgate.Log().WaitFor("sync\\n"));
    ASSERT_EQ(tellgate.Cli({"sim", "press", "eol"}).status, 0);
    EXPECT_EQ(client->ReadLine(), "LETTEREND_P");
    // The record is written as the keys are typed, before the line is sent.
    EXPECT_THAT(tellgate.KeyRecord(), ElementsAre("0x11 down", "0x41 down", "0x41 up", "0x11 up"));
    EXPECT_TRUE(tellgate.Log().WaitFor("MIC => LETTEREND_P"));
    ASSERT_EQ(tellgate.Cli({"sim", "press", "f1"}).status, 0);  // slot 0 empty: nothing typed
    EXPECT_EQ(client->ReadLine(), "F1_P");
    // The record covers the whole run: still the four entries from the first press.
    EXPECT_EQ(tellgate.KeyRecord().size(), 4u);
}

TEST(Events, WithoutAClientTheLogLineIsWrittenAndNothingIsKeptForLater) {
    Tellgate tellgate;
    ASSERT_TRUE(tellgate.Log().WaitFor("Found USB SpeechMike Pro 6284"));
    ASSERT_EQ(tellgate.Cli({"sim", "press", "play"}).status, 0);
    // The event must be handled before the client connects, or the client could rightly receive
    // it.
    ASSERT_TRUE(tellgate.Log().WaitFor("MIC => PLAY_P"));
    auto client = Greeted(tellgate);
    EXPECT_TRUE(client->NothingWithin(200ms));
}

// Writes the requests in one stream on the control socket and reads every reply.
int StreamEvents(const std::string& socketPath, int count) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    // Writing and reading run side by side: with nobody reading replies, both directions could
    // fill up and block each other.
    std::thread writer([&] {
        std::string batch;
        // Codes run from 2 to 29 and start over: i=27 gives 29, i=28 gives 2 again.
        for (int i = 0; i < count; ++i) batch += "sim event 1 " + std::to_string(2 + i % 28) + "\n";
        for (size_t done = 0; done < batch.size();) {
            ssize_t n = write(fd, batch.data() + done, batch.size() - done);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    });
    int ok = 0;
    std::string pending;
    char buffer[4096];
    for (int replies = 0; replies < count;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
        // One read may bring several replies or end inside one; the unfinished rest stays in
        // pending. Refused requests count as replies too, so the loop still ends.
        for (size_t end; (end = pending.find('\n')) != std::string::npos; ++replies) {
            if (pending.compare(0, 2, "ok") == 0) ++ok;
            pending.erase(0, end + 1);
        }
    }
    // The writer uses fd and count by reference, so it has to finish before the close and the
    // return.
    writer.join();
    close(fd);
    return ok;
}

TEST(Events, TenThousandEventsReachTheClientAllInOrderAndWhole) {
    Tellgate tellgate;
    auto client = Greeted(tellgate);
    constexpr int kEvents = 10000;
    // Entry i is the name of code i + 2, in step with the codes StreamEvents sends.
    const char* names[] = {"STOP_P",
                           "STOP_R",
                           "PLAY_P",
                           "PLAY_R",
                           "RECORD_P",
                           "RECORD_R",
                           "INSERT_P",
                           "INSERT_R",
                           "LETTEREND_P",
                           "LETTEREND_R",
                           "FRWD_P",
                           "FRWD_R",
                           "FFWD_P",
                           "FFWD_R",
                           "PRIORITY_P",
                           "PRIORITY_R",
                           "CCBUTTON_P",
                           "CCBUTTON_R",
                           "PSTOGGLE_P",
                           "PSTOGGLE_R",
                           "CMD_TRIGGER_PRESSED",
                           "CMD_TRIGGER_RELEASED",
                           "CMD_DIRECT_STOP_PRESSED",
                           "CMD_DIRECT_STOP_RELEASED",
                           "CMD_DIRECT_PLAY_PRESSED",
                           "CMD_DIRECT_PLAY_RELEASED",
                           "CMD_DIRECT_RECORD_PRESSED",
                           "CMD_DIRECT_RECORD_RELEASED"};
    auto started = std::chrono::steady_clock::now();
    int accepted = 0;
    // Fed from a second thread so that the client drains lines while events still arrive. accepted
    // is read only after the join.
    std::thread feeder(
        [&] { accepted = StreamEvents(tellgate.RuntimeDir() + "/tellgate.sock", kEvents); });
    int received = 0, wrong = 0;
    for (; received < kEvents; ++received) {
        auto line = client->ReadLine();
        if (!line) break;
        // A lost line shifts all later ones: without the sixth event, INSERT_P would be compared
        // with RECORD_R.
        if (*line != names[received % 28]) ++wrong;
    }
    // Measured before the join, so the time ends with the last line read.
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    feeder.join();
    EXPECT_EQ(accepted, kEvents);
    EXPECT_EQ(received, kEvents);
    EXPECT_EQ(wrong, 0);
    std::printf("[ figures  ] %d events in %.3f s: %.0f events/s, %d lost, %d out of order\n",
                received, seconds, received / seconds, kEvents - received, wrong);
}

}  // namespace
