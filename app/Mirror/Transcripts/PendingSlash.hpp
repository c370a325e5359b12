#pragma once
// A slash command read from a transcript whose output may still come in a later line; its record is
// held back until then.

#include "app/Mirror/Transcripts/SlashCommandLine.hpp"

#include <chrono>
#include <cstdint>
#include <optional>

namespace zentrova::app {

struct PendingSlash {
    using Time = std::chrono::system_clock::time_point;
    /// The transcript line of the command.
    std::int64_t line = 0;
    SlashCommandLine command;
    std::optional<Time> at;
    /// The reference time of the sync that read the command.
    Time firstSeen{};
    /// Syncs that ended with the command still waiting.
    int chunksWaiting = 0;
    friend bool operator==(const PendingSlash&, const PendingSlash&) = default;
};

} // namespace zentrova::app
