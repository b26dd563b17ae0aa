/*
 * Forwards each call of the UinputSystem interface straight to the kernel, leaving results and
 * errno for the caller to read.
 */
#include "platform/uinput/uinput_system.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {
namespace {

class RealUinputSystem : public UinputSystem {
  public:
    int Open(const char* path, int flags) override { return ::open(path, flags); }
    int Ioctl(int fd, unsigned long request, unsigned long argument) override {
        return ::ioctl(fd, request, argument);
    }
    long Write(int fd, const void* data, std::size_t size) override {
        return ::write(fd, data, size);
    }
    void Close(int fd) override { ::close(fd); }
};

}  // namespace

// The one instance is built on the first call and shared by every caller; it holds no state of its
// own.
UinputSystem& SystemUinput() {
    static RealUinputSystem system;
    return system;
}

}  // namespace platform
