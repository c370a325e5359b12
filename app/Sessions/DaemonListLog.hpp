#pragma once
// The throttled log of failed daemon session listings: a listing that fails every second would
// otherwise flood the log with one line, and a listing skipped at every pass (no daemon) is written
// when that state begins, not at each pass. One process-wide instance is shared by every caller.

#include "platform/Log.hpp"

#include <chrono>
#include <map>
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
    /// For a step that is skipped while nothing is there to ask (no daemon): writes `text` when
    /// `source` reports it first, nothing while the state stays the same; `std::nullopt` says the
    /// source works again, so the next skip is written once more. True when the line was written.
    bool noteState(std::string_view source, std::optional<std::string_view> text);

private:
    std::mutex lock_;
    std::optional<std::pair<std::string, Time>> last_;
    std::map<std::string, std::string, std::less<>> states_;
    platform::Logger log_;
};

} // namespace zentrova::app
