// A scripted socket layer for the server's tests: clients are queued with the bytes they send, the
// way they end and the user behind them; calls return at once as the real ones do, Wait waits as
// poll does, port 0 binds 4711, and every call is written to a journal. Descriptor numbers are
// never reused, so any call on one after its close is caught as a misuse.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "link/fair_mutex.h"
#include "platform/socket/socket_api.h"

class FakeSockets : public platform::SocketApi {
  public:
    enum class End { kClose, kReset, kStayOpen };
    static constexpr unsigned kOwnUser = 1000;

    // Queues a connection for Accept: what the client sends, how it ends, who owns it.
    void QueueClient(std::string bytes, End end = End::kClose,
                     platform::PeerUser peer = {platform::PeerUser::Found::kUser, kOwnUser, 0});
    // The next Accept calls fail with these codes, one each, before a client is handed out.
    void FailAccepts(std::vector<int> codes);
    // Makes the next `times` calls of this name ("socket", "setsockopt", "bind", "listen") fail,
    // or every later one; "socket ADDRESS" and "bind ADDRESS" only those for that address.
    void FailCall(const std::string& call, int code, int times = -1);
    // What CheckPeerLookUp answers (default 0: the kernel can tell).
    void FailPeerLookUpCheck(int error);
    // Whom FindPortHolder names.
    void HoldPort(platform::PortHolder holder);
    // What ProcessOf finds for a client's socket (none by default).
    void NameProcess(platform::Process process);
    // Each Receive hands out at most this many bytes (default 1).
    void LimitReceives(std::size_t bytes);
    // Each Send takes at most this many bytes.
    void LimitSends(std::size_t bytes);
    // Sends fail with this code (0: they succeed again).
    void FailSends(int code);
    // While set, Accept waits (noting "accept held") before it returns a client it has taken.
    void HoldAccepts(bool hold);
    // While set, a wait for no socket (a pause) never runs out of time, the one in progress
    // included: only a wake ends it.
    void HoldPauses(bool hold);
    // While set, the clients' sockets are full: sends take nothing (EAGAIN) and none is writable.
    void BlockSends(bool block);
    // Ends a client that was queued to stay open, as if it had closed its sending side.
    void CloseClient(SOCKET client);

    // Adds an entry to the journal; the tests' line handlers note their lines here.
    void Note(const std::string& entry);
    std::vector<std::string> Journal() const;
    std::string SentTo(SOCKET client) const;
    std::vector<std::string> Misuses() const;
    int OpenDescriptors() const;
    // Waits until the journal holds this entry `times` times; false after ten seconds.
    bool WaitForEntry(const std::string& entry, int times = 1);

    SOCKET Socket(const char* address) override;
    int SetReuseAddress(SOCKET socket) override;
    int Bind(SOCKET socket, const char* address, std::uint16_t port) override;
    int Listen(SOCKET socket, int backlog) override;
    SOCKET Accept(SOCKET listening) override;
    long Receive(SOCKET socket, char* buffer, std::size_t length) override;
    long Send(SOCKET socket, const char* data, std::size_t length) override;
    int Close(SOCKET socket) override;
    std::uint16_t LocalPort(SOCKET socket) override;
    int LastError() override;
    int WaitAny(platform::Waited* sockets, std::size_t count, int timeoutMs) override;
    void Wake() override;
    platform::PeerUser LookUpPeerUser(SOCKET socket) override;
    int CheckPeerLookUp(SOCKET listening) override;
    platform::Process ProcessOf(unsigned long inode) override;
    platform::PortHolder FindPortHolder(const char* address, std::uint16_t port) override;
    unsigned OwnUser() override { return kOwnUser; }

  private:
    struct Client {
        std::string bytes;
        End end = End::kClose;
        platform::PeerUser peer;
    };
    struct Descriptor {
        bool listening = false;
        std::uint16_t port = 0;
        Client client;
        std::size_t readPosition = 0;
        std::string sent;
    };

    // With the lock held: the open descriptor, or nullptr after noting a misuse.
    Descriptor* Find(SOCKET socket, const char* call);
    // With the lock held: what holds of `wanted` for the socket now.
    unsigned Ready(SOCKET socket, unsigned wanted);
    int Fail(int code);
    bool Failing(const std::string& call);
    void Log(const std::string& entry);

    // Taken in turn, as the client lock is: the test's sender must not keep the server thread
    // out of the fake either.
    mutable FairMutex mutex_;
    std::condition_variable_any changed_;
    SOCKET nextDescriptor_ = 100;
    std::map<SOCKET, Descriptor> open_;
    std::map<SOCKET, std::string> sentToClosed_;
    std::deque<Client> queued_;
    std::deque<int> acceptFailures_;
    struct Failure {
        int code;
        int times;  // -1: every call
    };
    std::map<std::string, Failure> failingCalls_;
    int peerLookUpCheck_ = 0;
    platform::PortHolder portHolder_;
    platform::Process process_;
    std::size_t receiveLimit_ = 1;
    std::size_t sendLimit_ = 0;
    int sendFailure_ = 0;
    bool blockSends_ = false;
    bool holdAccepts_ = false;
    bool holdPauses_ = false;
    bool woken_ = false;
    std::vector<std::string> journal_;
    std::vector<std::string> misuses_;
};
