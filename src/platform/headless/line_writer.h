// Prints whole lines to a stream without ever waiting on it: a reader that falls behind (a full
// pipe) costs lines, counted and reported once the stream takes lines again; a reader that has gone
// (a closed pipe, a hung-up terminal) ends the printing. The descriptor is left blocking, since it
// may be a terminal shared with the user's shell: each piece is written only once poll says it
// fits.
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

    // Prints `line` and a line feed, whole, or counts it as dropped.
    void Write(std::string_view line);
    // Whether the reader has gone, so that nothing is printed any more.
    bool Closed() const { return closed_; }

  private:
    enum class Outcome { kWritten, kFull, kClosed };
    Outcome WriteWhole(std::string_view text);

    std::FILE* file_;
    int fd_;  // -1 for a stream without a descriptor: written through stdio then
    std::string name_;
    std::size_t dropped_ = 0;
    bool torn_ = false;  // a line was cut short: the note begins on a line of its own
    bool closed_ = false;
};

}  // namespace platform
