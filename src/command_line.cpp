#include "command_line.h"

#include <CLI/CLI.hpp>
#include <cstring>
#include <functional>
#include <sstream>

#include "app/command_names.h"
#include "device/model_table.h"
#include "help_text.h"
#include "keys/button_shortcut.h"
#include "platform/core/parse_number.h"
#include "platform/core/program_files.h"
#include "platform/linux/profiles/profile_help.h"
#include "platform/sim/sim_buttons.h"

namespace {

constexpr const char* kDescription =
    "Tellgate connects a dictation device (hand microphone, foot switch) to one client application "
    "over TCP: it reports every button to the client as a line, sets the device's lamps on the "
    "client's command, and types the client's shortcuts when the device's F1-F4 or end-of-letter "
    "buttons are pressed; while no client is connected, it types the shortcuts that the settings "
    "bind to buttons. Without a command it runs (in a window when a display is reachable); the "
    "commands talk to the copy that runs for this user.";

// Rows count from 0, so a table of 8 models gives "0-7". The table must not be empty, or size() -
// 1 would wrap round.
std::string ModelRowsHelp() { return "0-" + std::to_string(ModelTable().size() - 1); }

// A CLI11 check made of a setting's own check, so that a file and the command line agree.
CLI::Validator SettingCheck(std::string (*problem)(const std::string&)) {
    // CLI11 takes an empty text as success and any other as the error message, so problem must
    // return "" for a good value. The empty description keeps the check out of the option's help.
    return CLI::Validator([problem](std::string& text) { return problem(text); }, "");
}

// A CLI11 check for 32-bit driver results written in decimal or 0x-hex.
CLI::Validator DriverCode() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            std::string problem = platform::NumberProblem(text, 0xFFFFFFFF);
            // The range fault is recognised by its exact wording, so a change of that text in
            // NumberProblem must be made here and in PortNumber too.
            if (problem == "out of range") return "out of range (codes go to 0xFFFFFFFF): " + text;
            return problem.empty() ? "" : problem + ": " + text;
        },
        "");
}

CLI::Validator PortNumber() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            // Decimal only, as in the conversion at the end of ParseCommandLine, which
            // dereferences its result on the strength of this check.
            std::string problem = platform::NumberProblem(text, 65535, platform::Digits::kDecimal);
            if (problem == "out of range") return "out of range (ports are 0 to 65535): " + text;
            return problem.empty() ? "" : "not a port from 0 to 65535: " + text;
        },
        "");
}

CLI::Validator ModelRow() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            // The 1000 only bounds the parsing; the table's size is the real limit. Testing row
            // first keeps *row from being read when the text is no number.
            auto row = platform::ParseNumber(text, 1000);
            if (row && *row < ModelTable().size()) return "";
            return "no model row '" + text + "' (rows are " + ModelRowsHelp() + ")";
        },
        "ROW");
}

// Reads "0,3,3" as the set {0, 3} and "none" as the empty set. On a bad item it returns false with
// *error set, and *rows then holds the items before it.
bool ParseConnectedRows(const std::string& text, std::set<int>* rows, std::string* error) {
    rows->clear();
    if (text == "none") return true;
    std::stringstream list(text);
    for (std::string item; std::getline(list, item, ',');) {
        auto row = platform::ParseNumber(item, 1000);
        if (!row || *row >= ModelTable().size()) {
            *error = "--sim-connected: no model row '" + item + "' (rows are " + ModelRowsHelp() +
                     ", or none)";
            return false;
        }
        rows->insert(static_cast<int>(*row));
    }
    return true;
}

// An option left out has an empty text and gives 0. Any other text must have passed DriverCode
// first, as the parsed number is dereferenced without a test.
std::uint32_t Code(const std::string& text) {
    return text.empty() ? 0 : *platform::ParseNumber(text, 0xFFFFFFFF);
}

// What the options and the subcommands' arguments are read into, before they are checked.
struct Given {
    std::string port, listen, keys, layout, driver;
    std::string connected, openError, activateError, queryResult, directModeResult;
    std::string commandId, source, code, button, row;
    bool footSwitch = false;
};

struct Subcommands {
    CLI::App* send = nullptr;
    CLI::App* sim = nullptr;
    CLI::App* devices = nullptr;
    CLI::App* learn = nullptr;
};

void AddRunOptions(CLI::App& app, RunOptions& run, Given& given) {
    app.add_flag("--headless", run.headless,
                 "Run without a window; the log goes to standard output");
    app.add_option("--port", given.port,
                   "TCP port of the client link (default 17443; 0: one the system picks, then "
                   "logged as \"Listening on ADDRESS:PORT.\")")
        ->check(PortNumber())
        ->type_name("N");
    app.add_option("--listen", given.listen,
                   "IPv4 or IPv6 address to listen on, or localhost for both 127.0.0.1 and ::1 "
                   "(the default; 0.0.0.0 or :: for every address)")
        ->check(SettingCheck(ListenProblem))
        ->type_name("ADDRESS");
    app.add_option(
           "--keys", given.keys,
           "How shortcuts are typed: auto, xtest, uinput, portal, virtual-keyboard, none or "
           "record:FILE (default auto: XTest, else uinput; on Wayland the compositor's virtual "
           "keyboard, else the desktop's portal, else uinput, else XTest)")
        ->type_name("KIND");
    app.add_option("--layout", given.layout,
                   "Keyboard layout that --keys uinput, portal and virtual-keyboard type by, as "
                   "xkbcommon names it "
                   "(fr, de:nodeadkeys; default: the session's, else us)")
        ->type_name("LAYOUT[:VARIANT]")
        ->check(SettingCheck(LayoutProblem));
    app.add_option("--driver", given.driver,
                   "The dictation driver: sim, a simulated device driven by `tellgate sim` "
                   "(default), or linux, real devices described by device profiles (the "
                   "installed program's default); the --sim options need sim")
        ->check(CLI::Validator(CLI::IsMember({"linux", "sim"})).description(""))
        ->type_name("linux|sim");
}

void AddSimOptions(CLI::App& app, RunOptions& run, Given& given) {
    app.add_option("--sim-connected", given.connected,
                   "Models the simulated device reports, as rows " + ModelRowsHelp() +
                       " separated by commas, or none (default 7)")
        ->type_name("ROWS|none");
    app.add_option("--sim-open-error", given.openError, "Make opening the driver fail with CODE")
        ->check(DriverCode())
        ->type_name("CODE");
    app.add_option("--sim-activate-error", given.activateError,
                   "Make activating the driver fail with CODE")
        ->check(DriverCode())
        ->type_name("CODE");
    app.add_option("--sim-query-result", given.queryResult, "Make every model query fail with CODE")
        ->check(DriverCode())
        ->type_name("CODE");
    app.add_option("--sim-direct-mode-result", given.directModeResult,
                   "The result of switching direct mode on (default 0)")
        ->check(DriverCode())
        ->type_name("CODE");
    app.add_option("--sim-trace", run.sim.tracePath, "Append one line per driver command to FILE")
        ->type_name("FILE");
}

// `sim` and its verbs: the verbs (six parsers of their own) only where the command line names
// sim, as nothing else parses or shows them.
CLI::App* AddSimCommand(CLI::App& app, Given& given, bool named) {
    CLI::App* sim = app.add_subcommand("sim", "Drive the running copy's simulated device");
    sim->require_subcommand(1);
    if (!named) return sim;
    CLI::App* event = sim->add_subcommand("event", "Deliver one raw device event");
    event->add_option("SOURCE", given.source, "1 microphone, 2 foot switch (0-65535)")->required();
    event->add_option("CODE", given.code, "The event code (0-65535)")->required();
    for (const char* verb : {"press", "release"}) {
        CLI::App* press = sim->add_subcommand(
            verb, std::string(verb[0] == 'p' ? "Press" : "Release") + " a button of the device");
        press->add_option("BUTTON", given.button, platform::ButtonNames())->required();
        press->add_flag("--fsw", given.footSwitch, "The button of the foot switch");
    }
    for (const char* verb : {"plug", "unplug"}) {
        sim->add_subcommand(verb,
                            std::string(verb == std::string("plug") ? "Connect" : "Disconnect") +
                                " a model (a row of the model table)")
            ->add_option("ROW", given.row, "Row " + ModelRowsHelp())
            ->required()
            ->check(ModelRow());
    }
    sim->add_subcommand("lamp", "Print the device's lamp state, as `7 LED_REC`");
    return sim;
}

// Each subcommand that `named` says the command line may name (all of them for --help); a word
// that names none is refused by CLI11 as unexpected whether or not the subcommands exist.
Subcommands AddSubcommands(CLI::App& app, CommandLine& line, Given& given,
                           const std::function<bool(const char*)>& named, bool simNamed) {
    Subcommands commands;
    if (named("send-command")) {
        commands.send =
            app.add_subcommand("send-command", "Send a window command to the running copy");
        commands.send
            ->add_option("ID", given.commandId,
                         "A command id: a number or one of " + CommandNames())
            ->required();
    }
    if (named("sim")) commands.sim = AddSimCommand(app, given, simNamed);
    if (named("devices")) {
        commands.devices = app.add_subcommand(
            "devices",
            "List the input and raw HID devices present, with their HID collections and profiles");
    }
    if (named("learn")) {
        commands.learn = app.add_subcommand(
            "learn", "Write a device profile, asking for one button at a time (answers on stdin)");
        commands.learn->add_option(
            "DEVICE", line.learnDevice,
            "A node (/dev/input/event3, /dev/hidraw0) or VENDOR:PRODUCT in hex; without it, "
            "Tellgate asks");
    }
    return commands;
}

bool Parsed(const CLI::App* command) { return command != nullptr && command->parsed(); }

// The running copy's request of `tellgate send-command`; false when the id names no command.
bool SendRequest(const Given& given, CommandLine& line) {
    auto id = CommandIdFromText(given.commandId);
    if (!id) {
        std::fprintf(stderr, "tellgate: no command '%s'; use a number to 65535 or one of: %s\n",
                     given.commandId.c_str(), CommandNames().c_str());
        return false;
    }
    line.mode = CommandLine::Mode::kSendCommand;
    line.request = "command " + std::to_string(*id);
    return true;
}

// The running copy's request of `tellgate sim VERB ...`; false when an argument means nothing.
bool SimRequest(CLI::App& sim, const Given& given, CommandLine& line) {
    std::string name = sim.get_subcommands().front()->get_name();
    line.mode = CommandLine::Mode::kSim;
    if (name == "event") {
        auto s = platform::ParseNumber(given.source, 0xFFFF);
        auto c = platform::ParseNumber(given.code, 0xFFFF);
        if (!s || !c) {
            std::fprintf(stderr, "tellgate: SOURCE and CODE must be numbers from 0 to 65535\n");
            return false;
        }
        line.request = "sim event " + std::to_string(*s) + " " + std::to_string(*c);
    } else if (name == "press" || name == "release") {
        if (!platform::ButtonEventCode(given.button, true)) {
            std::fprintf(stderr, "tellgate: no button '%s'; buttons: %s\n", given.button.c_str(),
                         platform::ButtonNames().c_str());
            return false;
        }
        line.request = "sim " + name + " " + given.button + (given.footSwitch ? " --fsw" : "");
    } else if (name == "plug" || name == "unplug") {
        line.request =
            "sim " + name + " " + std::to_string(*platform::ParseNumber(given.row, 1000));
    } else {
        line.request = "sim lamp";
    }
    return true;
}

// A run's options from what was given; false when --sim-connected names no row.
bool RunRequest(const CLI::App& app, const Given& given, bool simOptions, RunOptions& run) {
    // The simulated device's options exist only where an argument could name one.
    for (const char* option : {"--sim-connected", "--sim-open-error", "--sim-activate-error",
                               "--sim-query-result", "--sim-direct-mode-result", "--sim-trace"}) {
        if (simOptions && app.count(option) != 0) run.simOptions.emplace_back(option);
    }
    // Only what the command line names, so that the settings files fill in the rest.
    auto named = [&app](const char* option, const std::string& value) {
        return app.count(option) != 0 ? std::optional(value) : std::nullopt;
    };
    run.given.keys = named("--keys", given.keys);
    run.given.layout = named("--layout", given.layout);
    run.given.driver = named("--driver", given.driver);
    run.given.listen = named("--listen", given.listen);
    if (!given.connected.empty()) {
        std::string error;
        if (!ParseConnectedRows(given.connected, &run.sim.connectedRows, &error)) {
            std::fprintf(stderr, "tellgate: %s\n", error.c_str());
            return false;
        }
    }
    if (!given.port.empty())
        run.given.port = static_cast<std::uint16_t>(
            *platform::ParseNumber(given.port, 65535, platform::Digits::kDecimal));
    run.sim.openError = Code(given.openError);
    run.sim.activateError = Code(given.activateError);
    run.sim.queryResult = Code(given.queryResult);
    run.sim.directModeResult = Code(given.directModeResult);
    return true;
}

// Whether any argument is one of `words`.
bool Names(int argc, char** argv, std::initializer_list<const char*> words) {
    for (int i = 1; i < argc; ++i)
        for (const char* word : words)
            if (std::strcmp(argv[i], word) == 0) return true;
    return false;
}

// Whether an argument names the command `word`, and is not the value of an option before it:
// `--driver sim` names no command. Which options take a value is the app's own knowledge.
bool NamesCommand(const CLI::App& app, int argc, char** argv, const char* word) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], word) != 0) continue;
        const CLI::Option* before = i > 1 ? app.get_option_no_throw(argv[i - 1]) : nullptr;
        if (before == nullptr || before->get_items_expected_min() == 0) return true;
    }
    return false;
}

// Whether any argument begins with `prefix`.
bool Begins(int argc, char** argv, const char* prefix) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0) return true;
    return false;
}

// Whether the command line asks for the help text (CLI11's help flag, anywhere).
bool HelpAsked(int argc, char** argv) { return Names(argc, argv, {"-h", "--help"}); }

}  // namespace

std::optional<CommandLine> ParseCommandLine(int argc, char** argv, int* exitStatus) {
    CLI::App app(kDescription, "tellgate");
    // Before the subcommands, which take their parent's formatter as they are made.
    app.formatter(std::make_shared<HelpFormatter>());
    app.set_version_flag("--version", std::string("tellgate ") + TELLGATE_VERSION);
    app.require_subcommand(0, 1);

    CommandLine line;
    Given given;
    AddRunOptions(app, line.run, given);
    // The simulated device's options and the subcommands are made only where an argument could
    // name them, or --help shows them: each option costs CLI11 thousands of instructions at every
    // start, and a run names few. An option or word that names none is refused the same way.
    const bool help = HelpAsked(argc, argv);
    const bool simOptions = help || Begins(argc, argv, "--sim-");
    if (simOptions) AddSimOptions(app, line.run, given);
    Subcommands commands = AddSubcommands(
        app, line, given,
        [&](const char* command) { return help || NamesCommand(app, argc, argv, command); },
        NamesCommand(app, argc, argv, "sim"));
    // After the subcommands, which would take it as theirs: it tells of a run's options.
    app.footer("Settings that last are read from " + UserSettingsPath() +
               ", keys named as the long options above (keys, layout, driver, listen, port); "
               "the command line overrides them. Its [buttons] table binds buttons for use while "
               "no client is connected:\n"
               "    play = \"q\"                      types q when play is pressed\n"
               "    frwd = { shortcut = \"left+ctrl\", hold = true }  holds ctrl+left while held\n"
               "    BUTTON: as tellgate sim press names them; KEY: " +
               std::string(kShortcutKeys) +
               "; then +alt, +ctrl, +shift, +os\n\n"
               "Runtime files (instance lock, control socket) live in $XDG_RUNTIME_DIR.");
    // Only --help shows it, and it looks for the profile folders: not made for a run.
    if (help) app.footer(std::string(app.get_footer()) + "\n\n" + platform::ProfileFormatHelp());

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // --help and --version end with 0; every mistake on the command line with 2.
        *exitStatus = app.exit(error) == 0 ? 0 : 2;
        return std::nullopt;
    }

    bool understood = true;
    if (Parsed(commands.send)) {
        understood = SendRequest(given, line);
    } else if (Parsed(commands.sim)) {
        understood = SimRequest(*commands.sim, given, line);
    } else if (Parsed(commands.devices)) {
        line.mode = CommandLine::Mode::kDevices;
    } else if (Parsed(commands.learn)) {
        line.mode = CommandLine::Mode::kLearn;
    } else {
        understood = RunRequest(app, given, simOptions, line.run);
    }
    if (!understood) {
        *exitStatus = 2;
        return std::nullopt;
    }
    return line;
}

bool LoadRunSettings(const RunOptions& run, SettingsSources* sources, std::string* error) {
    if (!LoadSettings(platform::InstalledSettingsPath(), UserSettingsPath(), run.given, sources,
                      error))
        return false;
    // The simulated device's options mean nothing to real devices: say so rather than ignore them.
    const std::string driver = sources->Effective().driver;
    // This has to wait for the merged settings, because the driver may come from a file:
    // --sim-trace alone is refused when a settings file says linux, and the error names the driver
    // setting.
    if (driver != "sim" && !run.simOptions.empty()) {
        *error = run.simOptions.front() + " applies to --driver sim only (" +
                 platform::NameSetting("driver", driver, sources->Origin("driver")) + ")";
        return false;
    }
    return true;
}
