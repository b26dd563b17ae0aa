#include "driver_fixture.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <utility>

#include "platform/dict_driver.h"
#include "platform/linux/driver/hidraw_source.h"

namespace linux_test {

using namespace platform;

// A second watch on the same descriptor replaces the first callback. With canWatch off nothing is
// stored, which lets a test play a shell that cannot watch.
bool WatchingShell::WatchDescriptor(int fd, std::function<void()> onReady) {
    if (!canWatch) return false;
    watched_[fd] = std::move(onReady);
    return true;
}

int WatchingShell::RunReady(int milliseconds) {
    // The poll works on a copy of the list, because callbacks may add or drop watches while the
    // results are gone through. One added meanwhile waits for the next call.
    std::vector<pollfd> fds;
    for (const auto& [fd, call] : watched_) fds.push_back({fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), milliseconds) <= 0) return 0;
    int run = 0;
    for (const pollfd& fd : fds) {
        // A callback before may have unwatched this one.
        auto at = watched_.find(fd.fd);
        // Any revents bit counts, so a hangup or an error also runs the callback, not only data to
        // read.
        if (fd.revents == 0 || at == watched_.end()) continue;
        // Called through a copy: a callback that unwatches its own descriptor would otherwise
        // destroy the function while it runs.
        std::function<void()> call = at->second;
        call();
        ++run;
    }
    return run;
}

// Messages still queued are dispatched first, so events already posted are included. Each event is
// handed out once.
std::vector<LPARAM> EventWindow::TakeEvents() {
    DispatchPending();
    return std::exchange(events_, {});
}

bool EventWindow::OnWndMsg(UINT message, WPARAM, LPARAM lParam, LRESULT* result) {
    if (message != WM_DICT_NOTIFY) return false;
    events_.push_back(lParam);
    *result = 0;
    return true;
}

// Non-blocking, so that Changes returns at once when nothing has been signalled.
FakeWatch::FakeWatch() : eventFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
FakeWatch::~FakeWatch() { ::close(eventFd_); }

// The read sets the counter back to zero, which ends the descriptor's readiness. Two changes
// before one read give a single wake-up, and both come back here in order.
std::vector<NodeChange> FakeWatch::Changes() {
    std::uint64_t count;
    (void)!::read(eventFd_, &count, sizeof count);
    return std::exchange(pending_, {});
}

void FakeWatch::Add(const DeviceNode& node) {
    pending_.push_back({true, node});
    // A node added again replaces its earlier entry, so present holds one node per syspath, while
    // pending_ keeps both additions.
    std::erase_if(present, [&](const DeviceNode& n) { return n.syspath == node.syspath; });
    present.push_back(node);
    std::uint64_t one = 1;
    (void)!::write(eventFd_, &one, sizeof one);
}

void FakeWatch::Remove(const std::string& syspath) {
    // Only the syspath is filled in: a removal tells nothing else about the node.
    DeviceNode node;
    node.syspath = syspath;
    pending_.push_back({false, node});
    std::erase_if(present, [&](const DeviceNode& n) { return n.syspath == syspath; });
    std::uint64_t one = 1;
    (void)!::write(eventFd_, &one, sizeof one);
}

void WriteGate::Open() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
}

// Counts every arrival since the gate was made, not the writers waiting now: after two writes have
// passed, waiting for one more needs a count of 3. Gives false after 30 seconds.
bool WriteGate::WaitForWriters(int count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return arrived >= count; });
}

void WriteGate::Pass() {
    std::unique_lock lock(mutex);
    // Counted before the wait, so a test can learn that a writer is held here. The wait gives up
    // the mutex, without which Open could not get in.
    ++arrived;
    changed.notify_all();
    changed.wait(lock, [this] { return open; });
}

namespace {

// A raw node raises no SIGPIPE; the socket pair that stands in for one would, for a write that a
// writer thread makes after the test has closed the device's end.
[[maybe_unused]] const bool kNoSigpipe = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;

// Holds back Write alone; Carries answers at once, even while the gate is shut.
class GatedOutput final : public NodeOutput {
  public:
    GatedOutput(std::shared_ptr<NodeOutput> inner, std::shared_ptr<WriteGate> gate)
        : inner_(std::move(inner)), gate_(std::move(gate)) {}
    bool Carries(DeviceWrite::Kind kind) const override { return inner_->Carries(kind); }
    bool Write(const DeviceWrite& write, const std::vector<std::uint16_t>& allLeds) override {
        gate_->Pass();
        return inner_->Write(write, allLeds);
    }

  private:
    std::shared_ptr<NodeOutput> inner_;
    std::shared_ptr<WriteGate> gate_;
};

// A raw node whose writes wait at the gate.
class GatedSource final : public NodeSource {
  public:
    GatedSource(int fd, std::shared_ptr<WriteGate> gate)
        : inner_(fd), output_(std::make_shared<GatedOutput>(inner_.Output(), std::move(gate))) {}
    int Fd() const override { return inner_.Fd(); }
    bool Read(ButtonTracker& tracker, std::vector<DeviceEvent>* events) override {
        return inner_.Read(tracker, events);
    }
    std::shared_ptr<NodeOutput> Output() const override { return output_; }
    void TakeReports(ReportTaker take) override { inner_.TakeReports(std::move(take)); }

  private:
    // Must stay declared before output_, whose initializer calls inner_.Output().
    HidrawSource inner_;
    std::shared_ptr<NodeOutput> output_;
};

}  // namespace

DeviceNode RawNode(const std::string& name, std::uint16_t vendor, std::uint16_t product) {
    DeviceNode node;
    node.kind = DeviceNode::Kind::kHidraw;
    node.devnode = "/dev/" + name;
    node.syspath = "/sys/class/hidraw/" + name;
    // Made from the name, so nodes with different names count as different devices unless a test
    // gives them the same key.
    node.deviceKey = "/sys/devices/" + name;
    node.vendor = vendor;
    node.product = product;
    node.name = "Acme Mic";
    return node;
}

DriverFixture::DriverFixture(
    std::initializer_list<std::pair<const std::string, std::string>> profiles) {
    // The profile files are written before the driver is built at the end, so they are there from
    // its start.
    for (const auto& [name, text] : profiles) std::ofstream(dir.File(name)) << text;
    LinuxDriverOptions& options = options_;
    // One query word per row, 0x100 for row 0 up to 0x114 for row 20; Connected adds the same
    // 0x100.
    for (std::uint32_t row = 0; row < 21; ++row) options.queryWords.push_back(0x100 + row);
    options.profileFolders = {dir.File(""), dir.File("user")};
    options.log = [this](const std::string& line) { log.push_back(line); };
    options.createWatch = [this](std::string*) {
        auto fake = std::make_unique<FakeWatch>();
        // The nodes in initial go to the first watch made; a later one starts empty unless the
        // test fills initial again.
        fake->present = std::exchange(initial, {});
        watch = fake.get();
        return fake;
    };
    options.openNode = [this](const DeviceNode& node, bool grab, std::string* error,
                              int* errorNumber) -> std::unique_ptr<NodeSource> {
        opened[node.devnode] = grab;
        // Counts down at each open: a value of 2 fails twice, then the third try finds 0 and goes
        // on.
        bool failing = failingTries[node.devnode]-- > 0;
        if (denied.count(node.devnode) != 0 || failing || gone.count(node.devnode) != 0) {
            *errorNumber = gone.count(node.devnode) == 0 ? EACCES : ENOENT;
            *error = strerror(*errorNumber);
            return nullptr;
        }
        int pair[2];
        // SOCK_SEQPACKET keeps message boundaries, so one send is read as one report, as on a raw
        // node.
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) < 0) {
            return nullptr;
        }
        // On a reopen the earlier device end is closed, so that it does not leak and NextWrite and
        // Report use the newest one.
        if (deviceEnds_.count(node.devnode) != 0) ::close(deviceEnds_[node.devnode]);
        deviceEnds_[node.devnode] = pair[1];
        if (stalled.count(node.devnode) != 0) return std::make_unique<GatedSource>(pair[0], gate);
        return std::make_unique<HidrawSource>(pair[0]);
    };
    driver = std::make_unique<LinuxDriver>(options);
}

void DriverFixture::Reconfigure(const std::function<void(LinuxDriverOptions&)>& change) {
    // Changes add up, since options_ is kept. The new driver is built before the assignment
    // destroys the old one.
    change(options_);
    driver = std::make_unique<LinuxDriver>(options_);
}

DriverFixture::~DriverFixture() {
    // First of all, the gate opens: a writer left waiting in Pass would never finish, and the
    // driver's end could hang on it.
    gate->Open();
    driver.reset();
    for (const auto& [node, fd] : deviceEnds_) ::close(fd);
}

std::uint32_t DriverFixture::Open() {
    MciBlock open;
    open.deviceType = "DictCtrl";
    return driver->SendCommand(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_SHAREABLE, &open);
}

std::uint32_t DriverFixture::Activate() {
    MciBlock activate;
    // The integer carries no type, so the cast to Dialog comes first: a base's address can differ
    // from that of the whole window.
    activate.callback = reinterpret_cast<std::uintptr_t>(static_cast<Dialog*>(&window));
    return driver->SendCommand(LinuxDriver::kDeviceId, MCI_DICT_ACTIVATE, 0, &activate);
}

std::uint32_t DriverFixture::Command(std::uint32_t command, std::uint32_t flags,
                                     std::uint32_t value) {
    MciBlock block;
    block.value = value;
    return driver->SendCommand(LinuxDriver::kDeviceId, command, flags, &block);
}

bool DriverFixture::Connected(int row) {
    MciBlock block;
    EXPECT_EQ(driver->SendCommand(LinuxDriver::kDeviceId, MCI_DICT_QUERY_DEVICE,
                                  0x100 + static_cast<std::uint32_t>(row), &block),
              0u);
    return block.value != 0;
}

std::vector<std::uint8_t> DriverFixture::NextWrite(const std::string& devnode, int milliseconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::uint8_t buffer[256];
    while (std::chrono::steady_clock::now() < until) {
        auto end = deviceEnds_.find(devnode);
        ssize_t length =
            end != deviceEnds_.end() ? ::recv(end->second, buffer, sizeof buffer, 0) : 0;
        // Nothing to read gives -1 and an unknown node 0; both mean run the shell a little and try
        // again. An empty result is a timeout.
        if (length > 0) return {buffer, buffer + length};
        shell.RunReady(5);
    }
    return {};
}

void DriverFixture::Report(const std::string& devnode, std::vector<std::uint8_t> bytes) {
    EXPECT_EQ(::send(DeviceEnd(devnode), bytes.data(), bytes.size(), 0),
              static_cast<ssize_t>(bytes.size()));
}

// May return more than count, as a whole batch is kept, or fewer after 30 seconds. A count of 0
// returns at once and leaves waiting events in the window.
std::vector<LPARAM> DriverFixture::Events(std::size_t count) {
    std::vector<LPARAM> events;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (events.size() < count && std::chrono::steady_clock::now() < until) {
        shell.RunReady(20);
        for (LPARAM event : window.TakeEvents()) events.push_back(event);
    }
    return events;
}

// Counts lines, not occurrences: a line holding the text twice counts once.
std::size_t DriverFixture::LogCount(const std::string& part) const {
    return static_cast<std::size_t>(std::count_if(
        log.begin(), log.end(),
        [&](const std::string& line) { return line.find(part) != std::string::npos; }));
}

bool DriverFixture::RunUntil(const std::function<bool()>& done, int milliseconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // The condition is tested before the clock, so one that already holds succeeds even with 0
    // milliseconds, and the last run of callbacks still counts.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        shell.RunReady(20);
    }
    return true;
}

bool DriverFixture::LogHas(const std::string& part) const {
    for (const std::string& line : log) {
        if (line.find(part) != std::string::npos) return true;
    }
    return false;
}

}  // namespace linux_test
