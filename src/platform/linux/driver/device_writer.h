// Writes to one device on a thread of its own: an output or feature report is a synchronous USB
// transfer that takes seconds on a device that stops answering, and the UI thread must not wait
// for it. A write given a key replaces one of the same key not yet written, so that of the lamp
// only the latest state waits, however long the device hangs.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/driver/node_source.h"

namespace platform {

class DeviceWriter {
  public:
    DeviceWriter();
    // Stop(false): the thread ends by itself once out of its write, and is joined then (or by
    // JoinStoppedWriters).
    ~DeviceWriter();
    DeviceWriter(const DeviceWriter&) = delete;
    DeviceWriter& operator=(const DeviceWriter&) = delete;

    // Queues a write to the first of `outputs` that takes it (a report belongs to one of the
    // device's nodes). With a key, it replaces a waiting write of that key in its place; without,
    // it is dropped when too many wait.
    void Put(const std::string& key, DeviceWrite write, std::vector<std::uint16_t> allLeds,
             std::vector<std::shared_ptr<NodeOutput>> outputs);
    // Ends the thread: once the waiting writes are written (`drain`), else after the current one.
    void Stop(bool drain);
    // Waits for the thread until `deadline`; one still inside a write then is left to end by
    // itself (the kernel ends a transfer to a device that is pulled out). True when it ended.
    bool WaitUntil(std::chrono::steady_clock::time_point deadline);

    struct State;  // shared with the thread, which may outlive this object

  private:
    std::shared_ptr<State> state_;
};

// Joins the thread of every writer that has been stopped, waiting for one still inside a write
// until the kernel gives the transfer up (about 5 s for a USB device that stops answering), so
// that no writer outlives the driver that made it. Call where the driver ends, never on a path
// that a device can hold up while the program runs.
void JoinStoppedWriters();

}  // namespace platform
