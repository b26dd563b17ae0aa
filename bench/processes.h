// The figures of whole processes: the real tellgate binary (headless, or with its window under a
// virtual X display of our own) beside a bare server that only listens and greets.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "report.h"

namespace bench {

struct ProcessRun {
    bool ok = false;
    std::string error;
    double startUs = 0;       // spawn to a connection that got the greeting
    double exitUs = 0;        // SIGTERM, with that client connected, to the process's end
    long residentKb = 0;      // VmRSS once greeted and one "status" answered
    bool printedLog = false;  // wrote its message log to standard output (the headless shell)
    int exitStatus = -1;
};

// Spawns `argv` plus `--port 0` (the system picks a free port) with its own XDG_RUNTIME_DIR and
// the given extra environment, on the CPUs that every run takes, and takes the figures of one run.
ProcessRun RunOnce(const std::vector<std::string>& argv, const std::vector<std::string>& env);

// A virtual X display of our own (Xvfb -displayfd); empty name when it could not start.
class VirtualDisplay {
  public:
    VirtualDisplay();
    ~VirtualDisplay();
    const std::string& Name() const { return name_; }

  private:
    int pid_ = -1;
    std::string name_;
};

// This process's environment without the display, runtime folder and Qt settings, plus `extra`.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra);
// Spawns with standard input and error on /dev/null and standard output on `out` (-1: /dev/null).
pid_t Spawn(std::vector<std::string> argv, std::vector<std::string> env, int out);
// Where RunOnce runs its programs, for the report: "each on CPUs 13,14, the bench off them".
std::string ChildCpusNote();
// VmRSS in kB; -1 when it cannot be read.
long ResidentKb(pid_t pid);

// The port of the process's listening TCP socket, from /proc; 0 while it has none.
std::uint16_t ListeningPort(pid_t pid);
// The port of the first "Listening on ADDRESS:PORT." line in what a copy printed; 0 before one.
std::uint16_t LoggedPort(const std::string& printed);

}  // namespace bench
