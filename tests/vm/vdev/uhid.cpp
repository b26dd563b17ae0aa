// vdev uhid: a HID device from a report descriptor, whose reports pass through standard streams.
#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "common.h"
#include "vdev.h"

namespace vdev {
namespace {

namespace fs = std::filesystem;

// Gives the word printed for a report type, the same words TypeByName accepts in a reply command.
// Any value other than feature or output prints as input.
const char* TypeName(std::uint8_t type) {
    switch (type) {
        case UHID_FEATURE_REPORT:
            return "feature";
        case UHID_OUTPUT_REPORT:
            return "output";
        default:
            return "input";
    }
}

std::optional<std::uint8_t> TypeByName(const std::string& name) {
    if (name == "feature") return UHID_FEATURE_REPORT;
    if (name == "output") return UHID_OUTPUT_REPORT;
    if (name == "input") return UHID_INPUT_REPORT;
    return std::nullopt;
}

// Each message to /dev/uhid is one whole uhid_event in a single write, so anything but a full-size
// write counts as failure. Callers zero the event first, which leaves the fields they do not set
// at 0.
bool Send(int fd, const uhid_event& event) {
    if (write(fd, &event, sizeof event) == static_cast<ssize_t>(sizeof event)) return true;
    Complain(std::string("write to /dev/uhid: ") + std::strerror(errno));
    return false;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The nodes of our HID device, found by its unique physical path: "hidraw /dev/hidrawN" first,
// then "event /dev/input/eventN" for each evdev node the kernel made from standard usages.
std::optional<std::vector<std::string>> FindNodes(const std::string& phys) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/sys/class/hidraw", error)) {
        fs::path device = entry.path() / "device";
        // The newline in the search text makes the path match to its end: vdev-12 must not match a
        // device whose path is vdev-123.
        if (ReadFile(device / "uevent").find("HID_PHYS=" + phys + "\n") == std::string::npos)
            continue;
        std::vector<std::string> nodes = {"hidraw /dev/" + entry.path().filename().string()};
        // A device without an input directory just gives an empty loop, since the error code
        // suppresses the exception; the result then holds the hidraw entry alone.
        for (const auto& input : fs::directory_iterator(device / "input", error))
            for (const auto& event : fs::directory_iterator(input.path(), error))
                if (event.path().filename().string().starts_with("event"))
                    nodes.push_back("event /dev/input/" + event.path().filename().string());
        // Sorting starts after the first element so that the hidraw line stays in front. The order
        // is by text, so event10 comes before event9.
        std::sort(nodes.begin() + 1, nodes.end());
        return nodes;
    }
    return std::nullopt;
}

using Answers = std::vector<std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>>;

// --answer PREFIX=HEX, each to its two byte strings; nullopt (and a complaint) on a bad one.
std::optional<Answers> ParseAnswers(const std::vector<std::string>& texts) {
    Answers answers;
    for (const std::string& text : texts) {
        // The split is at the first equals sign. For 0102=0a0b the prefix is the bytes 01 02 and
        // the reply 0a 0b; without an equals sign there is no reply and the text is rejected.
        std::size_t equals = text.find('=');
        auto prefix = ParseHex(text.substr(0, equals));
        auto reply = equals == std::string::npos ? std::nullopt : ParseHex(text.substr(equals + 1));
        // An empty prefix would match every output report in Uhid::Answer, and a reply longer than
        // UHID_DATA_MAX would not fit the event's data array that it is copied into there.
        if (!prefix || prefix->empty() || !reply || reply->empty() || reply->size() > UHID_DATA_MAX) {
            Complain("bad --answer " + text + " (expected PREFIX=HEX)");
            return std::nullopt;
        }
        answers.emplace_back(*prefix, *reply);
    }
    return answers;
}

// Plays the device's side of the uhid protocol on a descriptor it uses but does not close; RunUhid
// closes it. Command handles lines from the script and FromKernel handles requests from the
// kernel. Both work on the same stored replies and the same list of held requests, so a command
// changes how later requests are answered.
class Uhid {
  public:
    Uhid(int fd, Answers answers) : fd_(fd), answers_(std::move(answers)) {}

    // One command line: input HEX, reply TYPE RNUM HEX, hold, release, quit.
    bool Command(const std::string& line) {
        auto [verb, rest] = SplitWord(line);
        // Only quit returns false. A malformed or unknown command gets a complaint and returns
        // true, so a typing error does not take the device away.
        if (verb == "quit") return false;
        if (verb == "hold") {
            // A device that stops answering: the kernel's SET_REPORT waits (about 5 s) in vain.
            holding_ = true;
            Say("holding");
        } else if (verb == "release") {
            holding_ = false;
            // The held requests are answered in the order they arrived. The list is then cleared
            // so that a second release does not answer the same ids again.
            for (std::uint32_t id : held_) AnswerSetReport(id);
            held_.clear();
            Say("released");
        } else
        if (verb == "input") {
            auto bytes = ParseHex(rest);
            if (!bytes || bytes->empty() || bytes->size() > UHID_DATA_MAX) {
                Complain("bad report in: " + line);
                return true;
            }
            uhid_event event{};
            // UHID_INPUT2 carries an explicit size, so the bytes go out exactly as typed. If the
            // descriptor uses report ids, the id has to be the first byte.
            event.type = UHID_INPUT2;
            event.u.input2.size = static_cast<std::uint16_t>(bytes->size());
            std::copy(bytes->begin(), bytes->end(), event.u.input2.data);
            Send(fd_, event);
        } else if (verb == "reply") {
            auto [typeName, tail] = SplitWord(rest);
            auto [numberText, hex] = SplitWord(tail);
            auto type = TypeByName(typeName);
            auto bytes = ParseHex(hex);
            if (!type || numberText.empty() || !bytes) {
                Complain("bad reply in: " + line);
                return true;
            }
            // Stores the answer for later GET_REPORT requests of this type and number, replacing
            // an earlier one. For example, "reply feature 3 0301" makes a request for feature
            // report 3 return the bytes 03 01.
            replies_[{*type, std::atoi(numberText.c_str())}] = *bytes;
        } else {
            Complain("unknown command: " + line);
        }
        return true;
    }

    // One event from the kernel, printed as a line; GET_REPORT and SET_REPORT are answered.
    bool FromKernel() {
        uhid_event event{};
        ssize_t got = read(fd_, &event, sizeof event);
        // An interrupted or empty read is no reason to stop, so it returns true. End of file and
        // other errors return false.
        if (got <= 0) return got < 0 && (errno == EAGAIN || errno == EINTR);
        switch (event.type) {
            case UHID_OPEN:
                Say("open");
                break;
            case UHID_CLOSE:
                Say("close");
                break;
            case UHID_OUTPUT:
                Say(std::string(event.u.output.rtype == UHID_FEATURE_REPORT ? "feature "
                                                                            : "output ") +
                    ToHex(event.u.output.data, event.u.output.size));
                // A feature report that arrives this way is printed but gets no automatic answer;
                // only output reports are compared with the --answer prefixes. The line is printed
                // first, so a script sees "output" before "answered".
                if (event.u.output.rtype == UHID_OUTPUT_REPORT) {
                    Answer({event.u.output.data, event.u.output.data + event.u.output.size});
                }
                break;
            case UHID_SET_REPORT: {
                const auto& request = event.u.set_report;
                Say(std::string("set_report ") + TypeName(request.rtype) + " " +
                    std::to_string(request.rnum) + " " + ToHex(request.data, request.size));
                // What the host sets is remembered under the same key that GET_REPORT looks up, so
                // a later get returns the bytes last set, unless a reply command has replaced
                // them. This happens while holding too.
                replies_[{request.rtype, request.rnum}].assign(request.data,
                                                               request.data + request.size);
                if (holding_) {
                    // Only the id is kept, because it is all that AnswerSetReport needs to match
                    // the late reply to its request.
                    held_.push_back(request.id);
                    return true;
                }
                return AnswerSetReport(request.id);
            }
            case UHID_GET_REPORT: {
                const auto& request = event.u.get_report;
                Say(std::string("get_report ") + TypeName(request.rtype) + " " +
                    std::to_string(request.rnum));
                uhid_event answer{};
                answer.type = UHID_GET_REPORT_REPLY;
                // The kernel pairs a reply with its waiting request by this id, so it must be
                // copied from the request.
                answer.u.get_report_reply.id = request.id;
                auto found = replies_.find({request.rtype, request.rnum});
                if (found == replies_.end()) {
                    // A report that was neither set by the host nor given by a reply command is
                    // refused with EIO, so the caller gets an error instead of waiting for a
                    // timeout. Holding has no effect here; it delays only SET_REPORT.
                    answer.u.get_report_reply.err = EIO;
                } else {
                    answer.u.get_report_reply.size =
                        static_cast<std::uint16_t>(found->second.size());
                    std::copy(found->second.begin(), found->second.end(),
                              answer.u.get_report_reply.data);
                }
                return Send(fd_, answer);
            }
            default:
                break;
        }
        return true;
    }

  private:
    // A device that answers a command with an input report, as the vendor microphones do.
    void Answer(const std::vector<std::uint8_t>& output) {
        // The first matching prefix wins, in command line order, and at most one answer is sent.
        // With 01=aa before 0102=bb, an output report 01 02 gets aa, so longer prefixes belong
        // first.
        for (const auto& [prefix, reply] : answers_) {
            // The length test has to come first, since std::equal reads as many bytes from the
            // output report as the prefix has.
            if (output.size() < prefix.size() ||
                !std::equal(prefix.begin(), prefix.end(), output.begin())) {
                continue;
            }
            uhid_event event{};
            event.type = UHID_INPUT2;
            event.u.input2.size = static_cast<std::uint16_t>(reply.size());
            std::copy(reply.begin(), reply.end(), event.u.input2.data);
            Send(fd_, event);
            Say("answered " + ToHex(reply.data(), reply.size()));
            return;
        }
    }

    bool AnswerSetReport(std::uint32_t id) {
        uhid_event answer{};
        answer.type = UHID_SET_REPORT_REPLY;
        answer.u.set_report_reply.id = id;
        // Zero reports success, so the host's SET_REPORT call completes normally.
        answer.u.set_report_reply.err = 0;
        return Send(fd_, answer);
    }

    int fd_;
    Answers answers_;
    // Keyed by report type and report number, so feature report 1 and input report 1 have separate
    // entries.
    std::map<std::pair<int, int>, std::vector<std::uint8_t>> replies_;
    bool holding_ = false;
    std::vector<std::uint32_t> held_;  // SET_REPORTs not answered while holding
};

}  // namespace

int RunUhid(const UhidOptions& options) {
    auto descriptor = ParseHex(options.descriptor);
    // The arguments are checked before /dev/uhid is opened, so a bad one returns 2 without
    // creating a device. The upper limit is also the size of rd_data, which the descriptor is
    // copied into below.
    if (!descriptor || descriptor->empty() || descriptor->size() > HID_MAX_DESCRIPTOR_SIZE) {
        Complain("the report descriptor must be 1 to 4096 bytes of hex");
        return 2;
    }
    std::optional<Answers> answers = ParseAnswers(options.answers);
    if (!answers) return 2;
    int fd = open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        Complain(std::string("cannot open /dev/uhid: ") + std::strerror(errno));
        return 1;
    }
    // A physical path of our own tells our hidraw node apart from any other device's.
    std::string phys = options.phys.empty() ? "vdev-" + std::to_string(getpid()) : options.phys;
    uhid_event create{};
    create.type = UHID_CREATE2;
    auto& request = create.u.create2;
    // The event is zeroed and each copy stops one byte short of its field, so a long string is cut
    // off and still ends in a zero byte.
    std::strncpy(reinterpret_cast<char*>(request.name), options.name.c_str(),
                 sizeof request.name - 1);
    std::strncpy(reinterpret_cast<char*>(request.phys), phys.c_str(), sizeof request.phys - 1);
    std::strncpy(reinterpret_cast<char*>(request.uniq), options.uniq.c_str(),
                 sizeof request.uniq - 1);
    request.rd_size = static_cast<std::uint16_t>(descriptor->size());
    std::copy(descriptor->begin(), descriptor->end(), request.rd_data);
    request.bus = options.bus;
    request.vendor = options.vendor;
    request.product = options.product;
    request.version = options.version;
    // The device does not exist until this write succeeds, so the search for its nodes has to come
    // after it.
    if (!Send(fd, create)) return 1;

    // The handler must exist before the wait below, because the kernel can send requests while it
    // is still setting up the device.
    Uhid uhid(fd, std::move(*answers));
    // The kernel adds the device from a worker; its nodes appear shortly after.
    std::optional<std::vector<std::string>> nodes;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(nodes = FindNodes(phys))) {
        if (std::chrono::steady_clock::now() >= deadline) {
            Complain("no hidraw node appeared for the device");
            return 1;
        }
        // Answer what the kernel asks while it probes (a report request waits for us).
        pollfd kernel{fd, POLLIN, 0};
        // The 10 ms poll is also the pause between two searches. Events handled here are printed
        // at once, so lines such as get_report can appear before the hidraw and ready lines.
        if (poll(&kernel, 1, 10) > 0 && !uhid.FromKernel()) return 1;
    }
    for (const std::string& node : *nodes) Say(node);
    Say("ready");
    int status = Serve(
        fd, [&](const std::string& line) { return uhid.Command(line); },
        [&] { return uhid.FromKernel(); });
    // Asks the kernel to remove the device, which has to be written while the descriptor is still
    // open.
    uhid_event destroy{};
    destroy.type = UHID_DESTROY;
    Send(fd, destroy);
    close(fd);
    return status;
}

}  // namespace vdev
