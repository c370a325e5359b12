#pragma once
// The log of the mirror's key verdicts, so a session whose key went wrong can be traced afterwards.
// Always written; ZENTROVA_MIRROR_KEY_LOG only names another file.

#include "app/Daemon/SupervisorEventLog.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace zentrova::app {

struct MirrorKeyLog {
    static constexpr std::uint64_t maxBytes = 131072;

    /// ZENTROVA_MIRROR_KEY_LOG when set and not empty; in a test process a per-process file in the
    /// temporary folder; otherwise mirror-key.log in the product's logs folder.
    static std::filesystem::path defaultURL();
    /// A writer of lines to `defaultURL()` as it is now, time-stamped by `clock`, which the writer
    /// keeps. Throws std::invalid_argument without a clock.
    static std::function<void(const std::string&)> writer(std::shared_ptr<const platform::Clock> clock);
};

} // namespace zentrova::app
