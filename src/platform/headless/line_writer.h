// Prints whole lines to a stream without ever waiting on it. Lines are gathered and written when
// the loop is about to wait (one write for a burst of lines, not one for each); a reader that falls
// behind (a full pipe, a terminal that nobody reads or that Ctrl-S stopped) costs lines once the
// bounded buffer is full, counted and reported when it takes lines again; a reader that has gone
// (a closed pipe, a hung-up terminal) ends the printing.
//
// Every kind of stream is written so that a write returns at once: a terminal or a pipe through a
// non-blocking description of Tellgate's own, opened anew (the one it was given is shared with the
// user's shell, whose flags are not Tellgate's to change); a socket with a non-blocking send; a
// file or /dev/null, which never keep a writer waiting, as they are. A stream that none of these
// fits is not printed to (`Unwritable`).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

class LineWriter {
  public:
    // `name` says which stream it is in the note about dropped lines ("standard output").
    LineWriter(std::FILE* file, std::string name);
    // Writes what the stream takes now; the rest is lost.
    ~LineWriter();
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    // Gathers `line` and a line feed, or counts it as dropped when the buffer is full.
    void Write(std::string_view line);
    // Writes as much of what was gathered as the stream takes now.
    void Flush();
    // The descriptor to wait on for writing while lines wait for room in it; -1 when none wait.
    int WaitingFd() const { return pending_.empty() || closed_ ? -1 : fd_; }
    // Whether nothing is printed any more: the reader has gone, or there never was a stream.
    bool Closed() const { return closed_; }
    // Why a stream that is there is not printed to, since no write to it could be kept from
    // waiting (a terminal of another user's that Tellgate may not open anew); empty otherwise.
    const std::string& Unwritable() const { return unwritable_; }

    // Bytes gathered at most while the stream takes none.
    static constexpr std::size_t kMaxPending = 64 * 1024;

  private:
    // How the stream is written.
    enum class Route {
        kAsItIs,          // a file or a memory device: written as it was given, never waits
        kOwnDescription,  // a terminal or a pipe: through a non-blocking description of our own
        kSocket,          // a socket: sent without waiting
        kPipe,            // a pipe that could not be opened anew: PIPE_BUF bytes once it polls
                          // writable, which a pipe takes without waiting
        kStdio,           // a stream without a descriptor: through stdio
    };

    void ChooseRoute();
    bool Fits(std::size_t bytes) const { return pending_.size() + bytes <= kMaxPending; }
    // Whether the stream takes bytes now; false (and closed_ set) when its reader has gone.
    bool Ready();
    // One write of what is pending from `done` on: the bytes taken, or -1 with errno.
    long Put(std::size_t done);

    std::FILE* file_;
    int fd_ = -1;     // what is written to and waited on
    int ownFd_ = -1;  // the description of our own, when fd_ is one
    Route route_ = Route::kAsItIs;
    std::string name_;
    std::string pending_;
    std::size_t dropped_ = 0;
    bool closed_ = false;
    std::string unwritable_;
};

}  // namespace platform
