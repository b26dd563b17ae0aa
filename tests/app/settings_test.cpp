// The settings files: what they may say, how a mistake is reported, which source wins, and how the
// window's dialog rewrites the user's file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "keys/temp_dir.h"
#include "platform/core/program_files.h"
#include "settings.h"

namespace {

// Makes the parent folders first, so a test can name tellgate/tellgate.toml in an empty folder. An
// existing file is replaced whole, and the temporary stream closes at the end of the statement, so
// the text can be read back by the next call.
void Write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

// Values with only what `set` puts in.
template <typename Set>
SettingValues Given(Set set) {
    SettingValues values;
    set(values);
    return values;
}

// Gives the file's bytes as they are, line ends included. A file that cannot be opened gives an
// empty text, which then shows up as a failed comparison.
std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(SettingsFile, NamesOnlyWhatItSays) {
    SettingsRead read = ParseSettings(
        "# mine\nkeys = \"uinput\"\nlayout = \"de:nodeadkeys\"\ndriver = \"linux\"\n"
        "listen = \"0.0.0.0\"\nport = 0\n",
        "f.toml");
    ASSERT_EQ(read.error, "");
    // The whole struct is compared, so a setting that the text does not name would fail the test
    // if it came out set. Port 0 is a value given, not a port left out.
    EXPECT_EQ(read.values, Given([](SettingValues& v) {
                  v.keys = "uinput";
                  v.layout = "de:nodeadkeys";
                  v.driver = "linux";
                  v.listen = "0.0.0.0";
                  v.port = 0;
              }));
    // An empty file is valid and sets nothing.
    EXPECT_EQ(ParseSettings("", "f.toml").values, SettingValues{});
    EXPECT_EQ(ParseSettings("port = 17500\n", "f.toml").values.port, 17500);
}

TEST(SettingsFile, AMistakeNamesItsPlaceAndKey) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Lines and columns count from 1. A bad value is placed at the value: in port = 70000 the
    // name, the blank, the equals sign and the next blank fill seven columns, so it starts at
    // column 8. An unknown name is placed at the name: column 1 for prot, column 2 for [devices],
    // after the bracket.
    const Case cases[] = {
        {"port = 70000\n", "f.toml:1:8: port: out of range (a port from 0 to 65535)"},
        {"port = -1\n", "f.toml:1:8: port: out of range (a port from 0 to 65535)"},
        {"port = \"17500\"\n", "f.toml:1:8: port: not a number (a port from 0 to 65535)"},
        {"\nkeys = \"XTest\"\n",
         "f.toml:2:8: keys: expected auto, xtest, uinput, portal, virtual-keyboard, none or "
         "record:FILE"},
        {"keys = 1\n", "f.toml:1:8: keys: expected a string"},
        {"layout = \"fr:\"\n", "f.toml:1:10: layout: expected LAYOUT or LAYOUT:VARIANT, as fr or "
                               "de:nodeadkeys"},
        {"layout = \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
         "xxxxxxxxxx\"\n",
         "f.toml:1:10: layout: longer than any layout name (at most 100 bytes)"},
        {"driver = \"usb\"\n", "f.toml:1:10: driver: expected linux or sim"},
        {"listen = \"localhost:1\"\n", "f.toml:1:10: listen: not an IPv4 or IPv6 address, nor "
                                       "localhost (as 127.0.0.1 or ::1; 0.0.0.0 or :: for every "
                                       "address)"},
        {"prot = 1\n", "f.toml:1:1: prot: unknown setting (expected one of: keys, layout, driver, "
                       "listen, port, buttons)"},
        {"headless = true\n", "f.toml:1:1: headless: unknown setting (expected one of: keys, "
                              "layout, driver, listen, port, buttons)"},
        {"[devices]\n", "f.toml:1:2: devices: unknown setting (expected one of: keys, layout, "
                        "driver, listen, port, buttons)"},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseSettings(c.text, "f.toml").error, c.error) << c.text;
    // A file that is not TOML at all: the parser's own words, after ours, on one line.
    EXPECT_EQ(ParseSettings("port = \n", "f.toml").error,
              "f.toml:1:8: not valid TOML: Error while parsing key-value pair: expected value, saw "
              "the end of the line");
    // A word without quotes is no TOML string, so the parser refuses this before the check of keys
    // is reached. Only our part of the message is compared, as the rest is the parser's.
    EXPECT_THAT(ParseSettings("keys = xtest\n", "f.toml").error,
                testing::StartsWith("f.toml:1:8: not valid TOML: "));
    // A raw line feed inside a one-line string is a syntax error. The message must stay on one
    // line even when the text it complains about does not.
    EXPECT_THAT(ParseSettings("keys = \"a\nb\"", "f.toml").error,
                testing::Not(testing::HasSubstr("\n")));
}

TEST(ButtonsTable, TakesATextToTapOrATableToHoldInEitherForm) {
    // The two table forms are an inline table (frwd, eol) and a header of its own (ffwd). Without
    // a hold key, as for eol, the binding is a tap. The empty text for stop stays as an entry of
    // its own instead of being dropped, because Overlay needs it to unbind a button set in the
    // file beneath.
    SettingsRead read = ParseSettings(
        "port = 1\n[buttons]\nplay = \"q\"\nfrwd = { shortcut = \"left+ctrl\", hold = true }\n"
        "eol = { shortcut = \"enter\" }\nstop = \"\"\n[buttons.ffwd]\nshortcut = \"right+ctrl\"\n"
        "hold = true\n",
        "f.toml");
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.values.buttons, (ButtonSettings{{"play", {"q", false}},
                                                   {"frwd", {"left+ctrl", true}},
                                                   {"eol", {"enter", false}},
                                                   {"stop", {"", false}},
                                                   {"ffwd", {"right+ctrl", true}}}));
}

TEST(ButtonsTable, AMistakeNamesItsPlaceAndButton) {
    struct Case {
        const char* text;
        const char* error;
    };
    // The place goes as deep as the mistake: the bad modifier is at column 21, where the
    // shortcut's opening quote stands, and the unknown key at column 10, just inside the brace. A
    // table without a shortcut has no such spot, so the table itself is named, at column 8.
    const Case cases[] = {
        {"[buttons]\nplya = \"q\"\n",
         "f.toml:2:1: buttons.plya: unknown button (expected one of: stop play record insert eol "
         "frwd ffwd priority cc pstoggle trigger direct-stop direct-play direct-record f1 f2 f3 "
         "f4)"},
        {"[buttons]\nplay = \"ctrl+q\"\n",
         "f.toml:2:8: buttons.play: the key comes first, then its modifiers (as left+ctrl)"},
        {"[buttons]\nplay = 1\n",
         "f.toml:2:8: buttons.play: expected a shortcut in quotes, as \"left+ctrl\""},
        {"[buttons]\nfrwd = { shortcut = \"left+ctl\", hold = true }\n",
         "f.toml:2:21: buttons.frwd.shortcut: unknown modifier 'ctl' (expected alt, ctrl, shift "
         "or os)"},
        {"[buttons]\nfrwd = { shortcut = \"left\", hold = \"yes\" }\n",
         "f.toml:2:36: buttons.frwd.hold: expected true or false"},
        {"[buttons]\nfrwd = { key = \"left\" }\n",
         "f.toml:2:10: buttons.frwd.key: unknown key (expected shortcut and hold)"},
        {"[buttons]\nfrwd = { hold = true }\n",
         "f.toml:2:8: buttons.frwd: no shortcut (as { shortcut = \"left+ctrl\", hold = true })"},
        {"buttons = \"play\"\n",
         "f.toml:1:11: buttons: expected a table of buttons (a [buttons] header, then play = "
         "\"q\")"},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseSettings(c.text, "f.toml").error, c.error) << c.text;
}

TEST(ButtonsTable, EachFileBindsOverTheOneBeneathButtonByButton) {
    // Overlay is applied from the bottom up: the built-in settings, then the installed file, then
    // the user's file over that result.
    Settings installed = Overlay(Settings{}, ParseSettings("[buttons]\nplay = \"q\"\n"
                                                           "stop = \"w\"\n",
                                                           "i.toml")
                                                 .values);
    Settings user = Overlay(installed, ParseSettings("[buttons]\nstop = \"\"\n"
                                                     "frwd = { shortcut = \"left+ctrl\", "
                                                     "hold = true }\n",
                                                     "u.toml")
                                           .values);
    // Each button is decided by itself: play comes through from the installed file, frwd is added,
    // and stop is gone because the user's empty text takes away the "w" beneath. An unbound button
    // leaves no empty entry behind.
    EXPECT_EQ(user.buttons, (ButtonSettings{{"play", {"q", false}}, {"frwd", {"left+ctrl", true}}}));
    // In the device's order of buttons, with the codes of their presses.
    EXPECT_EQ(BoundButtons(user), (std::vector<ButtonBinding>{{"play", 4, 0x51, false},
                                                              {"frwd", 12, 0x20025, true}}));
}

// The installed file's commented examples, each taken in as a user would (its "# " cut off), are
// settings that Tellgate reads.
TEST(ButtonsTable, TheInstalledFilesExamplesRead) {
    // The path comes from the build, so this reads the settings file that is really installed and
    // fails when its examples and the reader drift apart.
    std::istringstream installed(Read(TELLGATE_INSTALLED_SETTINGS));
    std::vector<std::string> examples;
    bool inExample = false;
    // An example starts at a "# [buttons]" line, which is itself part of it, and runs to the first
    // line that does not begin with "# ". A blank line or a lone "#" therefore ends it, and later
    // comment lines are left out until the next such header.
    for (std::string line; std::getline(installed, line);) {
        if (line == "# [buttons]") {
            examples.emplace_back();
            inExample = true;
        }
        if (line.size() < 2 || !line.starts_with("# ")) inExample = false;
        if (inExample) examples.back() += line.substr(2) + "\n";
    }
    // The count is fixed so that a reworded header fails here; without it, the loop below would
    // have nothing to read and the test would pass.
    ASSERT_EQ(examples.size(), 2u);
    for (const std::string& example : examples) {
        SettingsRead read = ParseSettings(example, "example");
        EXPECT_EQ(read.error, "") << example;
        // Three buttons in each example: one cut short by a stray blank line would still parse,
        // but would bind fewer.
        EXPECT_EQ(read.values.buttons.size(), 3u) << example;
    }
}

// A NUL would cut the value short wherever it is used (an address, a file name), so the value
// meant would not be the one used: refused where it is.
TEST(SettingsFile, ANulInAnyKeyOrValueIsRefusedWhereItIs) {
    // The backslash is doubled for C++, so the parser gets the six characters of a TOML escape and
    // makes the NUL itself. The C strings here hold none, which would have ended them early.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"listen = \"127.0.0.1\\u0000x\"\n", "f.toml:1:10: listen: holds a NUL character"},
        {"\nkeys = \"record:/tmp/k\\u0000zz\"\n", "f.toml:2:8: keys: holds a NUL character"},
        {"layout = \"\"\"\nfr\\u0000\"\"\"\n", "f.toml:1:10: layout: holds a NUL character"},
        {"\"po\\u0000rt\" = 1\n", "f.toml:1:1: po"},
    };
    // Only the start is compared. For the key that holds a NUL, that is the place and the two
    // letters ahead of it.
    for (const auto& c : cases)
        EXPECT_THAT(ParseSettings(c.text, "f.toml").error, testing::StartsWith(c.error)) << c.text;
    // The part ahead of the NUL, a valid address by itself, must not be taken as the value.
    EXPECT_EQ(ParseSettings("listen = \"127.0.0.1\\u0000x\"\n", "f.toml").values, SettingValues{});
}

// Files that an unlucky user or another program may leave where the settings file is: each is
// refused at once with its reason, and nothing of it is taken.
TEST(SettingsFile, AHostileFileIsRefusedWithoutWaitingOrReadingItAll) {
    TempDir dir;
    const std::string fifo = dir.File("fifo.toml");
    // Nobody writes to this FIFO, so a plain open for reading would block and the test would hang
    // instead of failing.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A read to the end of /dev/zero does not finish.
    std::filesystem::create_symlink("/dev/zero", dir.File("zero.toml"));
    // A link to itself, which the system gives up on with its "too many levels" error.
    std::filesystem::create_symlink(dir.File("loop.toml"), dir.File("loop.toml"));
    // One long comment is valid TOML, so its size is the only reason to refuse it.
    Write(dir.File("huge.toml"), "# " + std::string(300 * 1024, 'x') + "\n");
    // A key of 35,001 parts takes about 70 kB. This and the other nested files stay under the 256
    // kB limit, so it is their depth that must stop them.
    std::string dotted = "a";
    for (int i = 0; i < 35'000; ++i) dotted += ".a";
    Write(dir.File("dotted.toml"), dotted + " = 1\n");
    Write(dir.File("arrays.toml"), "port = " + std::string(20'000, '[') + "\n");
    std::string tables = "port = ";
    for (int i = 0; i < 20'000; ++i) tables += "{a = ";
    Write(dir.File("tables.toml"), tables + "\n");
    Write(dir.File("header.toml"), "[" + dotted + "]\n");
    // Each column is where level 33 begins. In the dotted key, 32 parts with their dots fill 64
    // columns, so the next part is at 65, or at 66 behind the header's bracket. For the arrays,
    // port is one level and the 32nd bracket, at 8 + 31 = 39, is the 33rd. For the tables, port
    // and 15 pairs of brace and key make 31 levels, the 16th brace 32, and the key after it, at 9
    // + 15 * 5 = 84, the 33rd.
    const struct {
        const char* file;
        const char* error;
    } cases[] = {
        {"fifo.toml", ": cannot be read: a FIFO"},
        {"zero.toml", ": cannot be read: a device node"},
        {"loop.toml", ": cannot be read: Too many levels of symbolic links"},
        {"huge.toml", ": cannot be read: larger than 256 kB"},
        {"dotted.toml", ":1:65: nested too deeply (at most 32 levels"},
        {"arrays.toml", ":1:39: nested too deeply"},
        {"tables.toml", ":1:84: nested too deeply"},  // each level a table and a key
        {"header.toml", ":1:66: nested too deeply"},
    };
    for (const auto& c : cases) {
        SettingsRead read = ReadSettingsFile(dir.File(c.file));
        EXPECT_THAT(read.error, testing::StartsWith(dir.File(c.file) + c.error)) << c.file;
        // A refused file gives no values, so the caller cannot go on with half of it.
        EXPECT_EQ(read.values, SettingValues{}) << c.file;
    }
}

TEST(SettingsFile, OneThatIsMissingIsNoMistakeButOneThatCannotBeReadIs) {
    TempDir dir;
    // Having no settings file is the usual case and gives no error.
    EXPECT_EQ(ReadSettingsFile(dir.File("none.toml")).error, "");
    // A folder of that name is there but is no file to read, which is reported and not taken for a
    // missing file.
    std::filesystem::create_directory(dir.File("folder.toml"));
    EXPECT_THAT(ReadSettingsFile(dir.File("folder.toml")).error,
                testing::StartsWith(dir.File("folder.toml") + ": cannot be read"));
}

// Each setting given in the installed file, the user's file and the command line: the command line
// wins over the user's file, which wins over the installed one.
TEST(SettingsSources, TheCommandLineWinsOverTheUsersFileOverTheInstalledOne) {
    struct Case {
        const char* key;
        const char* installed;
        const char* user;
        SettingValues commandLine;
        Settings expected;
        Settings saved;  // what a start without options takes
    };
    // Starts from the built-in settings and changes one, so the comparisons below also fail if
    // another setting moves along with it.
    auto with = [](auto change) {
        Settings settings;
        change(settings);
        return settings;
    };
    // The three sources name different values, but for driver, which has only linux and sim: there
    // the command line repeats the installed file's value and must still beat the user's. The port
    // given as 0 must win over 17500, so a source counts when it names a setting, even with a
    // zero. Each installed value must also differ from the built-in one, or the last check of the
    // loop fails.
    const Case cases[] = {
        {"keys", "keys = \"none\"", "keys = \"xtest\"", Given([](SettingValues& v) { v.keys = "uinput"; }),
         with([](Settings& s) { s.keys = "uinput"; }), with([](Settings& s) { s.keys = "xtest"; })},
        {"layout", "layout = \"us\"", "layout = \"fr\"", Given([](SettingValues& v) { v.layout = "de:nodeadkeys"; }),
         with([](Settings& s) { s.layout = "de:nodeadkeys"; }),
         with([](Settings& s) { s.layout = "fr"; })},
        {"driver", "driver = \"linux\"", "driver = \"sim\"", Given([](SettingValues& v) { v.driver = "linux"; }),
         with([](Settings& s) { s.driver = "linux"; }),
         with([](Settings& s) { s.driver = "sim"; })},
        {"listen", "listen = \"127.0.0.2\"", "listen = \"0.0.0.0\"", Given([](SettingValues& v) { v.listen = "127.0.0.1"; }),
         with([](Settings& s) { s.listen = "127.0.0.1"; }),
         with([](Settings& s) { s.listen = "0.0.0.0"; })},
        {"port", "port = 1", "port = 17500", Given([](SettingValues& v) { v.port = 0; }), with([](Settings& s) { s.port = 0; }),
         with([](Settings& s) { s.port = 17500; })},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case, so no file is left over from the one before.
        TempDir dir;
        Write(dir.File("installed.toml"), std::string(c.installed) + "\n");
        Write(dir.File("user.toml"), std::string(c.user) + "\n");
        SettingsSources sources;
        std::string error;
        ASSERT_TRUE(LoadSettings(dir.File("installed.toml"), dir.File("user.toml"), c.commandLine,
                                 &sources, &error))
            << c.key << ": " << error;
        // Effective includes the command line, while Saved leaves it out: an option given for one
        // run must not look like a saved setting.
        EXPECT_EQ(sources.Effective(), c.expected) << c.key;
        EXPECT_EQ(sources.Saved(), c.saved) << c.key;
        // Without the command line and the user's file, the installed file's value holds.
        EXPECT_NE(sources.beneathUser, Settings{}) << c.key;
    }
}

// Each setting is named where its value came from: the command line, the user's file over the
// installed one, or neither.
TEST(SettingsSources, EachValueKnowsWhereItWasSet) {
    using Kind = platform::SettingOrigin::Kind;
    TempDir dir;
    // The two files and the option cover each outcome once: driver stands in both files, port only
    // here, keys only in the user's file, layout only on the command line, and listen nowhere.
    Write(dir.File("installed.toml"), "driver = \"linux\"\nport = 1\n");
    Write(dir.File("user.toml"), "keys = \"xtest\"\ndriver = \"sim\"\n");
    SettingsSources sources;
    std::string error;
    ASSERT_TRUE(LoadSettings(dir.File("installed.toml"), dir.File("user.toml"),
                             Given([](SettingValues& v) { v.layout = "fr"; }), &sources, &error))
        << error;
    struct Case {
        const char* key;
        Kind kind;
        std::string file;
    };
    const Case cases[] = {
        {"layout", Kind::kCommandLine, ""},
        {"keys", Kind::kFile, dir.File("user.toml")},
        {"driver", Kind::kFile, dir.File("user.toml")},
        {"port", Kind::kFile, dir.File("installed.toml")},
        {"listen", Kind::kBuiltIn, ""},
    };
    for (const Case& c : cases) {
        platform::SettingOrigin origin = sources.Origin(c.key);
        EXPECT_EQ(origin.kind, c.kind) << c.key;
        // Only a value from a file carries a path; for the command line and the built-in values it
        // is empty.
        EXPECT_EQ(origin.file, c.file) << c.key;
    }
}

TEST(SettingsSources, AMistakeInEitherFileStopsTheLoad) {
    TempDir dir;
    Write(dir.File("installed.toml"), "driver = \"linux\"\n");
    Write(dir.File("user.toml"), "\n\nport = 1e3\n");
    SettingsSources sources;
    std::string error;
    EXPECT_FALSE(LoadSettings(dir.File("installed.toml"), dir.File("user.toml"), {}, &sources,
                              &error));
    EXPECT_EQ(error, dir.File("user.toml") + ":3:8: port: not a number (a port from 0 to 65535)");
    // Now the installed file is the broken one and the user's is missing, which is no mistake, so
    // the failure can only come from the installed file.
    Write(dir.File("installed.toml"), "driver = linux\n");
    EXPECT_FALSE(LoadSettings(dir.File("installed.toml"), dir.File("none.toml"), {}, &sources,
                              &error));
    // The same string is passed to both loads, so this also shows that the second message replaces
    // the first and is not added to it.
    EXPECT_THAT(error, testing::StartsWith(dir.File("installed.toml") + ":1:"));
}

class SavedSettings : public testing::Test {
  protected:
    // The user's file holds `text`; beneath it, the installed program's driver = "linux".
    SettingsSources Sources(const std::optional<std::string>& text) {
        // Without a text the file is left as it is, not removed. The symlink test relies on this:
        // it writes the link's target first and then calls Sources.
        if (text) Write(dir.File("tellgate/tellgate.toml"), *text);
        // Only the driver is set, so what a test has put into beneathUser before, such as a
        // button, stays.
        sources.beneathUser.driver = "linux";
        sources.userPath = dir.File("tellgate/tellgate.toml");
        return sources;
    }
    std::string Saved() { return Read(dir.File("tellgate/tellgate.toml")); }
    // What the dialog would show if opened now.
    Settings Shown() { return Overlay(sources.beneathUser, ReadSettingsFile(sources.userPath).values); }
    // Saved as a dialog opened now would save `chosen`.
    bool Save(const Settings& chosen, std::string* error) {
        // Shown() reads the file at this moment, so the changes to save are the differences
        // between the file on disk and `chosen`. A test in which the file changes while the dialog
        // is open must call SaveUserSettings itself, with the settings shown earlier.
        return SaveUserSettings(sources, Shown(), chosen, error);
    }

    // GoogleTest builds a new fixture for each test, so each starts with its own folder and with
    // built-in settings beneath.
    TempDir dir;
    SettingsSources sources;
};

TEST_F(SavedSettings, OnlyTheChangedLinesChangeAndCommentsStay) {
    Sources(
        "# my settings\nport = 17500  # the client's\n\n# typing\nkeys = \"xtest\"\n"
        "layout = \"fr\"\n");
    // The choice is built from the settings beneath and not from the file, so it must name layout
    // again: left out, it would count as changed back to the one beneath, and its line would go.
    Settings chosen = Overlay(sources.beneathUser, Given([](SettingValues& v) {
                                  v.keys = "uinput";
                                  v.layout = "fr";
                                  v.port = 17600;
                              }));
    // Listen has no line in the file, so it gets a new one at the end, while keys and port change
    // in place.
    chosen.listen = "0.0.0.0";
    std::string error;
    ASSERT_TRUE(Save(chosen, &error)) << error;
    EXPECT_EQ(Saved(),
              "# my settings\nport = 17600  # the client's\n\n# typing\nkeys = \"uinput\"\n"
              "layout = \"fr\"\nlisten = \"0.0.0.0\"\n");
    SettingsRead again = ReadSettingsFile(sources.userPath);
    // Read back over the same settings beneath, the file must give exactly what was chosen.
    EXPECT_EQ(Overlay(sources.beneathUser, again.values), chosen);
}

TEST_F(SavedSettings, AValueChosenAsTheOneBeneathLosesItsLine) {
    // The three settings go back to the values beneath, so their lines go too. The comment behind
    // driver is the user's and stays, on a line of its own; the layout value runs over two lines,
    // and both must go or the rest would not parse.
    Sources("driver = \"sim\" # for trying\nport = 17500\nlayout = \"\"\"\nfr\"\"\"\n");
    Settings chosen = sources.beneathUser;  // driver linux, port 17443, the session's layout
    std::string error;
    ASSERT_TRUE(Save(chosen, &error)) << error;
    EXPECT_EQ(Saved(), "# for trying\n");
}

TEST_F(SavedSettings, ANewFileGetsAHeaderAndOnlyWhatDiffers) {
    Sources(std::nullopt);
    std::string error;
    // Saving without a change succeeds and makes no file.
    ASSERT_TRUE(Save(sources.beneathUser, &error)) << error;
    EXPECT_FALSE(std::filesystem::exists(sources.userPath));  // nothing to say

    Settings chosen = sources.beneathUser;
    chosen.driver = "sim";
    // The quotes inside the value must be escaped in the file, or the string would end at the
    // first of them.
    chosen.keys = "record:/tmp/keys \"1\"";
    ASSERT_TRUE(Save(chosen, &error)) << error;
    std::string text = Saved();
    EXPECT_THAT(text, testing::StartsWith("# Tellgate's settings"));
    // Keys comes before driver although the test sets driver first: the order in the file does not
    // follow the order of the changes.
    EXPECT_THAT(text, testing::EndsWith("\nkeys = \"record:/tmp/keys \\\"1\\\"\"\ndriver = \"sim\"\n"));
    EXPECT_EQ(Overlay(sources.beneathUser, ReadSettingsFile(sources.userPath).values), chosen);
}

TEST_F(SavedSettings, AFileWithAMistakeIsLeftAsItIs) {
    Sources("port = 99999\n");
    // Shown() takes no values from a file with a mistake, so it equals the settings beneath, and
    // keys is the one change to save. It must still not be written over a file that cannot be read
    // in full.
    Settings chosen = sources.beneathUser;
    chosen.keys = "none";
    std::string error;
    EXPECT_FALSE(Save(chosen, &error));
    // The reader's message comes first, with its place, then what the user can do about it.
    EXPECT_EQ(error, sources.userPath +
                         ":1:8: port: out of range (a port from 0 to 65535) (mend or remove the "
                         "file, then save again)");
    EXPECT_EQ(Saved(), "port = 99999\n");
}

// Whatever the user's editor wrote stays as it was, but for the value set.
TEST(SettingsText, AnEditKeepsEveryOtherByteOfTheFile) {
    const std::string bom = "\xEF\xBB\xBF";
    const struct {
        std::string name, text, key;
        // The value is TOML source put in as it stands, so a string brings its own quotes; no
        // value means that the setting is taken out.
        std::optional<std::string> value;
        std::string edited;
    } cases[] = {
        {"byte order mark", bom + "port = 1\n", "port", "2", bom + "port = 2\n"},
        {"mark, string", bom + "keys = \"xtest\"\n", "keys", "\"uinput\"",
         bom + "keys = \"uinput\"\n"},
        {"mark, removed", bom + "keys = \"xtest\"\nport = 1\n", "keys", std::nullopt,
         bom + "port = 1\n"},
        {"CRLF", "port = 1\r\nkeys = \"none\"\r\n", "keys", "\"xtest\"",
         "port = 1\r\nkeys = \"xtest\"\r\n"},
        {"CRLF, added", "port = 1\r\n", "keys", "\"none\"", "port = 1\r\nkeys = \"none\"\r\n"},
        {"CRLF, removed", "port = 1\r\nkeys = \"none\"\r\n", "port", std::nullopt,
         "keys = \"none\"\r\n"},
        {"no last line end", "port = 1", "keys", "\"none\"", "port = 1\nkeys = \"none\"\n"},
        {"spacing and comment", "\tport\t=   1   # mine\n", "port", "17500",
         "\tport\t=   17500   # mine\n"},
        {"comment kept", "port = 1 # mine\n", "port", std::nullopt, "# mine\n"},
        {"characters before", "# f\xC3\xBCr j\xC3\xBCrgen\nlayout = \"f\xC3\xA9\" # \xC3\xA9\n", "layout",
         "\"de\"", "# f\xC3\xBCr j\xC3\xBCrgen\nlayout = \"de\" # \xC3\xA9\n"},
        {"multi-line value", "layout = \"\"\"\nfr\"\"\" # x\nport = 1\n", "layout", "\"de\"",
         "layout = \"de\" # x\nport = 1\n"},
        {"order kept", "port = 1\nkeys = \"none\"\nlisten = \"::1\"\n", "keys", "\"auto\"",
         "port = 1\nkeys = \"auto\"\nlisten = \"::1\"\n"},
    };
    // Some cases guard the count of bytes. The accented letters take two bytes each in UTF-8, so
    // an end counted in characters would fall one byte short in the layout line and leave a stray
    // quote. An added line takes the file's own line end, and a last line without one is ended
    // first, or the result would read port = 1keys = "none".
    for (const auto& c : cases)
        EXPECT_EQ(EditSettingsText(c.text, c.key, c.value), c.edited) << c.name;
    // Text that does not parse gives no places to edit, so there is no result at all, which is
    // different from an empty text.
    EXPECT_EQ(EditSettingsText("port = \n", "port", "1"), std::nullopt);  // no throw
}

// A file that begins with a byte order mark, two settings changed at once: the bug was a value one
// column off, then a text that did not parse, thrown from inside the dialog's Save.
TEST_F(SavedSettings, AFileWithAByteOrderMarkTakesTwoChanges) {
    // Port comes first and keys is on the next line, so both edits must hit their place behind the
    // mark, and the mark and both CRLF line ends must survive the two of them.
    Sources("\xEF\xBB\xBFport = 1\r\nkeys = \"xtest\"\r\n");
    Settings chosen = Shown();
    chosen.port = 2;
    chosen.keys = "uinput";
    std::string error;
    ASSERT_TRUE(Save(chosen, &error)) << error;
    EXPECT_EQ(Saved(), "\xEF\xBB\xBFport = 2\r\nkeys = \"uinput\"\r\n");
}

// Only what the dialog changed is written, over the file as it is at the save: a hand edit made
// while the dialog was open stays, and so does a setting saved before and shown again.
TEST_F(SavedSettings, OnlyWhatTheDialogChangedIsWrittenOverTheFileAsItIsNow) {
    Sources("keys = \"none\"\n");
    // Taken before the file is written again below, as a dialog opened earlier would have it.
    const Settings shown = Shown();
    Write(sources.userPath, "keys = \"none\"\nport = 17500  # by hand\n");  // meanwhile
    Settings chosen = shown;
    chosen.listen = "::1";
    std::string error;
    // Save() is not used here, because it would read the file again: port would then be 17500 in
    // what was shown but not in `chosen`, and the hand edit would count as a change to undo.
    // Against the earlier settings, listen is the only difference.
    ASSERT_TRUE(SaveUserSettings(sources, shown, chosen, &error)) << error;
    EXPECT_EQ(Saved(), "keys = \"none\"\nport = 17500  # by hand\nlisten = \"::1\"\n");
}

// The dialog's bindings, each saved over a file as users write them: only the button's line
// changes, a new one goes into the [buttons] table (made at the end where there is none) and a new
// top-level setting above it, never into it.
TEST_F(SavedSettings, ButtonsAreWrittenIntoTheirTableAndSettingsAboveIt) {
    struct Case {
        const char* name;
        const char* before;
        // Applied to the settings just read from `before`, so each case differs from its file by
        // this one change.
        std::function<void(Settings&)> change;
        const char* after;
    };
    // The changes below hold this by reference, so it must stay alive until the loop has run them.
    const ButtonSetting rewind{"left+ctrl", true};
    // In TOML a key belongs to the last header above it. That fixes where a new line may go: keys
    // below [buttons] would be read as a button, and frwd below [buttons.ffwd] as a part of ffwd,
    // both refused as unknown. The comment "# pedals" stays next to the header it describes.
    const Case cases[] = {
        {"a new table", "port = 17500\n", [&](Settings& s) { s.buttons["frwd"] = rewind; },
         "port = 17500\n[buttons]\nfrwd = { shortcut = \"left+ctrl\", hold = true }\n"},
        {"a button added after the table's own lines",
         "[buttons]\nplay = \"q\"  # middle\n\n[buttons.ffwd]\nshortcut = \"right\"\n",
         [&](Settings& s) { s.buttons["frwd"] = rewind; },
         "[buttons]\nplay = \"q\"  # middle\nfrwd = { shortcut = \"left+ctrl\", hold = true }\n\n"
         "[buttons.ffwd]\nshortcut = \"right\"\n"},
        {"a binding changed in place", "[buttons]\nplay = \"q\"  # middle\nstop = \"w\"\n",
         [&](Settings& s) { s.buttons["play"] = {"space+ctrl", true}; },
         "[buttons]\nplay = { shortcut = \"space+ctrl\", hold = true }  # middle\nstop = \"w\"\n"},
        {"a binding removed", "[buttons]\nplay = \"q\"\nstop = \"w\"\n",
         [&](Settings& s) { s.buttons.erase("play"); }, "[buttons]\nstop = \"w\"\n"},
        {"a setting above the table, under its comment",
         "port = 17500\n\n# pedals\n[buttons]\nplay = \"q\"\n",
         [&](Settings& s) { s.keys = "none"; },
         "port = 17500\n\nkeys = \"none\"\n# pedals\n[buttons]\nplay = \"q\"\n"},
        {"the table into a file without a last line feed", "port = 17500",
         [&](Settings& s) { s.buttons["f1"] = {"playpause", false}; },
         "port = 17500\n[buttons]\nf1 = \"playpause\"\n"},
    };
    for (const Case& c : cases) {
        // The cases share one folder; each replaces the whole file, so nothing of the previous
        // case is left in it.
        Sources(c.before);
        Settings chosen = Shown();
        c.change(chosen);
        std::string error;
        EXPECT_TRUE(Save(chosen, &error)) << c.name << ": " << error;
        EXPECT_EQ(Saved(), c.after) << c.name;
        // The text alone could match and still mean something else, so the file is also read back
        // and compared with the choice.
        EXPECT_EQ(Shown(), chosen) << c.name;
    }
}

// A binding of the installed file beneath: removed in the dialog, it is written empty so that it
// stays removed; chosen as the installed one, the user's line goes.
TEST_F(SavedSettings, AButtonBoundBeneathIsUnboundWithAnEmptyText) {
    // Set before Shown() is called, so that the dialog starts with play bound from beneath and the
    // user's file silent about it.
    sources.beneathUser.buttons["play"] = {"q", false};
    Sources("[buttons]\nstop = \"w\"\n");
    Settings chosen = Shown();
    // There is no line for play that could be removed, and silence would let the installed "q"
    // through again. The empty text is what says unbound.
    chosen.buttons.erase("play");
    std::string error;
    ASSERT_TRUE(Save(chosen, &error)) << error;
    EXPECT_EQ(Saved(), "[buttons]\nstop = \"w\"\nplay = \"\"\n");
    // The same `chosen` is used again: play now equals the binding beneath, so the user's line has
    // nothing left to say and is removed.
    chosen.buttons["play"] = {"q", false};
    ASSERT_TRUE(Save(chosen, &error)) << error;
    EXPECT_EQ(Saved(), "[buttons]\nstop = \"w\"\n");
}

// Forms that one line cannot change are left as they are, saying so.
TEST_F(SavedSettings, AButtonWrittenAsATableOfItsOwnIsLeftAsItIs) {
    // Both forms are valid and are read like the others, but here the binding is no line of its
    // own under a [buttons] header, which is what the edit works on.
    for (const char* text : {"[buttons.play]\nshortcut = \"q\"\n", "buttons = { play = \"q\" }\n"}) {
        Sources(text);
        Settings chosen = Shown();
        chosen.buttons["play"] = {"w", false};
        std::string error;
        EXPECT_FALSE(Save(chosen, &error)) << text;
        // Only the phrase is checked, which tells the user that the file was not touched; the next
        // line checks that this is true.
        EXPECT_THAT(error, testing::HasSubstr("left as it is")) << text;
        EXPECT_EQ(Saved(), text);
    }
}

TEST_F(SavedSettings, TheFileIsReplacedWholeWithItsModeKept) {
    Sources("port = 1\n");
    // A mode stricter than new files usually get: with the common umask of 022 a newly made file
    // would be 0644, readable by others, so the old mode has to be carried over.
    ASSERT_EQ(chmod(sources.userPath.c_str(), 0600), 0);
    struct stat before {};
    ASSERT_EQ(stat(sources.userPath.c_str(), &before), 0);
    Settings chosen = Shown();
    chosen.port = 2;
    std::string error;
    ASSERT_TRUE(Save(chosen, &error)) << error;
    struct stat after {};
    ASSERT_EQ(stat(sources.userPath.c_str(), &after), 0);
    // The mask drops the file type, which st_mode holds beside the permission bits.
    EXPECT_EQ(after.st_mode & 07777, 0600u);
    EXPECT_NE(after.st_ino, before.st_ino);  // a new file renamed over, never half written
    // One entry in the folder: a temporary file used for the replacement must not be left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("tellgate")), {}), 1);
}

// Linked from a user's dotfiles, by a relative link too, to a file that may not be there yet (it
// was written in the working folder's stead, and failed).
TEST_F(SavedSettings, ASymlinkedFileIsWrittenWhereItPoints) {
    // Both folders are made by hand, since the link needs its own folder, and the target's must
    // exist for a file to be written there.
    std::filesystem::create_directories(dir.File("tellgate"));
    std::filesystem::create_directories(dir.File("dotfiles"));
    // A relative target counts from the folder that holds the link, here tellgate, and not from
    // the working folder.
    std::filesystem::create_symlink("../dotfiles/tellgate.toml", dir.File("tellgate/tellgate.toml"));
    // The missing target comes first, while the link still points to nothing. That save creates
    // the file, and the second round replaces it with a known text before saving again.
    for (const bool there : {false, true}) {
        if (there) Write(dir.File("dotfiles/tellgate.toml"), "port = 17500\n");
        // Sets up the paths only; a text given here would be written through the link and create
        // the target.
        Sources(std::nullopt);
        Settings chosen =
            Overlay(sources.beneathUser, Given([](SettingValues& v) { v.port = 17501; }));
        std::string error;
        ASSERT_TRUE(Save(chosen, &error)) << error << (there ? " (there)" : " (not there)");
        // A file renamed over the link's own path would have replaced the link and left the file
        // in dotfiles unchanged.
        EXPECT_TRUE(std::filesystem::is_symlink(dir.File("tellgate/tellgate.toml")));
        // Only the end is compared, because in the first round the file is new and begins with the
        // header comment.
        EXPECT_THAT(Read(dir.File("dotfiles/tellgate.toml")), testing::EndsWith("port = 17501\n"));
    }
}

TEST(ProgramFiles, FoundBesideTheProgramOrThroughTheBuildTreesFile) {
    TempDir dir;
    // Nothing is created under this prefix, so the folders must follow from the program's path
    // alone: from bin one level up, from libexec/tellgate two.
    const std::string prefix = dir.File("opt");
    EXPECT_EQ(platform::ProgramFilesOf(prefix + "/bin/tellgate").dataDir,
              prefix + "/share/tellgate");
    EXPECT_EQ(platform::ProgramFilesOf(prefix + "/libexec/tellgate/tellgate-window").dataDir,
              prefix + "/share/tellgate");
    EXPECT_FALSE(platform::ProgramFilesOf(prefix + "/bin/tellgate").buildTree);
    // Both programs load the one set of modules, in the prefix's private library folder.
    const std::string modules = platform::ProgramFilesOf(prefix + "/bin/tellgate").moduleDir;
    EXPECT_EQ(platform::ProgramFilesOf(prefix + "/libexec/tellgate/tellgate-window").moduleDir,
              modules);
    // The library folder's name differs between systems (lib, lib64), so only the start and the
    // end of the path are fixed.
    EXPECT_TRUE(modules.starts_with(prefix + "/lib") && modules.ends_with("/tellgate/modules"))
        << modules;

    // A file of this name beside the program marks a build tree. Its first line is the data folder
    // and its second the modules folder; both are taken as written, though neither exists here.
    Write(dir.File("build/src/" TELLGATE_BUILD_TREE_FILE),
          "/somewhere/source/data\n/somewhere/build/modules\n");
    for (const char* program : {"tellgate", "tellgate-window"}) {
        // The programs themselves are not there either: the path and the marker file beside it are
        // enough.
        platform::ProgramFiles files = platform::ProgramFilesOf(dir.File("build/src/") + program);
        EXPECT_EQ(files.dataDir, "/somewhere/source/data") << program;
        EXPECT_EQ(files.moduleDir, "/somewhere/build/modules") << program;
        EXPECT_TRUE(files.buildTree) << program;
    }
}

}  // namespace
