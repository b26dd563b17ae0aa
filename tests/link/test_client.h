// A plain TCP client for the loopback tests, as the client application would connect.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "support/net_address.h"

class TestClient {
  public:
    TestClient() = default;
    ~TestClient();
    TestClient(TestClient&& other) noexcept;
    TestClient& operator=(TestClient&& other) noexcept;

    // Connects to address:port (IPv4 or IPv6); false (and the error in LastError) when refused.
    // Narrow: a small window (testing_support::AnnounceSmallWindow), for a client that stops
    // reading.
    bool Connect(const char* address, std::uint16_t port, bool narrow = false);
    bool SendAll(const std::string& bytes);
    // Reads up to and including the next line feed; empty after the bound or at the end.
    std::string ReadLine(std::chrono::milliseconds bound = std::chrono::seconds(30));
    // Reads until the server closes the connection; false after the bound.
    bool WaitForEnd(std::chrono::milliseconds bound = std::chrono::seconds(30));
    // True when bytes are waiting to be read right now.
    bool HasData();
    // Closes so that the server sees a reset (SO_LINGER with time 0).
    void Reset();
    void Close();
    int LastError() const { return error_; }
    int Descriptor() const { return socket_; }

  private:
    // Waits until the socket is readable; false after the bound.
    bool WaitReadable(std::chrono::milliseconds bound);

    int socket_ = -1;
    int error_ = 0;
    std::string pending_;
};
