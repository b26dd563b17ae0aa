/*
 * Runs an Xvfb server for as long as a VirtualDisplay object lives. Start opens a pipe, spawns the
 * server with the write end as descriptor 3, and waits for the display number to come back through
 * it; only then is name_ set from it. The destructor ends and reaps the child, also when Start
 * failed after the spawn.
 */
#include "support/virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>

extern char** environ;

namespace {

constexpr auto kStartBound = std::chrono::seconds(30);
// Has to match the "3" after -displayfd in Start's argument list.
constexpr int kDisplayFd = 3;

// Reads the display number that Xvfb writes, ended by a line feed, once it takes connections.
bool ReadDisplayNumber(int fd, std::string* number) {
    const auto deadline = std::chrono::steady_clock::now() + kStartBound;
    for (;;) {
        // The time left is worked out afresh for each byte, so the 30 seconds bound the whole
        // number, not a single read.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char byte = 0;
        if (read(fd, &byte, 1) != 1) {
            return false;  // the server ended before it was ready
        }
        if (byte == '\n') {
            return !number->empty();
        }
        *number += byte;
    }
}

}  // namespace

bool VirtualDisplay::Installed() {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (!folder.empty() && access((folder + "/Xvfb").c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

bool VirtualDisplay::Start(std::string* error) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        *error = "pipe failed";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made by dup2 lacks close-on-exec, so it stays open in the server while both
    // original ends close there.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], kDisplayFd);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // -noreset: without it the server restarts whenever its last client leaves, refusing the
    // connections of the next test while it does.
    const char* args[] = {"Xvfb",     "-displayfd", "3", "-nolisten",  "tcp",
                          "-noreset", "-screen",    "0", "320x240x24", nullptr};
    char** argv = const_cast<char**>(args);
    const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        // Keeps the destructor from signalling a process that was never started.
        pid_ = -1;
    }
    // With the parent's write end closed, a server that dies gives the read an end of file at once
    // instead of a wait until the deadline.
    close(pipeFds[1]);
    std::string number;
    const bool ready = spawned == 0 && ReadDisplayNumber(pipeFds[0], &number);
    close(pipeFds[0]);
    if (!ready) {
        *error = spawned != 0 ? "Xvfb could not be started" : "Xvfb did not become ready";
        return false;
    }
    name_ = ":" + number;
    return true;
}

VirtualDisplay::~VirtualDisplay() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}
