// The simulator's requests on the control channel: "sim event SOURCE CODE", "sim press BUTTON
// [--fsw]", "sim release BUTTON [--fsw]", "sim plug ROW", "sim unplug ROW", "sim lamp".
#pragma once

namespace platform {

class ControlChannel;
class SimDriver;

// Registers the "sim" request, answered by the driver.
void AddSimRequests(ControlChannel& channel, SimDriver& driver);

}  // namespace platform
