// The server's receive loop on one client whose byte stream is the fuzz input, through a fake
// socket layer: how the stream is cut into the lines that reach the line handler.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "link/protocol.h"
#include "link/server_state.h"
#include "link/web_request.h"

namespace {

constexpr std::size_t kLongestLine = 255;
constexpr SOCKET kListening = 3;
constexpr SOCKET kClient = 4;

// One listening socket that hands out one client, which sends the stream in pieces of varying
// length and then closes. The second accept finds the program closing down, as when the window goes
// while the server waits.
class OneClient final : public platform::SocketApi {
  public:
    void Reset(const std::string& stream) {
        stream_ = stream;
        read_ = 0;
        accepts_ = 0;
        clientClosed_ = false;
    }

    SOCKET Socket(const char*) override { return kListening; }
    int SetReuseAddress(SOCKET) override { return 0; }
    int Bind(SOCKET, const char*, std::uint16_t) override { return 0; }
    int Listen(SOCKET, int) override { return 0; }
    SOCKET Accept(SOCKET listening) override {
        FUZZ_CHECK(listening == kListening, "accept on a socket that does not listen");
        if (++accepts_ == 1) return kClient;
        StopServer();
        error_ = EINVAL;
        return INVALID_SOCKET;
    }
    long Receive(SOCKET socket, char* buffer, std::size_t length) override {
        FUZZ_CHECK(socket == kClient && !clientClosed_, "receive on no open client");
        FUZZ_CHECK(length >= 1, "a receive of nothing");
        // Pieces of 1 to 300 bytes put line ends and 255-byte cuts anywhere in a piece.
        std::size_t piece = 1 + (read_ * 7919 + stream_.size()) % 300;
        std::size_t count = std::min({length, piece, stream_.size() - read_});
        std::memcpy(buffer, stream_.data() + read_, count);
        read_ += count;
        return static_cast<long>(count);
    }
    long Send(SOCKET, const char*, std::size_t length) override {
        return static_cast<long>(length);
    }
    int Close(SOCKET socket) override {
        FUZZ_CHECK(socket != kClient || !clientClosed_, "the client was closed twice");
        if (socket == kClient) clientClosed_ = true;
        return 0;
    }
    std::uint16_t LocalPort(SOCKET) override { return 0; }
    int LastError() override { return error_; }
    int WaitAny(platform::Waited* sockets, std::size_t count, int) override {
        for (std::size_t i = 0; i < count; ++i) sockets[i].ready = sockets[i].wanted;
        return 0;
    }
    void Wake() override {}
    platform::PeerUser LookUpPeerUser(SOCKET) override {
        return {platform::PeerUser::Found::kUser, 0, 0};
    }
    int CheckPeerLookUp(SOCKET) override { return 0; }
    platform::Process ProcessOf(unsigned long) override { return {}; }
    platform::PortHolder FindPortHolder(const char*, std::uint16_t) override { return {}; }
    unsigned OwnUser() override { return 0; }

  private:
    std::string stream_;
    std::size_t read_ = 0;
    int accepts_ = 0;
    bool clientClosed_ = false;
    int error_ = 0;
};

std::vector<std::string> g_lines;

void Record(CVantrelDlg*, const char* line) {
    g_lines.emplace_back(line);
    FUZZ_CHECK(std::strlen(line) <= kLongestLine, "a line longer than 255 bytes");
}

// The lines of the client: those between the server's waiting line and its next one.
std::vector<std::string> ClientLines() {
    FUZZ_CHECK(g_lines.size() >= 2, "the server's own lines are missing");
    FUZZ_CHECK(g_lines.front() == kWaitingLine && g_lines.back() == kWaitingLine,
               "the server's own lines are out of place");
    return {g_lines.begin() + 1, g_lines.end() - 1};
}

bool IsBlank(const std::string& text) {
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// The length of the stream's next line (to its line feed or 255 bytes, or what is left).
std::size_t NextLine(const std::string& stream, std::size_t at) {
    std::size_t feed = stream.find('\n', at);
    return std::min(feed == std::string::npos ? stream.size() - at : feed + 1 - at, kLongestLine);
}

// Blank lines before the first that is not (as the handler would see them, up to a NUL) wait to
// be handed on until the client shows what it is: a few of them, then, or none when a web request
// follows. They are taken off the front of the stream and of the lines, each of those being one
// of the stream's.
void SkipLeadingBlankLines(std::string& stream, std::vector<std::string>& lines) {
    std::size_t at = 0, blank = 0;
    while (at < stream.size()) {
        std::size_t length = NextLine(stream, at);
        const bool whole = stream[at + length - 1] == '\n' || length == kLongestLine;
        if (!whole || !IsBlank(std::string(stream.c_str() + at, length).c_str())) break;
        at += length;
        ++blank;
    }
    std::size_t delivered = 0;
    while (delivered < lines.size() && delivered < blank && IsBlank(lines[delivered])) ++delivered;
    FUZZ_CHECK(delivered <= 16, "more blank lines held than may be");
    stream.erase(0, at);
    lines.erase(lines.begin(), lines.begin() + static_cast<long>(delivered));
}

// Each delivered text is the next line of the stream, up to its first NUL where it has one (the
// handler sees a C text). What is left at the end is a piece without a line feed, shorter than a
// whole line: the close drops it.
void CheckFraming(std::string stream, std::vector<std::string> lines) {
    SkipLeadingBlankLines(stream, lines);
    std::size_t at = 0;
    for (const std::string& text : lines) {
        FUZZ_CHECK(stream.compare(at, text.size(), text) == 0, "a line that is not the stream");
        const bool whole = !text.empty() && (text.back() == '\n' || text.size() == kLongestLine);
        FUZZ_CHECK(text.find('\n') == std::string::npos || text.find('\n') == text.size() - 1,
                   "a line feed inside a line");
        std::size_t end = at + text.size();
        if (!whole) {
            // Cut short by a NUL: the line itself runs to its line feed or to 255 bytes.
            FUZZ_CHECK(end < stream.size() && stream[end] == '\0', "a line ended early");
            std::size_t feed = stream.find('\n', end);
            end = std::min(feed == std::string::npos ? stream.size() : feed + 1, at + kLongestLine);
            FUZZ_CHECK(end - at == kLongestLine || stream[end - 1] == '\n',
                       "a line neither whole nor ended by a line feed");
        }
        at = end;
    }
    const std::string rest = stream.substr(at);
    // A line of a web request ends the client before it is delivered.
    const std::size_t feed = rest.find('\n');
    const std::size_t next =
        std::min(feed == std::string::npos ? rest.size() : feed + 1, kLongestLine);
    if ((feed != std::string::npos || next == kLongestLine) &&
        IsWebRequestLine(rest.substr(0, next).c_str(), lines.empty()))
        return;
    FUZZ_CHECK(rest.find('\n') == std::string::npos && rest.size() < kLongestLine,
               "a whole line was not delivered");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static OneClient sockets;
    const std::string stream(reinterpret_cast<const char*>(data), size);
    sockets.Reset(stream);
    UseSocketApi(&sockets);
    g_lines.clear();
    g_shuttingDown = false;
    g_lineHandler = Record;
    Listeners listeners;
    Listener listener;
    listener.address = "127.0.0.1";
    listener.socket = kListening;
    listener.listening = true;
    listeners.each.push_back(listener);
    // The server thread's body, run here: deterministic, and the stream is all it reads.
    FUZZ_CHECK(ServerThread(nullptr, listeners) == 0, "the server gave up");
    FUZZ_CHECK(CurrentClient() == INVALID_SOCKET, "the ended client is still current");
    CheckFraming(stream, ClientLines());
    return 0;
}
