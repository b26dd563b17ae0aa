/*
 * Turns termination signals into ordinary calls: they stay blocked, so the kernel keeps them
 * pending for a signalfd, which either the shell's loop or a fallback thread reads. Start picks
 * the reader, and Stop undoes that same choice before it closes the descriptor.
 */
#include "platform/core/signal_watch.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "platform/shell.h"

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
    // A signalfd receives only what is blocked: left unblocked, SIGTERM would take its default
    // action and end the process.
    sigset_t set = TerminationSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

SignalWatch::~SignalWatch() { Stop(); }

void SignalWatch::ReadSignals(const std::function<void(int)>& onSignal) {
    signalfd_siginfo info{};
    if (read(signalFd_, &info, sizeof info) == sizeof info)
        onSignal(static_cast<int>(info.ssi_signo));
}

bool SignalWatch::Start(Shell& shell, std::function<void(int)> onSignal) {
    sigset_t set = TerminationSignals();
    signalFd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd_ < 0) return false;
    if (shell.WatchDescriptor(signalFd_, [this, onSignal] { ReadSignals(onSignal); })) {
        shell_ = &shell;
        return true;
    }
    if (!stop_.Open()) {
        close(signalFd_);
        signalFd_ = -1;
        return false;
    }
    thread_ = std::thread([this, onSignal = std::move(onSignal)] {
        while (stop_.WaitReadable(signalFd_)) ReadSignals(onSignal);
    });
    return true;
}

void SignalWatch::Stop() {
    if (shell_ != nullptr) {
        shell_->UnwatchDescriptor(signalFd_);
        shell_ = nullptr;
    } else if (thread_.joinable()) {
        stop_.Stop();
        // Joined before the close below, so the thread cannot read a closed or reused descriptor
        // number.
        thread_.join();
    } else {
        return;
    }
    close(signalFd_);
    signalFd_ = -1;
}

}  // namespace platform
