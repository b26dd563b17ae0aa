// "Device event to client line" through the Linux driver's own read path: the hand microphone's
// raw node (a socket pair standing in for /dev/hidraw) read on the UI thread's loop, its 9-byte
// report turned into a button by the shipped profile, posted to the window and sent to the client;
// beside a bare relay that reads one descriptor on a thread and writes the line to a TCP socket.
#pragma once

#include "report.h"

namespace bench {

void DriverReadPath(Report& report, int samples);

}  // namespace bench
