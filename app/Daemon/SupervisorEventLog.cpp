/*
 * Appends time-stamped lines to a file and keeps one older file beside it. Under one lock a call
 * passes the throttle check, then the size check that may rotate, then the append, so threads
 * sharing the object never interleave these steps. The file is opened and closed within the call,
 * so no descriptor outlives a rotation.
 */
#include "app/Daemon/SupervisorEventLog.hpp"

#include "domain/Security/FileLocationGuard.hpp"
#include "domain/Security/TestSandbox.hpp"
#include "domain/TestNetworkIsolation.hpp"
#include "platform/Files.hpp"

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace zentrova::app {

namespace fs = std::filesystem;

SupervisorEventLog::SupervisorEventLog(fs::path url, std::uint64_t maxBytes, const platform::Clock& clock)
    : url_(std::move(url))
    , maxBytes_(maxBytes)
    , clock_(clock) {}

fs::path SupervisorEventLog::backupURL() const {
    return fs::path(url_.string() + ".1");
}

std::string SupervisorEventLog::timestamp(platform::Clock::WallTime time) {
    // Flooring drops the fraction: 09:15:02.900 is printed as 09:15:02Z. gmtime_r keeps the text
    // in UTC, as the Z claims.
    std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
    std::tm tm{};
    ::gmtime_r(&seconds, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

void SupervisorEventLog::record(std::string_view message, const std::optional<std::string>& throttleKey) {
    std::lock_guard lock(mutex_);
    auto now = clock_.now();
    if (throttleKey) {
        auto it = lastThrottled_.find(*throttleKey);
        // A clock set back gives a negative interval, which counts as too short.
        if (it != lastThrottled_.end() && now - it->second < throttleWindow)
            return;
        // Dropped lines do not move the key's time, so a steady repeat still gets through: events
        // at 0, 100, 200 and 300 s are written at 0 and 300.
        lastThrottled_[*throttleKey] = now;
    }
    std::error_code ignored;
    platform::Files::createDirectories(url_.parent_path(), ignored);
    auto size = fs::file_size(url_, ignored);
    // A missing file sets the error code and skips rotation. The size is taken before the append,
    // so the file may exceed the limit until the next call.
    if (!ignored && size > maxBytes_) {
        fs::remove(backupURL(), ignored);
        fs::rename(url_, backupURL(), ignored);
    }
    std::string line = timestamp(now) + " " + std::string(message) + "\n";
    int fd = ::open(url_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // write may accept only part of the line, so the loop goes on with the remainder.
    std::string_view rest = line;
    while (!rest.empty()) {
        ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n <= 0)
            break;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
}

fs::path SupervisorEventLog::defaultURL() {
    if (const char* custom = std::getenv("ZENTROVA_SUPERVISOR_LOG"); custom != nullptr && *custom != '\0')
        return fs::path(custom);
    if (domain::TestNetworkIsolation::isTestProcess())
        return domain::TestSandbox::logFile("supervisor");
    return domain::FileLocationGuard::logsDirectory() / "supervisor.log";
}

} // namespace zentrova::app
