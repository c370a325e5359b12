#pragma once
// A Claude Code transcript that a pass may sync: where it is and its file facts.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace zentrova::app {

struct TerminalSessionCandidate {
    using Time = std::chrono::system_clock::time_point;
    /// The file name without ".jsonl".
    std::string claudeSessionId;
    std::filesystem::path fileURL;
    /// The last path component of the project folder.
    std::string projectDirectoryName;
    Time modified{};
    /// The birth time, else `modified`.
    Time created{};
    std::uint64_t size = 0;
    friend bool operator==(const TerminalSessionCandidate&, const TerminalSessionCandidate&) = default;
};

} // namespace zentrova::app
