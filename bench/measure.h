// The in-process figures, each beside its bare loopback baseline.
#pragma once

#include <cstddef>
#include <cstdint>

#include "in_process.h"
#include "report.h"

namespace bench {

struct Throughput {
    double perSecond = 0;
    std::size_t sent = 0;
    std::size_t delivered = 0;  // whole and in order
    std::size_t lost = 0;       // never arrived
    std::size_t wrong = 0;      // arrived, but not the line expected at its place
};

// From the driver's post of a device event to the client's read of its line.
Samples EventToClient(InProcessTellgate& tellgate, LineReader& reader, int samples);
// From the client's "rec" to the lamp command in the driver.
Samples RecToLamp(InProcessTellgate& tellgate, int client, int samples);
// From the client's "status" to its read of the reply.
Samples StatusToReply(int client, LineReader& reader, int samples);
Throughput EventsDelivered(InProcessTellgate& tellgate, LineReader& reader, std::size_t events);
Throughput LinesInterpreted(InProcessTellgate& tellgate, int client, std::size_t lines);

// A bare loopback connection in this process: one end writes, a reader thread on the other reads.
// Each measurement ends the connection, so each needs a pair of its own.
class BarePair {
public:
    BarePair();
    ~BarePair();
    bool Ok() const { return writer_ >= 0 && client_ >= 0; }
    // Write of one line to its read on the other end.
    Samples WriteToRead(int samples);
    // A line sent to an echo on the other end, to the read of its echo.
    Samples RoundTrip(int samples);
    // Lines written one send each, as Tellgate sends its events, read whole and in order.
    Throughput LinesStreamed(std::size_t lines);

private:
    int writer_ = -1;  // the accepted end
    int client_ = -1;
};

}  // namespace bench
