// The command line: running Tellgate, or talking to the copy that runs.
#pragma once

#include <optional>
#include <string>

#include "link/protocol.h"
#include "platform/sim/sim_driver.h"

struct RunOptions {
    bool headless = false;
    std::uint16_t port = CLIENT_PORT;
    std::string listenAddress = kDefaultListenAddress;
    std::string keys = "auto";
    std::string layout;  // --layout LAYOUT[:VARIANT]; empty: the session's
    std::string driver = "sim";
    platform::SimOptions sim;
};

struct CommandLine {
    enum class Mode { kRun, kSendCommand, kSim, kDevices, kLearn };
    Mode mode = Mode::kRun;
    RunOptions run;
    // kSendCommand, kSim: the request for the running copy's control channel.
    std::string request;
    // kLearn: the device named on the command line, or empty.
    std::string learnDevice;
};

// The parsed command line, or none with the status to exit with (after --help, --version or an
// error, whose text has been printed).
std::optional<CommandLine> ParseCommandLine(int argc, char** argv, int* exitStatus);
