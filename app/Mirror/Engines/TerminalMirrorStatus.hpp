#pragma once
// What a mirror engine reports to the controller: after its passes, how many sessions it mirrors and
// runs, when it last synced and the problem the user should see; after a purge, what it deleted.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

struct TerminalMirrorStatus {
    bool enabled = false;
    /// Sessions with a relay session that this engine drives.
    int mirroredCount = 0;
    /// Of those, the ones not ended.
    int runningCount = 0;
    /// Start of the latest full pass that ended without error.
    std::optional<std::chrono::system_clock::time_point> lastSyncAt;
    std::optional<std::string> errorMessage;
    /// Working folders of the sessions of the latest complete pass, sorted.
    std::vector<std::string> knownProjects;

    friend bool operator==(const TerminalMirrorStatus&, const TerminalMirrorStatus&) = default;
};

struct MirrorPurgeResult {
    int deleted = 0;
    int failed = 0;
    friend bool operator==(const MirrorPurgeResult&, const MirrorPurgeResult&) = default;
};

} // namespace zentrova::app
