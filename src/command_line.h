// The command line: running Tellgate, or talking to the copy that runs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/sim/sim_driver.h"
#include "settings.h"

struct RunOptions {
    bool headless = false;
    // The settings named on the command line, which override the settings files.
    SettingValues given;
    // The --sim-* options given, which need the simulated driver.
    std::vector<std::string> simOptions;
    platform::SimOptions sim;
};

// The settings a run starts with: the settings files beneath the command line. False, with the
// reason in *error, when a file has a mistake or a --sim-* option meets another driver.
bool LoadRunSettings(const RunOptions& run, SettingsSources* sources, std::string* error);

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
