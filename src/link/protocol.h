// The line protocol between Tellgate and its one client: port, limits and the fixed lines.
#pragma once

#include <cstdint>

constexpr std::uint16_t CLIENT_PORT = 17443;
// Only local programs may bind shortcuts unless the user asks to listen on the network.
constexpr const char* kDefaultListenAddress = "127.0.0.1";
constexpr int kListenBacklog = 10;
// A received line: at most 255 bytes and the terminating NUL.
constexpr int kReceiveBufferSize = 256;

constexpr const char* kGreeting = "VERSION 1.2\n";
constexpr const char* kConnectedReply = "connected\n";
constexpr const char* kNoneReply = "none\n";

// The server's own lines for the line handler: before each accept, and right after it.
constexpr const char* kWaitingLine = "----- Waiting for client to connect.";
constexpr const char* kLoginWord = "login";
