/*
 * Plays the kernel's side of uinput in memory: Open hands out one fixed descriptor, and Ioctl and
 * Write accept only that one. What they are given goes into public fields for a test to read, and
 * a failure is reported as the system does it, with -1 and errno.
 */
#include "fake_uinput.h"

#include <cerrno>
#include <cstring>
#include <ostream>

int FakeUinput::Open(const char* path, int flags) {
    openedPath = path;
    openFlags = flags;
    if (failOpen) {
        errno = failErrno;
        return -1;
    }
    return kFd;
}

int FakeUinput::Ioctl(int fd, unsigned long request, unsigned long argument) {
    if (fd != kFd) {
        errno = EBADF;
        return -1;
    }
    // Recorded before the failure check, so a request that is made to fail is listed too.
    requests.push_back(request);
    if (request == failRequest) {
        errno = failErrno;
        return -1;
    }
    if (request == UI_SET_KEYBIT) {
        keyBits.push_back(static_cast<int>(argument));
    } else if (request == UI_DEV_SETUP) {
        const auto* setup = reinterpret_cast<const uinput_setup*>(argument);
        deviceName = setup->name;
        busType = setup->id.bustype;
    }
    return 0;
}

long FakeUinput::Write(int fd, const void* data, std::size_t size) {
    if (fd != kFd || size % sizeof(input_event) != 0) {
        errno = EINVAL;
        return -1;
    }
    // Counts calls, not events: one write of two events adds 1 here and two entries to `events`.
    ++writes;
    const auto* written = static_cast<const input_event*>(data);
    for (std::size_t i = 0; i < size / sizeof(input_event); ++i) {
        events.push_back({written[i].type, written[i].code, written[i].value});
    }
    return static_cast<long>(size);
}

void FakeUinput::Close(int fd) { closed.push_back(fd); }

std::ostream& operator<<(std::ostream& out, const UinputEvent& event) {
    return out << "{type " << event.type << ", code " << event.code << ", value " << event.value
               << "}";
}
