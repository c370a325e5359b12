#pragma once
// The whole state file of one mirror engine and account: one record per local session, keyed by the
// agent's own session id.

#include "app/Sessions/MirrorSessionState.hpp"
#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::app {

struct MirrorState {
    static constexpr std::int64_t currentVersion = 1;

    std::int64_t version = currentVersion;
    std::map<std::string, MirrorSessionState> sessions;
    /// The Codex engine's mark of its one-time clean-up; the other engines write back what they read.
    std::optional<std::int64_t> codexRev;

    platform::Json encode() const;
    /// Strict: a missing key or a wrong type in any record fails the whole file (platform::JsonError).
    /// The version is not checked here.
    static MirrorState decode(const platform::Json& json);
    /// The state of a file's bytes as an engine loads it: anything that does not decode, or another
    /// version, is an empty state.
    static MirrorState load(std::string_view bytes);

    friend bool operator==(const MirrorState&, const MirrorState&) = default;
};

} // namespace zentrova::app
