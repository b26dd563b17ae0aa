/*
 * Wires a main window to test doubles and runs it on the test's own thread. The socket double is
 * installed before the window is built, and removed only after Close has joined the server thread,
 * which may still be using it.
 */
#include "support/test_window.h"

#include "device/model_table.h"
#include "link/server_state.h"

namespace testing_support {

std::vector<std::uint32_t> ModelQueryWords() {
    std::vector<std::uint32_t> words;
    for (const DeviceModel& model : ModelTable()) words.push_back(model.queryWord);
    return words;
}

namespace {
platform::SimOptions WithModels(platform::SimOptions options) {
    options.queryWords = ModelQueryWords();
    return options;
}
}  // namespace

TestWindow::TestWindow(platform::SimOptions options, std::vector<ButtonBinding> buttons)
    : driver(WithModels(std::move(options))) {
    UseSocketApi(&sockets);
    DlgServices services{driver, keys, "127.0.0.1", 0, "", std::move(buttons)};
    window = std::make_unique<CVantrelDlg>(shell, services);
    platform::SetMainWindow(window.get());
}

TestWindow::~TestWindow() {
    Close();
    platform::SetMainWindow(nullptr);
    UseSocketApi(nullptr);
}

bool TestWindow::Start() {
    if (!window->OnInitDialog()) return false;
    // Port 0 means no link is listening, so no wait for a client would ever come.
    if (ServerPort() == 0) return true;
    // Until then the server thread may still be writing its waiting line through this thread.
    return PumpUntil([this] { return sockets.Accepts() > 0; });
}

void TestWindow::Pump() { window->DispatchPending(); }

void TestWindow::Close() {
    if (closed_) return;
    // Set first, so that the destructor's Close after a test's own does nothing.
    closed_ = true;
    window->DestroyWindow();
    JoinServer();
}

}  // namespace testing_support
