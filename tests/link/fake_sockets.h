// A scripted socket layer for the server's tests: clients are queued with the bytes they send and
// the way they end, calls block as real sockets do, and every call is written to a journal.
// Descriptor numbers are never reused, so any call on one after its close is caught as a misuse.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/socket/socket_api.h"

class FakeSockets : public platform::SocketApi {
  public:
    enum class End { kClose, kReset, kStayOpen };

    // Queues a connection for Accept: what the client sends, then how it ends.
    void QueueClient(std::string bytes, End end = End::kClose);
    // The next Accept calls fail with these codes, one each, before a client is handed out.
    void FailAccepts(std::vector<int> codes);
    // Makes every later call of this name ("socket", "setsockopt", "bind", "listen") fail.
    void FailCall(const std::string& call, int code);
    // Each Send takes at most this many bytes.
    void LimitSends(std::size_t bytes);
    // Sends fail with this code (0: they succeed again).
    void FailSends(int code);
    // While set, Accept waits (noting "accept held") before it returns a client it has taken.
    void HoldAccepts(bool hold);
    // While set, a Send waits (noting "send waiting") until its socket is shut down.
    void BlockSends(bool block);
    // Ends a client that was queued to stay open, as if it had closed.
    void CloseClient(SOCKET client);

    // Adds an entry to the journal; the tests' line handlers note their lines here.
    void Note(const std::string& entry);
    std::vector<std::string> Journal() const;
    std::string SentTo(SOCKET client) const;
    std::vector<std::string> Misuses() const;
    int OpenDescriptors() const;
    // Waits until the journal holds this entry `times` times; false after ten seconds.
    bool WaitForEntry(const std::string& entry, int times = 1);

    SOCKET Socket() override;
    int SetReuseAddress(SOCKET socket) override;
    int Bind(SOCKET socket, const char* address, std::uint16_t port) override;
    int Listen(SOCKET socket, int backlog) override;
    SOCKET Accept(SOCKET listening) override;
    long Receive(SOCKET socket, char* buffer, std::size_t length) override;
    long Send(SOCKET socket, const char* data, std::size_t length) override;
    int Shutdown(SOCKET socket) override;
    int Close(SOCKET socket) override;
    std::uint16_t LocalPort(SOCKET socket) override;
    int LastError() override;

  private:
    struct Client {
        std::string bytes;
        End end = End::kClose;
    };
    struct Descriptor {
        bool listening = false;
        bool shutDown = false;
        Client client;
        std::size_t readPosition = 0;
        std::string sent;
    };

    // With the lock held: the open descriptor, or nullptr after noting a misuse.
    Descriptor* Find(SOCKET socket, const char* call);
    int Fail(int code);
    bool Failing(const std::string& call);
    void Log(const std::string& entry);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    SOCKET nextDescriptor_ = 100;
    std::map<SOCKET, Descriptor> open_;
    std::map<SOCKET, std::string> sentToClosed_;
    std::deque<Client> queued_;
    std::deque<int> acceptFailures_;
    std::map<std::string, int> failingCalls_;
    std::size_t sendLimit_ = 0;
    int sendFailure_ = 0;
    bool blockSends_ = false;
    bool holdAccepts_ = false;
    std::vector<std::string> journal_;
    std::vector<std::string> misuses_;
};
