#pragma once
// The process-wide log of the mirror's key verdicts, so a session whose key went wrong can be traced
// afterwards. Always written; ZENTROVA_MIRROR_KEY_LOG only names another file.

#include "app/Daemon/SupervisorEventLog.hpp"

#include <filesystem>

namespace zentrova::app {

struct MirrorKeyLog {
    static constexpr std::uint64_t maxBytes = 131072;

    /// ZENTROVA_MIRROR_KEY_LOG when set and not empty; in a test process a per-process file in the
    /// temporary folder; otherwise mirror-key.log in the product's logs folder.
    static std::filesystem::path defaultURL();
    /// The writer bound to `defaultURL()` as it was at first use; lines go through `record(line)`.
    static SupervisorEventLog& shared();
};

} // namespace zentrova::app
