#pragma once
// What the Claude Code adapter and the collector wiring hold of the usage tool runner: the four runs of
// one collection.

#include "app/Usage/CCUsageReports.hpp"
#include "platform/runtime/Async.hpp"

#include <chrono>
#include <string>

namespace zentrova::app {

class CCUsageRunning {
public:
    virtual ~CCUsageRunning() = default;
    /// Version, daily, session and active-block reports for the 16 days before `now` in `timeZone`.
    /// Throws CCUsageError.
    virtual platform::Async<CCUsageReports> collect(std::chrono::system_clock::time_point now,
                                                    std::string timeZone) const = 0;
};

} // namespace zentrova::app
