// Tellgate's benchmark: each figure beside the bare loopback (or a bare server process) doing the
// same, with their ratio and the aim. Prints plain figures; never fails on a timing.
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "driver_path.h"
#include "in_process.h"
#include "load.h"
#include "measure.h"
#include "platform/core/program_files.h"
#include "processes.h"
#include "report.h"
#include "typing.h"
#include "window.h"

#ifndef TELLGATE_BINARY
#define TELLGATE_BINARY "tellgate"
#endif
#ifndef TELLGATE_BARE_WINDOW
#define TELLGATE_BARE_WINDOW ""
#endif

namespace {

using namespace bench;

// The values that hold when a flag is not given. ParseOptions raises each number it reads to at
// least 1, so the sections need not handle zero or negative counts.
struct Options {
    std::string tellgate = TELLGATE_BINARY;
    int samples = 5000;
    std::size_t stream = 200000;
    int runs = 10;
    int typing = 300;  // each sample of xdotool is a process: tens of milliseconds
    std::string only;  // one section's name; empty: every section
};

// The sections in the order they run, by the names --only takes.
constexpr const char* kSections[] = {"in-process", "driver", "processes",
                                     "window",     "typing", "load"};

// Two rows for one figure, ours first and the baseline second. The aim is printed beside the
// median alone; the p99 row has none.
void LatencyRows(Report& report, const std::string& name, const Samples& value,
                 const Samples& baseline, const std::string& aim) {
    report.Row(name + ", median", value.Median(), baseline.Median(), "us", aim);
    report.Row(name + ", p99", value.Percentile(99), baseline.Percentile(99), "us", "");
}

// The rate is followed by the counts, since a high rate says little when lines were lost or came
// out of order. The baseline's own losses stand beside them for comparison.
void ThroughputRows(Report& report, const std::string& name, const Throughput& value,
                    const Throughput& baseline, const std::string& aim) {
    report.Row(name, value.perSecond, baseline.perSecond, "/s", aim);
    char text[160];
    std::snprintf(text, sizeof text,
                  "  of %zu sent: %zu whole and in order, %zu lost, %zu wrong (baseline: %zu lost)",
                  value.sent, value.delivered, value.lost, value.wrong, baseline.lost);
    report.Note(text);
}

void InProcess(Report& report, const Options& options) {
    report.Section("In process: the real window logic and client link, against bare loopback TCP");
    InProcessTellgate tellgate;
    if (!tellgate.Start()) {
        report.Missing("in-process figures", "the window or its client link did not start");
        return;
    }
    int client = ConnectLoopback(tellgate.Port());
    LineReader reader(client);
    if (client < 0 || !reader.WaitForCount(1, std::chrono::seconds(5))) {
        report.Missing("in-process figures", "no greeting from the client link");
        return;
    }
    const int n = options.samples;
    BarePair writer(BarePair::Peer::kWriter);
    BarePair echo(BarePair::Peer::kEcho);
    if (!writer.Ok() || !echo.Ok()) {
        report.Missing("in-process figures", "no bare loopback connection");
        return;
    }
    auto [event, writeToRead] =
        SideBySide(n, EventToClient(tellgate, reader), writer.WriteToRead());
    LatencyRows(report, "device event to client line", event, writeToRead,
                "<= 1.3x of write-to-read (median)");
    // The simulated device's event comes from another thread, as a real device's never does (its
    // node is read on the UI thread's loop): beside a bare line handed to a writing thread too.
    BarePair relay(BarePair::Peer::kRelay);
    if (relay.Ok()) {
        auto [handed, handOff] =
            SideBySide(n, EventToClient(tellgate, reader), relay.HandOffToRead());
        LatencyRows(report, "device event to client line, beside a hand-over", handed, handOff,
                    "within 1.3x of a hand-over to a writing thread (median)");
    }
    auto [rec, recTrip] = SideBySide(n, RecToLamp(tellgate, client), echo.RoundTrip());
    LatencyRows(report, "\"rec\" to lamp set in the driver", rec, recTrip,
                "within 2x of a round trip (median)");
    auto [status, statusTrip] = SideBySide(n, StatusToReply(client, reader), echo.RoundTrip());
    LatencyRows(report, "\"status\" to its reply read", status, statusTrip,
                "within 2x of a round trip (median)");
    char counts[160];
    std::snprintf(counts, sizeof counts,
                  "latencies: %zu samples of each, taken in turn with the baseline's, after a "
                  "warm-up of 200",
                  event.values.size());
    report.Note(counts);

    Throughput events = EventsDelivered(tellgate, reader, options.stream);
    Throughput streamed = BarePair(BarePair::Peer::kWriter).LinesStreamed(options.stream);
    ThroughputRows(report, "device events delivered", events, streamed, ">= 100000/s, none lost");
    Throughput lines = LinesInterpreted(tellgate, client, options.stream);
    Throughput bareLines = BarePair(BarePair::Peer::kWriter).LinesStreamed(options.stream);
    ThroughputRows(report, "client lines interpreted (lamp commands)", lines, bareLines, "");
}

// `field` picks which figure to gather, for example &ProcessRun::startUs. Failed runs are left
// out, so the result can hold fewer values than there were runs, or none.
Samples Field(const std::vector<ProcessRun>& runs, double ProcessRun::*field) {
    Samples samples;
    for (const ProcessRun& run : runs)
        if (run.ok) samples.values.push_back(run.*field);
    return samples;
}

Samples Resident(const std::vector<ProcessRun>& runs) {
    Samples samples;
    // Kilobytes to megabytes: 10240 gives 10.
    for (const ProcessRun& run : runs)
        if (run.ok) samples.values.push_back(run.residentKb / 1024.0);
    return samples;
}

// Stops at the first failure, so the result can be shorter than `count`. The failed run stays as
// the last element, and callers must look at its ok flag before they use its figures.
std::vector<ProcessRun> Runs(const std::vector<std::string>& argv,
                             const std::vector<std::string>& env, int count, Report& report) {
    std::vector<ProcessRun> runs;
    for (int i = 0; i < count; ++i) {
        runs.push_back(RunOnce(argv, env));
        if (!runs.back().ok) {
            report.Note("a run failed: " + runs.back().error);
            break;
        }
    }
    return runs;
}

// The runs of each program, taking turns (the order turned each round) after one run of each that
// is not counted: a change in the machine meanwhile (another program's load, the page cache, a
// section before this one still winding down) falls on all of them alike, not on whichever ran
// last. Stops at the first failed run.
std::vector<std::vector<ProcessRun>> TakingTurns(const std::vector<std::vector<std::string>>& argvs,
                                                 int count, Report& report) {
    std::vector<std::vector<ProcessRun>> runs(argvs.size());
    for (int round = -1; round < count; ++round) {
        for (std::size_t k = 0; k < argvs.size(); ++k) {
            std::size_t which = (k + static_cast<std::size_t>(round + 1)) % argvs.size();
            ProcessRun run = RunOnce(argvs[which], {});
            if (!run.ok) {
                report.Note("a run failed: " + run.error);
                return runs;
            }
            if (round >= 0) runs[which].push_back(std::move(run));
        }
    }
    return runs;
}

double MedianMs(const std::vector<ProcessRun>& runs, double ProcessRun::*field) {
    // The runs hold microseconds and the rows show milliseconds: a median of 45000 becomes 45.
    return Field(runs, field).Median() / 1000;
}

void HeadlessFigures(Report& report, const std::vector<ProcessRun>& headless,
                     const std::vector<ProcessRun>& bare, const std::vector<ProcessRun>& bareCli) {
    report.Row("headless: exec to a client greeted, --keys auto",
               MedianMs(headless, &ProcessRun::startUs), MedianMs(bare, &ProcessRun::startUs), "ms",
               "<= 1.5x");
    report.Row("SIGTERM to exit, client connected", MedianMs(headless, &ProcessRun::exitUs),
               MedianMs(bare, &ProcessRun::exitUs), "ms", "< 100 ms");
    report.Row("headless: resident memory (VmRSS), idle", Resident(headless).Median(),
               Resident(bare).Median(), "MB", "<= 1.5x");
    report.Note("  baseline: the bare server");
    report.Row("headless: exec to a client greeted, beside CLI11",
               MedianMs(headless, &ProcessRun::startUs), MedianMs(bareCli, &ProcessRun::startUs),
               "ms", "<= 1.5x");
    report.Row("headless: resident memory, beside CLI11", Resident(headless).Median(),
               Resident(bareCli).Median(), "MB", "<= 1.5x");
    report.Note(
        "  baseline: the bare server reading its command line with CLI11, as Tellgate does");
    report.Note("medians of " + std::to_string(headless.size()) +
                " runs each, the three programs taking turns, once greeted and one \"status\" "
                "answered; " +
                ChildCpusNote());
    for (const ProcessRun& run : headless)
        if (run.ok && run.exitStatus != 0)
            report.Note("a headless run ended with status " + std::to_string(run.exitStatus));
}

void WindowFigures(Report& report, const Options& options, const std::vector<ProcessRun>& bare) {
    // Must live until the last run is over, as each of them is pointed at this display by name.
    VirtualDisplay display;
    if (display.Name().empty()) {
        report.Missing("window figures", "Xvfb did not start");
        return;
    }
    // Fixed, so --runs changes the number of headless and bare runs but not of these.
    constexpr int kWindowRuns = 3;
    std::vector<ProcessRun> window = Runs({options.tellgate, "--keys", "none"},
                                          {"DISPLAY=" + display.Name()}, kWindowRuns, report);
    // Runs stops at the first failure, so a good first run is enough to know that there are
    // figures to show, even if a later one failed.
    if (window.empty() || !window.front().ok) {
        report.Missing("window figures", "the run with a display failed");
        return;
    }
    // The headless shell prints the log; the window shows it.
    if (window.front().printedLog) {
        report.Missing("window figures", "tellgate ran headless on the display: no window shell");
        return;
    }
    report.Row("start-up to listening and greeted, window", MedianMs(window, &ProcessRun::startUs),
               MedianMs(bare, &ProcessRun::startUs), "ms", "");
    report.Row("SIGTERM to exit, window", MedianMs(window, &ProcessRun::exitUs),
               MedianMs(bare, &ProcessRun::exitUs), "ms", "< 100 ms");
    report.Row("resident memory (VmRSS), window", Resident(window).Median(),
               Resident(bare).Median(), "MB", "");
    report.Note("medians of " + std::to_string(window.size()) + " runs under Xvfb " +
                display.Name());
}

void Processes(Report& report, const Options& options) {
    report.Section(
        "Processes: tellgate beside a bare server that only listens, greets and answers");
    // A start takes milliseconds and swings by a few tenths of one between runs: more runs than
    // the window's.
    const int headlessRuns = 5 * options.runs;
    std::vector<std::vector<ProcessRun>> runs =
        TakingTurns({{TELLGATE_BARE_SERVER},
                     {TELLGATE_BARE_SERVER_CLI11},
                     {options.tellgate, "--headless", "--keys", "auto"}},
                    headlessRuns, report);
    HeadlessFigures(report, runs[2], runs[0], runs[1]);
    WindowFigures(report, options, runs[0]);
}

bool ParseOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--tellgate" && hasValue) {
            options->tellgate = argv[++i];
        } else if (arg == "--samples" && hasValue) {
            options->samples = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--stream" && hasValue) {
            options->stream = static_cast<std::size_t>(std::max(1, std::atoi(argv[++i])));
        } else if (arg == "--runs" && hasValue) {
            options->runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--typing" && hasValue) {
            options->typing = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--only" && hasValue &&
                   std::find(std::begin(kSections), std::end(kSections),
                             std::string(argv[i + 1])) != std::end(kSections)) {
            options->only = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: tellgate_bench [--tellgate /PATH/TO/tellgate] [--samples N] "
                         "[--stream N] [--runs N] [--typing N] "
                         "[--only in-process|driver|processes|window|typing|load]\n");
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) return 2;

    utsname machine{};
    uname(&machine);
    std::printf("Tellgate benchmark: %s %s, %u cores; %s\n", machine.sysname, machine.release,
                std::thread::hardware_concurrency(), options.tellgate.c_str());
    Report report;
    auto wanted = [&options](const char* section) {
        return options.only.empty() || options.only == section;
    };
    if (wanted("in-process")) InProcess(report, options);
    if (wanted("driver")) DriverReadPath(report, options.samples);
    if (wanted("processes")) Processes(report, options);
    if (wanted("window"))
        WindowSection(report, options.tellgate, TELLGATE_BARE_WINDOW, options.runs, 10000);
    if (wanted("typing")) {
        [[maybe_unused]] const XTestTyping xtest = TypingFigures(report, options.typing);
#ifdef TELLGATE_WAYLAND_BENCH
        WaylandTypingFigures(report, options.typing, xtest);
#endif
    }
    if (wanted("load")) UnderLoad(report, options.tellgate, 3);
    return 0;
}
