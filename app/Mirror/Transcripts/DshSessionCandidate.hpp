#pragma once
// One dsh session file the mirror may follow: the session it belongs to, where it lies, when it
// changed and its size.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace zentrova::app {

struct DshSessionCandidate {
    using WallTime = std::chrono::system_clock::time_point;

    /// The session directory's whole name ("session-" and the UUID, letter case kept).
    std::string sessionId;
    std::filesystem::path fileURL;
    WallTime modified;
    /// The file's birth time; the modification time where the file system keeps none.
    WallTime created;
    /// At least 1: empty files are never candidates.
    std::uint64_t size = 0;

    friend bool operator==(const DshSessionCandidate&, const DshSessionCandidate&) = default;
};

} // namespace zentrova::app
