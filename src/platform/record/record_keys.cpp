#include "platform/record/record_keys.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/core/escape.h"

namespace platform {

std::unique_ptr<RecordKeys> RecordKeys::Open(const std::string& path, std::string* error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = "cannot write " + ShortPiece(path) + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<RecordKeys>(new RecordKeys(fd));
}

RecordKeys::~RecordKeys() { ::close(fd_); }

bool RecordKeys::Inject(std::uint16_t virtualKey, bool press) {
    char line[16];
    const int length = std::snprintf(line, sizeof line, "0x%02X %s\n",
                                     static_cast<unsigned>(virtualKey), press ? "down" : "up");
    // One write per line: a reader never sees half a line, and nothing waits in a buffer.
    return ::write(fd_, line, static_cast<std::size_t>(length)) == length;
}

}  // namespace platform
