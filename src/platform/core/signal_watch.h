// SIGTERM, SIGINT and SIGHUP reach the program as a call on a thread of its own (through a
// signalfd), never as work inside a signal handler.
#pragma once

#include <functional>
#include <thread>

#include "platform/core/stop_pipe.h"

namespace platform {

// Blocks the three signals in the calling thread and every thread it starts later. Call first
// thing in main, before any thread exists.
void BlockTerminationSignals();

class SignalWatch {
  public:
    SignalWatch() = default;
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    // Calls onSignal(signal number) for each signal that arrives, until Stop.
    bool Start(std::function<void(int)> onSignal);
    void Stop();

  private:
    int signalFd_ = -1;
    StopPipe stop_;
    std::thread thread_;
};

}  // namespace platform
