// Writes the user's settings file for the window's Settings dialog. toml++ would write a table
// afresh, losing every comment, so the file is edited line by line instead: each setting that
// changes has its own line, found by the parser's positions.
#include <toml++/toml.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "platform/core/config_toml.h"
#include "platform/setting_origin.h"
#include "settings.h"

using platform::TomlString;

namespace {

// Begins the text of a file that does not exist yet. Comments alone parse as an empty table, so
// EditSettingsText can add lines beneath it.
constexpr const char* kHeader =
    "# Tellgate's settings, named as its long options (man tellgate, SETTINGS); the command line\n"
    "# overrides them. File > Settings... in Tellgate's window changes only the lines it must.\n";

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The byte offset of a 1-based column, which toml++ counts in code points.
std::size_t ByteOfColumn(std::string_view line, std::size_t column) {
    std::size_t points = 1;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const bool starts = (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
        if (starts && points++ == column) return i;
    }
    return line.size();
}

// The byte offset in `text` of a parser's position.
std::size_t OffsetOf(std::string_view text, const toml::source_position& at) {
    std::size_t start = 0;
    for (std::size_t line = 1; line < at.line && start != std::string_view::npos; ++line) {
        start = text.find('\n', start);
        if (start != std::string_view::npos) ++start;
    }
    if (start == std::string_view::npos) return text.size();
    const std::size_t end = std::min(text.find('\n', start), text.size());
    return start + ByteOfColumn(text.substr(start, end - start), at.column);
}

bool OnlySpace(std::string_view text) {
    return text.find_first_not_of(" \t\r") == std::string_view::npos;
}

// The line end the file already uses, so that a line added matches the others.
std::string_view LineEnd(std::string_view text) {
    const std::size_t feed = text.find('\n');
    return feed != std::string_view::npos && feed > 0 && text[feed - 1] == '\r' ? "\r\n" : "\n";
}

// The offset of the start of the line that holds `offset`.
std::size_t LineStart(std::string_view text, std::size_t offset) {
    while (offset > 0 && text[offset - 1] != '\n') --offset;
    return offset;
}

// Where a line added to `table` goes: before its first table of its own (a [header], after
// which a key would belong to that table), and before the comment lines right above it; else at
// the end.
std::optional<std::size_t> BeforeFirstHeader(std::string_view body, const toml::table& table) {
    std::optional<std::size_t> first;
    for (auto&& [name, node] : table) {
        const toml::table* inner = node.as_table();
        if (inner == nullptr || inner->is_inline()) continue;
        const std::size_t at = LineStart(body, OffsetOf(body, node.source().begin));
        if (!first || at < *first) first = at;
    }
    if (!first) return std::nullopt;
    std::size_t at = *first;
    while (at > 0) {
        const std::size_t previous = LineStart(body, at - 1);
        const std::size_t text = body.find_first_not_of(" \t", previous);
        if (text >= at || body[text] != '#') break;
        at = previous;
    }
    return at;
}

// `body` with `key` of `table` given `tomlValue`, or its line removed when there is none; an entry
// added goes at `addAt` (none: the end). The rest of the text stays byte for byte.
std::string EditEntry(std::string body, const toml::table& table, const std::string& key,
                      const std::optional<std::string>& tomlValue,
                      std::optional<std::size_t> addAt) {
    for (auto&& [name, node] : table) {
        if (name.str() != key) continue;
        const std::size_t valueStart = OffsetOf(body, node.source().begin);
        const std::size_t valueEnd = OffsetOf(body, node.source().end);
        if (tomlValue) return body.replace(valueStart, valueEnd - valueStart, *tomlValue);
        // The whole setting goes, from its line's start; what follows it on its last line goes too
        // unless it is a comment of the user's, which stays on a line of its own.
        std::size_t lineStart = OffsetOf(body, name.source().begin);
        while (lineStart > 0 && body[lineStart - 1] != '\n') --lineStart;
        const std::size_t feed = body.find('\n', valueEnd);
        const std::size_t lineEnd = feed == std::string::npos ? body.size() : feed + 1;
        const std::string_view rest = std::string_view(body).substr(valueEnd, lineEnd - valueEnd);
        if (OnlySpace(rest.substr(0, rest.find('\n'))))
            return body.erase(lineStart, lineEnd - lineStart);
        const std::size_t comment = body.find_first_not_of(" \t", valueEnd);
        return body.erase(lineStart, comment - lineStart);
    }
    if (!tomlValue) return body;
    const std::string end(LineEnd(body));
    if (addAt) return body.insert(*addAt, key + " = " + *tomlValue + end);
    if (!body.empty() && body.back() != '\n') body += end;
    return body + key + " = " + *tomlValue + end;
}

// `body` with a top-level setting edited: a new one goes above the first [table].
std::string EditBody(std::string body, const toml::table& root, const std::string& key,
                     const std::optional<std::string>& tomlValue) {
    const std::optional<std::size_t> addAt = BeforeFirstHeader(body, root);
    return EditEntry(std::move(body), root, key, tomlValue, addAt);
}

// `body` with a button of the [buttons] table edited, the table added where there is none; none
// where the table or the button is written in a form that a line cannot change (a table of its
// own, [buttons.play]; buttons = { ... } on one line).
std::optional<std::string> EditButton(std::string body, const toml::table& root,
                                      const std::string& button,
                                      const std::optional<std::string>& tomlValue) {
    const toml::table* buttons = root["buttons"].as_table();
    const std::string end(LineEnd(body));
    if (buttons == nullptr) {
        if (!tomlValue) return body;
        if (!body.empty() && body.back() != '\n') body += end;
        return body + "[buttons]" + end + button + " = " + *tomlValue + end;
    }
    if (buttons->is_inline()) return std::nullopt;
    if (const toml::node* entry = buttons->get(button)) {
        const toml::table* own = entry->as_table();
        if (own != nullptr && !own->is_inline()) return std::nullopt;
        return EditEntry(std::move(body), *buttons, button, tomlValue, std::nullopt);
    }
    // A new button goes after the table's last line of its own, which is its header's where it
    // has no key yet; never into a [buttons.NAME] table that follows.
    std::size_t after = OffsetOf(body, buttons->source().begin);
    for (auto&& [name, node] : *buttons) {
        const toml::table* own = node.as_table();
        if (own == nullptr || own->is_inline()) after = std::max(after, OffsetOf(body, node.source().end));
    }
    const std::size_t feed = body.find('\n', after);
    if (feed == std::string::npos) body += end;
    const std::size_t addAt = feed == std::string::npos ? body.size() : feed + 1;
    return EditEntry(std::move(body), *buttons, button, tomlValue, addAt);
}

}  // namespace

std::optional<std::string> EditSettingsText(const std::string& text, const std::string& key,
                                            const std::optional<std::string>& tomlValue) {
    // The parser reads past a byte order mark and counts its columns after it: so does the edit,
    // and the mark stays.
    const bool marked = text.starts_with(kByteOrderMark);
    const std::string body = marked ? text.substr(kByteOrderMark.size()) : text;
    platform::ConfigToml parsed = platform::ParseConfigToml(body, "");
    if (!parsed.error.empty()) return std::nullopt;
    return std::string(marked ? kByteOrderMark : "") + EditBody(body, parsed.table, key, tomlValue);
}

std::optional<std::string> EditButtonText(const std::string& text, const std::string& button,
                                          const std::optional<std::string>& tomlValue) {
    const bool marked = text.starts_with(kByteOrderMark);
    const std::string body = marked ? text.substr(kByteOrderMark.size()) : text;
    platform::ConfigToml parsed = platform::ParseConfigToml(body, "");
    if (!parsed.error.empty()) return std::nullopt;
    std::optional<std::string> edited = EditButton(body, parsed.table, button, tomlValue);
    if (!edited) return std::nullopt;
    return std::string(marked ? kByteOrderMark : "") + *edited;
}

std::string ButtonToml(const ButtonSetting& setting) {
    if (!setting.hold) return TomlString(setting.shortcut);
    return "{ shortcut = " + TomlString(setting.shortcut) + ", hold = true }";
}

namespace {

std::optional<ButtonSetting> Find(const ButtonSettings& buttons, const std::string& button) {
    auto found = buttons.find(button);
    return found == buttons.end() ? std::nullopt : std::optional(found->second);
}

// Each button bound otherwise in `chosen` than in `shown`, written into `edited`: a binding as the
// one beneath loses its line, one removed where a file beneath binds the button is written empty.
void EditButtons(const ButtonSettings& shown, const ButtonSettings& chosen,
                 const ButtonSettings& beneath, ButtonSettings* expected,
                 std::optional<std::string>* edited, bool* changed) {
    ButtonSettings both = shown;
    both.insert(chosen.begin(), chosen.end());
    for (const auto& [button, unused] : both) {
        const std::optional<ButtonSetting> wanted = Find(chosen, button);
        if (wanted == Find(shown, button) || !*edited) continue;
        *changed = true;
        const std::optional<ButtonSetting> under = Find(beneath, button);
        std::optional<std::string> toml;
        if (wanted != under) toml = wanted ? ButtonToml(*wanted) : std::string("\"\"");
        *edited = EditButtonText(**edited, button, toml);
        if (wanted) {
            (*expected)[button] = *wanted;
        } else {
            expected->erase(button);
        }
    }
}

}  // namespace

bool SaveUserSettings(const SettingsSources& sources, const Settings& shown, const Settings& chosen,
                      std::string* error) {
    // The file as it is now, which may have been edited since the dialog opened: only what the
    // user changed in the dialog is written over it.
    platform::ConfigText file = platform::ReadConfigFile(sources.userPath);
    if (!file.error.empty()) {
        *error = file.error;
        return false;
    }
    SettingsRead now = ParseSettings(file.text, sources.userPath);
    if (!now.error.empty()) {
        *error = now.error + " (mend or remove the file, then save again)";
        return false;
    }
    const Settings& beneath = sources.beneathUser;
    Settings expected = Overlay(beneath, now.values);
    std::optional<std::string> edited = file.missing ? std::string(kHeader) : file.text;
    bool changed = false;
    auto edit = [&](const char* key, const auto& wanted, const auto& before, const auto& under,
                    auto& into, const std::string& tomlValue) {
        if (wanted == before || !edited) return;
        changed = true;
        into = wanted;
        edited = EditSettingsText(*edited, key,
                                  wanted == under ? std::nullopt : std::optional(tomlValue));
    };
    edit("keys", chosen.keys, shown.keys, beneath.keys, expected.keys, TomlString(chosen.keys));
    edit("layout", chosen.layout, shown.layout, beneath.layout, expected.layout,
         TomlString(chosen.layout));
    edit("driver", chosen.driver, shown.driver, beneath.driver, expected.driver,
         TomlString(chosen.driver));
    edit("listen", chosen.listen, shown.listen, beneath.listen, expected.listen,
         TomlString(chosen.listen));
    edit("port", chosen.port, shown.port, beneath.port, expected.port,
         std::to_string(chosen.port));
    EditButtons(shown.buttons, chosen.buttons, beneath.buttons, &expected.buttons, &edited,
                &changed);
    if (!changed) return true;
    // What is written must read back as what was meant; the file is left alone otherwise.
    if (edited) {
        SettingsRead check = ParseSettings(*edited, sources.userPath);
        if (!check.error.empty() || Overlay(beneath, check.values) != expected) edited.reset();
    }
    if (!edited) {
        *error = sources.userPath + ": left as it is: the edited text would not read back as chosen";
        return false;
    }
    return platform::WriteConfigFile(sources.userPath, *edited, error);
}
