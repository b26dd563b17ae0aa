// The small TOML files a user keeps (the settings file, device profiles): read so that no file in
// their folders can hang, exhaust or crash Tellgate. Their parsing is in config_toml.h, apart, so
// that a program that reads no such file links no TOML parser.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// A settings file or a profile is a few kB; one past this is refused unread.
constexpr std::size_t kMostConfigBytes = 256 * 1024;
// Levels of tables, arrays and dotted key parts, together: the parser recurses on each, so a text
// past this is refused before it sees it. The shipped profiles use three.
constexpr int kMostConfigDepth = 32;

struct ConfigText {
    std::string text;
    bool missing = false;  // nothing by that name (a dangling link included); no error
    std::string error;     // "PATH: cannot be read: why"
};
// The file's text, read only if it is a regular file (a link to one is fine) of at most `most`
// bytes, without ever waiting on it: a FIFO, a device node or a folder is refused unopened.
ConfigText ReadConfigFile(const std::string& path, std::size_t most = kMostConfigBytes);

// Puts `text` in the file's place in one step (a hidden temporary file beside it, written to the
// disk, then renamed over it), so that a reader meanwhile sees the old text or the new, never half
// of it. A link is written through, to the file it names, which need not be there yet; the mode of
// the file that was there stays (0644 for a new one). False, with "PATH: cannot be written: why" in
// *error, when it could not be done; the file is then as it was.
bool WriteConfigFile(const std::string& path, const std::string& text, std::string* error);

struct DepthProblem {
    std::size_t line = 0, column = 0;  // 0: none
};
// Where `text` first goes deeper than `most` levels, as the parser would count them.
DepthProblem FindDepthProblem(std::string_view text, int most = kMostConfigDepth);

}  // namespace platform
