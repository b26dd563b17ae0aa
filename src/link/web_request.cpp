/*
 * Decides from the text of one line whether it belongs to an HTTP request. IsWebRequestLine drops
 * the line ending and looks for a browser header on a line in any position. Only for a first line
 * does it go on to the full request-line grammar, and then to the looser test for a known method
 * at the start.
 */
#include "link/web_request.h"

#include <cstring>
#include <string_view>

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

// METHOD SP TARGET SP VERSION, the target without spaces or control bytes.
bool IsRequestLine(std::string_view line) {
    // For "GET /a HTTP/1.1" methodEnd is 3 and targetEnd is 6, which leaves "HTTP/1.1" for
    // IsVersion. Two spaces in a row make an empty target and are refused.
    std::size_t methodEnd = line.find(' ');
    if (methodEnd == 0 || methodEnd == std::string_view::npos) return false;
    for (std::size_t i = 0; i < methodEnd; ++i)
        if (!IsTokenChar(line[i])) return false;
    std::size_t targetEnd = line.find(' ', methodEnd + 1);
    if (targetEnd == std::string_view::npos || targetEnd == methodEnd + 1) return false;
    for (std::size_t i = methodEnd + 1; i < targetEnd; ++i)
        if (static_cast<unsigned char>(line[i]) <= 0x20 || line[i] == 0x7F) return false;
    return IsVersion(line.substr(targetEnd + 1));
}

// Needs no version, so it still matches when the end of the line was cut off. The method must be
// in capitals and followed by a space: "GET /a" matches, "GETS /a" and "get /a" do not.
bool BeginsWithMethod(std::string_view line) {
    for (std::string_view method : kMethods)
        if (line.size() > method.size() && line.substr(0, method.size()) == method &&
            line[method.size()] == ' ')
            return true;
    return false;
}

}  // namespace

bool IsWebRequestLine(const char* text, bool firstLine) {
    // The text must be a null-terminated string, not null. Its line ending has to go, or IsVersion
    // would take the "\r" for a bad digit.
    std::string_view line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    for (std::string_view header : kBrowserHeaders)
        if (StartsWithNoCase(line, header)) return true;
    return firstLine && (IsRequestLine(line) || BeginsWithMethod(line));
}
