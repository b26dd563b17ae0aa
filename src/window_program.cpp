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
    return !headless && (platform::XDisplayAnswers() || platform::WaylandDisplayAnswers());
#else
    (void)headless;
    return false;
#endif
}

void StartWindowProgram(char** argv) {
#ifdef TELLGATE_WINDOW_PROGRAM
    platform::VouchForXDisplay();
    std::string dir = platform::OwnProgramPath();
    if (dir.empty()) {
        std::fprintf(stderr, "tellgate: cannot find its own program: %s\n", std::strerror(errno));
        platform::ReleaseXDisplay();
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
    platform::ReleaseXDisplay();
#else
    (void)argv;
#endif
}
