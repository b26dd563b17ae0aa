// The client's side of the protocol, through the real binary: greeting, lamps, status,
// shortcuts, line lengths and garbage.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tellgate_process.h"

using e2e::Client;
using e2e::Tellgate;
using namespace std::chrono_literals;
using testing::ElementsAre;

namespace {

// Runs the real program once for each test and talks to it as its client over the port it listens
// on. A test sends protocol lines, then checks what came of them through replies, the log, the key
// record and the lamp that the command line reports. SetUp reads the greeting, so a test's first
// ReadLine gets the answer to its own request. TearDown closes the client before it ends the
// program, and fails any test in which the program wrote to its error output.
class ClientSession : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tellgate.Log().WaitFor("----- Waiting for client to connect."));
        client = std::make_unique<Client>(tellgate.Port());
        ASSERT_EQ(client->ReadLine(), "VERSION 1.2");
        ASSERT_TRUE(tellgate.Log().WaitFor("Tonvexa connected."));
    }
    void TearDown() override {
        client.reset();
        EXPECT_EQ(tellgate.Terminate(), 0);
        EXPECT_THAT(tellgate.Errors().Lines(), testing::IsEmpty());
    }
    std::string Lamp() { return tellgate.Cli({"sim", "lamp"}).out; }
    // Sends a line and waits until the log shows `expected` after what it held before.
    bool SendAndLog(const std::string& line, const std::string& expected) {
        // Counted before the send: an older line with the same text cannot satisfy the wait, and a
        // quick answer is not missed.
        size_t from = tellgate.Log().Lines().size();
        client->Send(line);
        return tellgate.Log().WaitFor(expected, from).has_value();
    }
    // A line that gets logged as received: once it shows, every earlier line has been handled and
    // what it posted (a hotkey store) is queued before anything that is posted later.
    void Sync() { ASSERT_TRUE(SendAndLog("sync\n", "sync\\n")); }

    Tellgate tellgate;
    // A pointer, since the client can be made only once the log shows that the program is waiting
    // for one.
    std::unique_ptr<Client> client;
};

TEST_F(ClientSession, TheGreetingSwitchedTheLampsOffAndTheLampWordsSetThem) {
    // A program that no client has reached reports "0 none", so LED_OFF here comes from the login.
    EXPECT_EQ(Lamp(), "1 LED_OFF\n");
    // The last two rows show that case, a trailing carriage return and further words make no
    // difference.
    const std::pair<const char*, const char*> words[] = {{"cmd", "10 LED_CMD"},
                                                         {"cmdbl", "11 LED_CMD_BLINK"},
                                                         {"ins", "6 LED_INS"},
                                                         {"insbl", "8 LED_INS_BLINK"},
                                                         {"rec", "7 LED_REC"},
                                                         {"recbl", "9 LED_REC_BLINK"},
                                                         {"off", "1 LED_OFF"},
                                                         {"REC\r", "7 LED_REC"},
                                                         {"rec and more words", "7 LED_REC"}};
    for (auto [word, lamp] : words) {
        client->Send(std::string("off\n") + word + "\n");
        EXPECT_TRUE(e2e::Eventually([&] { return Lamp() == std::string(lamp) + "\n"; })) << word;
    }
}

TEST_F(ClientSession, StatusAnswersAfterItsPassOncePerRequest) {
    client->Send("status\nStatus with words\n");
    EXPECT_EQ(client->ReadLine(), "connected");
    EXPECT_EQ(client->ReadLine(), "connected");
    ASSERT_EQ(tellgate.Cli({"sim", "unplug", "7"}).status, 0);
    client->Send("status\n");
    EXPECT_EQ(client->ReadLine(), "none");
}

TEST_F(ClientSession, LoginAgainGreetsAgainAndSwitchesTheLampsOff) {
    client->Send("rec\n");
    // Without this wait, the check for LED_OFF below could pass on the lamp's state from before
    // "rec" took effect.
    ASSERT_TRUE(e2e::Eventually([&] { return Lamp() == "7 LED_REC\n"; }));
    client->Send("LOGIN\n");
    EXPECT_EQ(client->ReadLine(), "VERSION 1.2");
    EXPECT_TRUE(e2e::Eventually([&] { return Lamp() == "1 LED_OFF\n"; }));
}

TEST_F(ClientSession, LinesThatAreNoCommandAreLoggedAsReceived) {
    EXPECT_TRUE(SendAndLog(" rec\n", " rec\\n"));
    // The first word must match whole: "recording" begins with "rec" but sets no lamp, as the last
    // check confirms.
    EXPECT_TRUE(SendAndLog("recording\n", "recording\\n"));
    EXPECT_TRUE(SendAndLog("Fourteen_chars\n", "Fourteen_chars\\n"));
    EXPECT_TRUE(SendAndLog("\n", "\\n"));
    EXPECT_EQ(Lamp(), "1 LED_OFF\n");
}

TEST_F(ClientSession, SethkBindsAButtonThatThenTypesItsShortcut) {
    ASSERT_TRUE(SendAndLog("sethk f1=a+ctrl\n", "Accepted hot key."));
    Sync();
    ASSERT_EQ(tellgate.Cli({"sim", "press", "f1"}).status, 0);
    // The shortcut is typed before the button's line goes out, so once F1_P arrives the key record
    // is complete.
    EXPECT_EQ(client->ReadLine(), "F1_P");
    // The modifier goes down first and up last, although "a+ctrl" names it second.
    EXPECT_THAT(tellgate.KeyRecord(), ElementsAre("0x11 down", "0x41 down", "0x41 up", "0x11 up"));
}

TEST_F(ClientSession, SethkClearsAndRejectsWithoutTouchingTheSlot) {
    ASSERT_TRUE(SendAndLog("sethk f2=b\n", "Accepted hot key."));
    ASSERT_TRUE(SendAndLog("sethk f2=ab\n", "ERROR - Rejected hot key."));
    ASSERT_TRUE(tellgate.Log().WaitFor(
        "Rejected because 'ab' is no key (one character, space or f1 to f12)."));
    ASSERT_TRUE(SendAndLog("sethk f5=a\n", "ERROR - Rejected mapped key."));
    // The blank before the equals sign is enough to have the button's name refused.
    ASSERT_TRUE(SendAndLog("sethk f2 = a\n", "ERROR - Rejected mapped key."));
    Sync();
    ASSERT_EQ(tellgate.Cli({"sim", "press", "f2"}).status, 0);
    EXPECT_EQ(client->ReadLine(), "F2_P");
    EXPECT_THAT(tellgate.KeyRecord(), ElementsAre("0x42 down", "0x42 up"));  // b, as bound

    ASSERT_TRUE(SendAndLog("sethk F2=\n", "Cleared hot key."));
    Sync();
    ASSERT_EQ(tellgate.Cli({"sim", "press", "f2"}).status, 0);
    EXPECT_EQ(client->ReadLine(), "F2_P");
    // The record covers the whole run: the two entries are from the first press, and a binding
    // still in place would have made them four.
    EXPECT_EQ(tellgate.KeyRecord().size(), 2u);

    size_t from = tellgate.Log().Lines().size();
    client->Send("sethk\n");
    // A bare "sethk" logs an empty line before its error. Searching on from there passes over the
    // same error logged for f5 and "f2 = a".
    auto empty = tellgate.Log().WaitFor("", from);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(tellgate.Log().WaitFor("ERROR - Rejected mapped key.", *empty));
}

TEST_F(ClientSession, LinesOfSixtyFourBytesAndMoreAreTooLong) {
    std::string ok(62, 'x');  // 62 bytes and the line feed: interpreted (logged as received)
    EXPECT_TRUE(SendAndLog(ok + "\n", ok + "\\n"));
    // One byte more than the line above: 63 and the line feed make 64, the first length refused.
    EXPECT_TRUE(SendAndLog(std::string(63, 'y') + "\n", "ERROR - command too long"));
    // 300 bytes: the first 255 are one line, too long; the remaining 45 are interpreted.
    std::string rest = "rec" + std::string(41, ' ');
    size_t from = tellgate.Log().Lines().size();
    client->Send(std::string(255, 'z') + rest + "\n");
    auto tooLong = tellgate.Log().WaitFor("ERROR - command too long", from);
    ASSERT_TRUE(tooLong);
    // The 45 bytes left over are short enough to be a command, and the blanks after "rec" do not
    // matter.
    EXPECT_TRUE(e2e::Eventually([&] { return Lamp() == "7 LED_REC\n"; }));
}

TEST_F(ClientSession, AFloodOfGarbageLeavesTheLinkServing) {
    std::string garbage;
    // 7919 is odd, so every 256 bytes in a row hold each byte value once, line feeds and zeros
    // included.
    for (int i = 0; i < 20000; ++i) garbage += static_cast<char>((i * 7919) % 256);
    garbage += std::string(500, '\0') + std::string(300, '\x80') + std::string(300, '\xff');
    client->Send(garbage);
    // The leading line feed ends the unfinished line the garbage leaves, so that "rec" stands on
    // its own.
    client->Send("\nrec\n");
    EXPECT_TRUE(e2e::Eventually([&] { return Lamp() == "7 LED_REC\n"; }));
    client->Send("status\n");
    std::optional<std::string> reply;
    // Skips replies the garbage may have caused; if ReadLine yields nothing, the loop ends and the
    // check below fails.
    while ((reply = client->ReadLine()) && *reply != "connected") {
    }
    EXPECT_EQ(reply, "connected");
}

}  // namespace
