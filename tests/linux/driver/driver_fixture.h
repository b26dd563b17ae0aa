// The Linux driver on test doubles: a shell whose loop really polls the descriptors it watches, a
// window that keeps the device events posted to it, a device watch the test adds nodes to and
// removes them from, and raw nodes that are socket pairs, the test holding the device's end.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "keys/temp_dir.h"
#include "platform/dialog.h"
#include "platform/linux/driver/linux_driver.h"
#include "platform/shell.h"

namespace linux_test {

class WatchingShell final : public platform::Shell {
  public:
    void CreateView(platform::Dialog&) override {}
    platform::ListView* ListControl(UINT) override { return nullptr; }
    void RunLoop(platform::Dialog&) override {}
    void Wake() override {}
    void QuitLoop() override {}
    void SetTimer(UINT_PTR, unsigned) override {}
    void KillTimer(UINT_PTR) override {}
    void ShowMessageBox(const std::string&, const std::string&) override {}
    void SetIcon(bool) override {}
    void ShowMinimized() override {}
    void DestroyView() override {}
    bool WatchDescriptor(int fd, std::function<void()> onReady) override;
    void UnwatchDescriptor(int fd) override { watched_.erase(fd); }

    // One turn of a loop: waits up to the bound for a watched descriptor, then runs the callbacks
    // of those that are ready. The number run.
    int RunReady(int milliseconds = 2000);
    std::size_t Watched() const { return watched_.size(); }

    bool canWatch = true;  // false: a shell whose loop cannot watch descriptors

  private:
    std::map<int, std::function<void()>> watched_;
};

class EventWindow final : public platform::Dialog {
  public:
    explicit EventWindow(platform::Shell& shell) : Dialog(shell) {}
    // The lParams of the WM_DICT_NOTIFY posts so far, taken out.
    std::vector<LPARAM> TakeEvents();

  protected:
    bool OnWndMsg(UINT message, WPARAM, LPARAM lParam, LRESULT* result) override;

  private:
    std::vector<LPARAM> events_;
};

class FakeWatch final : public platform::NodeWatch {
  public:
    FakeWatch();
    ~FakeWatch() override;
    std::vector<platform::DeviceNode> Present() override { return present; }
    int Fd() const override { return eventFd_; }
    std::vector<platform::NodeChange> Changes() override;

    void Add(const platform::DeviceNode& node);
    void Remove(const std::string& syspath);

    std::vector<platform::DeviceNode> present;  // kept as nodes are added and removed

  private:
    int eventFd_;
    std::vector<platform::NodeChange> pending_;
};

// A raw node 0911:149a named "Acme Mic" on its own device key.
platform::DeviceNode RawNode(const std::string& name, std::uint16_t vendor = 0x0911,
                             std::uint16_t product = 0x149a);

// Holds the writes of the nodes it is given until opened, as a device that stops answering holds
// a USB transfer; shared with the writes, which may outlive the fixture.
struct WriteGate {
    void Open();
    // Waits (bounded) until `count` writes have come to the gate in all; false if they did not.
    bool WaitForWriters(int count);
    // A write at the gate: waits while it is shut.
    void Pass();

    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int arrived = 0;
};

class DriverFixture {
  public:
    // `profiles`: file name -> text, written to the fixture's profile folder.
    explicit DriverFixture(
        std::initializer_list<std::pair<const std::string, std::string>> profiles);
    ~DriverFixture();

    // Makes the driver anew with options changed (before Open).
    void Reconfigure(const std::function<void(platform::LinuxDriverOptions&)>& change);
    std::uint32_t Open();  // MCI_OPEN; its result
    std::uint32_t Activate();
    std::uint32_t Command(std::uint32_t command, std::uint32_t flags, std::uint32_t value = 0);
    bool Connected(int row);  // a model query for that row says connected
    // The device end of a node's socket pair: reports written here reach the driver.
    int DeviceEnd(const std::string& devnode) { return deviceEnds_.at(devnode); }
    // The next report the driver wrote to the node, waiting up to the bound while the loop runs.
    std::vector<std::uint8_t> NextWrite(const std::string& devnode, int milliseconds = 30000);
    void Report(const std::string& devnode, std::vector<std::uint8_t> bytes);
    // Runs the loop until the window has `count` events; those events.
    std::vector<LPARAM> Events(std::size_t count);
    bool LogHas(const std::string& part) const;
    std::size_t LogCount(const std::string& part) const;
    // Runs the loop until `done` says so; false if it did not within the bound.
    bool RunUntil(const std::function<bool()>& done, int milliseconds = 30000);

    TempDir dir;
    WatchingShell shell;
    EventWindow window{shell};
    FakeWatch* watch = nullptr;                 // owned by the driver
    std::vector<platform::DeviceNode> initial;  // the nodes present when the driver opens
    std::set<std::string> denied;               // nodes that cannot be opened (permission)
    std::map<std::string, int> failingTries;    // nodes whose first N opens fail so
    std::set<std::string> stalled;              // nodes whose writes wait at the gate
    std::shared_ptr<WriteGate> gate = std::make_shared<WriteGate>();
    std::set<std::string> gone;          // nodes that no longer exist when opened
    std::map<std::string, bool> opened;  // each node opened, and whether grabbed
    std::vector<std::string> log;
    std::unique_ptr<platform::LinuxDriver> driver;

  private:
    platform::LinuxDriverOptions options_;
    std::map<std::string, int> deviceEnds_;
};

}  // namespace linux_test
