#include "window_program.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/core/program_files.h"
#include "platform/display/display_probe.h"

bool WindowWanted(bool headless) {
#ifdef TELLGATE_WINDOW_PROGRAM
    // The window program asks the X display in full, with the libX11 that Qt brings: asking here
    // too would load it, and connect, for the window program to do it again.
    return !headless && (platform::XDisplayMayAnswer() || platform::WaylandDisplayAnswers());
#else
    (void)headless;
    return false;
#endif
}

void StartWindowProgram(char** argv) {
#ifdef TELLGATE_WINDOW_PROGRAM
    std::string dir = platform::OwnProgramPath();
    if (dir.empty()) {
        std::fprintf(stderr, "tellgate: cannot find its own program: %s\n", std::strerror(errno));
        return;
    }
    dir.erase(dir.rfind('/'));
    int error = 0;
    // Beside tellgate in the build tree; in libexec once installed.
    for (const std::string& candidate :
         {dir + "/" TELLGATE_WINDOW_PROGRAM,
          dir + "/" TELLGATE_WINDOW_DIR_FROM_BIN "/" TELLGATE_WINDOW_PROGRAM}) {
        execv(candidate.c_str(), argv);
        if (error == 0 || errno != ENOENT) error = errno;
    }
    std::fprintf(stderr, "tellgate: cannot start the window (%s: %s); running without it\n",
                 TELLGATE_WINDOW_PROGRAM, std::strerror(error));
#else
    (void)argv;
#endif
}
