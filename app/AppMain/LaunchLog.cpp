#include "app/AppMain/LaunchLog.hpp"

#include "domain/Security/FileLocationGuard.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace zentrova::app {

std::filesystem::path LaunchLog::defaultDirectory() {
    return domain::FileLocationGuard::logsDirectory();
}

void LaunchLog::append(const std::string& line, const std::filesystem::path& directory) {
    std::error_code ignored;
    std::filesystem::create_directories(directory, ignored);
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof(stamp), "%Y-%m-%dT%H:%M:%SZ", &utc);
    const std::string entry = std::string(stamp) + " " + line + "\n";
    // One write of the whole line in append mode, so two writers' lines never interleave.
    const int fd = ::open((directory / fileName).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    [[maybe_unused]] const auto written = ::write(fd, entry.data(), entry.size());
    ::close(fd);
}

std::string LaunchWatchdog::seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f", value);
    return text;
}

void LaunchWatchdog::start(std::function<void(std::function<void()>)> post, Log log) {
    struct Answer {
        std::mutex mutex;
        std::condition_variable answered;
        bool done = false;
    };
    auto answer = std::make_shared<Answer>();
    std::thread([post = std::move(post), log = std::move(log), answer] {
        using clock = std::chrono::steady_clock;
        const auto start = clock::now();
        post([answer] {
            std::lock_guard lock(answer->mutex);
            answer->done = true;
            answer->answered.notify_all();
        });
        auto elapsed = [&] { return std::chrono::duration<double>(clock::now() - start).count(); };
        std::unique_lock lock(answer->mutex);
        if (answer->answered.wait_for(lock, std::chrono::seconds(2), [&] { return answer->done; })) {
            lock.unlock();
            log("launch: main thread answered in " + seconds(elapsed()) + " s");
            return;
        }
        lock.unlock();
        log("launch: main thread did not answer within " + seconds(2) +
            " s; the menu bar item is delayed until it does");
        lock.lock();
        answer->answered.wait(lock, [&] { return answer->done; });
        lock.unlock();
        log("launch: main thread answered after " + seconds(elapsed()) + " s");
    }).detach();
}

} // namespace zentrova::app
