#pragma once
// A small append-only log of decisions that must be reconstructable afterwards: one time-stamped line
// per event, repeated noise suppressed per throttle key, the file capped in size by rotating it to a
// single backup. Writing never fails towards the caller.

#include "platform/runtime/Clock.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::app {

class SupervisorEventLog {
public:
    /// A line with a throttle key is dropped while the key's last line is younger than this.
    static constexpr std::chrono::seconds throttleWindow{300};
    /// The size the supervisor's log is capped at.
    static constexpr std::uint64_t supervisorMaxBytes = 131072;

    /// `clock` gives the time stamps and the throttle intervals; it must outlive the log.
    SupervisorEventLog(std::filesystem::path url, std::uint64_t maxBytes, const platform::Clock& clock);
    SupervisorEventLog(const SupervisorEventLog&) = delete;
    SupervisorEventLog& operator=(const SupervisorEventLog&) = delete;

    /// Appends "<UTC time stamp> <message>\n", or drops the line (throttled); never fails. Callable from
    /// any thread; whole calls are serialised.
    void record(std::string_view message, const std::optional<std::string>& throttleKey = std::nullopt);

    const std::filesystem::path& url() const { return url_; }
    /// The log file with ".1" appended.
    std::filesystem::path backupURL() const;

    /// ZENTROVA_SUPERVISOR_LOG when set and not empty; in a test process a per-process file in the
    /// temporary directory; otherwise supervisor.log in the product's logs folder.
    static std::filesystem::path defaultURL();
    /// "2026-01-31T09:15:02Z".
    static std::string timestamp(platform::Clock::WallTime time);

private:
    const std::filesystem::path url_;
    const std::uint64_t maxBytes_;
    const platform::Clock& clock_;
    std::mutex mutex_;
    std::map<std::string, platform::Clock::WallTime> lastThrottled_;
};

} // namespace zentrova::app
