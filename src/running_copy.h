// Talking to the copy of Tellgate that runs for this user, through its control socket.
#pragma once

#include <string>

// Sends one request (`tellgate send-command`, `tellgate sim`) and prints its answer; the exit
// status.
int Request(const std::string& request);

// For a copy that finds another one running: asks that one to show its window, when this one
// would have shown a window itself; otherwise (or when the other has none) says on standard error
// that it runs, and where its control socket is. Tellgate ends then with status 0, as it always
// has when another copy runs.
void ShowRunningCopy(bool windowWanted);
