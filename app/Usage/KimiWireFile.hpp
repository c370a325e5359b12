#pragma once
// One Kimi Code wire log found on disk: sessions/<group>/session_<id>/agents/<agent>/wire.jsonl.

#include <chrono>
#include <cstdint>
#include <string>

namespace zentrova::app {

struct KimiWireFile {
    /// As the directory listing gave it.
    std::string path;
    /// The "session_…" directory that holds the log.
    std::string sessionDirectory;
    std::int64_t size = 0;
    std::chrono::system_clock::time_point modified{};

    friend bool operator==(const KimiWireFile&, const KimiWireFile&) = default;
};

} // namespace zentrova::app
