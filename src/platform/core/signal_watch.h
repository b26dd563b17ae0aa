// SIGTERM, SIGINT and SIGHUP reach the program as a call on the UI thread's loop (through a
// signalfd), never as work inside a signal handler.
#pragma once

#include <functional>
#include <thread>

#include "platform/core/stop_pipe.h"

namespace platform {

class Shell;

// Blocks the three signals in the calling thread and every thread it starts later. Call first
// thing in main, before any thread exists.
void BlockTerminationSignals();

class SignalWatch {
  public:
    SignalWatch() = default;
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    // Calls onSignal(signal number) for each signal that arrives, until Stop: on the loop of
    // `shell`, or on a thread of its own where the shell watches no descriptors.
    bool Start(Shell& shell, std::function<void(int)> onSignal);
    void Stop();

  private:
    void ReadSignals(const std::function<void(int)>& onSignal);

    int signalFd_ = -1;
    Shell* shell_ = nullptr;  // the shell that watches signalFd_; else the thread reads it
    StopPipe stop_;
    std::thread thread_;
};

}  // namespace platform
