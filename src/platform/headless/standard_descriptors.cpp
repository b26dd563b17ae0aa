#include "platform/headless/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

void HoldStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free number, which is this one, as the lower ones are open by now; left to
        // be inherited, as a standard stream is.
        int held = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (held < 0 || held == fd) continue;
        dup2(held, fd);
        close(held);
    }
}

}  // namespace platform
