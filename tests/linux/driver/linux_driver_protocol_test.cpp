// A microphone of the 9-byte vendor protocol is asked its model when its raw node opens; the
// answers come among its button reports, are taken by the protocol, and name the model in
// "Device added". One that never answers works all the same, and is announced after the wait.
#include <gtest/gtest.h>

#include <chrono>

#include "driver_fixture.h"
#include "platform/dict_driver.h"

using namespace platform;
using linux_test::DriverFixture;
using linux_test::RawNode;

namespace {

// No report selector on purpose: an answer's bytes would press play if the protocol left them.
constexpr const char* kMic9 = R"(model = 16
protocol = "vendor-9-byte"
[match]
vendor = 0x0911
product = 0x149a
[buttons]
record = { byte = 8, mask = 0x01 }
play = { byte = 8, mask = 0x80 }
)";

using Bytes = std::vector<std::uint8_t>;

Bytes Question(std::uint8_t command) { return {0, command, 0, 0, 0, 0, 0, 0, 0, 0}; }

struct Exchange {
    std::uint8_t asked;  // the command the driver writes
    Bytes answer;        // what the device answers
};

struct ModelQuery {
    const char* device;
    std::vector<Exchange> exchanges;
    const char* added;  // the whole "Device added" line
    // How long the driver waits for the answers: for a device that answers, a bound only a hang
    // reaches, so that a loaded machine's slow exchanges are never taken for silence.
    std::chrono::milliseconds wait = std::chrono::seconds(30);
};

void PrintTo(const ModelQuery& query, std::ostream* out) { *out << query.device; }

class ModelQueryTest : public testing::TestWithParam<ModelQuery> {};

TEST_P(ModelQueryTest, TheModelIsAskedAndNamedWhileTheButtonsWork) {
    const ModelQuery& query = GetParam();
    DriverFixture t({{"mic9.toml", kMic9}});
    t.initial = {RawNode("hidraw0")};
    t.Reconfigure([&](LinuxDriverOptions& options) { options.protocolWait = query.wait; });
    ASSERT_EQ(t.Open(), 0u);
    ASSERT_EQ(t.Activate(), 0u);
    EXPECT_TRUE(t.Connected(16));
    // Meanwhile the buttons work, and a report that answers nothing asked is a button report.
    t.Report("/dev/hidraw0", {0x80, 0, 0, 0, 0, 0, 0, 0, 0x01});
    EXPECT_EQ(t.Events(1), (std::vector<LPARAM>{0x10006}));
    for (const Exchange& exchange : query.exchanges) {
        ASSERT_EQ(t.NextWrite("/dev/hidraw0"), Question(exchange.asked)) << query.device;
        EXPECT_FALSE(t.LogHas("Device added")) << query.device;
        t.Report("/dev/hidraw0", exchange.answer);
    }
    ASSERT_TRUE(t.RunUntil([&] { return t.LogHas("Device added"); })) << query.device;
    EXPECT_EQ(t.log, (std::vector<std::string>{query.added})) << query.device;
    t.Report("/dev/hidraw0", {0x80, 0, 0, 0, 0, 0, 0, 0, 0x00});
    EXPECT_EQ(t.Events(1), (std::vector<LPARAM>{0x10007})) << query.device;
}

INSTANTIATE_TEST_SUITE_P(
    LinuxDriver, ModelQueryTest,
    testing::Values(ModelQuery{"a Premium: the largest of three codes",
                               {{0x83, {0x83, 0, 0, 0, 0, 0, 0, 0, 0x80}},
                                {0x8B, {0x8B, 0, 0x00, 0x01, 0x0D, 0xAC, 0x02, 0x00, 0}}},
                               "Device added: Acme Mic (0911:149a), model LFH3500, profile mic9"},
                    ModelQuery{"a later Premium",
                               {{0x83, {0x83, 0, 0, 0, 0, 0, 0, 0, 0x81}},
                                {0x8B, {0x8B, 0, 0x0E, 0xE2, 0x00, 0x00, 0x0E, 0xD8, 0}}},
                               "Device added: Acme Mic (0911:149a), model SMP3810, profile mic9"},
                    ModelQuery{"a headset: asked again",
                               {{0x83, {0x83, 0, 0, 0, 0, 0, 0, 0, 0x80}},
                                {0x8B, {0x8B, 1, 0, 0, 0, 0, 0, 0, 0}},
                                {0x96, {0x96, 0, 0, 0, 0, 0, 0, 0x17, 0x71}}},
                               "Device added: Acme Mic (0911:149a), model SpeechOne, profile mic9"},
                    ModelQuery{"a SpeechMike III",
                               {{0x83, {0x83, 0, 0, 0, 0, 0, 0, 0, 0x00}},
                                {0x87, {0x87, 0, 0, 0, 0, 0, 0, 0x0C, 0x8A}}},
                               "Device added: Acme Mic (0911:149a), model LFH3210, profile mic9"},
                    ModelQuery{"one that never answers",
                               {{0x83, {0x80, 0, 0, 0, 0, 0, 0, 0, 0}}},
                               "Device added: Acme Mic (0911:149a), profile mic9",
                               std::chrono::milliseconds(100)}));

TEST(LinuxDriver, AMicrophonePulledBeforeItAnswersIsAnnouncedAndThenRemoved) {
    DriverFixture t({{"mic9.toml", kMic9}});
    t.initial = {RawNode("hidraw0")};
    ASSERT_EQ(t.Open(), 0u);
    ASSERT_EQ(t.Activate(), 0u);
    ASSERT_EQ(t.NextWrite("/dev/hidraw0"), Question(0x83));
    t.watch->Remove("/sys/class/hidraw/hidraw0");
    ASSERT_TRUE(t.RunUntil([&] { return t.LogHas("Device removed"); }));
    EXPECT_EQ(t.log,
              (std::vector<std::string>{"Device added: Acme Mic (0911:149a), profile mic9",
                                        "Device removed: Acme Mic (0911:149a), profile mic9"}));
}

}  // namespace
