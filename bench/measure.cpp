/*
 * Measures latencies and throughputs, in process and over a bare loopback connection. Each latency
 * is a closure that acts, waits for the effect and stores the moment it was seen; Sample stamps
 * the start and the runners collect the differences. A closure notes how many lines or lamps there
 * are before it acts and takes the next one as its answer, so nothing else may produce any
 * meanwhile. Throughput runs send a repeating sequence, and Counted turns what arrived into one
 * result.
 */
#include "measure.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "device/event_names.h"

namespace bench {

namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kMicrophone = 1;
constexpr std::uint16_t kRecordPressed = 6;
// Events that fire no mapped key: stop, play, record and insert, pressed and released.
constexpr std::uint16_t kStreamCodes[] = {2, 3, 4, 5, 6, 7, 8, 9};
constexpr std::size_t kCodes = std::size(kStreamCodes);

double PerSecond(std::size_t count, Clock::duration duration) {
    return count / std::chrono::duration<double>(duration).count();
}

bool Sample(const Step& step, Samples* samples, bool keep) {
    Clock::time_point start = Clock::now();
    Clock::time_point end;
    if (!step(&end)) return false;
    // A warm-up sample runs in full and can end the run; only its time is thrown away.
    if (keep) samples->values.push_back(Microseconds(end - start));
    return true;
}

// The next line to arrive, with its stamp; false when it does not come or is not `want`.
bool NextLine(LineReader& reader, std::size_t index, const std::string& want,
              Clock::time_point* at) {
    if (!reader.WaitForCount(index + 1, 2s)) return false;
    StampedLine line = reader.Line(index);
    *at = line.at;
    return line.text == want;
}

std::vector<std::string> StreamNames() {
    std::vector<std::string> names;
    for (std::uint16_t code : kStreamCodes) names.push_back(EventName(code));
    return names;
}

// The counts of a stream that was expected `sent` times; `arrived` lines came, the last at `last`.
Throughput Counted(std::size_t sent, std::size_t arrived, std::size_t wrong,
                   Clock::time_point start, Clock::time_point last) {
    Throughput result;
    result.sent = sent;
    result.wrong = wrong;
    result.delivered = arrived - wrong;
    // With 1000 sent, 990 arrived and 5 of them wrong, 985 are delivered and 10 lost. Subtracting
    // only when more were sent keeps the unsigned result from wrapping when extra lines came.
    result.lost = sent > arrived ? sent - arrived : 0;
    result.perSecond = PerSecond(result.delivered, last - start);
    return result;
}

}  // namespace

std::pair<Samples, Samples> SideBySide(int samples, const Step& first, const Step& second,
                                       int warmUp) {
    std::pair<Samples, Samples> result;
    for (int i = 0; i < warmUp + samples; ++i) {
        bool keep = i >= warmUp;
        // Each goes first every other time, so neither always finds the machine just woken.
        bool ok = i % 2 == 0
                      ? Sample(first, &result.first, keep) && Sample(second, &result.second, keep)
                      : Sample(second, &result.second, keep) && Sample(first, &result.first, keep);
        // The && skips the other step once one has failed, so the two sides can differ by one
        // sample when the run ends early.
        if (!ok) break;
    }
    return result;
}

Samples InARow(int samples, const Step& step, int warmUp) {
    Samples result;
    for (int i = 0; i < warmUp + samples; ++i)
        if (!Sample(step, &result, i >= warmUp)) break;
    return result;
}

Step EventToClient(InProcessTellgate& tellgate, LineReader& reader) {
    return [&tellgate, &reader,
            name = std::string(EventName(kRecordPressed))](Clock::time_point* end) {
        // Read before the post: a line that came at once would otherwise be counted already, and
        // the wait would be for one more.
        std::size_t index = reader.Count();
        tellgate.Driver().sim.PostEvent(kMicrophone, kRecordPressed, nullptr);
        return NextLine(reader, index, name, end);
    };
}

Step RecToLamp(InProcessTellgate& tellgate, int client) {
    return [&driver = tellgate.Driver(), client](Clock::time_point* end) {
        std::size_t index = driver.LampCount();
        if (!WriteAll(client, "rec\n")) return false;
        if (driver.WaitForLamps(index + 1, 2s) <= index) return false;
        StampedLamp lamp = driver.Lamp(index);
        *end = lamp.at;
        return lamp.state == platform::LED_REC;
    };
}

Step StatusToReply(int client, LineReader& reader) {
    return [client, &reader](Clock::time_point* end) {
        std::size_t index = reader.Count();
        return WriteAll(client, "status\n") && NextLine(reader, index, "connected", end);
    };
}

Throughput EventsDelivered(InProcessTellgate& tellgate, LineReader& reader, std::size_t events) {
    // The expected names go in first, then KeepNoLines sets the count to zero, so the first event
    // is compared with the first name. Event 10 posts kStreamCodes[2], as 10 % 8 is 2.
    reader.Expect(StreamNames());
    reader.KeepNoLines(true);
    Clock::time_point start = Clock::now();
    for (std::size_t i = 0; i < events; ++i)
        tellgate.Driver().sim.PostEvent(kMicrophone, kStreamCodes[i % kCodes], nullptr);
    std::size_t arrived = reader.WaitUntilQuiet(events, 2s);
    Throughput result = Counted(events, arrived, reader.Mismatches(), start, reader.LastAt());
    // Clears the mismatches and the count, so it must come after both were read; lines are stored
    // again from index zero.
    reader.KeepNoLines(false);
    return result;
}

Throughput LinesInterpreted(InProcessTellgate& tellgate, int client, std::size_t lines) {
    TimedDriver& driver = tellgate.Driver();
    std::string stream;
    for (std::size_t i = 0; i < lines; ++i) stream += i % 2 == 0 ? "rec\n" : "off\n";
    std::size_t before = driver.LampCount();
    Clock::time_point start = Clock::now();
    // The link reads far slower than a socket takes bytes: the writing runs beside the wait.
    std::thread writer([&] { WriteAll(client, stream); });
    // The driver's count runs on from earlier steps, hence the difference from what was there
    // before.
    std::size_t seen = driver.WaitForLamps(before + lines, 2s) - before;
    writer.join();
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < seen; ++i) {
        std::uint32_t want = i % 2 == 0 ? platform::LED_REC : platform::LED_OFF;
        if (driver.Lamp(before + i).state != want) ++wrong;
    }
    Clock::time_point last = seen > 0 ? driver.Lamp(before + seen - 1).at : start;
    return Counted(lines, seen, wrong, start, last);
}

// A failed step returns early, which leaves reader_ null and Ok() false. The connect succeeds
// before the accept is called, because the kernel queues the connection on the listening socket;
// that lets one thread make both ends.
BarePair::BarePair(Peer peer) {
    std::uint16_t port = 0;
    int listening = ListenLoopback(&port);
    if (listening < 0) return;
    client_ = ConnectLoopback(port);
    if (client_ >= 0) accepted_ = AcceptOne(listening);
    close(listening);
    if (accepted_ < 0) return;
    reader_ = std::make_unique<LineReader>(client_);
    if (peer == Peer::kRelay) {
        wake_ = eventfd(0, EFD_CLOEXEC);
        relay_ = std::thread([this, line = std::string(EventName(kRecordPressed)) + "\n"] {
            for (;;) {
                pollfd wait{wake_, POLLIN, 0};
                poll(&wait, 1, -1);
                // The read takes the whole count and sets it back to zero: three wakes before this
                // point give 3, and three lines go out below.
                eventfd_t count = 0;
                eventfd_read(wake_, &count);
                if (stop_) return;
                for (eventfd_t i = 0; i < count; ++i) WriteAll(accepted_, line);
            }
        });
        return;
    }
    if (peer != Peer::kEcho) return;
    echo_ = std::thread([fd = accepted_] {
        std::string pending;
        char buffer[4096];
        for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;) {
            pending.append(buffer, static_cast<std::size_t>(got));
            // Only whole lines go back: of "status\nsta" the first seven bytes are sent, and "sta"
            // waits for its rest.
            std::size_t end = pending.rfind('\n');
            if (end == std::string::npos) continue;
            if (!WriteAll(fd, pending.substr(0, end + 1))) break;
            pending.erase(0, end + 1);
        }
    });
}

// Each thread ends before the descriptors it uses are closed. stop_ is set before the wake, so the
// relay, which polls without a time limit, finds it set when it wakes.
BarePair::~BarePair() {
    if (relay_.joinable()) {
        stop_ = true;
        eventfd_write(wake_, 1);
        relay_.join();
        close(wake_);
    }
    reader_.reset();  // ends the connection, which also ends the echo
    if (echo_.joinable()) echo_.join();
    if (accepted_ >= 0) close(accepted_);
    if (client_ >= 0) close(client_);
}

Step BarePair::WriteToRead() {
    return [this, name = std::string(EventName(kRecordPressed))](Clock::time_point* end) {
        std::size_t index = reader_->Count();
        return WriteAll(accepted_, name + "\n") && NextLine(*reader_, index, name, end);
    };
}

// Needs Peer::kRelay: with the other peers wake_ is -1 and the write fails the step.
Step BarePair::HandOffToRead() {
    return [this, name = std::string(EventName(kRecordPressed))](Clock::time_point* end) {
        std::size_t index = reader_->Count();
        return eventfd_write(wake_, 1) == 0 && NextLine(*reader_, index, name, end);
    };
}

// Needs Peer::kEcho, and expects its own word back, where StatusToReply expects "connected".
Step BarePair::RoundTrip() {
    return [this](Clock::time_point* end) {
        std::size_t index = reader_->Count();
        return WriteAll(client_, "status\n") && NextLine(*reader_, index, "status", end);
    };
}

// Leaves the reader counting only, with no lines stored, so steps that read a line back must run
// before this.
Throughput BarePair::LinesStreamed(std::size_t lines) {
    const std::vector<std::string> names = StreamNames();
    reader_->Expect(names);
    reader_->KeepNoLines(true);
    Clock::time_point start = Clock::now();
    for (std::size_t i = 0; i < lines; ++i) WriteAll(accepted_, names[i % kCodes] + "\n");
    std::size_t arrived = reader_->WaitUntilQuiet(lines, 2s);
    return Counted(lines, arrived, reader_->Mismatches(), start, reader_->LastAt());
}

}  // namespace bench
