#pragma once
// A network namespace of its own for a test (tests run as root): one thread enters it and runs the
// jobs it is given there, so that threads they start (a route watcher's) and programs they run (ip(8))
// see only its links and routes. `isolated()` is false where namespaces cannot be made.

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <sched.h>
#include <string>
#include <thread>

namespace zentrova::testing {

class NetworkNamespace {
public:
    NetworkNamespace()
        : thread_([this] { serve(); }) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return ready_; });
    }
    ~NetworkNamespace() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    NetworkNamespace(const NetworkNamespace&) = delete;
    NetworkNamespace& operator=(const NetworkNamespace&) = delete;

    bool isolated() const { return isolated_; }
    /// Runs `job` inside the namespace and waits for it.
    void run(const std::function<void()>& job) {
        std::unique_lock lock(mutex_);
        bool done = false;
        jobs_.push_back([&] {
            job();
            done = true;
        });
        changed_.notify_all();
        changed_.wait(lock, [&] { return done; });
    }
    /// Runs "ip <arguments>" inside the namespace; true when it succeeded.
    bool ip(const std::string& arguments) {
        bool ok = false;
        run([&] { ok = std::system(("ip " + arguments + " >/dev/null 2>&1").c_str()) == 0; });
        return ok;
    }

private:
    void serve() {
        isolated_ = ::unshare(CLONE_NEWNET) == 0;
        std::unique_lock lock(mutex_);
        ready_ = true;
        changed_.notify_all();
        for (;;) {
            changed_.wait(lock, [&] { return quit_ || !jobs_.empty(); });
            if (jobs_.empty())
                return;
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    bool ready_ = false;
    bool quit_ = false;
    bool isolated_ = false;
    std::thread thread_;
};

} // namespace zentrova::testing
