// The benchmark's bare TCP server, a program of its own so that it carries nothing of Tellgate's:
// listens on the loopback port (--port N; 0: one the system picks, then printed as Tellgate logs
// it), greets each client and answers each of its lines with "connected"; ends on SIGTERM as any
// program does. Built a second time with TELLGATE_BARE_CLI11, it reads its command line with
// CLI11, as Tellgate does: what the parser alone costs a server's start and memory.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef TELLGATE_BARE_CLI11
#include <CLI/CLI.hpp>
#endif

#include "net.h"

namespace {
constexpr const char* kGreeting = "VERSION 1.2\n";
}  // namespace

using bench::WriteAll;

int main(int argc, char** argv) {
#ifdef TELLGATE_BARE_CLI11
    int port = 0;
    CLI::App app("bare TCP server");
    app.add_option("--port", port, "port (0: one the system picks)");
    CLI11_PARSE(app, argc, argv);
#else
    int port = argc == 3 && std::strcmp(argv[1], "--port") == 0 ? std::atoi(argv[2]) : 0;
#endif
    int listening = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(listening, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listening, 10) != 0)
        return 1;
    if (port == 0) {
        socklen_t size = sizeof address;
        getsockname(listening, reinterpret_cast<sockaddr*>(&address), &size);
        std::printf("Listening on 127.0.0.1:%u.\n", ntohs(address.sin_port));
        std::fflush(stdout);
    }
    for (;;) {
        int client = accept(listening, nullptr, nullptr);
        if (client < 0) continue;
        WriteAll(client, kGreeting);
        char buffer[256];
        for (ssize_t got; (got = recv(client, buffer, sizeof buffer, 0)) > 0;) {
            for (ssize_t i = 0; i < got; ++i)
                if (buffer[i] == '\n') WriteAll(client, "connected\n");
        }
        close(client);
    }
}
