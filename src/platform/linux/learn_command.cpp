// `tellgate learn`: asks for each button in turn, records what the device sends for it (an evdev
// key, or the raw report bit that went on) and writes the profile to the user's folder. Its
// answers come from standard input, line by line, so that a script can drive it as well as a user.
#include <errno.h>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/core/parse_number.h"
#include "platform/linux/device_commands.h"
#include "platform/linux/node_watch.h"
#include "platform/linux/profile_files.h"
#include "platform/sim/sim_buttons.h"

namespace platform {

namespace {

// A node with `evdev` set is read through libevdev, any other through plain reads of `fd`, and
// ReadPress picks its branch by that pointer. Nothing here closes either handle on destruction:
// OpenNodes fills them and LearnProfile frees them once the questions are over.
struct LearnNode {
    DeviceNode info;
    int fd = -1;
    libevdev* evdev = nullptr;
    bool numbered = false;                             // raw: reports start with their id
    std::map<int, std::vector<std::uint8_t>> reports;  // raw: the last report of each id
};

// What one button sends, as the profile writes it.
struct Learned {
    std::string button;
    std::string trigger;  // key = "KEY_F14", or report = 1, byte = 2, mask = 0x04
};

// Whether a report descriptor gives its reports ids (a Report ID item, tag 0x85).
bool HasReportIds(int fd) {
    int size = 0;
    hidraw_report_descriptor descriptor{};
    // Any failed query answers false, so the reports are then read as unnumbered, with their data
    // starting at byte 0.
    if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0 || size <= 0) return false;
    // The kernel copies as many bytes as `size` asks for, so it has to be set before the second
    // call.
    descriptor.size = static_cast<std::uint32_t>(size);
    if (::ioctl(fd, HIDIOCGRDESC, &descriptor) < 0) return false;
    // The walk goes from item to item, not byte to byte, so a data byte that happens to be 0x85 is
    // not taken for the tag. The bytes 05 01, for instance, are one item: prefix 0x05 has length
    // 1, and `i` moves on by 2.
    for (std::uint32_t i = 0; i < descriptor.size;) {
        std::uint8_t prefix = descriptor.value[i];
        if (prefix == 0xFE) {  // a long item: its size follows
            // Three bytes come before a long item's data: the prefix, the size and the tag. A
            // descriptor that ends right after the prefix counts as size 0, which keeps the lookup
            // inside the descriptor and still ends the loop.
            i += 3 + (i + 1 < descriptor.size ? descriptor.value[i + 1] : 0);
            continue;
        }
        // The low two bits hold the data length, so they are masked off: 0x85 & 0xFC is 0x84,
        // whatever the length of the id.
        if ((prefix & 0xFC) == 0x84) return true;
        std::uint32_t length = prefix & 3;
        // Length code 3 stands for four data bytes, so prefix 0x27 moves `i` on by 5, while 0x26
        // moves it by 3.
        i += 1 + (length == 3 ? 4 : length);
    }
    return false;
}

// Splits a descriptor's input into lines with a buffer of its own, so a single read may take in
// several lines. Those wait in `pending_`, where a poll of the descriptor does not see them: call
// Take before sleeping on Fd().
class LineReader {
  public:
    explicit LineReader(int fd) : fd_(fd) {}
    int Fd() const { return fd_; }
    // The input may have ended while text is still pending, and that text is handed out first.
    bool AtEnd() const { return ended_ && pending_.empty(); }
    // A whole line, when one has come; reads what is waiting first.
    std::optional<std::string> Take(bool wait) {
        while (pending_.find('\n') == std::string::npos && !ended_) {
            if (!wait) {
                // A zero timeout only asks whether input is there, so Take(false) does not block
                // on a quiet terminal.
                pollfd ready{fd_, POLLIN, 0};
                if (::poll(&ready, 1, 0) <= 0) break;
            }
            char buffer[256];
            ssize_t length = ::read(fd_, buffer, sizeof buffer);
            // A read error ends the input just as end of file does.
            if (length <= 0) {
                ended_ = true;
                break;
            }
            pending_.append(buffer, static_cast<std::size_t>(length));
        }
        std::size_t end = pending_.find('\n');
        // Part of a line stays pending until its newline comes or the input ends.
        if (end == std::string::npos && !ended_) return std::nullopt;
        if (end == std::string::npos && pending_.empty()) return std::nullopt;
        // Without a newline `end` is npos and the whole rest is taken: input "f\nab" gives "f",
        // and then "ab" once the input has ended.
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end == std::string::npos ? pending_.size() : end + 1);
        return line;
    }

  private:
    int fd_;
    std::string pending_;
    bool ended_ = false;
};

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The trigger a press made on this node, if any; the node's state is brought up to date.
std::optional<std::string> ReadPress(LearnNode& node) {
    // Reading goes on after a press is found, until the node has nothing more waiting. Only the
    // first press is kept, and what was queued behind it cannot be taken for the next button.
    std::optional<std::string> pressed;
    if (node.evdev != nullptr) {
        input_event event;
        unsigned flags = LIBEVDEV_READ_FLAG_NORMAL;
        for (;;) {
            int status = libevdev_next_event(node.evdev, flags, &event);
            // libevdev gives this status when the kernel dropped events, and again for each event
            // that brings its state up to date. These are read past and do not count as presses.
            if (status == LIBEVDEV_READ_STATUS_SYNC) {
                flags = LIBEVDEV_READ_FLAG_SYNC;
                continue;
            }
            if (status != LIBEVDEV_READ_STATUS_SUCCESS) {
                // In sync mode -EAGAIN means that the catching up is done, so normal reading
                // resumes. In normal mode it means nothing is waiting, and the function returns.
                if (status == -EAGAIN && flags == LIBEVDEV_READ_FLAG_SYNC) {
                    flags = LIBEVDEV_READ_FLAG_NORMAL;
                    continue;
                }
                return pressed;
            }
            // Value 1 is a key going down; 0 is its release and 2 an autorepeat, and neither may
            // count as a press.
            if (event.type == EV_KEY && event.value == 1 && !pressed) {
                pressed = "key = \"" +
                          std::string(libevdev_event_code_get_name(EV_KEY, event.code)) + "\"";
            }
        }
    }
    std::uint8_t buffer[4096];
    for (ssize_t length; (length = ::read(node.fd, buffer, sizeof buffer)) > 0;) {
        std::vector<std::uint8_t> report(buffer, buffer + length);
        // Each id has its own last report, since reports of different ids lay out their bytes
        // differently. Unnumbered reports share id 0.
        int id = node.numbered ? report[0] : 0;
        std::vector<std::uint8_t>& before = node.reports[id];
        // Reports of one id may differ in length. The stored one grows to the longer of the two,
        // so both the comparison and the copy below stay in bounds.
        before.resize(std::max(before.size(), report.size()), 0);
        // The id byte is skipped as a source of bits but still counted in the offset, so the first
        // data byte of a numbered report is byte 1.
        for (std::size_t byte = node.numbered ? 1 : 0; byte < report.size() && !pressed; ++byte) {
            // Only bits that went from 0 to 1 remain: with 0x01 before and 0x05 now, `rose` is
            // 0x04. A release leaves 0.
            std::uint8_t rose = static_cast<std::uint8_t>(report[byte] & ~before[byte]);
            if (rose == 0) continue;
            std::uint8_t mask =
                static_cast<std::uint8_t>(rose & -rose);  // the lowest bit that rose
            char text[80];
            std::snprintf(text, sizeof text, "report = %d, byte = %zu, mask = 0x%02x", id, byte,
                          mask);
            pressed = text;
        }
        // Done even when a press was already found, so that the next call compares with the newest
        // state and a button still held is not reported again.
        std::copy(report.begin(), report.end(), before.begin());
    }
    return pressed;
}

// Waits for a press on one of the nodes or a line on standard input (skip); none means skipped.
// Lines typed ahead skip the next buttons one each, and the end of the input skips the rest.
std::optional<std::string> WaitForButton(std::vector<LearnNode>& nodes, LineReader& input) {
    for (;;) {
        // Lines already buffered must be looked at before the poll, which would sleep although an
        // answer is there.
        if (input.Take(false) || input.AtEnd()) return std::nullopt;
        std::vector<pollfd> ready{{input.Fd(), POLLIN, 0}};
        // Entry 0 is standard input, so node `i` sits at `ready[i + 1]`.
        for (const LearnNode& node : nodes) ready.push_back({node.fd, POLLIN, 0});
        // A signal only interrupts the wait and the loop goes round again; any other poll error
        // counts as a skip.
        if (::poll(ready.data(), ready.size(), -1) < 0 && errno != EINTR) return std::nullopt;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (ready[i + 1].revents == 0) continue;
            if (auto press = ReadPress(nodes[i])) return press;
        }
    }
}

// Runs of other characters become one dash, and dashes at either end are dropped. "Foot Switch #2"
// with ids 0x1234 and 0x00ab gives "foot-switch-2-1234-00ab"; a name with no usable character
// leaves just the ids.
std::string DefaultName(const DeviceNode& node) {
    std::string name;
    for (char c : node.name) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!name.empty() && name.back() != '-') {
            name += '-';
        }
    }
    while (!name.empty() && name.back() == '-') name.pop_back();
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x-%04x", node.vendor, node.product);
    return name.empty() ? std::string(ids) : name + "-" + ids;
}

// Returns all nodes of one device, or none after saying why on stderr. The user is asked only if
// several devices fit, so a script that names one precisely has no extra question to answer.
std::optional<std::vector<DeviceNode>> PickDevice(const std::string& wanted, LineReader& input,
                                                  std::FILE* out) {
    std::string error;
    std::unique_ptr<NodeWatch> watch = CreateUdevWatch(&error);
    if (!watch) {
        std::fprintf(stderr, "tellgate: %s\n", error.c_str());
        return std::nullopt;
    }
    std::map<std::string, std::vector<DeviceNode>> devices;
    for (const DeviceNode& node : watch->Present()) {
        // Nodes with the same device key belong together; a node without a key forms a device of
        // its own under its syspath.
        devices[node.deviceKey.empty() ? node.syspath : node.deviceKey].push_back(node);
    }
    std::vector<std::vector<DeviceNode>> list;
    for (auto& [key, nodes] : devices) {
        // Naming one device node selects the whole device with its other nodes, because the match
        // is made on the group.
        bool named = wanted.empty() ||
                     wanted == VendorProduct(nodes.front().vendor, nodes.front().product) ||
                     std::any_of(nodes.begin(), nodes.end(),
                                 [&](const DeviceNode& n) { return n.devnode == wanted; });
        if (named) list.push_back(nodes);
    }
    if (list.empty()) {
        std::fprintf(stderr, "tellgate: %s\n",
                     wanted.empty() ? "no input or raw HID device is present"
                                    : ("no device " + wanted + " is present").c_str());
        return std::nullopt;
    }
    if (list.size() == 1) return list.front();
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::fprintf(out, "%zu: %s %s\n", i + 1,
                     VendorProduct(list[i][0].vendor, list[i][0].product).c_str(),
                     list[i][0].name.c_str());
    }
    std::fprintf(out, "Which device? (1-%zu)\n", list.size());
    std::fflush(out);
    std::optional<std::string> answer = input.Take(true);
    auto choice = answer ? ParseNumber(*answer, static_cast<std::uint32_t>(list.size()),
                                       Digits::kDecimal)
                         : std::nullopt;
    // The list is shown from 1, so 0 is refused before the subtraction below could wrap around.
    // End of input also lands here.
    if (!choice || *choice < 1) {
        std::fprintf(stderr, "tellgate: no device chosen\n");
        return std::nullopt;
    }
    return list[*choice - 1];
}

// A node that cannot be opened is left out and the rest are still used; LearnProfile gives up only
// when none is left.
std::vector<LearnNode> OpenNodes(const std::vector<DeviceNode>& infos) {
    std::vector<LearnNode> nodes;
    for (const DeviceNode& info : infos) {
        LearnNode node;
        node.info = info;
        // Without O_NONBLOCK the read loops in ReadPress would hang as soon as a node has nothing
        // more to give.
        node.fd = ::open(info.devnode.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (node.fd < 0) {
            std::fprintf(stderr, "tellgate: cannot open %s: %s\n", info.devnode.c_str(),
                         strerror(errno));
            continue;
        }
        if (info.kind == DeviceNode::Kind::kEvdev) {
            if (libevdev_new_from_fd(node.fd, &node.evdev) < 0) {
                ::close(node.fd);
                continue;
            }
            // Its keys would otherwise also reach the terminal this runs in.
            libevdev_grab(node.evdev, LIBEVDEV_GRAB);
        } else {
            node.numbered = HasReportIds(node.fd);
        }
        nodes.push_back(std::move(node));
    }
    return nodes;
}

std::string ProfileText(const DeviceNode& device, bool footSwitch,
                        const std::vector<Learned>& learned) {
    char ids[96];
    std::snprintf(ids, sizeof ids, "[match]\nvendor = 0x%04x\nproduct = 0x%04x\n", device.vendor,
                  device.product);
    std::string text = "# Written by `tellgate learn` for " + device.name + " (" +
                       VendorProduct(device.vendor, device.product) +
                       ").\n# The template beside the shipped profiles describes every key, lamps "
                       "included.\n"
                       "# The row of the model table it counts as, so that \"status\" finds it: a\n"
                       "# row that needs no direct mode (a foot switch's is the shipped one's).\n"
                       "model = " +
                       std::string(footSwitch ? "3" : "7") + "\n" +
                       std::string(footSwitch ? "source = \"foot switch\"\n" : "") + "\n" + ids +
                       "\n[buttons]\n";
    // Buttons appear in the order they were asked for, and a skipped one gets no line.
    for (const Learned& button : learned) text += button.button + " = { " + button.trigger + " }\n";
    return text;
}

}  // namespace

// Returns 0 once the profile is written and 1 otherwise.
int LearnProfile(const std::string& wanted, std::size_t modelRows, std::FILE* in, std::FILE* out) {
    // The reader works on the descriptor beneath `in`, so text that stdio had already buffered
    // from it would not be seen.
    LineReader input(fileno(in));
    std::optional<std::vector<DeviceNode>> device = PickDevice(wanted, input, out);
    if (!device) return 1;
    std::vector<LearnNode> nodes = OpenNodes(*device);
    if (nodes.empty()) return 1;
    const DeviceNode& first = device->front();
    std::fprintf(out,
                 "Learning %s (%s). Is it a hand microphone or a foot switch? (m or f, Enter "
                 "for m)\n",
                 first.name.c_str(), VendorProduct(first.vendor, first.product).c_str());
    std::fflush(out);
    std::optional<std::string> kind = input.Take(true);
    // Enter, the end of the input or any other letter means a microphone.
    bool footSwitch = kind && !kind->empty() && std::tolower(kind->front()) == 'f';

    std::vector<Learned> learned;
    for (const std::string& button : ButtonNameList()) {
        std::fprintf(out, "press %s, or Enter to skip\n", Upper(button).c_str());
        std::fflush(out);
        if (std::optional<std::string> trigger = WaitForButton(nodes, input)) {
            learned.push_back({button, *trigger});
            std::fprintf(out, "  %s: %s\n", button.c_str(), trigger->c_str());
        }
    }
    std::string name = DefaultName(first);
    std::fprintf(out, "Profile name? (Enter for %s)\n", name.c_str());
    std::fflush(out);
    if (std::optional<std::string> answer = input.Take(true); answer && !answer->empty()) {
        name = *answer;
    }
    // Released before the name is checked, so that each return below leaves no node open. A raw
    // node has a null `evdev`, which libevdev_free accepts.
    for (LearnNode& node : nodes) {
        libevdev_free(node.evdev);
        ::close(node.fd);
    }
    if (name.find('/') != std::string::npos || name.starts_with(".")) {
        std::fprintf(stderr, "tellgate: a profile name may hold no '/' nor start with '.'\n");
        return 1;
    }

    std::string text = ProfileText(first, footSwitch, learned);
    std::string path = UserProfileFolder() + "/" + name + ".toml";
    // The text goes through the profile parser before anything is created on disk, so a profile
    // that would not load leaves no file behind.
    if (ProfileResult check = ParseProfile(text, path, modelRows); !check.profile) {
        std::fprintf(stderr, "tellgate: the learned profile does not read back: %s\n",
                     check.error.c_str());
        return 1;
    }
    std::error_code error;
    // The error is not looked at here: if the folder could not be made, the file does not open and
    // the check after the close reports it.
    std::filesystem::create_directories(UserProfileFolder(), error);
    std::ofstream file(path);
    file << text;
    // Closing flushes the buffer, so a write that fails only at this point, as on a full disk,
    // still shows in the test below.
    file.close();
    if (!file) {
        std::fprintf(stderr, "tellgate: cannot write %s\n", path.c_str());
        return 1;
    }
    std::fprintf(out, "Wrote %s with %zu buttons.\n", path.c_str(), learned.size());
    return 0;
}

}  // namespace platform
