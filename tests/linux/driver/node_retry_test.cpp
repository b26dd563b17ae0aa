#include "platform/linux/driver/node_retry.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>

#include "keys/temp_dir.h"

namespace platform {
namespace {

// Waits (bounded against a hang) until `syspath` is due: the nodes due with it, empty if it never is.
std::vector<std::string> DueWith(NodeRetry& retry, const std::string& syspath) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        std::vector<pollfd> fds;
        for (int fd : retry.Fds()) fds.push_back({fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), 1000) < 0) return {};
        std::vector<std::string> due = retry.Due();
        if (std::find(due.begin(), due.end(), syspath) != due.end()) return due;
    }
    return {};
}

// The node followed is one its user may not read (as udev leaves a node before its rule gives
// access): a chmod of it still makes it due, with no timed try to fall back on. Root may read
// anything, so as root the follower runs as nobody.
TEST(NodeRetryTest, NodeThatMayNotBeReadIsDueWhenItsModeChanges) {
    TempDir dir;
    std::string folder = dir.File("");
    std::string node = dir.File("hidraw7");
    std::string other = dir.File("hidraw8");
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    for (const std::string& path : {node, other}) {
        int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0000);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        NodeRetry retry({});
        retry.Follow("/sys/hidraw7", node);
        retry.Follow("/sys/hidraw8", other);
        char byte = 1;
        if (write(ready[1], &byte, 1) != 1) _exit(2);
        _exit(DueWith(retry, "/sys/hidraw7").empty() ? 1 : 0);
    }
    close(ready[1]);
    char byte = 0;
    EXPECT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    EXPECT_EQ(chmod(node.c_str(), 0666), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the chmod of a node not readable went unseen";
}

// Only the node whose mode changed is due, not the others followed in its folder.
TEST(NodeRetryTest, OnlyTheChangedNodeOfAFolderIsDue) {
    TempDir dir;
    std::string node = dir.File("event3");
    std::string other = dir.File("event4");
    for (const std::string& path : {node, other}) {
        int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    NodeRetry retry({});
    retry.Follow("/sys/event3", node);
    retry.Follow("/sys/event4", other);
    ASSERT_EQ(chmod(node.c_str(), 0644), 0);
    EXPECT_EQ(DueWith(retry, "/sys/event3"), std::vector<std::string>{"/sys/event3"});
    // Forgetting one node keeps the folder's watch for the other.
    retry.Forget("/sys/event3");
    ASSERT_EQ(chmod(other.c_str(), 0644), 0);
    EXPECT_EQ(DueWith(retry, "/sys/event4"), std::vector<std::string>{"/sys/event4"});
}

}  // namespace
}  // namespace platform
