// vdev: virtual input devices and an event reader for the tests that run in the virtual machine.
// Every line it prints is flushed at once, so that a shell script can wait for it.
#include <CLI/CLI.hpp>

#include "common.h"
#include "vdev.h"

namespace {

// Adds --id VVVV:PPPP, --bus and --version to a subcommand, filling the three numbers.
void AddIdentity(CLI::App* command, std::uint16_t& bus, std::uint16_t& vendor,
                 std::uint16_t& product, std::uint16_t& version) {
    // The callback runs during the parse in main, after this function has returned. It captures
    // the reference parameters, so it writes straight into the option struct behind them, and that
    // struct has to outlive the parse. For 05f3:00ff it sets vendor to 0x05f3 and product to
    // 0x00ff.
    command
        ->add_option_function<std::string>(
            "--id",
            [&](const std::string& text) {
                auto id = vdev::ParseId(text);
                // Throwing before either assignment leaves both numbers untouched and turns a
                // malformed id into an ordinary usage error, which CLI11_PARSE in main reports
                // through the exit code.
                if (!id)
                    throw CLI::ValidationError("--id",
                                               "expected VENDOR:PRODUCT in hex, as 05f3:00ff");
                vendor = id->first;
                product = id->second;
            },
            "USB vendor and product in hex, as 05f3:00ff")
        ->required();
    command->add_option("--bus", bus, "bus type number (3 USB, 5 Bluetooth)")
        ->capture_default_str();
    command->add_option("--version", version, "device version number")->capture_default_str();
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"vdev: virtual input devices and an event reader for tests"};
    // Exactly one subcommand must be given, which lets the dispatch at the end of main treat read
    // as the remaining case without testing for it.
    app.require_subcommand(1);

    // CLI11 keeps references to these fields and fills them only during the parse, so each options
    // object has to stay in scope until then. The values the struct starts with are the defaults,
    // and capture_default_str copies them into the help text.
    vdev::UinputOptions uinput;
    auto* uinputCommand = app.add_subcommand(
        "uinput",
        "an evdev device; prints \"event NODE\" and \"ready\", then reads commands: press KEY, "
        "release KEY, tap KEY, key KEY VALUE, quit; prints \"led LED_NAME VALUE\" when a reader "
        "sets an LED");
    AddIdentity(uinputCommand, uinput.bus, uinput.vendor, uinput.product, uinput.version);
    uinputCommand->add_option("--name", uinput.name, "device name")->capture_default_str();
    // The delimiter splits one argument into several entries: KEY_F14,KEY_F15 gives two strings in
    // keys. The names are not checked here; RunUinput looks each one up and returns 2 for an
    // unknown one.
    uinputCommand->add_option("--keys", uinput.keys, "keys by evdev name, as KEY_F14,KEY_F15")
        ->delimiter(',')
        ->required();
    uinputCommand->add_option("--leds", uinput.leds, "LEDs by evdev name, as LED_NUML")
        ->delimiter(',');

    vdev::UhidOptions uhid;
    auto* uhidCommand = app.add_subcommand(
        "uhid",
        "a HID device; prints \"hidraw NODE\", \"event NODE\" for each evdev node, and \"ready\"; "
        "reads commands: input HEX, reply TYPE RNUM HEX, hold (answer no SET_REPORT), release, "
        "quit; prints open, close, output HEX, "
        "feature HEX, set_report TYPE RNUM HEX, get_report TYPE RNUM");
    AddIdentity(uhidCommand, uhid.bus, uhid.vendor, uhid.product, uhid.version);
    uhidCommand->add_option("--name", uhid.name, "device name")->capture_default_str();
    uhidCommand->add_option("--descriptor", uhid.descriptor, "report descriptor in hex")
        ->required();
    uhidCommand->add_option("--phys", uhid.phys, "physical path (default vdev-PID)");
    uhidCommand->add_option("--uniq", uhid.uniq, "unique id, as a serial number");
    uhidCommand->add_option("--answer", uhid.answers,
                            "PREFIX=HEX: answer an output report that begins with PREFIX (report "
                            "id byte first) with the input report HEX; repeatable");

    vdev::ReadOptions read;
    auto* readCommand = app.add_subcommand(
        "read", "prints \"ready NODE\", then one line per key event, as \"KEY_A 1\"");
    auto* nodeOption =
        readCommand->add_option("node", read.node, "event node, as /dev/input/event3");
    // Giving both a node and --name is a parse error because of excludes. Giving neither passes
    // the parse and is caught just before RunRead.
    readCommand
        ->add_option("--name", read.name, "the device's name instead of a node (waits for it)")
        ->excludes(nodeOption);
    readCommand->add_option("--count", read.count, "stop after this many events");
    readCommand->add_option("--timeout", read.timeoutSeconds, "stop after this many seconds");
    readCommand->add_flag("--grab", read.grab, "grab the device (EVIOCGRAB) while reading");
    readCommand->add_flag("--all", read.all, "every event but SYN_REPORT, as \"EV_KEY KEY_A 1\"");

    std::string hidrawNode;
    auto* hidrawCommand = app.add_subcommand(
        "hidraw",
        "opens a hidraw node; prints \"ready NODE\" and \"input HEX\" per report read; reads "
        "commands: "
        "write HEX, set_feature HEX, get_feature RNUM [SIZE] (prints \"feature HEX\"), quit");
    hidrawCommand->add_option("node", hidrawNode, "hidraw node, as /dev/hidraw0")->required();

    std::string ledNode, ledName;
    int ledValue = 0;
    auto* ledCommand = app.add_subcommand("led", "writes one LED state to an event node");
    ledCommand->add_option("node", ledNode, "event node")->required();
    ledCommand->add_option("led", ledName, "LED by evdev name, as LED_NUML")->required();
    ledCommand->add_option("value", ledValue, "1 on, 0 off")->required();

    // The macro returns from main on a parse error and also after printing help, so the code below
    // runs only with a complete command line.
    CLI11_PARSE(app, argc, argv);
    // A subcommand converts to true when it was the one parsed, so at most one of these branches
    // is taken and its result becomes the exit code.
    if (*hidrawCommand) return vdev::RunHidraw(hidrawNode);
    if (*ledCommand) return vdev::SetLed(ledNode, ledName, ledValue);
    if (*uinputCommand) return vdev::RunUinput(uinput);
    if (*uhidCommand) return vdev::RunUhid(uhid);
    if (read.node.empty() && read.name.empty()) {
        vdev::Complain("read needs a node or --name");
        // Status 2 marks wrong usage, as it does for bad arguments in RunUinput and RunUhid;
        // failures while running return 1 there.
        return 2;
    }
    return vdev::RunRead(read);
}
