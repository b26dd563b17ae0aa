#include "platform/key_backend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>

#include "fake_uinput.h"
#include "keys/hotkey.h"
#include "temp_dir.h"

namespace {

using platform::CreateKeyInjector;
using platform::KeyMachine;
using testing::HasSubstr;

KeyMachine NoX(const std::string& uinputPath = "/nonexistent/uinput") {
    KeyMachine machine;
    machine.uinputPath = uinputPath;
    machine.layout.keyboardFile = "/nonexistent/keyboard";
    machine.sessionBus = "unix:path=/nonexistent/bus";
    return machine;
}

// Key events without the reports between them.
std::vector<UinputEvent> Keys(const FakeUinput& uinput) {
    // The order of the events is kept, so front() on the result is the first key pressed. Tests
    // call front() only after sending a hotkey, as it is undefined on an empty vector.
    std::vector<UinputEvent> keys;
    for (const UinputEvent& event : uinput.events) {
        if (event.type == EV_KEY) keys.push_back(event);
    }
    return keys;
}

TEST(KeyBackend, AutoWithoutXUsesUinputAndSaysWhy) {
    FakeUinput uinput;
    KeyMachine machine = NoX("/dev/uinput");
    machine.uinput = &uinput;
    platform::KeyBackend backend = CreateKeyInjector("auto", nullptr, machine);
    ASSERT_NE(backend.injector, nullptr) << backend.error;
    // With no option, no environment layout and no keyboard file, the layout falls to us.
    EXPECT_EQ(backend.note,
              "Keys: uinput on /dev/uinput, layout us by default (--keys auto: DISPLAY is not "
              "set).");
    SendHotkey(*backend.injector, 0x41);
    // 0x41 has no modifier bits, so it makes two events, down and up, with one write for each.
    EXPECT_EQ(uinput.writes, 2);
}

TEST(KeyBackend, AutoWithNeitherTypesNothingAndSaysWhy) {
    platform::KeyBackend backend = CreateKeyInjector("auto", nullptr, NoX());
    ASSERT_NE(backend.injector, nullptr);
    // Under auto, finding no way to type is not a failure: the injector exists and the error stays
    // empty. The note lists the reasons in the order of the attempts, the display first and then
    // uinput.
    EXPECT_EQ(backend.note,
              "Keys: none, nothing will be typed (--keys auto: DISPLAY is not set; cannot open "
              "/nonexistent/uinput: No such file or directory).");
    EXPECT_TRUE(backend.error.empty());
}

TEST(KeyBackend, AutoFallsBackWhenTheDisplayDoesNotAnswer) {
    KeyMachine machine = NoX();
    // A display is named here, so auto has to try it. The attempt fails, uinput is missing too,
    // and the choice ends at none.
    machine.display = ":987654";
    platform::KeyBackend backend = CreateKeyInjector("auto", nullptr, machine);
    ASSERT_NE(backend.injector, nullptr);
    EXPECT_THAT(backend.note, HasSubstr("Keys: none"));
    EXPECT_THAT(backend.note, HasSubstr("cannot open X display :987654"));
}

TEST(KeyBackend, UinputTypesByTheSessionLayoutAndNamesIt) {
    TempDir dir;
    FakeUinput uinput;
    KeyMachine machine = NoX("/dev/uinput");
    machine.uinput = &uinput;
    machine.layout.keyboardFile = dir.File("keyboard");
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // CreateKeyInjector looks for it.
    std::ofstream(machine.layout.keyboardFile) << "XKBLAYOUT=\"fr\"\n";
    platform::KeyBackend backend = CreateKeyInjector("uinput", nullptr, machine);
    ASSERT_NE(backend.injector, nullptr) << backend.error;
    EXPECT_EQ(backend.note, "Keys: uinput on /dev/uinput, layout fr from " +
                                machine.layout.keyboardFile + " (--keys uinput).");
    // uinput sends key positions, not characters. The French layout has the letter a where a US
    // keyboard has q, so ctrl+a must press KEY_Q between the two Ctrl events.
    SendHotkey(*backend.injector, HOTKEY_CTRL | 'A');
    EXPECT_THAT(
        Keys(uinput),
        testing::ElementsAre(UinputEvent{EV_KEY, KEY_LEFTCTRL, 1}, UinputEvent{EV_KEY, KEY_Q, 1},
                             UinputEvent{EV_KEY, KEY_Q, 0}, UinputEvent{EV_KEY, KEY_LEFTCTRL, 0}));
}

TEST(KeyBackend, OptionLayoutGoesBeforeTheSessionsOnWayland) {
    FakeUinput uinput;
    KeyMachine machine = NoX("/dev/uinput");
    machine.uinput = &uinput;
    machine.wayland = "/nonexistent/wayland-0";
    machine.layout.envLayout = "fr";
    machine.layout.option = "de:nodeadkeys";
    platform::KeyBackend backend = CreateKeyInjector("auto", nullptr, machine);
    ASSERT_NE(backend.injector, nullptr) << backend.error;
    EXPECT_EQ(backend.note,
              "Keys: uinput on /dev/uinput, layout de:nodeadkeys from --layout (--keys auto: a "
              "Wayland session; passed over virtual-keyboard: cannot connect to the compositor at "
              "WAYLAND_DISPLAY=/nonexistent/wayland-0: No such file or directory; portal: cannot "
              "reach the session bus (No such file or directory)).");
    SendHotkey(*backend.injector, 'Z');
    EXPECT_EQ(Keys(uinput).front(), (UinputEvent{EV_KEY, KEY_Y, 1}));
}

TEST(KeyBackend, SessionLayoutThatDoesNotCompileLeavesTheUsPlaces) {
    FakeUinput uinput;
    KeyMachine machine = NoX("/dev/uinput");
    machine.uinput = &uinput;
    // A bad layout from the environment is tolerated, unlike one from the option: the injector
    // still works, by US positions, and the note tells of it.
    machine.layout.envLayout = "xx";
    platform::KeyBackend backend = CreateKeyInjector("uinput", nullptr, machine);
    ASSERT_NE(backend.injector, nullptr) << backend.error;
    EXPECT_EQ(backend.note,
              "Keys: uinput on /dev/uinput, US key positions, as layout xx from "
              "XKB_DEFAULT_LAYOUT does not compile (--keys uinput).");
    SendHotkey(*backend.injector, 'A');
    EXPECT_EQ(Keys(uinput).front(), (UinputEvent{EV_KEY, KEY_A, 1}));
}

TEST(KeyBackend, UnknownLayoutOptionIsAnErrorWhateverTheChoice) {
    // The layout option is checked even for none, which types nothing and so needs no layout.
    for (const char* choice : {"uinput", "auto", "none"}) {
        FakeUinput uinput;
        KeyMachine machine = NoX("/dev/uinput");
        machine.uinput = &uinput;
        machine.layout.option = "xx";
        platform::KeyBackend backend = CreateKeyInjector(choice, nullptr, machine);
        EXPECT_EQ(backend.injector, nullptr) << choice;
        EXPECT_THAT(backend.error,
                    testing::StartsWith("--layout xx: cannot compile keyboard layout 'xx' ("))
            << choice;
        // No request reached the device, so the layout is refused before any device is set up.
        EXPECT_TRUE(uinput.requests.empty()) << choice;
    }
}

TEST(KeyBackend, UinputThatCannotBeWrittenPointsToTheAccessRule) {
    FakeUinput uinput;
    uinput.failOpen = true;
    // The hint in the error depends on the errno: EACCES leads to the advice on write access,
    // whereas a missing device also brings the advice to load the module.
    uinput.failErrno = EACCES;
    KeyMachine machine = NoX("/dev/uinput");
    machine.uinput = &uinput;
    platform::KeyBackend backend = CreateKeyInjector("uinput", nullptr, machine);
    EXPECT_EQ(backend.injector, nullptr);
    EXPECT_EQ(backend.error,
              "--keys uinput: cannot open /dev/uinput: Permission denied (the README says how to "
              "get write access to /dev/uinput)");
}

TEST(KeyBackend, WaylandWithNoneTypesNothingAndSaysWhyOfEach) {
    KeyMachine machine = NoX();
    machine.wayland = "/nonexistent/wayland-0";
    platform::KeyBackend backend = CreateKeyInjector("auto", nullptr, machine);
    ASSERT_NE(backend.injector, nullptr);
    EXPECT_EQ(backend.note,
              "Keys: none, nothing will be typed (--keys auto: a Wayland session; passed over "
              "virtual-keyboard: cannot connect to the compositor at "
              "WAYLAND_DISPLAY=/nonexistent/wayland-0: No such file or directory; portal: cannot "
              "reach the session bus (No such file or directory); uinput: cannot open "
              "/nonexistent/uinput: No such file or directory; xtest: DISPLAY is not set).");
}

TEST(KeyBackend, WaylandChoiceThatCannotWorkSaysWhatWould) {
    struct Case {
        const char* choice;
        const char* error;
    };
    for (const Case& c :
         {Case{"virtual-keyboard",
               "--keys virtual-keyboard: cannot connect to the compositor at "
               "WAYLAND_DISPLAY=/nonexistent/wayland-0: No such file or directory (wlroots "
               "compositors (sway, Hyprland, river, labwc, Wayfire) offer it; on GNOME or KDE "
               "Plasma choose portal)"},
          Case{"portal",
               "--keys portal: cannot reach the session bus (No such file or directory) (the "
               "RemoteDesktop portal comes with GNOME, KDE Plasma and xdg-desktop-portal-wlr; on "
               "wlroots compositors choose virtual-keyboard)"}}) {
        KeyMachine machine = NoX();
        machine.wayland = "/nonexistent/wayland-0";
        platform::KeyBackend backend = CreateKeyInjector(c.choice, nullptr, machine);
        EXPECT_EQ(backend.injector, nullptr) << c.choice;
        EXPECT_EQ(backend.error, c.error);
    }
}

TEST(KeyBackend, RecordWritesToItsFile) {
    TempDir dir;
    const std::string path = dir.File("keys.txt");
    platform::KeyBackend backend = CreateKeyInjector("record:" + path, nullptr, NoX());
    ASSERT_NE(backend.injector, nullptr) << backend.error;
    EXPECT_EQ(backend.note, "Keys: recorded to " + path + " (--keys record:" + path + ").");
    SendHotkey(*backend.injector, 0x41);
    // The injector is still alive here, so this read works only because each event reaches the
    // file at once.
    std::ifstream file(path);
    std::string first;
    std::getline(file, first);
    EXPECT_EQ(first, "0x41 down");
}

TEST(KeyBackend, NoneTypesNothing) {
    platform::KeyBackend backend = CreateKeyInjector("none", nullptr, NoX());
    ASSERT_NE(backend.injector, nullptr);
    EXPECT_EQ(backend.note, "Keys: none, nothing will be typed (--keys none).");
    // An event that is dropped on purpose still counts as accepted.
    EXPECT_TRUE(backend.injector->Inject(0x41, true));
}

// A choice made in a settings file, or made by no one, is named as it was made, in the note and
// in the error alike; so is a layout from the file.
TEST(KeyBackend, TheNoteAndTheErrorNameWhereTheChoiceWasMade) {
    using Kind = platform::SettingOrigin::Kind;
    const std::string file = "/home/u/.config/tellgate/tellgate.toml";
    const platform::SettingOrigin fromFile{Kind::kFile, file}, builtIn{Kind::kBuiltIn, ""};
    const platform::SettingOrigin option;  // --keys
    struct Case {
        const char* name;
        std::string choice;
        platform::SettingOrigin keysOrigin;
        std::string layout;
        std::string note;   // empty: an error is expected
        std::string error;  // how it begins
    };
    const Case cases[] = {
        {"none from the file", "none", fromFile, "",
         "Keys: none, nothing will be typed (keys = \"none\" in " + file + ").", ""},
        {"auto by default", "auto", builtIn, "",
         "Keys: uinput on /dev/uinput, layout us by default (auto by default: DISPLAY is not set).",
         ""},
        {"the file's layout", "uinput", fromFile, "de:nodeadkeys",
         "Keys: uinput on /dev/uinput, layout de:nodeadkeys from " + file +
             " (keys = \"uinput\" in " + file + ").",
         ""},
        {"xtest from the file, refused", "xtest", fromFile, "", "",
         "keys = \"xtest\" in " + file + ": DISPLAY is not set"},
        {"a file name quoted as TOML", "record:/nonexistent/a \"b\".txt", fromFile, "", "",
         "keys = \"record:/nonexistent/a \\\"b\\\".txt\" in " + file + ": cannot write"},
        // Quoted twice, in a short piece each time.
        {"a long file name", "record:/nonexistent/" + std::string(300, 'x'), fromFile, "", "",
         "keys = \"record:/nonexistent/" + std::string(140, 'x') + "...\" in " + file +
             ": cannot write /nonexistent/" + std::string(147, 'x') + "...: "},
        {"the file's layout, refused", "uinput", option, "xx", "",
         "layout = \"xx\" in " + file + ": cannot compile keyboard layout 'xx' ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeUinput uinput;
        KeyMachine machine = NoX("/dev/uinput");
        machine.uinput = &uinput;
        machine.layout.option = c.layout;
        machine.layout.optionOrigin = fromFile;
        platform::KeyBackend backend = CreateKeyInjector(c.choice, nullptr, machine, c.keysOrigin);
        EXPECT_EQ(backend.note, c.note);
        EXPECT_THAT(backend.error, testing::StartsWith(c.error));
        EXPECT_EQ(backend.injector == nullptr, c.note.empty()) << backend.error;
    }
}

struct RefusedChoice {
    std::string choice;
    std::string error;
};

// Names the row in test output. PrintToString puts quotes round the choice, so the empty one is
// still visible.
std::ostream& operator<<(std::ostream& out, const RefusedChoice& row) {
    return out << "--keys " << testing::PrintToString(row.choice);
}

class KeyBackendRefuses : public testing::TestWithParam<RefusedChoice> {};

TEST_P(KeyBackendRefuses, WithAClearError) {
    KeyMachine machine = NoX();
    platform::KeyBackend backend = CreateKeyInjector(GetParam().choice, nullptr, machine);
    EXPECT_EQ(backend.injector, nullptr);
    // A backend asked for by name is refused when it cannot work; only auto falls back to another.
    EXPECT_EQ(backend.error, GetParam().error);
    EXPECT_TRUE(backend.note.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Choices, KeyBackendRefuses,
    testing::Values(
        RefusedChoice{"xtest", "--keys xtest: DISPLAY is not set"},
        RefusedChoice{"uinput",
                      "--keys uinput: cannot open /nonexistent/uinput: No such file or directory "
                      "(the uinput module is not loaded: as root, `modprobe uinput`; the README "
                      "says how to load it at boot and get write access to /nonexistent/uinput)"},
        RefusedChoice{"record:", "--keys record:: no file name after record:"},
        RefusedChoice{"record:/nonexistent/keys.txt",
                      "--keys record:/nonexistent/keys.txt: cannot write /nonexistent/keys.txt: No "
                      "such file or directory"},
        RefusedChoice{"XTest",
                      "--keys XTest: expected auto, xtest, uinput, portal, virtual-keyboard, none "
                      "or record:FILE"},
        RefusedChoice{"",
                      "--keys : expected auto, xtest, uinput, portal, virtual-keyboard, none or "
                      "record:FILE"}));

}  // namespace
