// Talking to the copy of Tellgate that runs for this user, through its control socket.
#pragma once

#include <string>
#include <vector>

#include "settings.h"

// Sends one request (`tellgate send-command`, `tellgate sim`) and prints its answer; the exit
// status.
int Request(const std::string& request);

// For a copy that finds another one running: asks that one to show its window, when this one
// would have shown a window itself; otherwise (or when the other has none) says on standard error
// that it runs, and where its control socket is. Tellgate ends then with status 0, as it always
// has when another copy runs.
void ShowRunningCopy(bool windowWanted);

// The running copy's settings as the control channel's "settings" request answers them, with
// where its link listens now ("127.0.0.1:41234 and [::1]:41234"; "" while nowhere): with --port 0
// the port it runs with says nothing of the one the system gave it.
std::string SettingsReply(const Settings& settings, const std::string& listening);
// For a copy that finds another one running with options of its own: says on standard error which
// of them the running copy does not have and so were not applied, and why. `wanted` is what this
// start would have run with; `simOptions` the --sim-* options given, which act only at a start.
void ReportOptionsNotApplied(const SettingValues& given, const Settings& wanted,
                             const std::vector<std::string>& simOptions);
