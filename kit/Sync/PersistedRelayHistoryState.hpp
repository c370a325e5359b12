#pragma once
// Where the sync engine stands in paging backwards through each relay session's older history: the
// next backward cursor, whether the history is exhausted, and the synthetic sequence floor of the
// records it materialised. Its JSON form is that of the legacy file "RelayHistory.json".

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct PersistedRelayHistoryState {
    /// The engine keeps only the last this many ids of a session's `recordIds`.
    static constexpr std::size_t recordIdsCap = 2000;

    struct Session {
        std::optional<std::string> beforeCursor{};
        bool hasMore = false;
        bool exhausted = false;
        std::int64_t seqFloor = 0;
        std::vector<std::string> recordIds{};
        std::optional<std::map<std::string, std::int64_t>> contentConsumed{};

        friend bool operator==(const Session&, const Session&) = default;
    };

    std::map<std::string, Session> sessions{};

    /// Throws JsonError when "sessions" is missing or not an object, or a session lacks "hasMore",
    /// "exhausted", "seqFloor" or "recordIds" or has a value of another kind. Other keys are ignored;
    /// "beforeCursor" and "contentConsumed" may be missing or null.
    static PersistedRelayHistoryState decode(const platform::Json& json);
    /// The optional members only when present.
    platform::Json encode() const;

    friend bool operator==(const PersistedRelayHistoryState&, const PersistedRelayHistoryState&) = default;
};

} // namespace zentrova::kit
