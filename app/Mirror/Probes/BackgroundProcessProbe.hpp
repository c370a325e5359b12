#pragma once
// Finds agent processes that run as background runs (print or exec mode, a headless profile, or the
// background marker in their environment) and maps their working directories to the reason. Reads
// the process table; no child process is started, so the probe never blocks on one.

#include "app/Mirror/Probes/BackgroundProbing.hpp"
#include "platform/process/ProcessTable.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zentrova::app {

class BackgroundProcessProbe final : public BackgroundProbing {
public:
    static constexpr std::size_t maxCachedMarkers = 512;

    /// The agent name of a command line: the executable's name, or the script's after an interpreter;
    /// "claude" for anything under "/claude/versions/". Nothing for other programs.
    static std::optional<std::string> agent(const std::string& command);

    /// `table` lists the processes (the application's shared reading of the table); without one the
    /// constructor throws `std::invalid_argument`.
    explicit BackgroundProcessProbe(std::shared_ptr<const platform::ProcessListing> table);

    std::map<std::string, std::string> backgroundDirectories() override;

private:
    /// The environment check of one process, cached by pid and start time so a reused pid is
    /// checked afresh.
    std::optional<std::string> marker(const platform::ProcessEntry& process);

    std::shared_ptr<const platform::ProcessListing> table_;
    std::mutex lock_;
    std::map<std::pair<std::int32_t, std::uint64_t>, std::optional<std::string>> environmentMarker_;
};

} // namespace zentrova::app
