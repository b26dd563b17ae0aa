/*
 * Gives the device commands their text handling and a common loop. Serve cuts standard input into
 * lines for one callback and tells the other when the device has something; either can end the
 * loop. The parsers answer bad input with nullopt, which leaves it to the caller to complain and
 * go on.
 */
#include "common.h"

#include <libevdev/libevdev.h>
#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

namespace vdev {

void Say(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void Complain(const std::string& message) { std::fprintf(stderr, "vdev: %s\n", message.c_str()); }

std::optional<std::pair<std::uint16_t, std::uint16_t>> ParseId(const std::string& text) {
    unsigned vendor = 0, product = 0;
    char end = 0;
    // The last %c catches leftovers: "0911:149a" converts two items, while "0911:149ab" converts
    // three and is refused.
    if (std::sscanf(text.c_str(), "%4x:%4x%c", &vendor, &product, &end) != 2) return std::nullopt;
    return std::pair{static_cast<std::uint16_t>(vendor), static_cast<std::uint16_t>(product)};
}

std::optional<std::vector<std::uint8_t>> ParseHex(const std::string& text) {
    std::string digits;
    for (char c : text) {
        // Separators are dropped wherever they stand, so "1 23:4" gives the bytes 12 and 34.
        if (c == ' ' || c == ':') continue;
        // The cast matters: isxdigit is undefined for a negative char.
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        digits += c;
    }
    if (digits.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string ToHex(const std::uint8_t* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        // High half first: 0xa5 gives 'a' from 10, then '5'.
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

std::optional<unsigned> CodeByName(unsigned type, const std::string& name) {
    int code = libevdev_event_code_from_name(type, name.c_str());
    if (code < 0) return std::nullopt;
    return static_cast<unsigned>(code);
}

std::pair<std::string, std::string> SplitWord(const std::string& line) {
    // Only the first space splits: "write 01 02" gives "write" and "01 02".
    auto space = line.find(' ');
    if (space == std::string::npos) return {line, ""};
    return {line.substr(0, space), line.substr(space + 1)};
}

int Serve(int deviceFd, const std::function<bool(const std::string&)>& onLine,
          const std::function<bool()>& onDevice) {
    std::string pending;
    while (true) {
        pollfd fds[2] = {{deviceFd, POLLIN, 0}, {0, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            Complain(std::string("poll: ") + std::strerror(errno));
            return 1;
        }
        // Commands first: one sent before what the kernel then asked for is already in force.
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buffer[4096];
            ssize_t got = read(0, buffer, sizeof buffer);
            if (got <= 0) return 0;  // the commands ended: the device goes with them
            // A read may stop in the middle of a line; the tail waits here until its line feed
            // arrives, and is dropped if the input ends before that.
            pending.append(buffer, static_cast<std::size_t>(got));
            for (auto end = pending.find('\n'); end != std::string::npos;
                 end = pending.find('\n')) {
                std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (line.empty()) continue;
                // Lines already read but not yet handled are dropped with the return.
                if (!onLine(line)) return 0;
            }
        }
        // Errors and hang-ups go to onDevice as well; if they were passed over, poll would return
        // at once again and again while they last.
        if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
            if (!onDevice()) return 0;
        }
    }
}

std::optional<std::string> WaitFor(const std::function<std::optional<std::string>()>& check,
                                   std::chrono::milliseconds bound) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (true) {
        // Checked before the clock, so that check runs at least once even with a bound of zero,
        // and once more after the last sleep.
        if (auto found = check()) return found;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace vdev
