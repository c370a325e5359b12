#pragma once
// One local agent session in an engine's state file: how far its transcript was mirrored into which
// relay session, the proof of the lines mirrored, and what was published about it.

#include "app/Sessions/MirrorReplay.hpp"
#include "app/Sessions/MirrorReplyTracker.hpp"
#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::app {

struct MirrorSessionState {
    std::optional<std::string> peltoSessionId;
    /// Just behind the last complete line consumed.
    std::uint64_t offset = 0;
    /// Lines consumed so far; the number of the next line mirrored.
    std::int64_t nextLine = 0;
    std::optional<MirrorReplay> replay;
    std::optional<MirrorReplyTracker> replyTracker;
    std::optional<std::string> path;
    std::optional<std::string> firstUuid;
    /// Run or owned elsewhere; skipped by every pass.
    bool managed = false;
    /// The relay session was archived by this engine.
    bool ended = false;
    std::optional<bool> quiet;
    std::optional<std::int64_t> userMessages;
    std::optional<std::string> background;
    /// −1 marks a transcript that could not be read for hints.
    std::optional<std::int64_t> hintedCount;
    std::optional<std::string> hintedBackground;
    /// The relay session's data key comes from the native key id, which the daemon derives too.
    std::optional<bool> shared;
    std::optional<std::string> keyCheck;

    platform::Json encode() const;
    /// Strict; throws platform::JsonError.
    static MirrorSessionState decode(const platform::Json& json);

    friend bool operator==(const MirrorSessionState&, const MirrorSessionState&) = default;
};

} // namespace zentrova::app
