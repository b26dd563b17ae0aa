#include "running_copy.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "platform/core/control_channel.h"
#include "platform/socket/listen_address.h"

namespace {

// One line on standard error for a request that got no answer; its exit status.
int NoAnswer(const platform::ControlResult& result, const std::string& path) {
    using Outcome = platform::ControlResult::Outcome;
    switch (result.outcome) {
        case Outcome::kForeignOwner:
            std::fprintf(stderr,
                         "tellgate: %s is served by another user (uid %u), not by your Tellgate: "
                         "nothing was sent to it\n",
                         path.c_str(), static_cast<unsigned>(result.ownerUid));
            break;
        case Outcome::kTimedOut:
            std::fprintf(
                stderr,
                "tellgate: the running Tellgate did not answer within %lld seconds (at %s)\n",
                static_cast<long long>(platform::kControlTimeout.count()), path.c_str());
            break;
        case Outcome::kClosed:
            std::fprintf(stderr,
                         "tellgate: the running Tellgate closed the connection without answering "
                         "(at %s)\n",
                         path.c_str());
            break;
        // Outcomes without a case of their own end here, so a new Outcome is reported as no
        // running copy until it gets its own text.
        default:
            std::fprintf(stderr, "tellgate: no running Tellgate answers for this user (at %s)\n",
                         path.c_str());
    }
    return 1;
}

}  // namespace

int Request(const std::string& request) {
    std::string error;
    std::string path = platform::ControlSocketPath(&error);
    if (path.empty()) {
        std::fprintf(stderr, "tellgate: %s\n", error.c_str());
        return 1;
    }
    platform::ControlResult result = platform::SendControlRequest(path, request);
    if (!result.reached()) return NoAnswer(result, path);
    if (!result.reply.ok) {
        std::fprintf(stderr, "tellgate: %s\n", result.reply.text.c_str());
        return 1;
    }
    // An answer without text prints nothing, not an empty line; status 0 alone tells the success.
    if (!result.reply.text.empty()) std::printf("%s\n", result.reply.text.c_str());
    return 0;
}

void ShowRunningCopy(bool windowWanted) {
    std::string error;
    const std::string path = platform::ControlSocketPath(&error);
    std::string why;
    if (windowWanted && !path.empty()) {
        // SendControlRequest tells nothing to a socket of another user.
        // The launcher's activation token lets the running copy's window take the focus on
        // Wayland; it is this start's to hand on, and no use to this start once it ends.
        const char* token = std::getenv("XDG_ACTIVATION_TOKEN");
        const std::string handed = platform::ActivationToken(token != nullptr ? token : "");
        platform::ControlResult result =
            platform::SendControlRequest(path, handed.empty() ? "show" : "show " + handed);
        if (result.reached() && result.reply.ok) return;
        why = result.reached() ? " (" + result.reply.text + ")" : " (it did not answer)";
    }
    std::fprintf(stderr,
                 "tellgate: Tellgate already runs for this user%s; its control socket is %s\n",
                 why.c_str(), path.empty() ? error.c_str() : path.c_str());
}

std::string SettingsReply(const Settings& settings, const std::string& listening) {
    // One line, the pairs apart by tabs: a record file's name may hold blanks.
    return "keys=" + settings.keys + "\tlayout=" + settings.layout + "\tdriver=" + settings.driver +
           "\tlisten=" + settings.listen + "\tport=" + std::to_string(settings.port) +
           "\tlistening=" + listening;
}

namespace {
// Two ways of writing one listening address (ip6-localhost and ::1) are the same option.
bool SameAddress(const std::string& key, const std::string& running, const std::string& wanted) {
    if (key != "listen") return false;
    const auto address = platform::ListenAddress(wanted);
    return address && address == platform::ListenAddress(running);
}

// The port of "127.0.0.1:41234 and [::1]:41234" (every address there has the same one).
std::string ListeningPort(const std::string& listening) {
    const std::string first = listening.substr(0, listening.find(' '));
    const auto colon = first.rfind(':');
    return colon == std::string::npos ? "" : first.substr(colon + 1);
}

// What the running copy has instead of `value` for `key`, as said after it; "" when it has that
// value. A port is said as where the copy listens, which it knows (with --port 0 its setting is
// 0, whatever port it was given), as long as it listens somewhere.
std::string RunsWithInstead(const std::map<std::string, std::string>& running,
                            const std::string& key, const std::string& value) {
    const std::string& has = running.at(key);
    const auto listening = running.find("listening");
    if (key == "port" && listening != running.end() && !listening->second.empty()) {
        if (has == value || ListeningPort(listening->second) == value) return "";
        return " (it listens on " + listening->second + ")";
    }
    if (has == value || SameAddress(key, has, value)) return "";
    return " (it runs with " + (has.empty() ? std::string("none") : has) + ")";
}
}  // namespace

void ReportOptionsNotApplied(const SettingValues& given, const Settings& wanted,
                             const std::vector<std::string>& simOptions) {
    std::vector<std::pair<std::string, std::string>> asked;
    if (given.keys) asked.emplace_back("keys", wanted.keys);
    if (given.layout) asked.emplace_back("layout", wanted.layout);
    if (given.driver) asked.emplace_back("driver", wanted.driver);
    if (given.listen) asked.emplace_back("listen", wanted.listen);
    if (given.port) asked.emplace_back("port", std::to_string(wanted.port));
    if (asked.empty() && simOptions.empty()) return;

    std::map<std::string, std::string> running;
    bool answered = false;
    std::string error;
    if (std::string path = platform::ControlSocketPath(&error); !path.empty()) {
        platform::ControlResult result = platform::SendControlRequest(path, "settings");
        answered = result.reached() && result.reply.ok;
        std::istringstream pairs(result.reply.text);
        for (std::string pair; answered && std::getline(pairs, pair, '\t');) {
            const auto equals = pair.find('=');
            if (equals != std::string::npos)
                running[pair.substr(0, equals)] = pair.substr(equals + 1);
        }
    }
    std::string notApplied;
    auto add = [&notApplied](const std::string& what) {
        notApplied += (notApplied.empty() ? "" : ", ") + what;
    };
    for (const auto& [key, value] : asked) {
        if (running.count(key) == 0) {
            add("--" + key + " " + value);  // a copy that does not say what it runs with
        } else if (const std::string instead = RunsWithInstead(running, key, value);
                   !instead.empty()) {
            add("--" + key + " " + value + instead);
        }
    }
    // The simulated device's faults and models are set as it starts.
    for (const std::string& option : simOptions) add(option);
    if (notApplied.empty()) return;
    std::fprintf(stderr,
                 "tellgate: not applied: %s; options take effect as Tellgate starts, and one copy "
                 "runs per user: end the running one (File > Exit, or tellgate send-command "
                 "ID_FILE_EXIT), then start again\n",
                 notApplied.c_str());
}
