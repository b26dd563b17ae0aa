#include "platform/core/signal_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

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
    if (pipe2(wakePipe_, O_CLOEXEC) != 0) {
        close(signalFd_);
        signalFd_ = -1;
        return false;
    }
    thread_ = std::thread([this, onSignal = std::move(onSignal)] {
        for (;;) {
            pollfd fds[2] = {{signalFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents != 0) return;
            signalfd_siginfo info{};
            if (read(signalFd_, &info, sizeof info) == sizeof info)
                onSignal(static_cast<int>(info.ssi_signo));
        }
    });
    return true;
}

void SignalWatch::Stop() {
    if (!thread_.joinable()) return;
    char wake = 'x';
    (void)!write(wakePipe_[1], &wake, 1);
    thread_.join();
    close(signalFd_);
    close(wakePipe_[0]);
    close(wakePipe_[1]);
    signalFd_ = wakePipe_[0] = wakePipe_[1] = -1;
}

}  // namespace platform
