#pragma once
// The registry's process facts read from the process table (/proc) instead of from a ps run, so no
// child process is started and nothing can hang the engine.

#include "app/Sessions/ClaudeProcessInspecting.hpp"

#include <chrono>
#include <string>

namespace zentrova::app {

class ProcessTableInspector final : public ClaudeProcessInspecting {
public:
    std::map<std::int32_t, Info> infos(const std::vector<std::int32_t>& pids) const override;

    /// "Sat Dec  5 09:04:03 2026": ps's "lstart" form in the C locale, in UTC.
    static std::string lstart(std::chrono::system_clock::time_point time);
};

} // namespace zentrova::app
