#pragma once
// The state of one desk (the screen of a computer the assistant works on) as its computer publishes it:
// who holds it, whether a stream is open, what a person's control paused. Only "deskId" and
// "assistant" are required; every other member falls back to its default when missing or unreadable.

#include "platform/JsonFwd.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::domain {

struct ZentDeskState {
    struct Paused {
        std::int64_t agents = 0;
        std::int64_t turns = 0;
        std::int64_t jobs = 0;
        std::int64_t queued = 0;

        /// Each count read on its own; a missing or non-integral one is 0. A non-object is all zero.
        static Paused decode(const platform::Json& j);
        platform::Json encode() const;
        std::size_t hash() const;
        friend bool operator==(const Paused&, const Paused&) = default;
    };

    std::string deskId;
    std::string assistant;
    std::string display = "unsupported";
    std::string holder = "agent";
    std::string phase = "agent";
    bool stream = false;
    Paused paused;
    std::int64_t updatedAt = 0;
    std::vector<std::string> sharedWith;

    /// A person holds the desk but no stream is open: the phone may offer to force the lease free.
    bool canForceRelease() const { return holder == "human" && !stream; }

    static ZentDeskState decode(const platform::Json& j);
    /// Writes all nine members.
    platform::Json encode() const;
    std::size_t hash() const;
    friend bool operator==(const ZentDeskState&, const ZentDeskState&) = default;
};

/// Desk ids: the host, one colon, the assistant (neither part escaped).
struct LiveDeskKey {
    static std::string make(const std::string& host, const std::string& assistant);
    /// The first state whose id is `make(host, assistant)` and whose assistant is `assistant`.
    static std::optional<ZentDeskState> desk(const std::vector<ZentDeskState>& states,
                                             const std::string& host, const std::string& assistant);
};

/// The agents a person's control of the desk paused, named as far as they are known.
struct LivePausedAgents {
    enum class Stage { during, after };

    Stage stage = Stage::during;
    std::vector<std::string> ids;
    std::int64_t unnamed = 0;

    /// The assistant first, then the other sharers in order, as many as are paused; nothing when none
    /// is.
    static std::optional<LivePausedAgents> during(const std::string& assistant,
                                                  const std::vector<std::string>& sharedWith,
                                                  std::int64_t pausedAgents);
    LivePausedAgents handedBack() const { return {Stage::after, ids, unnamed}; }
    std::int64_t count() const { return static_cast<std::int64_t>(ids.size()) + unnamed; }

    friend bool operator==(const LivePausedAgents&, const LivePausedAgents&) = default;
};

} // namespace zentrova::domain
