/*
 * Answers the control channel's "sim" requests from the simulated driver. Answer picks a helper by
 * the first argument; the helper checks the argument count, parses the rest and calls the driver,
 * whose success or reason for failing becomes the reply. Nothing is kept between requests, so all
 * state is the driver's.
 */
#include "platform/sim/sim_control.h"

#include "platform/core/control_channel.h"
#include "platform/core/parse_number.h"
#include "platform/sim/sim_buttons.h"
#include "platform/sim/sim_driver.h"

namespace platform {

namespace {

using Args = std::vector<std::string>;

ControlReply Failure(const std::string& why) { return {false, why}; }

// Drops the error text on success; PlugRow relies on this, as it fills in its error before it
// tries.
ControlReply Done(bool ok, const std::string& error) { return {ok, ok ? "" : error}; }

ControlReply PostRaw(SimDriver& driver, const Args& args) {
    if (args.size() != 3) return Failure("usage: sim event SOURCE CODE");
    auto source = ParseNumber(args[1], 0xFFFF);
    auto code = ParseNumber(args[2], 0xFFFF);
    if (!source || !code) return Failure("SOURCE and CODE must be numbers from 0 to 65535");
    std::string error;
    bool ok = driver.PostEvent(static_cast<std::uint16_t>(*source),
                               static_cast<std::uint16_t>(*code), &error);
    return Done(ok, error);
}

ControlReply PostButton(SimDriver& driver, const Args& args, bool press) {
    // The verb is args[0], so "press stop --fsw" has three arguments. A third argument other than
    // --fsw leaves this false and ends in the usage reply.
    bool footSwitch = args.size() == 3 && args[2] == "--fsw";
    if (args.size() != 2 && !footSwitch) return Failure("usage: sim press|release BUTTON [--fsw]");
    auto code = ButtonEventCode(args[1], press);
    if (!code) return Failure("unknown button '" + args[1] + "'; buttons: " + ButtonNames());
    std::string error;
    bool ok = driver.PostEvent(footSwitch ? kSourceFootSwitch : kSourceMicrophone, *code, &error);
    return Done(ok, error);
}

ControlReply PlugRow(SimDriver& driver, const Args& args, bool connected) {
    if (args.size() != 2) return Failure("usage: sim plug|unplug ROW");
    auto row = ParseNumber(args[1], 1000);
    // This text stands when the row does not parse, since && then skips Plug. A number that parses
    // but names no row gets Plug's own message instead.
    std::string error = "ROW must be a model row number";
    bool ok = row && driver.Plug(static_cast<int>(*row), connected, &error);
    return Done(ok, error);
}

ControlReply Answer(SimDriver& driver, const Args& args) {
    if (args.empty()) return Failure("usage: sim event|press|release|plug|unplug|lamp ...");
    const std::string& verb = args[0];
    if (verb == "event") return PostRaw(driver, args);
    if (verb == "press" || verb == "release") return PostButton(driver, args, verb == "press");
    if (verb == "plug" || verb == "unplug") return PlugRow(driver, args, verb == "plug");
    // "lamp" with further arguments falls through to the unknown request reply.
    if (verb == "lamp" && args.size() == 1) {
        std::uint32_t lamp = driver.Lamp();
        return {true, std::to_string(lamp) + " " + LampName(lamp)};
    }
    return Failure("unknown sim request '" + verb + "'");
}

}  // namespace

void AddSimRequests(ControlChannel& channel, SimDriver& driver) {
    // The handler holds a reference to the driver, so the driver must outlive any request the
    // channel can still deliver.
    channel.AddHandler("sim", [&driver](const Args& args) { return Answer(driver, args); });
}

}  // namespace platform
