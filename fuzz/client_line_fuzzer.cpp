// Client lines through the command interpreter of a started main window, with every posted message
// handled after each line: what the log may show, what may end up in the mapped-key slots, and
// what a terminal gets of the line when the log is printed.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "device/model_table.h"
#include "fuzz_check.h"
#include "keys/hotkey.h"
#include "link/interpreter.h"
#include "platform/core/escape.h"
#include "support/test_window.h"

namespace {

using testing_support::TestWindow;

constexpr std::size_t kLongestReceivedLine = 255;
constexpr std::size_t kLongestInterpretedLine = 63;
constexpr const char* kSlotNames[kMappedKeySlots] = {"f1", "f2", "f3", "f4", "eol"};

// Every text of the program's own that a client line can bring into the log.
std::set<std::string> OwnTexts() {
    std::set<std::string> texts = {
        "ERROR - command too long",
        "Tonvexa connected.",
        "ERROR - Rejected mapped key.",
        "ERROR - Rejected hot key.",
        "Cleared hot key.",
        "Accepted hot key.",
        "No recognized devices are connected!",
        "----- Waiting for client to connect.",
        "Error MCIERR_PSPCTRL_NOT_INSTALLED in TurnDirectModeOn()",
        "Error MCIERR_PSPCTRL_SET_SERIALPORTNR in TurnDirectModeOn()",
        "Error MCIERR_PSPCTRL_SET_DIRECT_MODE in TurnDirectModeOn()",
        "Error unknown in TurnDirectModeOn()",
    };
    for (const DeviceModel& model : ModelTable())
        texts.insert(std::string("Found ") + model.displayName);
    return texts;
}

bool IsBlank(unsigned char byte) { return (byte >= 0x09 && byte <= 0x0D) || byte == ' '; }
bool EndsWord(unsigned char byte) { return byte <= 0x20 || byte >= 0x80; }
std::string Lowered(std::string text) {
    for (char& byte : text)
        if (byte >= 'A' && byte <= 'Z') byte = static_cast<char>(byte - 'A' + 'a');
    return text;
}

// The argument of a "sethk" line the interpreter takes, or false for any other line.
bool SethkArgument(const std::string& line, std::string* argument) {
    if (line.size() > kLongestInterpretedLine) return false;
    std::string trimmed = line;
    while (!trimmed.empty() && IsBlank(static_cast<unsigned char>(trimmed.back())))
        trimmed.pop_back();
    if (Lowered(trimmed.substr(0, 5)) != "sethk") return false;
    if (trimmed.size() > 5 && !EndsWord(static_cast<unsigned char>(trimmed[5]))) return false;
    *argument = trimmed.size() > 5 ? trimmed.substr(6) : "";
    return true;
}

struct Assignment {
    int slot = -1;
    std::int32_t code = -1;
};

// What an assignment of the argument must store: the name up to the first '=' or other byte that
// ends a token (the whole argument where there is none, which is then the shortcut text as well).
Assignment Expected(const std::string& argument) {
    std::size_t end = 0;
    while (end < argument.size() && argument[end] != '=' &&
           !(static_cast<unsigned char>(argument[end]) < 0x20) &&
           !(static_cast<unsigned char>(argument[end]) >= 0x80))
        ++end;
    const bool split = end < argument.size();
    const std::string name = Lowered(split ? argument.substr(0, end) : argument);
    Assignment assignment;
    for (int slot = 0; slot < kMappedKeySlots; ++slot)
        if (name == kSlotNames[slot]) assignment.slot = slot;
    if (assignment.slot >= 0)
        assignment.code = ParseHotkeySpec((split ? argument.substr(end + 1) : argument).c_str());
    return assignment;
}

const char* Outcome(const Assignment& assignment) {
    if (assignment.slot < 0) return "ERROR - Rejected mapped key.";
    if (assignment.code < 0) return "ERROR - Rejected hot key.";
    return assignment.code == 0 ? "Cleared hot key." : "Accepted hot key.";
}

TestWindow& Window() {
    // Started once and kept for the whole run, the start-up being far dearer than a line. Made
    // after the client link's own state, so that at exit it closes (and the server thread ends)
    // before that state goes.
    static TestWindow window;
    static const bool started = window.Start();
    FUZZ_CHECK(started, "the window did not start");
    return window;
}

void CheckLamps(const std::vector<std::string>& commands) {
    static const std::set<std::string> kLamps = {"1", "6", "7", "8", "9", "10", "11"};
    for (const std::string& command : commands) {
        if (command.rfind("SET_LED ", 0) != 0) continue;
        FUZZ_CHECK(kLamps.count(command.substr(command.rfind(' ') + 1)) == 1, "unknown lamp state");
    }
}

// The code point of the UTF-8 character at text[i], worked out from its bits, and its length; a
// length of 0 where the bytes there are no well-formed character of two or more bytes.
std::pair<std::uint32_t, std::size_t> Decoded(const std::string& text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = (lead & 0xE0) == 0xC0   ? 2
                               : (lead & 0xF0) == 0xE0 ? 3
                               : (lead & 0xF8) == 0xF0 ? 4
                                                       : 0;
    if (length == 0 || i + length > text.size()) return {0, 0};
    std::uint32_t point = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return {0, 0};
        point = point << 6 | (next & 0x3F);
    }
    constexpr std::uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < kShortest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return {0, 0};
    return {point, length};
}

// What a terminal may be given of a log line: printable ASCII and characters from U+00A0 on as
// they are, every other byte escaped.
std::string TerminalSafe(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto [point, length] = Decoded(text, i);
        const bool invisible = point == 0x061C || (point >= 0x200B && point <= 0x200F) ||
                               (point >= 0x202A && point <= 0x202E) ||
                               (point >= 0x2060 && point <= 0x2064) ||
                               (point >= 0x2066 && point <= 0x2069) || point == 0x2028 ||
                               point == 0x2029 || point == 0xFEFF;
        if (length > 0 && invisible) {
            // Format and direction characters could reorder or hide what the line shows.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(point));
            out += escaped;
            i += length - 1;
        } else if (length > 0 && point >= 0xA0) {
            out += text.substr(i, length);
            i += length - 1;
        } else if (byte == '\\') {
            out += "\\\\";
        } else if (byte == '\n' || byte == '\r' || byte == '\t') {
            out += byte == '\n' ? "\\n" : byte == '\r' ? "\\r" : "\\t";
        } else if (byte < 0x20 || byte >= 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

void CheckLine(TestWindow& t, const std::string& line) {
    static const std::set<std::string> kOwnTexts = OwnTexts();
    std::array<std::int32_t, kMappedKeySlots> before;
    std::copy(std::begin(t.window->m_hotkeys), std::end(t.window->m_hotkeys), before.begin());
    const std::size_t commandsBefore = t.driver.commands.size();
    t.window->m_listMessages.ResetContent();

    // The line in a heap block of its exact size, so that a read past its NUL is caught.
    char* received = static_cast<char*>(std::malloc(line.size() + 1));
    std::memcpy(received, line.c_str(), line.size() + 1);
    OnClientLine(t.window.get(), received);
    FUZZ_CHECK(std::memcmp(received, line.c_str(), line.size() + 1) == 0, "the line was changed");
    std::free(received);
    t.Pump();

    std::vector<std::string> log = t.Log();
    std::string argument;
    const bool sethk = SethkArgument(line, &argument);
    for (const std::string& entry : log) {
        const bool reason = sethk && entry.rfind("Rejected because ", 0) == 0;
        FUZZ_CHECK(kOwnTexts.count(entry) == 1 || entry == line || (sethk && entry == argument) ||
                       reason,
                   "a log line that is neither the program's nor the client's");
    }
    std::array<std::int32_t, kMappedKeySlots> expected = before;
    if (sethk) {
        const Assignment assignment = Expected(argument);
        // A rejected hot key is followed by the line that says why.
        const bool rejectedKey = assignment.slot >= 0 && assignment.code < 0;
        FUZZ_CHECK(log.size() == (rejectedKey ? 3u : 2u) && log[0] == argument &&
                       log[1] == Outcome(assignment),
                   "the log of an assignment");
        if (rejectedKey)
            FUZZ_CHECK(log[2].rfind("Rejected because ", 0) == 0 && log[2].back() == '.',
                       "the reason of a rejected hot key");
        if (assignment.slot >= 0 && assignment.code >= 0)
            expected[assignment.slot] = assignment.code;
    }
    for (int slot = 0; slot < kMappedKeySlots; ++slot) {
        FUZZ_CHECK(t.window->m_hotkeys[slot] >= 0, "a rejected code was stored");
        FUZZ_CHECK(t.window->m_hotkeys[slot] == expected[slot], "a slot holds the wrong code");
    }
    CheckLamps(t.driver.CommandsSince(commandsBefore));
    FUZZ_CHECK(platform::EscapeControlBytes(line) == TerminalSafe(line),
               "the printed form of the line");
}

}  // namespace

// The input is a client's byte stream, cut into lines as the server cuts it (after a line feed or
// at 255 bytes); each line reaches the interpreter as a C text, which ends at its first NUL.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TestWindow& t = Window();
    std::fill(std::begin(t.window->m_hotkeys), std::end(t.window->m_hotkeys), 0);
    t.driver.commands.clear();
    const std::string stream(reinterpret_cast<const char*>(data), size);
    for (std::size_t start = 0; start < stream.size();) {
        std::size_t end = std::min(stream.find('\n', start), stream.size() - 1) + 1;
        end = std::min(end, start + kLongestReceivedLine);
        const std::string piece = stream.substr(start, end - start);
        CheckLine(t, piece.substr(0, piece.find('\0')));
        start = end;
    }
    return 0;
}
