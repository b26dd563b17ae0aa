// Runs the real tellgate binary headless, as a user would: its own runtime folder and port, the
// simulated device, its log read from standard output, and a TCP client like the client program.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;

// How long a wait for what a test expects lasts at most, unless the test says otherwise: only a
// hang takes this long, even in a sanitizer build on a loaded machine of two cores.
constexpr std::chrono::milliseconds kHangBound = 30s;

// Lines read from a descriptor by a thread of their own.
class LineCollector {
  public:
    explicit LineCollector(int fd);
    ~LineCollector();
    // Waits until some line (from index `from` on) equals `line`; its index, or none on time-out.
    std::optional<size_t> WaitFor(const std::string& line, size_t from = 0,
                                  std::chrono::milliseconds bound = kHangBound);
    // Waits until some line begins with `prefix`; that line, or none on time-out or at the end.
    std::optional<std::string> WaitForPrefix(const std::string& prefix,
                                             std::chrono::milliseconds bound = kHangBound);
    // Waits until the descriptor is at its end.
    bool WaitForEnd(std::chrono::milliseconds bound = kHangBound);
    // How many lines have come so far.
    size_t Count();
    std::vector<std::string> Lines();

  private:
    int fd_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool ended_ = false;
    std::thread reader_;
};

struct CliResult {
    int status = -1;
    std::string out;
    std::string err;
};

// This process's environment, as "NAME=VALUE" items.
std::vector<std::string> OwnEnvironment();
// `env` with the changes made: "NAME=VALUE" sets NAME, "NAME" alone removes it.
std::vector<std::string> ChangedEnvironment(std::vector<std::string> env,
                                            const std::vector<std::string>& changes);
// The items as the null-ended array that exec and posix_spawn take; valid while they are.
std::vector<char*> Pointers(std::vector<std::string>& items);

// The port of the process's listening TCP socket, as /proc shows it; 0 while it has none.
std::uint16_t ListeningPort(pid_t pid);

// A standard output of the test's for the program instead of the pipe that the log is read from:
// a descriptor (a pseudo-terminal, a socket, a file), or none at all (it starts with it closed).
struct OwnOutput {
    int fd = -1;
};

// Standard error on a pseudo-terminal of the test's (in raw mode, so lines end as written), as
// when a user starts Tellgate in a terminal; Errors() reads it.
struct TerminalErrors {};

class Tellgate {
  public:
    // Starts tellgate --headless --port 0 --sim-trace <file> --keys record:<file> plus `args`, so
    // that the system picks a free port; a port other than 0 is used instead. `args` with --keys
    // choose the keys instead; with --driver linux there is no trace (Trace() is empty).
    // With a display it runs as a user's login would: no --headless, DISPLAY set.
    // `environment` changes the environment it runs in (and its CLI calls): "NAME=VALUE" sets,
    // "NAME" alone removes; XDG_RUNTIME_DIR too, which is otherwise its own folder.
    // With `window` it runs its window even without an X display: on Wayland, with
    // WAYLAND_DISPLAY in `environment`.
    explicit Tellgate(std::vector<std::string> args = {}, std::uint16_t port = 0,
                      std::string display = "", std::vector<std::string> environment = {},
                      bool window = false);
    // Headless with standard output where the test says; Log() then has no lines.
    Tellgate(std::vector<std::string> args, OwnOutput output);
    // With the window on `display`, standard error a terminal.
    Tellgate(std::vector<std::string> args, std::string display, TerminalErrors);
    // Ends it with SIGTERM if it still runs; removes its folder.
    ~Tellgate();

    // Runs `tellgate <args>` against this copy (same runtime folder and environment, with
    // `environment`'s changes on top) and waits for it.
    CliResult Cli(const std::vector<std::string>& args,
                  const std::vector<std::string>& environment = {}) const;
    // SIGTERM, then the exit status (or -1 when it did not end within the bound).
    int Terminate(std::chrono::milliseconds bound = kHangBound);
    int WaitForExit(std::chrono::milliseconds bound = kHangBound);

    std::vector<std::string> Trace() const;      // the driver commands so far
    std::string Program() const;                 // the file name of the program the process runs
    std::vector<std::string> KeyRecord() const;  // the key events so far
    std::string RuntimeDir() const { return dir_; }
    pid_t Pid() const { return pid_; }
    // The port it listens on: the one given, or the one its log names (0 when it names none).
    std::uint16_t Port() const;

    LineCollector& Log() { return *out_; }
    // Standard error. A test that never looks at it fails if anything was written there.
    LineCollector& Errors() {
        errorsChecked_ = true;
        return *err_;
    }

  private:
    void Start(std::vector<std::string> args, std::optional<OwnOutput> output);

    std::string dir_;
    std::string display_;
    bool window_ = false;  // the window shell, whatever the display
    bool logRead_ = true;  // whether the log is read from its standard output
    bool errorsOnTerminal_ = false;
    std::vector<std::string> environment_;
    mutable std::uint16_t port_;
    pid_t pid_ = -1;
    int status_ = -1;
    bool errorsChecked_ = false;
    std::unique_ptr<LineCollector> out_;
    std::unique_ptr<LineCollector> err_;
};

// A TCP client on 127.0.0.1, as the client application.
class Client {
  public:
    explicit Client(std::uint16_t port);
    ~Client();
    bool Connected() const { return fd_ >= 0; }
    void Send(const std::string& bytes);
    // The next line without its line feed; none on time-out or close.
    std::optional<std::string> ReadLine(std::chrono::milliseconds bound = kHangBound);
    // True when nothing arrives within the bound (used only to check for silence).
    bool NothingWithin(std::chrono::milliseconds bound);
    void Close();

  private:
    int fd_ = -1;
    std::string pending_;
};

// A folder to be the program's XDG_CONFIG_HOME (given as Variable() in its environment), holding
// tellgate/ and, when given, tellgate/tellgate.toml with `settings`; removed at the end.
class ConfigHome {
  public:
    explicit ConfigHome(const std::optional<std::string>& settings = std::nullopt);
    ~ConfigHome();
    ConfigHome(const ConfigHome&) = delete;
    ConfigHome& operator=(const ConfigHome&) = delete;
    std::string File() const { return Path("tellgate.toml"); }
    // A path in tellgate/, as "devices" for the user's profile folder.
    std::string Path(const std::string& relative) const { return dir_ + "/tellgate/" + relative; }
    std::string Variable() const { return "XDG_CONFIG_HOME=" + dir_; }

  private:
    std::string dir_;
};

// Reads lines of a file (empty when it does not exist).
std::vector<std::string> ReadLines(const std::string& path);
// Waits until `done` is true, checking every few milliseconds; false on time-out.
template <typename Done>
bool Eventually(Done done, std::chrono::milliseconds bound = kHangBound) {
    auto until = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

}  // namespace e2e
