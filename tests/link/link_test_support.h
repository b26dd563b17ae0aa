// Helpers shared by the client link's tests: a line handler that records, a capture of the
// socket error box (printed on standard error while no window is up), descriptor counting.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "link/server.h"

// The lines the server handed to the line handler, in order.
class LineRecorder {
  public:
    void Add(const std::string& line);
    std::vector<std::string> Lines() const;
    // How many lines equal `line`.
    int Count(const std::string& line) const;
    // Waits until the lines satisfy `done`; false after the bound.
    bool WaitUntil(const std::function<bool(const std::vector<std::string>&)>& done,
                   std::chrono::milliseconds bound = std::chrono::seconds(30)) const;
    // Waits until `line` has been handed over `times` times.
    bool WaitForCount(const std::string& line, int times,
                      std::chrono::milliseconds bound = std::chrono::seconds(30)) const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable added_;
    std::vector<std::string> lines_;
};

// The recorders that the handlers below write to; set by each test.
extern LineRecorder* g_recorder;
extern LineRecorder* g_noticeRecorder;
// Records the line.
void RecordLine(CVantrelDlg* window, const char* line);
// Records the line and answers a client's "login" with the greeting, as the interpreter does.
void RecordAndGreet(CVantrelDlg* window, const char* line);
// Records kConnectedMark where the connect's steps run (the client showed it is no web page).
inline const std::string kConnectedMark = "(connected)";
void RecordConnected(CVantrelDlg* window);
// Records one of the link's notices in g_noticeRecorder.
void RecordNotice(CVantrelDlg* window, const char* line);

// Redirects standard error into a file while it lives, so a test can read the box's line.
class StderrCapture {
  public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    // Everything written to standard error so far.
    std::string Text() const;

  private:
    int savedStderr_;
    int file_;
};

// The number of descriptors this process has open.
int CountOpenDescriptors();

// Stops the server and waits for its thread, at most for the bound; false when it did not end in
// time, after `unblock` (what wakes the thread from outside) has let it end.
bool StopAndJoinWithin(std::chrono::milliseconds bound, const std::function<void()>& unblock);
