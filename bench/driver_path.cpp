#include "driver_path.h"

#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <memory>

#include "device/model_table.h"
#include "in_process.h"
#include "measure.h"
#include "net.h"
#include "platform/linux/driver/hidraw_source.h"
#include "platform/linux/driver/linux_driver.h"

namespace bench {

namespace {

using namespace std::chrono_literals;

// One raw node present from the start; nothing comes or goes.
class OneNode final : public platform::NodeWatch {
  public:
    // The counter starts at 0 and nothing here adds to it, so the descriptor is valid to poll but
    // never becomes readable.
    OneNode() : idle_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~OneNode() override { ::close(idle_); }
    std::vector<platform::DeviceNode> Present() override {
        platform::DeviceNode node;
        node.kind = platform::DeviceNode::Kind::kHidraw;
        node.devnode = "/dev/hidraw-bench";
        node.syspath = node.deviceKey = "/sys/bench/hidraw";
        // These ids match the ones in the file name of the profile that ProfileFolder copies.
        node.vendor = 0x0911;
        node.product = 0x0c1c;
        node.name = "Bench SpeechMike";
        node.hid = platform::HidDescriptor{{{0xFFA0, 0x0001, {}}}, false};
        return {node};
    }
    int Fd() const override { return idle_; }
    std::vector<platform::NodeChange> Changes() override { return {}; }

  private:
    int idle_;
};

// A datagram pair keeps report boundaries as hidraw does; the bench writes at `device`.
struct ReportPair {
    ReportPair() { ok = ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) == 0; }
    ~ReportPair() {
        if (!ok) return;
        ::close(fds[1]);
        // Once handed over, end 0 is left to the source made from it; closing it here as well
        // could hit a number already reused.
        if (!handedOver) ::close(fds[0]);
    }
    int fds[2] = {-1, -1};
    bool ok = false;
    bool handedOver = false;
};

// Waits up to 2 s for the line at `index`, counted from 0, so the reader must hold index + 1
// lines. `at` gets the stamp stored with the line, and gets it even when the text is not the
// wanted one.
bool NextLine(LineReader& reader, std::size_t index, const char* want, Clock::time_point* at) {
    if (!reader.WaitForCount(index + 1, 2s)) return false;
    StampedLine line = reader.Line(index);
    *at = line.at;
    return line.text == want;
}

// The microphone's 9-byte button report: 0x80, then the mask in bytes 7 and 8 (record: bit 8).
constexpr std::size_t kReportSize = 9;
// Bit 8 of the mask is bit 0 of the last byte: pressed is 80 00 00 00 00 00 00 00 01, released the
// same with a last byte of 00.
std::array<std::uint8_t, kReportSize> ButtonReport(bool recordDown) {
    return {0x80, 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(recordDown ? 0x01 : 0x00)};
}

// Record goes down and up in turn, one report each.
Step PressAndRelease(int device, LineReader& reader) {
    // `down` lives in the step itself, so the first call presses and the second releases. The
    // reader is held by reference and must outlive the step.
    return [device, &reader, down = false](Clock::time_point* end) mutable {
        down = !down;
        // Counted before the send: with 5 lines in, the answer to this report is the line at index
        // 5. An event still on its way from earlier would take that place.
        std::size_t index = reader.Count();
        std::array<std::uint8_t, kReportSize> report = ButtonReport(down);
        // A failed send gives -1, which turns into a huge unsigned number here and so differs from
        // 9 too.
        if (::send(device, report.data(), report.size(), 0) != kReportSize) return false;
        return NextLine(reader, index, down ? "RECORD_P" : "RECORD_R", end);
    };
}

// The least a program can do: wait on one descriptor, read it, write one line to TCP.
class BareRelay {
  public:
    BareRelay() {
        std::uint16_t port = 0;
        int listening = ListenLoopback(&port);
        client_ = ConnectLoopback(port);
        accepted_ = AcceptOne(listening);
        ::close(listening);
        // On failure no thread starts and reader_ stays null, which is what Ok() tests; Sample()
        // needs it set.
        if (!pair_.ok || client_ < 0 || accepted_ < 0) return;
        reader_ = std::make_unique<LineReader>(client_);
        relay_ = std::thread([this] { Run(); });
    }
    // Each thread is woken before it is waited for: the shutdown of the pair ends Run, the one of
    // accepted_ lets the client's reader see the end of its stream. The descriptors are closed
    // only after that.
    ~BareRelay() {
        stop_ = true;
        if (relay_.joinable()) {
            ::shutdown(pair_.fds[1], SHUT_RDWR);
            relay_.join();
        }
        if (accepted_ >= 0) ::shutdown(accepted_, SHUT_RDWR);
        reader_.reset();
        if (accepted_ >= 0) ::close(accepted_);
        if (client_ >= 0) ::close(client_);
    }
    bool Ok() const { return reader_ != nullptr; }
    Step Sample() { return PressAndRelease(pair_.fds[1], *reader_); }

  private:
    void Run() {
        std::uint8_t report[64];
        pollfd ready{pair_.fds[0], POLLIN, 0};
        // The poll has no time limit, so stop_ alone would not end a waiting loop. The
        // destructor's shutdown wakes it, and the read then gives 0 bytes, fewer than 9.
        while (!stop_ && ::poll(&ready, 1, -1) > 0) {
            ssize_t length = ::read(pair_.fds[0], report, sizeof report);
            if (length < static_cast<ssize_t>(kReportSize)) return;
            WriteAll(accepted_, (report[8] & 0x01) != 0 ? "RECORD_P\n" : "RECORD_R\n");
        }
    }

    // Closes its ends after the destructor's body, so after the join, when Run no longer uses
    // them.
    ReportPair pair_;
    int client_ = -1;
    int accepted_ = -1;
    std::atomic<bool> stop_{false};
    std::unique_ptr<LineReader> reader_;
    std::thread relay_;
};

// The shipped profile of the microphone alone, as a user's system has it.
std::string ProfileFolder() {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/tellgate-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr) return "";
    std::error_code error;
    std::filesystem::copy_file(TELLGATE_SOURCE_DEVICES_DIR "/speechmike-premium-0911-0c1c.toml",
                               std::string(folder) + "/speechmike-premium-0911-0c1c.toml", error);
    return error ? "" : folder;
}

}  // namespace

void DriverReadPath(Report& report, int samples) {
    report.Section(
        "The Linux driver's read path: the microphone's raw node read on the UI thread's loop, by "
        "its shipped profile");
    std::string folder = ProfileFolder();
    ReportPair node;
    platform::LinuxDriverOptions options;
    for (const DeviceModel& model : ModelTable()) options.queryWords.push_back(model.queryWord);
    options.profileFolders = {folder};
    options.createWatch = [](std::string*) { return std::make_unique<OneNode>(); };
    options.openNode = [&node](const platform::DeviceNode&, bool, std::string*, int*) {
        node.handedOver = true;
        return std::make_unique<platform::HidrawSource>(node.fds[0]);
    };
    {
        // Declared before the window's thread owner, so it is destroyed after that thread has been
        // joined and no longer calls it.
        platform::LinuxDriver driver(std::move(options));
        InProcessTellgate tellgate(nullptr, &driver);
        int client = -1;
        std::unique_ptr<LineReader> reader;
        if (node.ok && tellgate.Start() && (client = ConnectLoopback(tellgate.Port())) >= 0) {
            reader = std::make_unique<LineReader>(client);
        }
        BareRelay relay;
        // The greeting must be in before sampling starts, or it would be taken for the answer to
        // the first report.
        if (folder.empty() || !reader || !reader->WaitForCount(1, 5s) || !relay.Ok()) {
            report.Missing("driver read path", "Tellgate or the bare relay did not start");
        } else {
            auto [event, bare] =
                SideBySide(samples, PressAndRelease(node.fds[1], *reader), relay.Sample());
            report.Row("device event to client line (microphone's raw node), median",
                       event.Median(), bare.Median(), "us", "at most 1.2x of the bare relay");
            report.Row("device event to client line (microphone's raw node), p99",
                       event.Percentile(99), bare.Percentile(99), "us", "");
            report.Note(
                "baseline: a thread that polls one descriptor, reads the 9-byte report and "
                "writes the line to a TCP socket; " +
                std::to_string(event.values.size()) + " samples of each, in turn");
        }
        // Ends the connection before the closing brace destroys the relay, the reader, the
        // window's thread and the driver, in that order.
        if (client >= 0) ::shutdown(client, SHUT_RDWR);
    }
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}

}  // namespace bench
