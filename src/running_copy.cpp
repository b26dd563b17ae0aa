#include "running_copy.h"

#include <cstdio>
#include <cstdlib>

#include "platform/core/control_channel.h"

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
    std::fprintf(stderr, "tellgate: Tellgate already runs for this user%s; its control socket is %s\n",
                 why.c_str(), path.empty() ? error.c_str() : path.c_str());
}
