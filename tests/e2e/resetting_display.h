// An X display whose server resets when its last client leaves, as Xvfb without -noreset and a
// display manager's server do: for a while after that, every new connection is dropped before
// its setup is answered. A connection that the server never answered (one that only looked
// whether the socket takes connections) is no client, and its end no reason to reset. The display
// passes each connection on to a real server (a VirtualDisplay) and plays the reset itself, so that
// the reset lasts as long as the test says rather than as long as a loaded machine makes it. It may
// also take fewer clients at a time than a real server, as one that has as many as it can take.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

class ResettingDisplay {
  public:
    // `real` names the server that does the work (":5"); a reset lasts `reset`; a connection
    // past `mostClients` at a time is dropped too.
    ResettingDisplay(std::string real, std::chrono::milliseconds reset,
                     std::size_t mostClients = 256);
    ~ResettingDisplay();
    ResettingDisplay(const ResettingDisplay&) = delete;
    ResettingDisplay& operator=(const ResettingDisplay&) = delete;

    // Takes a free display number (an abstract socket, as the X server's own) and starts passing
    // connections on; false with *error else.
    bool Start(std::string* error);
    // The display's name, as ":7001".
    const std::string& Name() const { return name_; }
    // How many connections a reset or the limit has dropped so far.
    int Dropped() const { return dropped_; }

  private:
    void Run();
    void Accept();
    bool Pass(int from, int to);

    std::string real_;
    std::chrono::milliseconds reset_;
    std::size_t mostClients_;
    std::string name_;
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    struct Pair {
        int client;
        int server;
        bool setUp;  // the server has answered: a client of the server's from now on
    };
    std::vector<Pair> pairs_;
    std::chrono::steady_clock::time_point resetUntil_{};
    std::atomic<int> dropped_{0};
    std::thread thread_;
};
