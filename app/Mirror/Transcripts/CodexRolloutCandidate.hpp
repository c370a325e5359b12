#pragma once
// One Codex rollout file the mirror may follow: its thread, where it lies, when it changed and its size.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace zentrova::app {

struct CodexRolloutCandidate {
    using WallTime = std::chrono::system_clock::time_point;

    std::string threadId;
    std::filesystem::path fileURL;
    WallTime modified;
    /// The file's birth time; the modification time where the file system keeps none.
    WallTime created;
    /// At least 1: empty files are never candidates.
    std::int64_t size = 0;
    /// Found under the archived tree rather than the live one.
    bool archived = false;

    friend bool operator==(const CodexRolloutCandidate&, const CodexRolloutCandidate&) = default;
};

} // namespace zentrova::app
