/*
 * Reads termination signals from a signalfd on its own thread and passes their numbers to a
 * callback. BlockTerminationSignals has to come before Start, or a signal may take its default
 * action instead of waiting to be read.
 */
#include "platform/core/signal_watch.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace platform {

namespace {
sigset_t TerminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}
}  // namespace

void BlockTerminationSignals() {
    sigset_t set = TerminationSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

SignalWatch::~SignalWatch() { Stop(); }

bool SignalWatch::Start(std::function<void(int)> onSignal) {
    sigset_t set = TerminationSignals();
    signalFd_ = signalfd(-1, &set, SFD_CLOEXEC);
    if (signalFd_ < 0) return false;
    if (!stop_.Open()) {
        close(signalFd_);
        signalFd_ = -1;
        return false;
    }
    thread_ = std::thread([this, onSignal = std::move(onSignal)] {
        while (stop_.WaitReadable(signalFd_)) {
            signalfd_siginfo info{};
            if (read(signalFd_, &info, sizeof info) == sizeof info)
                onSignal(static_cast<int>(info.ssi_signo));
        }
    });
    return true;
}

void SignalWatch::Stop() {
    // Makes Stop harmless before Start or when repeated. It must not be called from onSignal,
    // which runs on the thread joined here.
    if (!thread_.joinable()) return;
    stop_.Stop();
    // Joined before the close, so the thread cannot poll a descriptor number already reused.
    thread_.join();
    close(signalFd_);
    signalFd_ = -1;
}

}  // namespace platform
