// vdev read: the key events of one event node, one line each, for a script to compare.
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common.h"
#include "vdev.h"

namespace vdev {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The event node of the input device with this name, if one is present now.
std::optional<std::string> NodeByName(const std::string& name) {
    // With the error code passed in, a directory that cannot be opened gives an empty loop instead
    // of an exception, and the caller simply sees that no device is present yet.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/sys/class/input", error)) {
        std::string file = entry.path().filename();
        if (!file.starts_with("event")) continue;
        std::ifstream in(entry.path() / "device" / "name");
        std::string found;
        // getline drops the newline that sysfs appends, so the comparison is on the whole name. If
        // several devices share it, the first in directory order wins, and that order is
        // unspecified.
        if (std::getline(in, found) && found == name) return "/dev/input/" + file;
    }
    return std::nullopt;
}

// Codes without a libevdev name are printed as numbers. Key A pressed gives "KEY_A 1", or "EV_KEY
// KEY_A 1" when all is set.
std::string Describe(const input_event& event, bool all) {
    const char* code = libevdev_event_code_get_name(event.type, event.code);
    std::string name = code ? code : std::to_string(event.code);
    if (!all) return name + " " + std::to_string(event.value);
    const char* type = libevdev_event_type_get_name(event.type);
    return std::string(type ? type : "?") + " " + name + " " + std::to_string(event.value);
}

}  // namespace

int RunRead(const ReadOptions& options) {
    // A timeout of 2.5 becomes 2500 ms; a negative one becomes 24 hours.
    auto bound = std::chrono::milliseconds(options.timeoutSeconds < 0
                                               ? 24L * 3600 * 1000
                                               : static_cast<long>(options.timeoutSeconds * 1000));
    // The deadline is fixed before the wait for a named device, so time spent waiting for it to
    // appear is taken from the time left for reading.
    auto deadline = Clock::now() + bound;
    std::string node = options.node;
    if (node.empty()) {
        auto found = WaitFor([&] { return NodeByName(options.name); }, bound);
        if (!found) {
            Complain("no input device named \"" + options.name + "\" appeared");
            return 1;
        }
        node = *found;
    }
    int fd = open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        Complain("cannot open " + node + ": " + std::strerror(errno));
        return 1;
    }
    if (options.grab && ioctl(fd, EVIOCGRAB, 1) != 0) {
        Complain("cannot grab " + node + ": " + std::strerror(errno));
        return 1;
    }
    Say("ready " + node);
    int seen = 0;
    while (options.count < 0 || seen < options.count) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        pollfd readable{fd, POLLIN, 0};
        // One poll sleeps at most 1,000,000 ms, which keeps the value within int; the loop then
        // works out the time left again.
        int ready = poll(&readable, 1, static_cast<int>(std::min<long>(left.count(), 1000000)));
        if (ready < 0 && errno != EINTR) {
            Complain(std::string("poll: ") + std::strerror(errno));
            return 1;
        }
        if (ready <= 0) continue;
        input_event event{};
        ssize_t got = read(fd, &event, sizeof event);
        if (got < 0 && errno == EAGAIN) continue;
        if (got != static_cast<ssize_t>(sizeof event)) {
            Complain(node + " went away");
            return 1;
        }
        // A lost stretch of events shows as SYN_DROPPED, so that a comparison fails visibly.
        bool dropped = event.type == EV_SYN && event.code == SYN_DROPPED;
        // With all set the type is compared with itself, so nothing is skipped here; otherwise
        // only EV_KEY passes. The next line removes the remaining EV_SYN events in both modes.
        if (!dropped && event.type != (options.all ? event.type : EV_KEY)) continue;
        if (!dropped && event.type == EV_SYN) continue;
        Say(Describe(event, options.all));
        // A SYN_DROPPED line counts towards the limit like any other printed event.
        ++seen;
    }
    close(fd);
    // Running out of time is a failure only when a count was asked for. Without one, the timeout
    // is the normal end and the result is 0.
    if (options.count >= 0 && seen < options.count) {
        Complain("timed out after " + std::to_string(seen) + " of " +
                 std::to_string(options.count) + " events");
        return 1;
    }
    return 0;
}

}  // namespace vdev
