// Prints whole lines to a stream without ever waiting on it. Lines are gathered and written when
// the loop is about to wait (one write for a burst of lines, not one for each); a reader that falls
// behind (a full pipe) costs lines once the bounded buffer is full, counted and reported when it
// takes lines again; a reader that has gone (a closed pipe, a hung-up terminal) ends the printing.
// The descriptor is left blocking, since it may be a terminal shared with the user's shell: each
// piece is written only once poll says it fits.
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
    // Whether the reader has gone, so that nothing is printed any more.
    bool Closed() const { return closed_; }

    // Bytes gathered at most while the stream takes none.
    static constexpr std::size_t kMaxPending = 64 * 1024;

  private:
    bool Fits(std::size_t bytes) const { return pending_.size() + bytes <= kMaxPending; }

    std::FILE* file_;
    int fd_;          // -1 for a stream without a descriptor: written through stdio then
    bool neverFull_;  // a regular file or a memory device: written without asking poll
    std::string name_;
    std::string pending_;
    std::size_t dropped_ = 0;
    bool closed_ = false;
};

}  // namespace platform
