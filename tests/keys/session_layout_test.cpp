// Where the uinput keyboard learns the user's layout: the first source that names one.
#include "platform/uinput/session_layout.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>

#include "temp_dir.h"

namespace {

using platform::FindLayout;
using platform::LayoutSources;

// One row of the table: what each source says, and which of them must answer. An empty option or
// variable stands for one that was not given, while a null keyboardFile leaves the path pointing
// at nothing.
struct Sources {
    const char* what;
    const char* option;
    const char* envLayout;
    const char* envVariant;
    const char* keyboardFile;  // its text; nullptr: no such file
    const char* layout;        // as LayoutText spells it
    const char* source;        // with "FILE" for the file's path
};

// gtest prints the row with this when a case fails; without it the report would show the struct's
// raw bytes.
std::ostream& operator<<(std::ostream& out, const Sources& row) { return out << row.what; }

class LayoutSource : public testing::TestWithParam<Sources> {};

TEST_P(LayoutSource, FirstThatAnswersNamesTheLayout) {
    const Sources& row = GetParam();
    TempDir dir;
    LayoutSources sources;
    sources.option = row.option;
    sources.envLayout = row.envLayout;
    sources.envVariant = row.envVariant;
    // The path is set even when no file gets written, so the "no file" rows search a path that
    // does not exist.
    sources.keyboardFile = dir.File("keyboard");
    if (row.keyboardFile != nullptr) {
        // The unnamed stream closes at the end of this statement, so the text is on disk before
        // FindLayout reads it.
        std::ofstream(sources.keyboardFile) << row.keyboardFile;
    }
    const platform::SessionLayout found = FindLayout(sources, "");
    std::string source = row.source;
    // The folder's path is unknown when the table is built, so "from FILE" becomes "from " and the
    // real path here; rows without the word stay as they are.
    if (const auto at = source.find("FILE"); at != std::string::npos) {
        source.replace(at, 4, sources.keyboardFile);
    }
    // Name and source are joined, as in "fr:bepo from --layout", so that a failure shows both at
    // once.
    EXPECT_EQ(platform::LayoutText(found.name) + " " + found.source,
              std::string(row.layout) + " " + source);
}

// The quoted empty variant must count as none: the rows using this text expect "fr", with no colon
// after it.
constexpr char kDebian[] =
    "# KEYBOARD CONFIGURATION FILE\n\nXKBMODEL=\"pc105\"\nXKBLAYOUT=\"fr\"\nXKBVARIANT=\"\"\n"
    "XKBOPTIONS=\"\"\n\nBACKSPACE=\"guess\"\n";

// Layout and variant lists pair by position: "us,de" with ",nodeadkeys" gives plain "us", since
// the first variant is empty and nodeadkeys belongs to de.
INSTANTIATE_TEST_SUITE_P(
    Order, LayoutSource,
    testing::Values(
        Sources{"option before all", "fr:bepo", "de", "", kDebian, "fr:bepo", "from --layout"},
        Sources{"first of a listed option", "us,de", "", "", nullptr, "us", "from --layout"},
        Sources{"environment before the file", "", "de", "nodeadkeys", kDebian, "de:nodeadkeys",
                "from XKB_DEFAULT_LAYOUT"},
        Sources{"a variant alone is no answer", "", "", "nodeadkeys", kDebian, "fr", "from FILE"},
        Sources{"first of listed variables", "", "us,de", ",nodeadkeys", nullptr, "us",
                "from XKB_DEFAULT_LAYOUT"},
        Sources{"Debian's file", "", "", "", kDebian, "fr", "from FILE"},
        Sources{"file without quotes, variant in single quotes", "", "", "",
                "XKBLAYOUT=de\n"
                "XKBVARIANT='nodeadkeys'\n",
                "de:nodeadkeys", "from FILE"},
        Sources{"file with export, comments and a list", "", "", "",
                "# XKBLAYOUT=\"es\"\nexport XKBLAYOUT=\"gb,de\"  # two\nXKBVARIANT=\"extd,\"\n",
                "gb:extd", "from FILE"},
        Sources{"file with an empty layout", "", "", "", "XKBLAYOUT=\"\"\n", "us", "by default"},
        Sources{"no file", "", "", "", nullptr, "us", "by default"}));

TEST(LayoutOption, TakesTheFirstOfEachList) {
    using platform::LayoutName;
    using platform::ParseLayoutOption;
    EXPECT_EQ(ParseLayoutOption("fr"), (LayoutName{"fr", ""}));
    EXPECT_EQ(ParseLayoutOption("de:nodeadkeys"), (LayoutName{"de", "nodeadkeys"}));
    // The colon splits the lists before the commas do: "us,de" gives us, and ",nodeadkeys" gives
    // its empty first entry.
    EXPECT_EQ(ParseLayoutOption("us,de:,nodeadkeys"), (LayoutName{"us", ""}));
}

}  // namespace

namespace {

// On Wayland the desktop's own settings come after the environment and before the system's file.
TEST(DesktopLayout, GnomeThenKdeThenTheKeyboardFile) {
    TempDir dir;
    LayoutSources sources;
    sources.keyboardFile = dir.File("keyboard");
    std::ofstream(sources.keyboardFile) << "XKBLAYOUT=us\n";
    sources.kdeLayoutFile = dir.File("kxkbrc");
    // The first entries pair up here too, so LayoutList=de,us with VariantList=nodeadkeys, must
    // read as de:nodeadkeys.
    std::ofstream(sources.kdeLayoutFile)
        << "[$Version]\nupdate_info=kxkb.upd\n\n[Layout]\nDisplayNames=,\nLayoutList=de,us\n"
           "Use=true\nVariantList=nodeadkeys,\n";
    std::string gnome = "[('xkb', 'fr+azerty'), ('xkb', 'us')]";
    // Captured by reference, so assigning to gnome below changes what the next search is told.
    sources.gnomeInputSources = [&gnome] { return gnome; };
    // Searches afresh on each call, so every expectation sees the sources as they stand at that
    // moment.
    auto found = [&] {
        const platform::SessionLayout layout = FindLayout(sources, "");
        return platform::LayoutText(layout.name) + " " + layout.source;
    };
    EXPECT_EQ(found(), "fr:azerty from GNOME's input sources");
    gnome = "@a(ss) []";  // GNOME's default: no sources of its own
    EXPECT_EQ(found(), "de:nodeadkeys from " + sources.kdeLayoutFile);
    // Opening the stream empties the file first, so the old LayoutList is gone along with the
    // switch to Use=false.
    std::ofstream(sources.kdeLayoutFile) << "[Layout]\nUse=false\n";
    EXPECT_EQ(found(), "us from " + sources.keyboardFile);
    sources.envLayout = "it";
    EXPECT_EQ(found(), "it from XKB_DEFAULT_LAYOUT");
}

TEST(DesktopLayout, GnomeSourcesGiveTheirFirstXkbLayout) {
    // Entries of another kind are passed over, so the ibus pair yields to jp; a plus sign becomes
    // the colon of LayoutText. Text that is empty or breaks off midway must give no layout.
    const std::pair<const char*, const char*> cases[] = {
        {"[('xkb', 'de')]", "de"},
        {"[('ibus', 'anthy'), ('xkb', 'jp')]", "jp"},
        {"[('xkb', 'gb+extd')]", "gb:extd"},
        {"@a(ss) []", ""},
        {"", ""},
        {"[('xkb', '", ""},
    };
    for (const auto& [text, layout] : cases) {
        const auto name = platform::FromGnomeSources(text);
        // No answer is compared as an empty string, which is what the rows without an xkb layout
        // expect.
        EXPECT_EQ(name ? platform::LayoutText(*name) : "", layout) << text;
    }
}

}  // namespace
