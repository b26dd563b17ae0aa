// Stands in for /dev/uinput: records every request and the key events written, and fails the
// call it is told to fail.
#pragma once

#include <linux/uinput.h>

#include <string>
#include <vector>

#include "platform/uinput/uinput_system.h"

struct UinputEvent {
    int type;
    int code;
    int value;
    bool operator==(const UinputEvent&) const = default;
};

class FakeUinput : public platform::UinputSystem {
  public:
    static constexpr int kFd = 42;

    int Open(const char* path, int flags) override;
    int Ioctl(int fd, unsigned long request, unsigned long argument) override;
    long Write(int fd, const void* data, std::size_t size) override;
    void Close(int fd) override;

    // What the test makes fail, with this errno.
    bool failOpen = false;
    unsigned long failRequest = 0;
    int failErrno = 0;

    std::string openedPath;
    int openFlags = 0;
    std::vector<unsigned long> requests;
    std::vector<int> keyBits;  // the arguments of UI_SET_KEYBIT
    std::string deviceName;    // from UI_DEV_SETUP
    int busType = 0;
    std::vector<UinputEvent> events;
    int writes = 0;
    std::vector<int> closed;
};

std::ostream& operator<<(std::ostream& out, const UinputEvent& event);
