#pragma once
// The throttled log of failed daemon session listings: a listing that fails every second would
// otherwise flood the log with one line. One process-wide instance is shared by every caller.

#include "platform/Log.hpp"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zentrova::app {

class DaemonListLog {
public:
    using Time = std::chrono::system_clock::time_point;
    static constexpr std::chrono::seconds repeatAfter{60};

    DaemonListLog();
    DaemonListLog(const DaemonListLog&) = delete;
    DaemonListLog& operator=(const DaemonListLog&) = delete;

    /// The instance every listing in the process notes its failures in.
    static DaemonListLog& shared();

    /// Writes `text` at error level unless it is the text written last and that was less than 60 s
    /// before `now`. True when the line was written. Any thread.
    bool note(std::string_view text, Time now);

private:
    std::mutex lock_;
    std::optional<std::pair<std::string, Time>> last_;
    platform::Logger log_;
};

} // namespace zentrova::app
