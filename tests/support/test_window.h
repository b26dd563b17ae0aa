// A main window on test doubles, started as the program starts it but driven by the test.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/vantrel_dlg.h"
#include "support/accept_watch.h"
#include "support/fake_platform.h"

namespace testing_support {

// The query words of the model table, for simulated drivers.
std::vector<std::uint32_t> ModelQueryWords();

class TestWindow {
  public:
    // The simulated device with the given options (connected rows etc.); the client link listens
    // on a free loopback port. `buttons` are bound for use while no client is connected.
    explicit TestWindow(platform::SimOptions options = {},
                        std::vector<ButtonBinding> buttons = {});
    ~TestWindow();

    // The start-up steps; their result. Once the client link listens, it also waits until the
    // server thread waits for a client, its waiting line ending the start-up log as in the program.
    bool Start();
    // Handles everything posted so far, as the UI thread would.
    void Pump();
    // Pumps until `done` holds or the time is up; false on time-out.
    template <typename Done>
    bool PumpUntil(Done done, int milliseconds = 5000);
    // The shutdown sequence, and the wait for the server thread.
    void Close();

    std::vector<std::string> Log() { return window->m_listMessages.Lines(); }

    AcceptWatch sockets;
    ManualShell shell;
    RecordingKeys keys;
    RecordingDriver driver;
    std::unique_ptr<CVantrelDlg> window;

  private:
    bool closed_ = false;
};

template <typename Done>
bool TestWindow::PumpUntil(Done done, int milliseconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        Pump();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        shell.WaitForWake(50);
    }
}

}  // namespace testing_support
