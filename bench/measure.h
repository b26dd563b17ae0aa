// The in-process figures, each beside its bare loopback baseline. Latencies are taken side by
// side, a sample of one and a sample of the other in turn, so that both see the same machine.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "in_process.h"
#include "net.h"
#include "report.h"

namespace bench {

// One sample: starts at once, stores the moment its effect was seen; false when it failed.
using Step = std::function<bool(Clock::time_point* end)>;

// Samples of both steps in turn (after `warmUp` of each); the first failure ends the run.
std::pair<Samples, Samples> SideBySide(int samples, const Step& first, const Step& second,
                                       int warmUp = 200);
// Samples of one step (after `warmUp`), for a baseline whose own samples would disturb it.
Samples InARow(int samples, const Step& step, int warmUp);

struct Throughput {
    double perSecond = 0;
    std::size_t sent = 0;
    std::size_t delivered = 0;  // whole and in order
    std::size_t lost = 0;       // never arrived
    std::size_t wrong = 0;      // arrived, but not the line expected at its place
};

// The driver's post of a device event to the client's read of its line.
Step EventToClient(InProcessTellgate& tellgate, LineReader& reader);
// The client's "rec" to the lamp command in the driver.
Step RecToLamp(InProcessTellgate& tellgate, int client);
// The client's "status" to its read of the reply.
Step StatusToReply(int client, LineReader& reader);
// Events posted as fast as the driver can post them, read by the client whole and in order.
Throughput EventsDelivered(InProcessTellgate& tellgate, LineReader& reader, std::size_t events);
// Lamp commands written as fast as the socket takes them, counted in the driver.
Throughput LinesInterpreted(InProcessTellgate& tellgate, int client, std::size_t lines);

// A bare loopback connection in this process, with a reader thread on the client's end.
class BarePair {
  public:
    // The accepted end writes; or echoes each line back; or is written by a thread of its own,
    // woken through an eventfd for each line, as a device's event reaches Tellgate's UI thread.
    enum class Peer { kWriter, kEcho, kRelay };
    explicit BarePair(Peer peer);
    ~BarePair();
    bool Ok() const { return reader_ != nullptr; }
    // Write of one line at the accepted end to its read at the client's.
    Step WriteToRead();
    // kRelay: the wake of the writing thread to the read of the line it writes.
    Step HandOffToRead();
    // A line from the client to the echo, to the read of its echo.
    Step RoundTrip();
    // Lines written one send each, as Tellgate sends its events, read whole and in order.
    Throughput LinesStreamed(std::size_t lines);

  private:
    int accepted_ = -1;
    int client_ = -1;
    std::unique_ptr<LineReader> reader_;
    std::thread echo_;
    int wake_ = -1;
    std::atomic<bool> stop_{false};
    std::thread relay_;
};

}  // namespace bench
