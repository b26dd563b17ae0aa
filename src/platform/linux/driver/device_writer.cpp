#include "platform/linux/driver/device_writer.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

namespace {

// Enough for a detection pass per client word and a protocol's questions; a device that takes
// none of them gets no more.
constexpr std::size_t kMaxWaiting = 16;

struct Pending {
    std::string key;
    DeviceWrite write;
    std::vector<std::uint16_t> allLeds;
    std::vector<std::shared_ptr<NodeOutput>> outputs;
};

}  // namespace

struct DeviceWriter::State {
    std::mutex mutex;
    std::condition_variable wake;   // a write waits, or the thread is to stop
    std::condition_variable ended;  // the thread has ended
    std::deque<Pending> waiting;
    bool stop = false;
    bool drain = false;
    bool done = false;

    // The thread's loop: one write at a time, outside the lock.
    void Run() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stop || !waiting.empty(); });
            if (waiting.empty() || (stop && !drain)) break;
            Pending next = std::move(waiting.front());
            waiting.pop_front();
            lock.unlock();
            WriteToFirst(next);
            next = {};  // a node closed meanwhile lets go of its descriptor here
            lock.lock();
        }
        waiting.clear();
        done = true;
        ended.notify_all();
    }

    static void WriteToFirst(const Pending& pending) {
        for (const std::shared_ptr<NodeOutput>& output : pending.outputs) {
            if (output->Carries(pending.write.kind) &&
                output->Write(pending.write, pending.allLeds)) {
                return;
            }
        }
    }
};

namespace {

// Every writer's thread, owned here rather than by its writer: a writer goes on the UI thread
// (a device pulled out), which must not wait for a write that hangs. An ended thread is joined
// when the next one starts; the rest when the driver ends.
class WriterThreads {
  public:
    void Add(std::shared_ptr<DeviceWriter::State> state, std::thread thread) {
        std::vector<std::thread> ended;
        {
            std::lock_guard lock(mutex_);
            TakeIf([](const DeviceWriter::State& s) { return s.done; }, &ended);
            threads_.push_back({std::move(state), std::move(thread)});
        }
        for (std::thread& one : ended) one.join();
    }

    void JoinStopped() {
        std::vector<std::thread> stopped;
        {
            std::lock_guard lock(mutex_);
            TakeIf([](const DeviceWriter::State& s) { return s.stop; }, &stopped);
        }
        for (std::thread& one : stopped) one.join();
    }

    // A writer left running at exit (a driver never destroyed) is stopped and joined too.
    ~WriterThreads() {
        for (auto& [state, thread] : threads_) {
            {
                std::lock_guard lock(state->mutex);
                state->stop = true;
                state->wake.notify_one();
            }
            thread.join();
        }
    }

  private:
    template <typename Test>
    void TakeIf(Test test, std::vector<std::thread>* taken) {
        std::erase_if(threads_, [&](Entry& entry) {
            bool take;
            {
                std::lock_guard stateLock(entry.state->mutex);
                take = test(*entry.state);
            }
            if (take) taken->push_back(std::move(entry.thread));
            return take;
        });
    }

    struct Entry {
        std::shared_ptr<DeviceWriter::State> state;
        std::thread thread;
    };
    std::mutex mutex_;
    std::vector<Entry> threads_;
};

WriterThreads& Threads() {
    static WriterThreads threads;
    return threads;
}

}  // namespace

DeviceWriter::DeviceWriter() : state_(std::make_shared<State>()) {
    // The thread holds the state, so that a write that hangs outlives this object safely.
    Threads().Add(state_, std::thread([state = state_] { state->Run(); }));
}

void JoinStoppedWriters() { Threads().JoinStopped(); }

DeviceWriter::~DeviceWriter() { Stop(false); }

void DeviceWriter::Put(const std::string& key, DeviceWrite write,
                       std::vector<std::uint16_t> allLeds,
                       std::vector<std::shared_ptr<NodeOutput>> outputs) {
    std::lock_guard lock(state_->mutex);
    if (state_->stop) return;
    Pending pending{key, std::move(write), std::move(allLeds), std::move(outputs)};
    if (!key.empty()) {
        for (Pending& waiting : state_->waiting) {
            if (waiting.key == key) {
                waiting = std::move(pending);
                return;
            }
        }
    }
    if (state_->waiting.size() >= kMaxWaiting) return;
    state_->waiting.push_back(std::move(pending));
    state_->wake.notify_one();
}

void DeviceWriter::Stop(bool drain) {
    std::lock_guard lock(state_->mutex);
    if (state_->stop) return;
    state_->stop = true;
    state_->drain = drain;
    state_->wake.notify_one();
}

bool DeviceWriter::WaitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(state_->mutex);
    return state_->ended.wait_until(lock, deadline, [this] { return state_->done; });
}

}  // namespace platform
