/*
 * Appends time-stamped lines to a log file and times how soon the main thread runs a callback
 * posted to it. The watchdog knows nothing of the file: its coroutine reports through the log
 * function in its inputs, first after a wait with a deadline and, when that runs out, again after
 * one without.
 */
#include "app/AppMain/LaunchLog.hpp"

#include "domain/Security/FileLocationGuard.hpp"
#include "platform/Files.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/Deadline.hpp"
#include "platform/runtime/OneShotEvent.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <unistd.h>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

std::filesystem::path LaunchLog::defaultDirectory() {
    return domain::FileLocationGuard::logsDirectory();
}

void LaunchLog::append(const std::string& line, const std::filesystem::path& directory) {
    // A folder that cannot be made shows in the open below: the line is lost, the launch goes on.
    std::error_code ignored;
    platform::Files::createDirectories(directory, ignored);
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
    // A short or failed write is not retried, since the rest would be a second write that another
    // writer's line could precede.
    [[maybe_unused]] const auto written = ::write(fd, entry.data(), entry.size());
    ::close(fd);
}

std::string LaunchWatchdog::seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f", value);
    return text;
}

void LaunchWatchdog::start(Inputs inputs) {
    if (!inputs.post || !inputs.log || !inputs.clock || !inputs.sleeper || !inputs.executor)
        throw std::invalid_argument("the launch watchdog needs its post, log, clock, sleeper and executor");
    // Copied out first, because the same call moves inputs into the closure and the order in which
    // arguments are evaluated is not fixed.
    auto executor = inputs.executor;
    platform::Runtime::spawn(executor, [inputs = std::move(inputs)]() -> platform::Async<void> {
        const auto start = inputs.clock->monotonicNow();
        auto elapsed = [&] {
            return std::chrono::duration<double>(inputs.clock->monotonicNow() - start).count();
        };
        platform::OneShotEvent answered;
        // The callback carries its own copy of the event, so it refers to nothing in the coroutine
        // however late it runs; the copies must share one state for the waits to see it set.
        inputs.post([answered] { answered.set(); });
        if (co_await platform::withDeadline(*inputs.sleeper, std::chrono::seconds(2), answered.wait())) {
            inputs.log("launch: main thread answered in " + seconds(elapsed()) + " s");
            co_return;
        }
        inputs.log("launch: main thread did not answer within " + seconds(2) +
                   " s; the menu bar item is delayed until it does");
        // No deadline here: if the main thread never answers, the stall line stays the last one.
        // An answer after 3.5 s logs "within 2.00 s" first and then "after 3.50 s", as start was
        // read before the post.
        co_await answered.wait();
        inputs.log("launch: main thread answered after " + seconds(elapsed()) + " s");
    });
}

} // namespace zentrova::app
