#include "measure.h"

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "device/event_names.h"

namespace bench {

namespace {

using namespace std::chrono_literals;

constexpr int kWarmUp = 200;
constexpr std::uint16_t kMicrophone = 1;
constexpr std::uint16_t kRecordPressed = 6;
// Events that fire no mapped key: stop, play, record and insert, pressed and released.
constexpr std::uint16_t kStreamCodes[] = {2, 3, 4, 5, 6, 7, 8, 9};

double Microseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::micro>(duration).count();
}

// Stamps `samples` round trips of `step` (after a warm-up), each from its start to the stamp that
// `step` returns; a step that fails ends the run.
template <typename Step>
Samples Measure(int samples, Step step) {
    Samples result;
    for (int i = 0; i < kWarmUp + samples; ++i) {
        Clock::time_point start = Clock::now();
        Clock::time_point end;
        if (!step(start, &end)) break;
        if (i >= kWarmUp) result.values.push_back(Microseconds(end - start));
    }
    return result;
}

// The next line to arrive, with its stamp; false when it does not come or is not `want`.
bool NextLine(LineReader& reader, std::size_t index, const std::string& want,
              Clock::time_point* at) {
    if (!reader.WaitForCount(index + 1, 2s)) return false;
    StampedLine line = reader.Line(index);
    *at = line.at;
    return line.text == want;
}

}  // namespace

Samples EventToClient(InProcessTellgate& tellgate, LineReader& reader, int samples) {
    const std::string name = EventName(kRecordPressed);
    return Measure(samples, [&](Clock::time_point, Clock::time_point* end) {
        std::size_t index = reader.Count();
        tellgate.Driver().sim.PostEvent(kMicrophone, kRecordPressed, nullptr);
        return NextLine(reader, index, name, end);
    });
}

Samples RecToLamp(InProcessTellgate& tellgate, int client, int samples) {
    TimedDriver& driver = tellgate.Driver();
    return Measure(samples, [&](Clock::time_point, Clock::time_point* end) {
        std::size_t index = driver.LampCount();
        if (!WriteAll(client, "rec\n")) return false;
        if (driver.WaitForLamps(index + 1, 2s) <= index) return false;
        StampedLamp lamp = driver.Lamp(index);
        *end = lamp.at;
        return lamp.state == platform::LED_REC;
    });
}

Samples StatusToReply(int client, LineReader& reader, int samples) {
    return Measure(samples, [&](Clock::time_point, Clock::time_point* end) {
        std::size_t index = reader.Count();
        return WriteAll(client, "status\n") && NextLine(reader, index, "connected", end);
    });
}

Throughput EventsDelivered(InProcessTellgate& tellgate, LineReader& reader, std::size_t events) {
    std::vector<std::string> names;
    for (std::uint16_t code : kStreamCodes) names.push_back(EventName(code));
    reader.Expect(names);
    reader.KeepNoLines(true);
    constexpr std::size_t kCodes = std::size(kStreamCodes);
    Clock::time_point start = Clock::now();
    for (std::size_t i = 0; i < events; ++i)
        tellgate.Driver().sim.PostEvent(kMicrophone, kStreamCodes[i % kCodes], nullptr);
    Throughput result;
    result.sent = events;
    std::size_t arrived = reader.WaitUntilQuiet(events, 2s);
    result.wrong = reader.Mismatches();
    result.delivered = arrived - result.wrong;
    result.lost = events > arrived ? events - arrived : 0;
    result.perSecond = result.delivered / std::chrono::duration<double>(reader.LastAt() - start).count();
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
    std::size_t seen = driver.WaitForLamps(before + lines, 2s) - before;
    writer.join();
    Throughput result;
    result.sent = lines;
    for (std::size_t i = 0; i < seen; ++i) {
        std::uint32_t want = i % 2 == 0 ? platform::LED_REC : platform::LED_OFF;
        if (driver.Lamp(before + i).state != want) ++result.wrong;
    }
    result.delivered = seen - result.wrong;
    result.lost = lines - seen;
    Clock::time_point last = seen > 0 ? driver.Lamp(before + seen - 1).at : start;
    result.perSecond = result.delivered / std::chrono::duration<double>(last - start).count();
    return result;
}

BarePair::BarePair() {
    std::uint16_t port = 0;
    int listening = ListenLoopback(&port);
    if (listening < 0) return;
    client_ = ConnectLoopback(port);
    if (client_ >= 0) writer_ = AcceptOne(listening);
    close(listening);
}

BarePair::~BarePair() {
    if (writer_ >= 0) close(writer_);
    if (client_ >= 0) close(client_);
}

Samples BarePair::WriteToRead(int samples) {
    LineReader reader(client_);
    const std::string name = EventName(kRecordPressed);
    return Measure(samples, [&](Clock::time_point, Clock::time_point* end) {
        std::size_t index = reader.Count();
        return WriteAll(writer_, name + "\n") && NextLine(reader, index, name, end);
    });
}

Samples BarePair::RoundTrip(int samples) {
    // The echo: reads what comes and sends each whole line back.
    std::thread echo([fd = writer_] {
        std::string pending;
        char buffer[4096];
        for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;) {
            pending.append(buffer, static_cast<std::size_t>(got));
            std::size_t end = pending.rfind('\n');
            if (end == std::string::npos) continue;
            if (!WriteAll(fd, pending.substr(0, end + 1))) break;
            pending.erase(0, end + 1);
        }
    });
    Samples result;
    {
        LineReader reader(client_);
        result = Measure(samples, [&](Clock::time_point, Clock::time_point* end) {
            std::size_t index = reader.Count();
            return WriteAll(client_, "status\n") && NextLine(reader, index, "status", end);
        });
    }
    shutdown(writer_, SHUT_RDWR);
    echo.join();
    return result;
}

Throughput BarePair::LinesStreamed(std::size_t lines) {
    LineReader reader(client_);
    std::vector<std::string> names;
    for (std::uint16_t code : kStreamCodes) names.push_back(EventName(code));
    reader.Expect(names);
    reader.KeepNoLines(true);
    constexpr std::size_t kCodes = std::size(kStreamCodes);
    Clock::time_point start = Clock::now();
    for (std::size_t i = 0; i < lines; ++i) WriteAll(writer_, names[i % kCodes] + "\n");
    Throughput result;
    result.sent = lines;
    std::size_t arrived = reader.WaitUntilQuiet(lines, 2s);
    result.wrong = reader.Mismatches();
    result.delivered = arrived - result.wrong;
    result.lost = lines - arrived;
    result.perSecond = result.delivered / std::chrono::duration<double>(reader.LastAt() - start).count();
    return result;
}

}  // namespace bench
