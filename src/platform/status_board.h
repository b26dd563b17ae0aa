// Tellgate's state as the desktop shows it at a glance: the lamp, the client, the device. Each
// part that knows one of them sets it, from whatever thread it runs on; the window shell listens.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace platform {

struct StatusSnapshot {
    std::uint32_t lamp = 0;  // the lamp state last sent to the device; 0 before any
    bool clientConnected = false;
    bool devicePresent = false;
    // The connected client's program and pid ("java (pid 4242)"); "" where it cannot be seen.
    std::string client;
    // Where the client link listens ("127.0.0.1:17443 and [::1]:17443"); "" while nowhere.
    std::string listening;
    // Why shortcuts are not typed (the desktop has not answered, or said no); empty while they are.
    std::string keysProblem;

    bool operator==(const StatusSnapshot&) const = default;
};

class StatusBoard {
  public:
    // Called after each change, on the thread that made it, with the state after it. It runs
    // under the board's lock, so that its calls come in the order of the changes: it must return
    // quickly (post the work elsewhere) and must not call the board.
    using Listener = std::function<void(const StatusSnapshot&)>;

    // Each is a no-op when the value is already so.
    void SetLamp(std::uint32_t state);
    void SetClientConnected(bool connected);
    // A client connected, as its program and pid are named (see StatusSnapshot::client).
    void SetClient(const std::string& client);
    // The client gone: none connected, none named.
    void ClearClient();
    void SetListening(const std::string& listening);
    void SetDevicePresent(bool present);
    void SetKeysProblem(std::string problem);
    StatusSnapshot Get() const;

    // Replaces the one listener (an empty one removes it). Once this returns, the previous
    // listener is not running and is never called again.
    void SetListener(Listener listener);

  private:
    template <typename Change>
    void Update(Change change);

    mutable std::mutex mutex_;
    StatusSnapshot state_;
    Listener listener_;
};

// The process's one board, never destroyed.
StatusBoard& Status();

}  // namespace platform
