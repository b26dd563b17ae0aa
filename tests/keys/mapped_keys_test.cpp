// The five mapped-key slots: assignment from the client's argument, the store on the UI thread,
// and the firing of a slot.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/ids.h"
#include "support/test_window.h"

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using testing_support::TestWindow;
using KeyEvent = std::pair<std::uint16_t, bool>;

constexpr std::int32_t kEarlier = 0x7B;  // F12: what every slot holds before an assignment
// Lies outside the slot range and marks the rows whose argument is rejected, where every slot must
// keep its value.
constexpr int kNoSlot = -1;

class MappedKeys : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(t_.Start());
        // Drops whatever the start has logged, so that the tests see only the lines they cause.
        t_.window->m_listMessages.ResetContent();
    }

    // Calls the handler directly instead of posting, so the slots hold the code as soon as this
    // returns.
    void FillSlots(std::int32_t code) {
        for (int slot = 0; slot < kMappedKeySlots; ++slot) {
            t_.window->OnSetHotkey(static_cast<WPARAM>(slot), code);
        }
    }

    // Returns a copy, so a result taken before a pump does not change with the window.
    std::vector<std::int32_t> Slots() const {
        return {std::begin(t_.window->m_hotkeys), std::end(t_.window->m_hotkeys)};
    }

    TestWindow t_;
};

struct AssignCase {
    std::string argument;
    std::string logLine;
    int result;
    int slot;  // the slot that changes, or kNoSlot
    std::int32_t code;
    std::string why = "";  // the reason line after a rejected hot key
};

std::ostream& operator<<(std::ostream& out, const AssignCase& row) {
    return out << "sethk " << testing::PrintToString(row.argument);
}

class AssignMappedKeyRows : public MappedKeys, public testing::WithParamInterface<AssignCase> {};

TEST_P(AssignMappedKeyRows, LogsThenStoresOnTheUiThread) {
    const AssignCase& row = GetParam();
    FillSlots(kEarlier);
    std::string argument = row.argument;
    EXPECT_EQ(t_.window->AssignMappedKey(argument.data()), row.result);
    if (row.why.empty()) {
        EXPECT_THAT(t_.Log(), ElementsAre(row.logLine));
    } else {
        EXPECT_THAT(t_.Log(), ElementsAre(row.logLine, "Rejected because " + row.why + "."));
    }
    // The store waits for the posted message.
    EXPECT_EQ(Slots(), std::vector<std::int32_t>(kMappedKeySlots, kEarlier));

    t_.Pump();
    std::vector<std::int32_t> expected(kMappedKeySlots, kEarlier);
    if (row.slot != kNoSlot) {
        expected[row.slot] = row.code;
    }
    EXPECT_EQ(Slots(), expected);
}

constexpr char kAccepted[] = "Accepted hot key.";
constexpr char kCleared[] = "Cleared hot key.";
constexpr char kBadKey[] = "ERROR - Rejected hot key.";
constexpr char kBadName[] = "ERROR - Rejected mapped key.";

INSTANTIATE_TEST_SUITE_P(
    Arguments, AssignMappedKeyRows,
    testing::Values(
        AssignCase{"f1=a+ctrl", kAccepted, 0, 0, 0x20041}, AssignCase{"F2=", kCleared, 0, 1, 0},
        AssignCase{"f3=   ", kCleared, 0, 2, 0}, AssignCase{"eol=f5+alt", kAccepted, 0, 4, 0x10074},
        AssignCase{"EOL=F5+ALT", kAccepted, 0, 4, 0x10074},
        AssignCase{"f4=space+shift+os", kAccepted, 0, 3, 0xC0020},
        AssignCase{"f3", kAccepted, 0, 2, 0x72}, AssignCase{"eol", kBadKey, -1, kNoSlot, 0,
                                               "'eol' is no key (one character, space or f1 to "
                                               "f12)"},
        AssignCase{"f5=a", kBadName, -1, kNoSlot, 0}, AssignCase{"f1=ab", kBadKey, -1, kNoSlot, 0, "'ab' is no key (one character, space or f1 to f12)"},
        AssignCase{"f2=a+control", kBadKey, -1, kNoSlot, 0,
                   "a modifier is at most 6 characters (alt, ctrl, shift or os)"},
        AssignCase{"", kBadName, -1, kNoSlot, 0}, AssignCase{" f1=a", kBadName, -1, kNoSlot, 0},
        AssignCase{"f1 = a", kBadName, -1, kNoSlot, 0},
        AssignCase{"f1=   a", kAccepted, 0, 0, 0x41}, AssignCase{"=a", kBadName, -1, kNoSlot, 0},
        AssignCase{"f1=a=b", kBadKey, -1, kNoSlot, 0, "'a=b' is no key (one character, space or f1 to f12)"},
        AssignCase{"f4=a+ctrl+ctrl+ctrl+ctrl+ctrl+alt", kAccepted, 0, 3, 0x30041},
        AssignCase{"f4=a+ctrl+ctrl+ctrl+ctrl+ctrl+alt+", kBadKey, -1, kNoSlot, 0,
                   "longer than 30 characters"},
        AssignCase{"f1=f13", kBadKey, -1, kNoSlot, 0,
                   "'f13' is no key (the function keys go up to f12)"},
        AssignCase{"f1=+a", kBadKey, -1, kNoSlot, 0, "no key before the first '+'"},
        AssignCase{"f1=a+ctr", kBadKey, -1, kNoSlot, 0,
                   "'ctr' is no modifier (alt, ctrl, shift or os)"},
        AssignCase{"f1=control", kBadKey, -1, kNoSlot, 0,
                   "the key is at most 6 characters (one character, space or f1 to f12)"}));

TEST_F(MappedKeys, AssignmentLowersTheNameInPlaceAndEndsItAtTheEqualsSign) {
    char argument[] = "F1=A+Ctrl";
    t_.window->AssignMappedKey(argument);
    EXPECT_STREQ(argument, "f1");
    // The equals sign at index 2 has become the terminator, so the key text starts at index 3. It
    // keeps its case, as only the name is lowered.
    EXPECT_STREQ(argument + 3, "A+Ctrl");
}

// Records, for each line added to the log, whether the window had been woken by a post already.
class PostWatcher : public platform::ListView {
  public:
    explicit PostWatcher(testing_support::ManualShell& shell) : shell_(shell) {}
    void OnInserted(int, const std::string& text) override {
        // Asks with a zero timeout, so it does not block. The call also uses up the wake, so each
        // line tells only of posts made since the last check.
        lines.push_back(text + (shell_.WaitForWake(0) ? " after a post" : ""));
    }
    void OnReset() override {}
    void OnSelectionChanged(int) override {}
    std::vector<std::string> lines;

  private:
    testing_support::ManualShell& shell_;
};

TEST_F(MappedKeys, TheLogLineComesBeforeThePost) {
    PostWatcher watcher(t_.shell);
    t_.window->m_listMessages.SetView(&watcher);
    // Uses up any wake left from the start, which would otherwise mark the first line as coming
    // after a post.
    t_.shell.WaitForWake(0);
    char accepted[] = "f1=a";
    char cleared[] = "f1=";
    t_.window->AssignMappedKey(accepted);
    t_.window->AssignMappedKey(cleared);
    // The watcher is a local and dies before the window, so it is detached first.
    t_.window->m_listMessages.SetView(nullptr);
    // The first line sees no post, as its own comes later. The second sees the post of the first
    // assignment, and its own is left for the check below.
    EXPECT_THAT(watcher.lines, ElementsAre(kAccepted, std::string(kCleared) + " after a post"));
    EXPECT_TRUE(t_.shell.WaitForWake(0)) << "the second assignment posted nothing";
}

// The lookup is exact in case and length. F1=a still works as an argument because AssignMappedKey
// lowers the name before looking it up.
TEST_F(MappedKeys, LookupKnowsTheFiveNamesExactly) {
    const std::vector<std::pair<const char*, int>> names = {
        {"f1", 0}, {"f2", 1},   {"f3", 2},  {"f4", 3},    {"eol", 4}, {"F1", -1},
        {"f", -1}, {"f1 ", -1}, {"eo", -1}, {"eoll", -1}, {"f0", -1}, {"", -1}};
    for (const auto& [name, slot] : names) {
        EXPECT_EQ(t_.window->LookupMappedKey(name), slot) << '"' << name << '"';
    }
}

TEST_F(MappedKeys, SetHotkeyOutOfRangeChangesNoSlot) {
    FillSlots(kEarlier);
    EXPECT_EQ(t_.window->DispatchMessage(WM_SET_HOTKEY, 5, 0x41), -1);
    // The largest WPARAM would become -1 as a signed int, so a check of the upper bound alone on
    // such an int would let it through.
    EXPECT_EQ(t_.window->DispatchMessage(WM_SET_HOTKEY, ~WPARAM{0}, 0x41), -1);
    EXPECT_EQ(Slots(), std::vector<std::int32_t>(kMappedKeySlots, kEarlier));
}

TEST_F(MappedKeys, SetHotkeyStoresAnyValueAsASigned32BitCode) {
    EXPECT_EQ(t_.window->DispatchMessage(WM_SET_HOTKEY, 4, 0xF0041), 0);
    EXPECT_EQ(t_.window->DispatchMessage(WM_SET_HOTKEY, 0, -5), 0);
    // Only the low 32 bits are kept, so 0x100000041 is stored as 0x41.
    EXPECT_EQ(t_.window->DispatchMessage(WM_SET_HOTKEY, 1, LPARAM{0x100000041}), 0);
    EXPECT_THAT(Slots(), ElementsAre(-5, 0x41, 0, 0, 0xF0041));
}

TEST_F(MappedKeys, FiringTypesTheSlotsCode) {
    t_.window->OnSetHotkey(4, 0x20041);
    EXPECT_EQ(t_.window->FireMappedKey(4), 0);
    EXPECT_THAT(t_.keys.Events(), ElementsAre(KeyEvent{0x11, true}, KeyEvent{0x41, true},
                                              KeyEvent{0x41, false}, KeyEvent{0x11, false}));
}

// A slot holding zero or a negative code is a valid slot with nothing to type and returns 0; only
// an index outside the slots returns -1.
TEST_F(MappedKeys, FiringAnEmptyOrRejectedSlotTypesNothing) {
    EXPECT_EQ(t_.window->FireMappedKey(0), 0);  // slot 0 holds 0 from the start
    t_.window->OnSetHotkey(1, -1);
    EXPECT_EQ(t_.window->FireMappedKey(1), 0);
    EXPECT_EQ(t_.window->FireMappedKey(5), -1);
    EXPECT_EQ(t_.window->FireMappedKey(~0u), -1);
    EXPECT_THAT(t_.keys.Events(), IsEmpty());
}

// As in the running program: the client's assignments come from the server thread while the UI
// thread fires the slot. Each press types one whole series, of the code stored before it (none
// before the first store).
TEST_F(MappedKeys, AssignmentsFromAnotherThreadReachTheSlotInOrder) {
    constexpr int kAssignments = 200;
    std::atomic<bool> done{false};
    std::thread server([&] {
        for (int i = 0; i < kAssignments; ++i) {
            // Made anew in each round, because the call overwrites the name and the equals sign.
            // The longest text needs 10 bytes with its terminator.
            char argument[16];
            std::snprintf(argument, sizeof argument, "%s", i % 2 == 0 ? "f1=a" : "f1=b+ctrl");
            t_.window->AssignMappedKey(argument);
        }
        done = true;
    });
    const std::vector<KeyEvent> plain = {{0x41, true}, {0x41, false}};
    const std::vector<KeyEvent> withCtrl = {
        {0x11, true}, {0x42, true}, {0x42, false}, {0x11, false}};
    int presses = 0;
    const bool finished = t_.PumpUntil([&] {
        // The events pile up over all presses, so the old count marks where this press begins.
        const std::size_t before = t_.keys.Events().size();
        t_.window->FireMappedKey(0);
        const std::vector<KeyEvent> events = t_.keys.Events();
        const std::vector<KeyEvent> series(events.begin() + before, events.end());
        EXPECT_TRUE(series.empty() || series == plain || series == withCtrl) << "press " << presses;
        ++presses;
        return done.load();
    });
    // Joined before the assertion: if that returned early with the thread still joinable, its
    // destructor would end the program.
    server.join();
    ASSERT_TRUE(finished);
    // The pumping may stop with assignments still queued, so the rest are stored before the slot
    // is read.
    t_.Pump();
    // The last round is i = 199, an odd one, so it assigns b+ctrl: 0x42 + 0x20000.
    EXPECT_EQ(t_.window->m_hotkeys[0], 0x20042);  // the last assignment wins
    EXPECT_GT(presses, 0);
}

}  // namespace
