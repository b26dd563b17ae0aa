// A private X server (Xvfb) for the tests, on a display number that the server picks itself.
#pragma once

#include <sys/types.h>

#include <string>

class VirtualDisplay {
  public:
    // True when Xvfb is on the PATH.
    static bool Installed();

    VirtualDisplay() = default;
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // Starts the server and waits (bounded) until it takes connections; false with *error else.
    bool Start(std::string* error);
    // The display's name, as ":5".
    const std::string& Name() const { return name_; }

  private:
    pid_t pid_ = -1;
    std::string name_;
};
