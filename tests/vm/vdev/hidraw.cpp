// vdev hidraw: the other end of a HID device, as a program that opens its raw node sees it.
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common.h"
#include "vdev.h"

namespace vdev {
namespace {

// One command line: write HEX, set_feature HEX, get_feature RNUM [SIZE], quit.
bool Command(int fd, const std::string& line) {
    auto [verb, rest] = SplitWord(line);
    // Only quit ends the session; a bad or failed command is complained about and the next line is
    // awaited.
    if (verb == "quit") return false;
    if (verb == "write" || verb == "set_feature") {
        auto bytes = ParseHex(rest);
        if (!bytes || bytes->empty()) {
            Complain("bad report in: " + line);
            return true;
        }
        // In both cases hidraw takes the first byte as the report number, 0 for a device that does
        // not number its reports.
        int done = verb == "write" ? static_cast<int>(write(fd, bytes->data(), bytes->size()))
                                   : ioctl(fd, HIDIOCSFEATURE(bytes->size()), bytes->data());
        if (done < 0) Complain(verb + ": " + std::strerror(errno));
    } else if (verb == "get_feature") {
        auto [numberText, sizeText] = SplitWord(rest);
        char* end = nullptr;
        unsigned long size = sizeText.empty() ? 64 : std::strtoul(sizeText.c_str(), &end, 10);
        // With no size given, end stays null and 64 applies. Otherwise it must have reached the
        // end of the text, so "12x" is refused, and the upper limit bounds the buffer made below.
        if (numberText.empty() || (end != nullptr && *end != '\0') || size < 1 || size > 4096) {
            Complain("bad request in: " + line);
            return true;
        }
        std::vector<std::uint8_t> buffer(size);
        // The buffer serves both ways: byte 0 tells the kernel which report is wanted, and the
        // answer is written over it. The number is read as decimal, unlike the hex of the other
        // commands.
        buffer[0] = static_cast<std::uint8_t>(std::atoi(numberText.c_str()));
        // The answer may be shorter than the buffer, so only the returned count is printed.
        int got = ioctl(fd, HIDIOCGFEATURE(buffer.size()), buffer.data());
        if (got < 0)
            Complain("get_feature: " + std::string(std::strerror(errno)));
        else
            Say("feature " + ToHex(buffer.data(), static_cast<std::size_t>(got)));
    } else {
        Complain("unknown command: " + line);
    }
    return true;
}

bool ReadReport(int fd) {
    // One read of a hidraw node gives one report, hence one "input" line for each.
    std::uint8_t buffer[4096];
    ssize_t got = read(fd, buffer, sizeof buffer);
    // No report after all, or an interrupted call, keeps Serve going; another error, such as that
    // of an unplugged device, ends it.
    if (got < 0) return errno == EAGAIN || errno == EINTR;
    if (got == 0) return false;
    Say("input " + ToHex(buffer, static_cast<std::size_t>(got)));
    return true;
}

}  // namespace

int RunHidraw(const std::string& node) {
    // Without O_NONBLOCK a read that finds no report would block, and the commands on standard
    // input with it.
    int fd = open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        Complain("cannot open " + node + ": " + std::strerror(errno));
        return 1;
    }
    Say("ready " + node);
    int status = Serve(
        fd, [&](const std::string& line) { return Command(fd, line); },
        [&] { return ReadReport(fd); });
    close(fd);
    return status;
}

// Gives 0 when the events were written, 1 when the node could not be opened or written, and 2 for
// an unknown LED name.
int SetLed(const std::string& node, const std::string& led, int value) {
    auto code = CodeByName(EV_LED, led);
    if (!code) {
        Complain("unknown LED " + led);
        return 2;
    }
    int fd = open(node.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        Complain("cannot open " + node + ": " + std::strerror(errno));
        return 1;
    }
    // The time fields can stay zero, since the kernel does not take them from a writer.
    input_event events[2] = {};
    events[0].type = EV_LED;
    events[0].code = static_cast<std::uint16_t>(*code);
    events[0].value = value;
    // The SYN_REPORT closes the group, so that the LED event before it counts as a complete
    // change.
    events[1].type = EV_SYN;
    events[1].code = SYN_REPORT;
    bool written = write(fd, events, sizeof events) == static_cast<ssize_t>(sizeof events);
    // Comes before close, which could overwrite errno.
    if (!written) Complain("cannot write to " + node + ": " + std::strerror(errno));
    close(fd);
    return written ? 0 : 1;
}

}  // namespace vdev
