// Plain loopback TCP for the benchmark: listening, connecting, writing whole buffers, and a reader
// thread that stamps each line as it arrives.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Microseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::micro>(duration).count();
}

// A socket listening on 127.0.0.1 at a port the system picks; -1 on failure.
int ListenLoopback(std::uint16_t* port);
// A connection to 127.0.0.1:port; -1 when it is refused.
int ConnectLoopback(std::uint16_t port);
int AcceptOne(int listening);
// A connection to the control socket of the Tellgate whose runtime folder is `folder`; -1 when none
// answers.
int ConnectControl(const std::string& folder);
// Writes all of it; false when the peer has gone.
bool WriteAll(int fd, const std::string& bytes);

struct StampedLine {
    std::string text;  // without its line feed
    Clock::time_point at;
};

// Reads lines from a socket on a thread of its own until the socket ends.
class LineReader {
  public:
    explicit LineReader(int fd);
    ~LineReader();
    // Waits until at least `count` lines have arrived; false when the bound passed first.
    bool WaitForCount(std::size_t count, std::chrono::milliseconds bound);
    // Waits until no line came for `quiet`, or `count` lines are there; the number then.
    std::size_t WaitUntilQuiet(std::size_t count, std::chrono::milliseconds quiet);
    std::size_t Count();
    StampedLine Line(std::size_t index);
    // Counts only from here on, dropping the lines so far (for long runs).
    void KeepNoLines(bool drop);
    // With lines dropped: the number that differed from the expected sequence.
    std::size_t Mismatches();
    // When the last line arrived.
    Clock::time_point LastAt();
    // Lines are compared with expected[i % expected.size()] while dropped.
    void Expect(std::vector<std::string> expected);

  private:
    void Run();

    int fd_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<StampedLine> lines_;
    std::size_t count_ = 0;
    bool drop_ = false;
    std::vector<std::string> expected_;
    std::size_t mismatches_ = 0;
    Clock::time_point lastAt_{};
    std::thread thread_;
};

}  // namespace bench
