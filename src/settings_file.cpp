// Writes the user's settings file for the window's Settings dialog. toml++ would write a table
// afresh, losing every comment, so the file is edited line by line instead: each setting that
// changes has its own line, found by the parser's positions.
#include <fcntl.h>
#include <sys/stat.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/setting_origin.h"
#include "settings.h"

namespace fs = std::filesystem;
using platform::TomlString;

namespace {

// Begins the text of a file that does not exist yet. Comments alone parse as an empty table, so
// EditSettingsText can add lines beneath it.
constexpr const char* kHeader =
    "# Tellgate's settings, named as its long options (man tellgate, SETTINGS); the command line\n"
    "# overrides them. File > Settings... in Tellgate's window changes only the lines it must.\n";

// getline drops the newlines and gives no extra line for one at the end; EditSettingsText puts one
// after every line, so a last line without a newline gains one.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The byte offset of a 1-based column, which toml++ counts in code points.
std::size_t ByteOfColumn(const std::string& line, std::size_t column) {
    std::size_t points = 1;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // A UTF-8 continuation byte (10xxxxxx) begins no code point and is not counted. For column
        // 3 in "aéb", bytes 0, 1 and 3 begin code points 1, 2 and 3, so the answer is 3.
        const bool starts = (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
        if (starts && points++ == column) return i;
    }
    // A value that ends its line has its end column one past the last character; the line's length
    // then makes the rest empty.
    return line.size();
}

std::string Trimmed(const std::string& text) {
    std::size_t first = text.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : text.substr(first);
}

std::string ReadAll(const std::string& path, bool* missing, std::string* error) {
    std::ifstream in(path);
    *missing = false;
    if (!in.is_open()) {
        *missing = errno == ENOENT;
        if (!*missing) *error = path + ": cannot be read: " + std::strerror(errno);
        return "";
    }
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the file in one step, so that a start meanwhile reads the old file or the new one.
bool WriteWhole(const std::string& path, const std::string& text, std::string* error) {
    std::error_code failure;
    // A symbolic link is followed first, since rename would replace the link itself and leave the
    // file it points to as it was.
    fs::path target = fs::is_symlink(path, failure) ? fs::canonical(path, failure) : fs::path(path);
    fs::create_directories(target.parent_path(), failure);
    // The temporary file lies in the target's directory, so the rename stays within one file
    // system, where it is atomic.
    std::string temporary = target.string() + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        *error = path + ": cannot be written: " + std::strerror(errno);
        return false;
    }
    struct stat old {};
    // mkstemp creates the file with mode 0600, so the old file's permissions are carried over, or
    // 0644 is set for a new one.
    fchmod(fd, stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);
    bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // Flushed before the rename, so that the name does not come to stand for contents not yet on
    // disk. errno is kept next because close may change it.
    written = fsync(fd) == 0 && written;
    const int writeError = errno;
    close(fd);
    if (!written || rename(temporary.c_str(), target.c_str()) != 0) {
        *error = path + ": cannot be written: " + std::strerror(written ? errno : writeError);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::string EditSettingsText(const std::string& text, const std::string& key,
                             const std::optional<std::string>& tomlValue) {
    toml::table root = toml::parse(text);
    std::vector<std::string> lines = Lines(text);
    std::string out;
    bool found = false;
    for (auto&& [name, node] : root) {
        if (name.str() != key) continue;
        found = true;
        // Positions count from 1, the vector from 0. A value may span lines, as a multi-line
        // string does; at most one line replaces them. The line layout = "fr"  # home becomes
        // layout = "de"  # home for a new value, and # home for none.
        const std::size_t first = name.source().begin.line - 1, last = node.source().end.line - 1;
        // What follows the value on its last line: a comment of the user's, most often.
        const std::string& end = lines[last];
        std::string rest = end.substr(ByteOfColumn(end, node.source().end.column));
        std::vector<std::string> replacement;
        if (tomlValue) {
            replacement.push_back(key + " = " + *tomlValue + rest);
        } else if (!Trimmed(rest).empty()) {
            replacement.push_back(Trimmed(rest));
        }
        lines.erase(lines.begin() + static_cast<long>(first),
                    lines.begin() + static_cast<long>(last) + 1);
        lines.insert(lines.begin() + static_cast<long>(first), replacement.begin(),
                     replacement.end());
    }
    // A new key goes at the end. That is still the top level in a file that ParseSettings accepts,
    // since it refuses every table.
    if (!found && tomlValue) lines.push_back(key + " = " + *tomlValue);
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

bool SaveUserSettings(const SettingsSources& sources, const Settings& chosen, std::string* error) {
    bool missing = false;
    std::string text = ReadAll(sources.userPath, &missing, error);
    // Needs *error empty on entry: text left there by an earlier call would look like a failed
    // read.
    if (!missing && !error->empty()) return false;
    // The file as it is now, which may have been edited since the start.
    SettingsRead now = ParseSettings(text, sources.userPath);
    if (!now.error.empty()) {
        *error = now.error + " (mend or remove the file, then save again)";
        return false;
    }
    const Settings& beneath = sources.beneathUser;
    const Settings saved = Overlay(beneath, now.values);
    std::string edited = missing ? std::string(kHeader) : text;
    bool changed = false;
    auto edit = [&](const char* key, const auto& wanted, const auto& current, const auto& under,
                    const std::string& tomlValue) {
        // A choice equal to what the file now gives leaves its line alone. With "fr" beneath and
        // "de" in the file, choosing "fr" removes the line, and choosing "es" rewrites it.
        if (wanted == current) return;
        changed = true;
        // The text is parsed again for each edit, since an earlier one may have moved the lines.
        edited = EditSettingsText(edited, key,
                                  wanted == under ? std::nullopt : std::optional(tomlValue));
    };
    edit("keys", chosen.keys, saved.keys, beneath.keys, TomlString(chosen.keys));
    edit("layout", chosen.layout, saved.layout, beneath.layout, TomlString(chosen.layout));
    edit("driver", chosen.driver, saved.driver, beneath.driver, TomlString(chosen.driver));
    edit("listen", chosen.listen, saved.listen, beneath.listen, TomlString(chosen.listen));
    edit("port", chosen.port, saved.port, beneath.port, std::to_string(chosen.port));
    // With no setting changed nothing is written, and a missing file is not created.
    if (!changed) return true;
    return WriteWhole(sources.userPath, edited, error);
}
