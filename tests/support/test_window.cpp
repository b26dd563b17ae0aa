#include "support/test_window.h"

#include "device/model_table.h"
#include "link/server.h"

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

TestWindow::TestWindow(platform::SimOptions options) : driver(WithModels(std::move(options))) {
    DlgServices services{driver, keys, clock, "127.0.0.1", 0, ""};
    window = std::make_unique<CVantrelDlg>(shell, services);
    platform::SetMainWindow(window.get());
}

TestWindow::~TestWindow() {
    Close();
    platform::SetMainWindow(nullptr);
}

bool TestWindow::Start() { return window->OnInitDialog(); }

void TestWindow::Pump() { window->DispatchPending(); }

void TestWindow::Close() {
    if (closed_) return;
    closed_ = true;
    window->DestroyWindow();
    JoinServer();
}

}  // namespace testing_support
