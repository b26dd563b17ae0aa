// The control channel of the running copy: a Unix socket in the runtime folder through which
// `tellgate send-command` and `tellgate sim` reach it. Requests are lines of words, each answered
// by one line "ok [text]" or "error text". Only processes of the same user are admitted.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/stop_pipe.h"

namespace platform {

struct ControlReply {
    bool ok = false;
    std::string text;
};

class ControlChannel {
  public:
    // Runs on the channel's thread with the words after the first one.
    using Handler = std::function<ControlReply(const std::vector<std::string>& args)>;

    ControlChannel() = default;
    ~ControlChannel();
    ControlChannel(const ControlChannel&) = delete;
    ControlChannel& operator=(const ControlChannel&) = delete;

    // Requests whose first word is `word` go to the handler. Before Start only.
    void AddHandler(const std::string& word, Handler handler);
    // Binds the socket (replacing a stale one; the instance lock says no other copy owns it) and
    // starts serving. False, with a reason in *error, when it cannot.
    bool Start(const std::string& path, std::string* error);
    // Stops serving and removes the socket; any number of times.
    void Stop();

    // Answers one request line; exposed for tests.
    ControlReply Handle(const std::string& line) const;

  private:
    void Serve();
    void ServeClient(int client);

    std::map<std::string, Handler> handlers_;
    std::string path_;
    int listenFd_ = -1;
    StopPipe stop_;
    std::thread thread_;
};

// The path of the running copy's control socket in the runtime folder; empty when there is none.
std::string ControlSocketPath(std::string* error);

// Sends one request and reads its reply. reached is false when no copy answers at the path.
struct ControlResult {
    bool reached = false;
    ControlReply reply;
};
ControlResult SendControlRequest(const std::string& path, const std::string& request);

}  // namespace platform
