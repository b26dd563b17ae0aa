/*
 * Simulates a socket layer in memory, so that tests can script clients, errors and delays without
 * a network. The test queues clients and sets failures or holds, while the code being tested makes
 * the socket calls, possibly on another thread. One mutex guards the shared state, and changed_
 * wakes waiting calls when it changes. Calls leave entries in a journal, which a test can read or
 * wait on, and calls on descriptors that are not open are kept as misuses. The private helpers
 * Find, Fail, Failing, Log and Ready take no lock themselves, so the mutex must be held around
 * them.
 */
#include "fake_sockets.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace {
// Kept per thread, like errno, so a failure on one thread cannot replace the code another is about
// to read through LastError.
thread_local int t_lastError = 0;
}

// The client waits in the queue until Accept gives it a descriptor; meanwhile it makes a listening
// socket readable, hence the wake-up.
void FakeSockets::QueueClient(std::string bytes, End end, platform::PeerUser peer) {
    std::lock_guard lock(mutex_);
    queued_.push_back({std::move(bytes), end, peer});
    changed_.notify_all();
}

// Each code fails one Accept, in order, and new codes join behind those still unused.
void FakeSockets::FailAccepts(std::vector<int> codes) {
    std::lock_guard lock(mutex_);
    acceptFailures_.insert(acceptFailures_.end(), codes.begin(), codes.end());
    changed_.notify_all();
}

// `call` is a bare name such as "bind", or for Socket and Bind also the name, a space and the
// address. A count of 2 fails two calls and lets the third through; a negative count fails them
// for good, and 0 turns the failure off.
void FakeSockets::FailCall(const std::string& call, int code, int times) {
    std::lock_guard lock(mutex_);
    failingCalls_[call] = {code, times};
}

void FakeSockets::FailPeerLookUpCheck(int error) {
    std::lock_guard lock(mutex_);
    peerLookUpCheck_ = error;
}

void FakeSockets::HoldPort(platform::PortHolder holder) {
    std::lock_guard lock(mutex_);
    portHolder_ = std::move(holder);
}

// Caps each Receive: with a limit of 3, eight bytes arrive as 3, 3 and 2. Unlike in LimitSends, 0
// does not lift the cap; Receive would then return 0, which reads as a closed connection.
void FakeSockets::LimitReceives(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    receiveLimit_ = bytes;
}

void FakeSockets::LimitSends(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    sendLimit_ = bytes;
}

// Wakes waiters because a pending failure makes a client socket writable even while sends are
// blocked. Zero clears it.
void FakeSockets::FailSends(int code) {
    std::lock_guard lock(mutex_);
    sendFailure_ = code;
    changed_.notify_all();
}

void FakeSockets::HoldAccepts(bool hold) {
    std::lock_guard lock(mutex_);
    holdAccepts_ = hold;
    changed_.notify_all();
}

void FakeSockets::HoldPauses(bool hold) {
    std::lock_guard lock(mutex_);
    holdPauses_ = hold;
    changed_.notify_all();
}

void FakeSockets::BlockSends(bool block) {
    std::lock_guard lock(mutex_);
    blockSends_ = block;
    changed_.notify_all();
}

// Bytes not yet read are still delivered before Receive reports the end. A descriptor that is not
// open is ignored and not counted as a misuse.
void FakeSockets::CloseClient(SOCKET client) {
    std::lock_guard lock(mutex_);
    auto found = open_.find(client);
    if (found != open_.end()) found->second.client.end = End::kClose;
    changed_.notify_all();
}

// Puts a test's own entry among the calls, so their relative order can be checked.
void FakeSockets::Note(const std::string& entry) {
    std::lock_guard lock(mutex_);
    Log(entry);
}

std::vector<std::string> FakeSockets::Journal() const {
    std::lock_guard lock(mutex_);
    return journal_;
}

// Also answers after Close, which saves the text. Descriptor numbers only count up, so an old
// number never means a newer client.
std::string FakeSockets::SentTo(SOCKET client) const {
    std::lock_guard lock(mutex_);
    auto found = open_.find(client);
    if (found != open_.end()) return found->second.sent;
    auto closed = sentToClosed_.find(client);
    return closed != sentToClosed_.end() ? closed->second : std::string();
}

std::vector<std::string> FakeSockets::Misuses() const {
    std::lock_guard lock(mutex_);
    return misuses_;
}

int FakeSockets::OpenDescriptors() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(open_.size());
}

// Counts from the start of the journal, so `times` must include entries made before this call.
// Gives false if they have not appeared after 30 seconds.
bool FakeSockets::WaitForEntry(const std::string& entry, int times) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] {
        return std::count(journal_.begin(), journal_.end(), entry) >= times;
    });
}

SOCKET FakeSockets::Socket(const char* address) {
    std::lock_guard lock(mutex_);
    // The general failure is tried first; when it applies, the count of the one for this address
    // is left untouched.
    if (Failing("socket") || Failing(std::string("socket ") + address)) return INVALID_SOCKET;
    SOCKET socket = nextDescriptor_++;
    open_[socket];
    Log("socket " + std::to_string(socket));
    return socket;
}

int FakeSockets::SetReuseAddress(SOCKET socket) {
    std::lock_guard lock(mutex_);
    if (Find(socket, "setsockopt") == nullptr) return Fail(EBADF);
    if (Failing("setsockopt")) return SOCKET_ERROR;
    Log("setsockopt " + std::to_string(socket) + " SO_REUSEADDR");
    return 0;
}

int FakeSockets::Bind(SOCKET socket, const char* address, std::uint16_t port) {
    std::lock_guard lock(mutex_);
    Descriptor* descriptor = Find(socket, "bind");
    if (descriptor == nullptr) return Fail(EBADF);
    if (Failing("bind") || Failing(std::string("bind ") + address)) return SOCKET_ERROR;
    // Port 0 asks the system to choose, so a fixed number plays that part and LocalPort reports
    // it. The journal still shows the 0 that was asked for.
    descriptor->port = port != 0 ? port : 4711;
    Log("bind " + std::to_string(socket) + " " + address + ":" + std::to_string(port));
    return 0;
}

int FakeSockets::Listen(SOCKET socket, int backlog) {
    std::lock_guard lock(mutex_);
    Descriptor* descriptor = Find(socket, "listen");
    if (descriptor == nullptr) return Fail(EBADF);
    if (Failing("listen")) return SOCKET_ERROR;
    descriptor->listening = true;
    Log("listen " + std::to_string(socket) + " " + std::to_string(backlog));
    return 0;
}

SOCKET FakeSockets::Accept(SOCKET listening) {
    std::unique_lock lock(mutex_);
    // Logged before any check, so attempts that fail are in the journal too.
    Log("accept");
    Descriptor* descriptor = Find(listening, "accept");
    if (descriptor == nullptr) return Fail(EBADF);
    if (!descriptor->listening) return Fail(EINVAL);
    // Scripted failures come before waiting clients, who stay queued for a later call.
    if (!acceptFailures_.empty()) {
        int code = acceptFailures_.front();
        acceptFailures_.pop_front();
        return Fail(code);
    }
    if (queued_.empty()) return Fail(EAGAIN);
    SOCKET client = nextDescriptor_++;
    open_[client].client = queued_.front();
    queued_.pop_front();
    Log("accepted " + std::to_string(client));
    if (holdAccepts_) {
        Log("accept held");
        // Waiting releases the mutex, so the test can act in the meantime. The client is already
        // open and logged by now, so it can even be closed before the caller learns its number.
        changed_.wait(lock, [&] { return !holdAccepts_; });
    }
    return client;
}

long FakeSockets::Receive(SOCKET socket, char* buffer, std::size_t length) {
    std::lock_guard lock(mutex_);
    Log("recv " + std::to_string(socket));
    Descriptor* descriptor = Find(socket, "recv");
    if (descriptor == nullptr) return Fail(EBADF);
    const Client& client = descriptor->client;
    std::size_t left = client.bytes.size() - descriptor->readPosition;
    if (left > 0) {
        // Takes the smallest of what is left, the caller's buffer and the limit; the read position
        // then moves on by that much.
        std::size_t count = std::min({left, length, receiveLimit_});
        client.bytes.copy(buffer, count, descriptor->readPosition);
        descriptor->readPosition += count;
        return static_cast<long>(count);
    }
    // The client's ending counts only once its bytes are used up. One that stays open gives
    // EAGAIN, as a non-blocking socket with nothing to read does.
    if (client.end == End::kClose) return 0;
    if (client.end == End::kReset) return Fail(ECONNRESET);
    return Fail(EAGAIN);
}

long FakeSockets::Send(SOCKET socket, const char* data, std::size_t length) {
    std::lock_guard lock(mutex_);
    Descriptor* descriptor = Find(socket, "send");
    if (descriptor == nullptr) return Fail(EBADF);
    // The reset comes behind what the client sent: until that is read, sends still go.
    const Client& client = descriptor->client;
    if (client.end == End::kReset && descriptor->readPosition >= client.bytes.size())
        return Fail(EPIPE);
    // Checked before the block, in agreement with Ready, which reports a blocked socket as
    // writable when a failure is set.
    if (sendFailure_ != 0) return Fail(sendFailure_);
    if (blockSends_) return Fail(EAGAIN);
    // With a limit of 4, a send of 10 bytes takes 4 and returns 4, leaving the caller to send the
    // other 6. Only the bytes taken are recorded.
    std::size_t taken = sendLimit_ != 0 && length > sendLimit_ ? sendLimit_ : length;
    descriptor->sent.append(data, taken);
    Log("send " + std::to_string(socket) + " " + std::string(data, taken));
    return static_cast<long>(taken);
}

int FakeSockets::Close(SOCKET socket) {
    std::lock_guard lock(mutex_);
    Descriptor* descriptor = Find(socket, "close");
    if (descriptor == nullptr) return Fail(EBADF);
    // Saved before the erase, which destroys the descriptor that `descriptor` points to.
    sentToClosed_[socket] = descriptor->sent;
    open_.erase(socket);
    Log("close " + std::to_string(socket));
    return 0;
}

std::uint16_t FakeSockets::LocalPort(SOCKET socket) {
    std::lock_guard lock(mutex_);
    Descriptor* descriptor = Find(socket, "getsockname");
    return descriptor != nullptr ? descriptor->port : 0;
}

int FakeSockets::LastError() { return t_lastError; }

// Gives the readiness bits for one socket, and none if it has been closed, which can happen while
// WaitAny sleeps.
unsigned FakeSockets::Ready(SOCKET socket, unsigned wanted) {
    unsigned ready = 0;
    auto found = open_.find(socket);
    if (found == open_.end()) return ready;
    const Descriptor& descriptor = found->second;
    bool readable, writable = false;
    if (descriptor.listening) {
        // A scripted failure counts as readable too, otherwise a waiting caller would never call
        // Accept to meet it.
        readable = !queued_.empty() || !acceptFailures_.empty();
    } else {
        const Client& client = descriptor.client;
        // An ended connection is readable because Receive answers at once, with 0 or an error.
        readable = descriptor.readPosition < client.bytes.size() || client.end != End::kStayOpen;
        writable = !blockSends_ || sendFailure_ != 0;
        // As poll: a hang-up or failure shows whatever was asked for.
        if (client.end == End::kReset) ready |= platform::kReadable;
    }
    if (readable && (wanted & platform::kReadable) != 0) ready |= platform::kReadable;
    if (writable && (wanted & platform::kWritable) != 0) ready |= platform::kWritable;
    return ready;
}

int FakeSockets::WaitAny(platform::Waited* sockets, std::size_t count, int timeoutMs) {
    std::unique_lock lock(mutex_);
    for (std::size_t i = 0; i < count; ++i)
        if (Find(sockets[i].socket, "wait") == nullptr) return Fail(EBADF);
    // Only the first socket is named; a pure pause, with no sockets, is logged with
    // INVALID_SOCKET.
    Log("wait " +
        (count == 0 ? std::to_string(INVALID_SOCKET) : std::to_string(sockets[0].socket)));
    auto ready = [&] {
        // The flag stays set until a wait consumes it, so a Wake that comes before the wait is not
        // lost.
        if (woken_) return true;
        for (std::size_t i = 0; i < count; ++i)
            if (Ready(sockets[i].socket, sockets[i].wanted) != 0) return true;
        return false;
    };
    if (timeoutMs < 0) {
        changed_.wait(lock, ready);
    } else {
        // A fixed deadline, so wake-ups for unrelated changes do not lengthen the wait.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!ready()) {
            // A held pause ignores its deadline and sleeps until something changes. The hold is
            // tested again after a timeout, since it may have been set during the timed wait.
            if (count == 0 && holdPauses_) {
                changed_.wait(lock);
            } else if (changed_.wait_until(lock, until) == std::cv_status::timeout &&
                       !(count == 0 && holdPauses_)) {
                break;
            }
        }
    }
    // Filled in after a timeout as well, so no old value is left in `ready`.
    for (std::size_t i = 0; i < count; ++i)
        sockets[i].ready = Ready(sockets[i].socket, sockets[i].wanted);
    const int woken = woken_ ? static_cast<int>(platform::kWoken) : 0;
    // One wait uses up the flag, so several Wake calls before it count as one.
    woken_ = false;
    return woken;
}

void FakeSockets::Wake() {
    std::lock_guard lock(mutex_);
    woken_ = true;
    changed_.notify_all();
}

platform::PeerUser FakeSockets::LookUpPeerUser(SOCKET socket) {
    std::lock_guard lock(mutex_);
    Descriptor* descriptor = Find(socket, "lookup");
    if (descriptor == nullptr) return {platform::PeerUser::Found::kUnknown, 0, EBADF};
    Log("lookup " + std::to_string(socket));
    return descriptor->client.peer;
}

int FakeSockets::CheckPeerLookUp(SOCKET listening) {
    std::lock_guard lock(mutex_);
    // Called only to record a misuse; the scripted result is returned either way.
    Find(listening, "check lookup");
    return peerLookUpCheck_;
}

void FakeSockets::NameProcess(platform::Process process) {
    std::lock_guard lock(mutex_);
    process_ = std::move(process);
}

// The inode only goes into the journal: whichever is asked for, the answer is the process set by
// NameProcess.
platform::Process FakeSockets::ProcessOf(unsigned long inode) {
    std::lock_guard lock(mutex_);
    Log("process of " + std::to_string(inode));
    return process_;
}

// Address and port are likewise only logged, and the holder set by HoldPort is returned for any
// pair.
platform::PortHolder FakeSockets::FindPortHolder(const char* address, std::uint16_t port) {
    std::lock_guard lock(mutex_);
    Log(std::string("find holder ") + address + ":" + std::to_string(port));
    return portHolder_;
}

// The pointer is good only until the socket is closed. A miss is noted as, for example, "recv on
// 7", and the caller chooses the error.
FakeSockets::Descriptor* FakeSockets::Find(SOCKET socket, const char* call) {
    auto found = open_.find(socket);
    if (found != open_.end()) return &found->second;
    misuses_.push_back(std::string(call) + " on " + std::to_string(socket));
    return nullptr;
}

int FakeSockets::Fail(int code) {
    t_lastError = code;
    return SOCKET_ERROR;
}

// Has side effects: a hit sets the last error and uses up one of the remaining times, so it
// belongs once in each simulated call. Negative counts are never lowered.
bool FakeSockets::Failing(const std::string& call) {
    auto found = failingCalls_.find(call);
    if (found == failingCalls_.end() || found->second.times == 0) return false;
    if (found->second.times > 0) --found->second.times;
    Fail(found->second.code);
    return true;
}

void FakeSockets::Log(const std::string& entry) {
    journal_.push_back(entry);
    // Wakes WaitForEntry, which counts the journal again after each new entry.
    changed_.notify_all();
}
