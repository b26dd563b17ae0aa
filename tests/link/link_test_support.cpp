/*
 * Gives the link's tests recorders fed by plain-function handlers, a capture of standard error and
 * a bounded server stop. A handler finds its recorder through a global pointer, so the recorder
 * must outlive the handlers' use of it. Lines may come from one thread while another waits: one
 * mutex guards them, and each added line wakes the waiters.
 */
#include "link_test_support.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>

LineRecorder* g_recorder = nullptr;
LineRecorder* g_noticeRecorder = nullptr;

void LineRecorder::Add(const std::string& line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
    added_.notify_all();
}

std::vector<std::string> LineRecorder::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

int LineRecorder::Count(const std::string& line) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(lines_.begin(), lines_.end(), line));
}

bool LineRecorder::WaitUntil(const std::function<bool(const std::vector<std::string>&)>& done,
                             std::chrono::milliseconds bound) const {
    // The condition is checked before the first sleep, so lines added earlier count. It runs with
    // the mutex held and must not call this recorder's methods, which would lock it again.
    std::unique_lock lock(mutex_);
    return added_.wait_for(lock, bound, [&] { return done(lines_); });
}

bool LineRecorder::WaitForCount(const std::string& line, int times,
                                std::chrono::milliseconds bound) const {
    return WaitUntil(
        [&](const std::vector<std::string>& lines) {
            return std::count(lines.begin(), lines.end(), line) >= times;
        },
        bound);
}

void RecordLine(CVantrelDlg*, const char* line) {
    if (g_recorder != nullptr) g_recorder->Add(line);
}

void RecordAndGreet(CVantrelDlg* window, const char* line) {
    RecordLine(window, line);  // first, so a client that has its greeting finds the line recorded
    // The line still carries its newline here, so the word alone would not match.
    if (std::string(line) == std::string(kLoginWord) + "\n") SendText(kGreeting);
}

void RecordConnected(CVantrelDlg* window) { RecordLine(window, kConnectedMark.c_str()); }

void RecordNotice(CVantrelDlg*, const char* line) {
    if (g_noticeRecorder != nullptr) g_noticeRecorder->Add(line);
}

StderrCapture::StderrCapture() {
    std::fflush(stderr);
    savedStderr_ = dup(STDERR_FILENO);
    char name[] = "/tmp/tellgate-stderr-XXXXXX";
    file_ = mkstemp(name);
    unlink(name);
    dup2(file_, STDERR_FILENO);
}

StderrCapture::~StderrCapture() {
    std::fflush(stderr);
    dup2(savedStderr_, STDERR_FILENO);
    close(savedStderr_);
    close(file_);
}

std::string StderrCapture::Text() const {
    std::fflush(stderr);
    std::string text;
    char chunk[512];
    // pread leaves the file offset alone: standard error shares it after dup2, and moving it would
    // make later output land in the wrong place.
    for (off_t offset = 0;;) {
        ssize_t got = pread(file_, chunk, sizeof chunk, offset);
        if (got <= 0) break;
        text.append(chunk, static_cast<std::size_t>(got));
        offset += got;
    }
    return text;
}

int CountOpenDescriptors() {
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) return -1;
    int count = 0;
    // With only 0, 1 and 2 open before, the folder lists four numbers, which gives 3.
    while (dirent* entry = readdir(folder))
        if (entry->d_name[0] != '.') ++count;
    closedir(folder);
    return count - 1;  // the folder's own descriptor
}

bool StopAndJoinWithin(std::chrono::milliseconds bound, const std::function<void()>& unblock) {
    StopServer();
    auto joined = std::async(std::launch::async, JoinServer);
    if (joined.wait_for(bound) == std::future_status::ready) return true;
    unblock();
    // Even a late join is finished before returning, so no thread outlives the call.
    joined.wait();
    return false;
}
