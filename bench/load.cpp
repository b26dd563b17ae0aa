#include "load.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "net.h"
#include "processes.h"

extern char** environ;

namespace bench {

namespace {

using namespace std::chrono_literals;

// Reads and drops whatever arrives on fd, on a thread of its own, until the peer goes.
class Drain {
  public:
    // Takes over the descriptor and closes it in the end. The thread starts in the body, once fd_
    // and bytes_ are set.
    explicit Drain(int fd) : fd_(fd) {
        thread_ = std::thread([this] {
            char buffer[65536];
            for (ssize_t n; (n = recv(fd_, buffer, sizeof buffer, 0)) > 0;) bytes_ += n;
        });
    }
    ~Drain() {
        // The shutdown makes a waiting recv return, so the join can finish. Closing comes last, as
        // the number could otherwise be reused while the thread still reads from it.
        shutdown(fd_, SHUT_RDWR);
        thread_.join();
        close(fd_);
    }
    long Bytes() const { return bytes_; }

  private:
    int fd_;
    std::atomic<long> bytes_{0};
    std::thread thread_;
};

// A control peer asking for button presses as fast as the channel takes them.
class PressFlood {
  public:
    explicit PressFlood(const std::string& folder) : fd_(ConnectControl(folder)) {
        if (fd_ < 0) return;
        // The drain closes its descriptor itself, so it gets a duplicate of the same socket.
        // Replies left unread would fill the buffers and could stall the flood.
        replies_ = std::make_unique<Drain>(dup(fd_));
        writer_ = std::thread([this] {
            std::string batch;
            // One batch is 128 lines in 64 pairs, 36 bytes a pair and 2304 bytes in all, so a
            // single send asks for many presses.
            for (int i = 0; i < 64; ++i) batch += "sim press record\nsim release record\n";
            // Without MSG_NOSIGNAL, a send after the child has ended would raise SIGPIPE and end
            // the bench.
            while (!stop_ && send(fd_, batch.data(), batch.size(), MSG_NOSIGNAL) > 0) {
            }
        });
    }
    ~PressFlood() {
        if (fd_ < 0) return;
        stop_ = true;
        // Frees a writer stuck in send on a full socket, which would not look at stop_ again. It
        // acts on the socket itself, so the drain's duplicate ends as well.
        shutdown(fd_, SHUT_RDWR);
        writer_.join();
        replies_.reset();
        close(fd_);
    }

  private:
    int fd_;
    std::atomic<bool> stop_{false};
    std::unique_ptr<Drain> replies_;
    std::thread writer_;
};

// One headless copy with a runtime folder and a driver trace of its own.
class Copy {
  public:
    explicit Copy(const std::string& tellgate) {
        char folder[] = "/tmp/tellgate-bench-XXXXXX";
        if (mkdtemp(folder) == nullptr) return;
        folder_ = folder;
        std::vector<std::string> args = {tellgate, "--headless", "--keys",      "none",
                                         "--port", "0",          "--sim-trace", folder_ + "/trace"};
        std::vector<std::string> env;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            std::string text = *entry;
            std::string name = text.substr(0, text.find('='));
            if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "XDG_RUNTIME_DIR")
                env.push_back(text);
        }
        env.push_back("XDG_RUNTIME_DIR=" + folder_);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        for (int fd : {0, 1, 2})
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                             fd == 0 ? O_RDONLY : O_WRONLY, 0);
        auto pointers = [](std::vector<std::string>& texts) {
            std::vector<char*> all;
            for (std::string& text : texts) all.push_back(text.data());
            all.push_back(nullptr);
            return all;
        };
        if (posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, pointers(args).data(),
                        pointers(env).data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Copy() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // A client of the link once it listens, or -1.
    int Connect() const {
        for (Clock::time_point until = Clock::now() + 10s; Clock::now() < until;) {
            // The port the system picked, once the link listens on it.
            std::uint16_t port = ListeningPort(pid_);
            int fd = port != 0 ? ConnectLoopback(port) : -1;
            if (fd >= 0) return fd;
            std::this_thread::sleep_for(1ms);
        }
        return -1;
    }
    bool Traced(const std::string& part) const {
        std::ifstream trace(folder_ + "/trace");
        for (std::string line; std::getline(trace, line);)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
    long ResidentKb() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
        return -1;
    }
    // SIGTERM to the end of the process, in microseconds; -1 when it took longer than `bound`.
    double Terminate(std::chrono::milliseconds bound) {
        Clock::time_point signalled = Clock::now();
        kill(pid_, SIGTERM);
        for (int status; Clock::now() - signalled < bound; std::this_thread::sleep_for(100us)) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return Microseconds(Clock::now() - signalled);
            }
        }
        return -1;
    }
    const std::string& Folder() const { return folder_; }

  private:
    std::string folder_;
    pid_t pid_ = -1;
};

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    // The condition is tested before the time, so one that already holds succeeds whatever the
    // bound.
    for (Clock::time_point until = Clock::now() + bound; !done();) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

enum class Load { kNone, kSelfTest, kFlood };

// SIGTERM to exit with a reading client connected, under the load; -1 when it failed.
double ExitUnder(const std::string& tellgate, Load load) {
    Copy copy(tellgate);
    int fd = copy.Connect();
    if (fd < 0) return -1;
    Drain client(fd);
    // Destroyed before the client and the copy, but only after Terminate has returned, so the
    // presses go on until the child has ended.
    std::vector<std::unique_ptr<PressFlood>> floods;
    if (load == Load::kSelfTest) {
        int control = ConnectControl(copy.Folder());
        bool asked = control >= 0 && WriteAll(control, "command 32784\n");  // ID_LED_SCAN
        if (control >= 0) close(control);
        // Under way once its first state is up.
        if (!asked || !WaitFor([&] { return copy.Traced("block={0,10}"); }, 5s)) return -1;
    } else if (load == Load::kFlood) {
        for (int i = 0; i < 4; ++i) floods.push_back(std::make_unique<PressFlood>(copy.Folder()));
        // At 9 bytes for a line such as "RECORD_P", this is some 111,000 events through the link
        // before the signal.
        if (!WaitFor([&] { return client.Bytes() > 1'000'000; }, 10s)) return -1;
    } else if (!WaitFor([&] { return client.Bytes() > 0; }, 5s)) {
        return -1;
    }
    return copy.Terminate(15s);
}

// Turns microseconds into milliseconds, so 2500 is stored as 2.5. `failed` is added to and not
// reset, so one counter can run through all three loads.
Samples Exits(const std::string& tellgate, Load load, int runs, int* failed) {
    Samples samples;
    for (int i = 0; i < runs; ++i) {
        double us = ExitUnder(tellgate, load);
        if (us < 0)
            ++*failed;
        else
            samples.values.push_back(us / 1000);
    }
    return samples;
}

}  // namespace

void UnderLoad(Report& report, const std::string& tellgate, int runs) {
    report.Section("Under load: the real binary, headless, with a reading client connected");
    int failed = 0;
    Samples idle = Exits(tellgate, Load::kNone, runs, &failed);
    Samples scan = Exits(tellgate, Load::kSelfTest, runs, &failed);
    Samples flood = Exits(tellgate, Load::kFlood, runs, &failed);
    report.Row("SIGTERM to exit, during the lamp self-test", scan.Median(), idle.Median(), "ms",
               "< 1000 ms");
    report.Row("SIGTERM to exit, during a flood of events", flood.Median(), idle.Median(), "ms",
               "< 1000 ms");
    report.Note("medians of " + std::to_string(runs) +
                " runs; baseline: SIGTERM to exit with no load; the flood is four control peers "
                "asking for presses as fast as they are taken");
    if (failed > 0) report.Note(std::to_string(failed) + " runs failed or did not end in 15 s");

    // A client that never reads: the posted messages can only pile up in the queue.
    Copy copy(tellgate);
    int fd = copy.Connect();
    if (fd < 0) {
        report.Missing("resident memory under a flood", "the client link did not take a client");
        return;
    }
    // Lets the work of start-up and of the new client settle before the baseline is read.
    std::this_thread::sleep_for(200ms);
    long before = copy.ResidentKb();
    {
        std::vector<std::unique_ptr<PressFlood>> floods;
        for (int i = 0; i < 4; ++i) floods.push_back(std::make_unique<PressFlood>(copy.Folder()));
        std::this_thread::sleep_for(5s);
        // Read while the four peers are still pressing, as they are stopped only at the end of
        // this block. Kilobytes become megabytes: 10240 gives 10.
        report.Row("resident memory after a 5 s flood of posted messages",
                   copy.ResidentKb() / 1024.0, before / 1024.0, "MB",
                   "less than 5 MB above the baseline");
        report.Note(
            "baseline: before the flood; the client never reads, so its link stops taking "
            "lines");
    }
    close(fd);
}

}  // namespace bench
