#include "link/web_request.h"

#include <cstring>
#include <string_view>

#include "link/protocol.h"

namespace {

constexpr std::string_view kMethods[] = {"GET",     "POST",  "PUT",     "DELETE", "HEAD",
                                         "OPTIONS", "PATCH", "CONNECT", "TRACE"};
constexpr std::string_view kBrowserHeaders[] = {"host:", "origin:"};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (Lower(text[i]) != Lower(prefix[i])) return false;
    return true;
}

// A token character of HTTP (RFC 9110), of which a method is made.
bool IsTokenChar(char c) {
    // strchr also finds the terminating null of its list, so a null character must be ruled out
    // first.
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "HTTP/" digits "." digits, as a request line ends.
bool IsVersion(std::string_view text) {
    if (!StartsWithNoCase(text, "HTTP/")) return false;
    text.remove_prefix(5);
    std::size_t dot = text.find('.');
    // After "HTTP/" is cut, "1.1" has its dot at 1 and passes, while ".1", "1." and "11" fail
    // here. A second dot fails below, as it is no digit.
    if (dot == 0 || dot == std::string_view::npos || dot + 1 == text.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (i != dot && !IsDigit(text[i])) return false;
    return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The text up to the next blank, and what follows the blanks after it.
std::string_view Part(std::string_view& rest) {
    std::size_t end = 0;
    while (end < rest.size() && !IsBlank(rest[end])) ++end;
    std::string_view part = rest.substr(0, end);
    while (end < rest.size() && IsBlank(rest[end])) ++end;
    rest.remove_prefix(end);
    return part;
}

bool IsMethod(std::string_view word) {
    if (word.empty()) return false;
    for (char c : word)
        if (!IsTokenChar(c)) return false;
    return true;
}

// METHOD TARGET VERSION, parted by spaces or tabs (as lenient servers take it), the target
// without control bytes.
bool IsRequestLine(std::string_view line) {
    std::string_view rest = line;
    std::string_view method = Part(rest);
    std::string_view target = Part(rest);
    std::string_view version = Part(rest);
    if (!IsMethod(method) || target.empty() || !rest.empty()) return false;
    for (char c : target)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return IsVersion(version);
}

bool BeginsWithMethod(std::string_view line) {
    for (std::string_view method : kMethods)
        if (line.size() > method.size() && StartsWithNoCase(line, method) &&
            IsBlank(line[method.size()]))
            return true;
    return false;
}

// Whether the line begins with a word of the protocol, as the interpreter reads its first word:
// up to a space or a control byte, in any case.
bool BeginsWithClientWord(std::string_view line) {
    std::size_t end = 0;
    while (end < line.size() && static_cast<unsigned char>(line[end]) > 0x20 &&
           static_cast<unsigned char>(line[end]) < 0x80)
        ++end;
    for (std::string_view word : kClientWords)
        if (end == word.size() && StartsWithNoCase(line, word)) return true;
    return false;
}

}  // namespace

bool IsWebRequestLine(const char* text, bool firstLine) {
    std::string_view line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (BeginsWithClientWord(line)) return false;
    for (std::string_view header : kBrowserHeaders)
        if (StartsWithNoCase(line, header)) return true;
    return firstLine && (IsRequestLine(line) || BeginsWithMethod(line));
}
