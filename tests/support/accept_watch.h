// The system's sockets, with a count of the server thread's waits for a client: once it waits on
// its listening sockets, the client link adds nothing to the window until a client connects.
#pragma once

#include <atomic>

#include "platform/socket/socket_api.h"

namespace testing_support {

class AcceptWatch : public platform::SocketApi {
  public:
    // How many times the server has begun to wait for a client.
    int Accepts() const { return accepts_.load(); }

    SOCKET Socket(const char* address) override { return system_.Socket(address); }
    int SetReuseAddress(SOCKET socket) override { return system_.SetReuseAddress(socket); }
    int Bind(SOCKET socket, const char* address, std::uint16_t port) override {
        return system_.Bind(socket, address, port);
    }
    int Listen(SOCKET socket, int backlog) override {
        listening_[listened_++ % kMostListening] = socket;
        return system_.Listen(socket, backlog);
    }
    SOCKET Accept(SOCKET listening) override { return system_.Accept(listening); }
    long Receive(SOCKET socket, char* buffer, std::size_t length) override {
        return system_.Receive(socket, buffer, length);
    }
    long Send(SOCKET socket, const char* data, std::size_t length) override {
        return system_.Send(socket, data, length);
    }
    int Close(SOCKET socket) override { return system_.Close(socket); }
    std::uint16_t LocalPort(SOCKET socket) override { return system_.LocalPort(socket); }
    int LastError() override { return system_.LastError(); }
    // A wait for a client waits on listening sockets alone; a client's wait begins with its own.
    int WaitAny(platform::Waited* sockets, std::size_t count, int timeoutMs) override {
        if (count > 0 && IsListening(sockets[0].socket)) ++accepts_;
        return system_.WaitAny(sockets, count, timeoutMs);
    }
    void Wake() override { system_.Wake(); }
    platform::PeerUser LookUpPeerUser(SOCKET socket) override {
        return system_.LookUpPeerUser(socket);
    }
    int CheckPeerLookUp(SOCKET listening) override { return system_.CheckPeerLookUp(listening); }
    platform::Process ProcessOf(unsigned long inode) override { return system_.ProcessOf(inode); }
    platform::PortHolder FindPortHolder(const char* address, std::uint16_t port) override {
        return system_.FindPortHolder(address, port);
    }
    unsigned OwnUser() override { return system_.OwnUser(); }

  private:
    static constexpr int kMostListening = 4;
    bool IsListening(SOCKET socket) const {
        for (const auto& listening : listening_)
            if (listening.load() == socket) return true;
        return false;
    }

    platform::SocketApi& system_ = platform::SystemSockets();
    std::atomic<SOCKET> listening_[kMostListening] = {INVALID_SOCKET, INVALID_SOCKET,
                                                      INVALID_SOCKET, INVALID_SOCKET};
    std::atomic<int> listened_{0};
    std::atomic<int> accepts_{0};
};

}  // namespace testing_support
