// "Device event to client line" through the Linux driver's own read path: a raw node (a socket
// pair standing in for /dev/hidraw) read on the UI thread's loop, its report turned into a button
// by a profile, posted to the window and sent to the client; beside a bare relay that reads one
// descriptor on a thread and writes the line to a TCP socket.
#pragma once

#include "report.h"

namespace bench {

void DriverReadPath(Report& report, int samples);

}  // namespace bench
