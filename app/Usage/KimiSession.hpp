#pragma once
// One Kimi Code session as its state file describes it: the id its logs are filed under, when it
// started and the folder it ran in.

#include <chrono>
#include <optional>
#include <string>

namespace zentrova::app {

struct KimiSession {
    /// Never empty: the session directory's name when the state file names no id.
    std::string id;
    std::optional<std::chrono::system_clock::time_point> startedAt;
    /// An absolute path outside every agent's own folder.
    std::optional<std::string> cwd;

    friend bool operator==(const KimiSession&, const KimiSession&) = default;
};

} // namespace zentrova::app
