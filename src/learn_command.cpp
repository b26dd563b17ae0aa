// `tellgate learn`: asks for each button in turn, learns what the device sends for it and writes
// the profile to the user's folder. Its answers come from standard input, line by line, so that a
// script can drive it as well as a user.
#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "device_commands.h"
#include "platform/core/escape.h"
#include "platform/core/parse_number.h"
#include "platform/linux/devices/device_list.h"
#include "platform/linux/learn/learn_source.h"
#include "platform/linux/learn/profile_writer.h"
#include "platform/linux/profiles/profile_files.h"

namespace platform {

namespace {

// Lines taken straight from a descriptor, so that poll on Fd() can be relied on: stdio would hold
// back lines in a buffer that poll does not see. What was read beyond a line's end stays in
// pending_ for the next Take, so one reader has to serve the whole run.
class LineReader {
  public:
    explicit LineReader(int fd) : fd_(fd) {}
    int Fd() const { return fd_; }
    // Lines may still be waiting in pending_ after the descriptor has ended, so both are tested.
    bool AtEnd() const { return ended_ && pending_.empty(); }
    // A whole line, when one has come; reads what is waiting first.
    std::optional<std::string> Take(bool wait) {
        while (pending_.find('\n') == std::string::npos && !ended_) {
            // Without waiting, a poll with no timeout goes before each read, so that read is not
            // left blocking on an idle terminal.
            if (!wait) {
                pollfd ready{fd_, POLLIN, 0};
                if (::poll(&ready, 1, 0) <= 0) break;
            }
            char buffer[256];
            ssize_t length = ::read(fd_, buffer, sizeof buffer);
            // A read error counts as the end of the input, as 0 does.
            if (length <= 0) {
                ended_ = true;
                break;
            }
            pending_.append(buffer, static_cast<std::size_t>(length));
        }
        std::size_t end = pending_.find('\n');
        if (end == std::string::npos && !ended_) return std::nullopt;
        // At the end of the input, a last line without its newline is still handed out, once;
        // after that there is nothing more.
        if (end == std::string::npos && pending_.empty()) return std::nullopt;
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

// A learned or skipped button lets LearnProfile go on to the next one; kGone ends it with nothing
// written.
enum class Wait { kLearned, kSkipped, kGone };

// Waits for the button asked for to be pressed and let go, or for a line on standard input (skip).
// Lines typed ahead skip the next buttons one each, and the end of the input skips the rest.
Wait WaitForButton(LearnEngine& engine, LearnSource& source, LineReader& input, std::FILE* out) {
    for (;;) {
        // Asked before poll, because a line already in pending_ would not wake it.
        if (input.Take(false) || input.AtEnd()) {
            engine.Skip();
            return Wait::kSkipped;
        }
        // The input comes first, so the device's nodes start at the second entry, which the search
        // below relies on.
        std::vector<pollfd> ready{{input.Fd(), POLLIN, 0}};
        for (int fd : source.Fds()) ready.push_back({fd, POLLIN, 0});
        // A signal is no reason to give up: revents are still 0 from the initialisers, so no node
        // counts as readable and the loop starts again.
        if (::poll(ready.data(), ready.size(), -1) < 0 && errno != EINTR) return Wait::kGone;
        // Any bit counts, not just POLLIN: poll also reports a hangup or an error, and ReadAll
        // must run to find out that the device has gone.
        bool readable = std::any_of(ready.begin() + 1, ready.end(),
                                    [](const pollfd& fd) { return fd.revents != 0; });
        if (!readable) continue;
        // Every node, not only the one that woke us: one press shows on several.
        std::vector<LearnInput> inputs;
        bool alive = source.ReadAll(&inputs);
        // The engine gets the inputs before alive is tested, so a press completed just as the
        // device went is still learned.
        if (std::optional<LearnedButton> learned = engine.Read(inputs)) {
            std::fprintf(out, "  %s: %s\n", learned->button.c_str(),
                         engine.TriggerText(*learned).c_str());
            return Wait::kLearned;
        }
        if (!alive) return Wait::kGone;
    }
}

// The device that `tellgate learn DEVICE` names: a node by its path (a link such as
// /dev/input/by-id/... followed to the node), or a device by its USB ids in hex, in either case.
struct WantedDevice {
    // One of the two is filled: node for a text that begins with '/', ids for any other.
    std::string node;
    std::optional<std::pair<std::uint16_t, std::uint16_t>> ids;
};

std::optional<WantedDevice> ReadWantedDevice(const std::string& text) {
    WantedDevice wanted;
    if (text.starts_with('/')) {
        char resolved[PATH_MAX];
        // A path that cannot be resolved is kept as it was given, and PickDevice then looks for it
        // among the nodes literally.
        wanted.node = ::realpath(text.c_str(), resolved) != nullptr ? resolved : text;
        return wanted;
    }
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) return std::nullopt;
    // One to four hex digits make at most 0xFFFF, so stoul can neither throw nor exceed 16 bits.
    // The check also refuses the blanks, signs and 0x that stoul itself would accept. "911" and
    // "0911" give the same id.
    auto hex = [](const std::string& part) -> std::optional<std::uint16_t> {
        if (part.empty() || part.size() > 4 || !std::all_of(part.begin(), part.end(), [](char c) {
                return std::isxdigit(static_cast<unsigned char>(c)) != 0;
            }))
            return std::nullopt;
        return static_cast<std::uint16_t>(std::stoul(part, nullptr, 16));
    };
    auto vendor = hex(text.substr(0, colon));
    auto product = hex(text.substr(colon + 1));
    if (!vendor || !product) return std::nullopt;
    wanted.ids.emplace(*vendor, *product);
    return wanted;
}

// Narrows the survey to the devices that fit and asks only when more than one is left. Each empty
// result comes after a message on stderr, so the caller can simply end.
std::optional<ListedDevice> PickDevice(const std::string& wanted, std::size_t modelRows,
                                       LineReader& input, std::FILE* out) {
    const std::optional<WantedDevice> named =
        wanted.empty() ? std::optional<WantedDevice>() : ReadWantedDevice(wanted);
    DeviceSurvey survey = SurveyDevices(modelRows);
    if (!survey.error.empty()) {
        std::fprintf(stderr, "tellgate: %s\n", EscapeControlBytes(survey.error).c_str());
        return std::nullopt;
    }
    std::vector<ListedDevice> list;
    for (ListedDevice& device : survey.devices) {
        // An empty `named` fits every device. A text that could not be read would do so too, which
        // is why LearnProfile turns it away beforehand.
        const bool fits =
            !named || (named->ids && *named->ids == std::pair(device.vendor, device.product)) ||
            (!named->node.empty() &&
             std::any_of(device.nodes.begin(), device.nodes.end(),
                         [&](const ListedNode& n) { return n.node.devnode == named->node; }));
        if (fits) list.push_back(std::move(device));
    }
    if (list.empty()) {
        std::fprintf(
            stderr, "tellgate: %s\n",
            wanted.empty()
                ? "no input or raw HID device is present"
                : ("no device " + EscapeControlBytes(ShortPiece(wanted)) + " is present").c_str());
        return std::nullopt;
    }
    if (list.size() == 1) return list.front();
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::fprintf(out, "%zu: %s %s\n", i + 1,
                     VendorProduct(list[i].vendor, list[i].product).c_str(),
                     EscapeControlBytes(list[i].name).c_str());
    }
    std::fprintf(out, "Which device? (1-%zu)\n", list.size());
    std::fflush(out);
    std::optional<std::string> answer = input.Take(true);
    auto choice =
        answer ? ParseNumber(*answer, static_cast<std::uint32_t>(list.size()), Digits::kDecimal)
               : std::nullopt;
    // The printed list counts from 1. A 0 has to be refused here, since taking 1 from it below
    // would wrap round to a huge index.
    if (!choice || *choice < 1) {
        std::fprintf(stderr, "tellgate: no device chosen\n");
        return std::nullopt;
    }
    return list[*choice - 1];
}

}  // namespace

// Returns 2 for a DEVICE text it cannot read, 1 when a later step fails and 0 once the profile is
// written. Writing comes last, after all the questions, so a device lost halfway leaves no partial
// profile.
int LearnProfile(const std::string& wanted, std::size_t modelRows, std::FILE* in, std::FILE* out) {
    if (!wanted.empty() && !ReadWantedDevice(wanted)) {
        std::fprintf(stderr,
                     "tellgate: learn: %s is neither a device node (/dev/hidraw0, "
                     "/dev/input/event3) nor VENDOR:PRODUCT in hex (0911:0c1c); `tellgate "
                     "devices` lists what is plugged in\n",
                     EscapeControlBytes(ShortPiece(wanted)).c_str());
        return 2;
    }
    LineReader input(fileno(in));
    std::optional<ListedDevice> device = PickDevice(wanted, modelRows, input, out);
    if (!device) return 1;
    std::vector<std::string> notes;
    std::unique_ptr<LearnSource> source = OpenLearnSource(device->Nodes(), &notes);
    // Printed whether or not a source was opened, since the return below adds no message of its
    // own.
    for (const std::string& note : notes)
        std::fprintf(stderr, "tellgate: %s\n", EscapeControlBytes(note).c_str());
    if (!source) return 1;
    std::fprintf(out,
                 "Learning %s (%s). Is it a hand microphone or a foot switch? (m or f, Enter "
                 "for m)\n",
                 EscapeControlBytes(device->name).c_str(),
                 VendorProduct(device->vendor, device->product).c_str());
    std::fflush(out);
    std::optional<std::string> kind = input.Take(true);
    // Only a first letter f or F means a foot switch; Enter, the end of the input or another
    // letter means a microphone.
    bool footSwitch = kind && !kind->empty() && std::tolower(kind->front()) == 'f';

    LearnEngine engine(source->Nodes());
    while (std::optional<std::string> button = engine.Asking()) {
        std::fprintf(out, "press %s, or Enter to skip\n", Upper(*button).c_str());
        // WaitForButton may block in poll next, so the prompt must be out before it, also when a
        // script reads it through a pipe.
        std::fflush(out);
        if (WaitForButton(engine, *source, input, out) == Wait::kGone) {
            std::fprintf(stderr, "tellgate: the device has gone; nothing was written\n");
            return 1;
        }
    }
    // The buttons are settled, so the source is closed before the user is asked for a name; from
    // here on only the engine is used.
    source.reset();
    std::string name = DefaultProfileName(engine.Nodes().front().info);
    std::fprintf(out, "Profile name? (Enter for %s)\n", name.c_str());
    std::fflush(out);
    // An empty line or the end of the input keeps the default name.
    if (std::optional<std::string> answer = input.Take(true); answer && !answer->empty()) {
        name = *answer;
    }
    WrittenProfile written =
        WriteProfile(UserProfileFolder(), name, engine.ProfileText(footSwitch), modelRows);
    // An empty path is the sign of failure, and error then holds the reason.
    if (written.path.empty()) {
        std::fprintf(stderr, "tellgate: %s\n", EscapeControlBytes(written.error).c_str());
        return 1;
    }
    std::fprintf(out, "Wrote %s with %zu buttons.\n", EscapeControlBytes(written.path).c_str(),
                 engine.Learned().size());
    return 0;
}

}  // namespace platform
