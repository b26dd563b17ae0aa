// The processes a Wayland or D-Bus test runs beside Tellgate: a headless compositor (sway, as an
// ordinary user, since it refuses root), and test programs whose output lines the test reads.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tellgate_process.h"

namespace wayland_test {

// The user a compositor runs as: this one, or (as root) nobody, since sway refuses root; none
// when root finds no such user.
struct RunAs {
    uid_t uid;
    gid_t gid;
};
std::optional<RunAs> OrdinaryUser();

// A program of the test's, its standard output read line by line and its standard input written
// by the test; ended with SIGTERM when it goes.
class Program {
  public:
    // `environment` as for e2e::Tellgate: "NAME=VALUE" sets, "NAME" alone removes.
    Program(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            std::optional<RunAs> user = std::nullopt, const std::string& errorFile = "");
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    e2e::LineCollector& Output() { return *out_; }
    pid_t Pid() const { return pid_; }
    // Writes the line and a line feed to its standard input.
    void Send(const std::string& line);
    // SIGTERM and wait (or SIGKILL past the bound); the exit status.
    int Stop();

  private:
    pid_t pid_ = -1;
    int status_ = -1;
    int in_ = -1;
    std::unique_ptr<e2e::LineCollector> out_;
};

// sway with its headless backend, in a runtime folder of its own (owned by its user); its
// Wayland socket is named by the absolute path, which any user's client may use.
class HeadlessSway {
  public:
    // `config`: lines for its configuration file beside the test's own.
    explicit HeadlessSway(const std::string& layout = "us", const std::string& config = "");
    ~HeadlessSway();

    // Why it could not start (not installed, no ordinary user); empty when it runs.
    const std::string& Unavailable() const { return unavailable_; }
    // WAYLAND_DISPLAY for clients: the socket's absolute path.
    const std::string& Socket() const { return socket_; }
    std::string Log() const;
    // What its IPC says of its windows (swaymsg -t get_tree), as JSON text; empty on failure.
    std::string Tree() const;
    // Ends the compositor, as a session that closes does.
    void Stop() { sway_.reset(); }

  private:
    std::string dir_;
    std::string socket_;
    std::string unavailable_;
    std::unique_ptr<Program> sway_;
};

// A dbus-daemon of its own, configured here: it starts no services, so the only portal on it is
// the stand-in a test starts.
class PrivateBus {
  public:
    PrivateBus();
    ~PrivateBus();
    // Its address for DBUS_SESSION_BUS_ADDRESS; empty when dbus-daemon did not start.
    const std::string& Address() const { return address_; }
    // A folder of its own, for what a test keeps beside it.
    const std::string& Dir() const { return dir_; }

  private:
    std::string dir_;
    std::string address_;
    std::unique_ptr<Program> daemon_;
};

// Whether the process has a shared object mapped whose file name begins with `prefix`.
bool Maps(pid_t pid, const std::string& prefix);

// Where a program is found on PATH; empty when it is not.
std::string FindProgram(const std::string& name);

}  // namespace wayland_test
