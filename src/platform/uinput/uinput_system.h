// The few system calls the uinput keyboard makes, behind a seam so that a test can check the exact
// requests and events without /dev/uinput.
#pragma once

#include <cstddef>

namespace platform {

class UinputSystem {
  public:
    virtual ~UinputSystem() = default;
    // open(2): a descriptor, or -1 with errno set.
    virtual int Open(const char* path, int flags) = 0;
    // ioctl(2) with an integer argument, or a pointer passed as one: -1 with errno set on failure.
    virtual int Ioctl(int fd, unsigned long request, unsigned long argument) = 0;
    // write(2): the number of bytes written, or -1 with errno set.
    virtual long Write(int fd, const void* data, std::size_t size) = 0;
    // close(2).
    virtual void Close(int fd) = 0;
};

// The real calls.
UinputSystem& SystemUinput();

}  // namespace platform
