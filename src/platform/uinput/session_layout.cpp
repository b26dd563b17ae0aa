/*
 * Finds the one layout and variant to type with by trying the sources in a fixed order until one
 * names a layout. The From... readers turn a file, the X server's answer or gsettings text into a
 * LayoutName, or into nullopt when no layout is named, which sends FindLayout on to its next
 * source. Reading problems are not reported on the way: an unreadable file or a failed command
 * looks the same as a source that says nothing. The result carries a text naming its source.
 */
#include "platform/uinput/session_layout.h"

#include <cstdio>
#include <fstream>
#include <optional>

#include "platform/modules/module_loader.h"
#include "platform/xtest/x11_module.h"

namespace platform {
namespace {

// Blank text returns before the substr, so the second search is sure to find a character. The '\r'
// drops the end of a CRLF line, which getline leaves in place.
std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Without a comma, find gives npos and substr takes the whole list; ",dvorak" gives an empty
// entry.
std::string FirstEntry(const std::string& list) { return Trimmed(list.substr(0, list.find(','))); }

// Layouts and variants pair up by position, so both lists are cut to their first entry: "us,de"
// with ",nodeadkeys" gives us without a variant. A variant without a layout counts as nothing
// named.
std::optional<LayoutName> Named(const std::string& layouts, const std::string& variants) {
    LayoutName name{FirstEntry(layouts), FirstEntry(variants)};
    if (name.layout.empty()) {
        return std::nullopt;
    }
    return name;
}

// The value of a shell assignment line KEY=value, KEY="value" or KEY='value'.
std::optional<std::string> Assigned(const std::string& line, const std::string& key) {
    // A commented-out line starts with '#', so it fails the key test below.
    std::string text = Trimmed(line);
    if (text.starts_with("export ")) {
        text = Trimmed(text.substr(7));
    }
    // The '=' is part of the test, so a longer name that merely begins with the key does not
    // match.
    if (!text.starts_with(key + "=")) {
        return std::nullopt;
    }
    const std::string value = text.substr(key.size() + 1);
    if (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
        // The value runs to the next quote of the same kind, or to the end of the line if there is
        // none: for "us" in quotes, end is 3 and two characters are taken.
        const auto end = value.find(value.front(), 1);
        return value.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    }
    return value.substr(0, value.find_first_of(" \t#"));
}

std::optional<LayoutName> FromKeyboardFile(const std::string& path) {
    std::ifstream file(path);
    std::string layouts, variants;
    // A file that did not open ends this loop at once and leaves both lists empty. A later
    // assignment replaces an earlier one, as in a shell.
    for (std::string line; std::getline(file, line);) {
        if (auto value = Assigned(line, "XKBLAYOUT")) {
            layouts = *value;
        } else if (auto value = Assigned(line, "XKBVARIANT")) {
            variants = *value;
        }
    }
    return Named(layouts, variants);
}

// The layout the X server's keymap was made from, through the x11 module.
std::optional<LayoutName> FromXServer(const std::string& displayName) {
    std::string why;
    auto* layout = TELLGATE_MODULE_ENTRY("x11", tellgate_x11_layout, &why);
    LayoutName lists;
    if (layout == nullptr || !layout(displayName, &lists)) return std::nullopt;
    return Named(lists.layout, lists.variant);
}

// KDE Plasma's keyboard settings: [Layout] LayoutList=fr,us and VariantList=,.
std::optional<LayoutName> FromKdeFile(const std::string& path) {
    std::ifstream file(path);
    std::string layouts, variants;
    bool inLayout = false;
    for (std::string line; std::getline(file, line);) {
        line = Trimmed(line);
        if (line.starts_with("[")) {
            // Another section's header turns this off again, so the same keys elsewhere in the
            // file are ignored.
            inLayout = line == "[Layout]";
        } else if (inLayout && line.starts_with("LayoutList=")) {
            // 11 is the length of "LayoutList="; the 12 below is that of "VariantList=".
            layouts = line.substr(11);
        } else if (inLayout && line.starts_with("VariantList=")) {
            variants = line.substr(12);
        }
    }
    return Named(layouts, variants);
}

}  // namespace

std::optional<LayoutName> FromGnomeSources(const std::string& text) {
    for (size_t at = text.find("('xkb',"); at != std::string::npos;
         at = text.find("('xkb',", at + 1)) {
        // The prefix is 7 characters long, so the search for the opening quote starts just after
        // its comma.
        const size_t open = text.find('\'', at + 7);
        const size_t close = open == std::string::npos ? open : text.find('\'', open + 1);
        if (close == std::string::npos) break;
        const std::string source = text.substr(open + 1, close - open - 1);
        const size_t plus = source.find('+');
        LayoutName name{source.substr(0, plus),
                        plus == std::string::npos ? "" : source.substr(plus + 1)};
        // An entry with an empty layout is passed over for the next xkb entry.
        if (!name.layout.empty()) return name;
    }
    return std::nullopt;
}

std::string GnomeInputSources() {
    std::string text;
    // Read from dconf's files by gsettings itself; it starts no service and answers at once.
    if (FILE* pipe =
            popen("gsettings get org.gnome.desktop.input-sources sources 2>/dev/null", "r")) {
        char chunk[512];
        for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
            text.append(chunk, got);
        // A failed command's partial output is dropped, so FromGnomeSources finds nothing in it.
        if (pclose(pipe) != 0) text.clear();
    }
    return text;
}

// "de:nodeadkeys" gives de with nodeadkeys, "us" gives us with no variant. An empty layout is not
// refused here; compiling it is what fails.
LayoutName ParseLayoutOption(const std::string& text) {
    const auto colon = text.find(':');
    if (colon == std::string::npos) {
        return {FirstEntry(text), {}};
    }
    return {FirstEntry(text.substr(0, colon)), FirstEntry(text.substr(colon + 1))};
}

SessionLayout FindLayout(const LayoutSources& sources, const std::string& display) {
    // An explicit setting ends the search even when other sources disagree.
    if (!sources.option.empty()) {
        return {ParseLayoutOption(sources.option),
                "from " + SettingPlace("layout", sources.optionOrigin)};
    }
    if (auto name = Named(sources.envLayout, sources.envVariant)) {
        return {*name, "from XKB_DEFAULT_LAYOUT"};
    }
    if (!display.empty()) {
        if (auto name = FromXServer(display)) {
            return {*name, "from X display " + display};
        }
    }
    // An unset std::function would throw when called, hence the test.
    if (sources.gnomeInputSources) {
        if (auto name = FromGnomeSources(sources.gnomeInputSources())) {
            return {*name, "from GNOME's input sources"};
        }
    }
    if (!sources.kdeLayoutFile.empty()) {
        if (auto name = FromKdeFile(sources.kdeLayoutFile)) {
            return {*name, "from " + sources.kdeLayoutFile};
        }
    }
    if (auto name = FromKeyboardFile(sources.keyboardFile)) {
        return {*name, "from " + sources.keyboardFile};
    }
    return {{"us", {}}, "by default"};
}

}  // namespace platform
