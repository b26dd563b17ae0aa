// The system's sockets, with a count of the server thread's waits for a client: once it waits on
// the listening socket, the client link adds nothing to the window until a client connects.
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
        listening_ = socket;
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
    int Wait(SOCKET socket, unsigned wanted, int timeoutMs) override {
        if (socket == listening_.load()) ++accepts_;
        return system_.Wait(socket, wanted, timeoutMs);
    }
    void Wake() override { system_.Wake(); }
    platform::PeerUser LookUpPeerUser(SOCKET socket) override {
        return system_.LookUpPeerUser(socket);
    }
    int CheckPeerLookUp(SOCKET listening) override { return system_.CheckPeerLookUp(listening); }
    platform::PortHolder FindPortHolder(const char* address, std::uint16_t port) override {
        return system_.FindPortHolder(address, port);
    }
    unsigned OwnUser() override { return system_.OwnUser(); }

  private:
    platform::SocketApi& system_ = platform::SystemSockets();
    std::atomic<SOCKET> listening_{INVALID_SOCKET};
    std::atomic<int> accepts_{0};
};

}  // namespace testing_support
