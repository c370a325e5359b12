#pragma once
// The state of one desk (the screen of a computer the assistant works on) as its computer publishes it:
// who holds it, whether a stream is open, what a person's control paused. Only "deskId" and
// "assistant" are required; every other member falls back to its default when missing or unreadable.

#include "platform/JsonFwd.hpp"

#include <cstddef>
#include <cstdint>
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

    static ZentDeskState decode(const platform::Json& j);
    /// Writes all nine members.
    platform::Json encode() const;
    std::size_t hash() const;
    friend bool operator==(const ZentDeskState&, const ZentDeskState&) = default;
};

} // namespace zentrova::domain
