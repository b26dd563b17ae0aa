#include "platform/status_board.h"

#include <utility>

namespace platform {

template <typename Change>
void StatusBoard::Update(Change change) {
    std::lock_guard lock(mutex_);
    StatusSnapshot before = state_;
    change(state_);
    if (state_ != before && listener_) listener_(state_);
}

void StatusBoard::SetLamp(std::uint32_t state) {
    Update([state](StatusSnapshot& s) { s.lamp = state; });
}

void StatusBoard::SetClientConnected(bool connected) {
    Update([connected](StatusSnapshot& s) { s.clientConnected = connected; });
}

void StatusBoard::SetClient(const std::string& client) {
    Update([&client](StatusSnapshot& s) {
        s.clientConnected = true;
        s.client = client;
    });
}

void StatusBoard::ClearClient() {
    Update([](StatusSnapshot& s) {
        s.clientConnected = false;
        s.client.clear();
    });
}

void StatusBoard::SetListening(const std::string& listening) {
    Update([&listening](StatusSnapshot& s) { s.listening = listening; });
}

void StatusBoard::SetDevicePresent(bool present) {
    Update([present](StatusSnapshot& s) { s.devicePresent = present; });
}

void StatusBoard::SetKeysProblem(std::string problem) {
    Update([&problem](StatusSnapshot& s) { s.keysProblem = std::move(problem); });
}

StatusSnapshot StatusBoard::Get() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void StatusBoard::SetListener(Listener listener) {
    Listener old;
    {
        std::lock_guard lock(mutex_);
        old = std::exchange(listener_, std::move(listener));
    }
    // The old one is destroyed outside the lock: what it holds may take locks of its own.
}

// Never destroyed, as the link's state: the server thread may still set it while the process
// exits (Qt's exit() after a lost X connection runs the static destructors under it).
StatusBoard& Status() {
    static auto* board = new StatusBoard;
    return *board;
}

}  // namespace platform
