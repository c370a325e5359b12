#pragma once
// Where the sync engine stands in paging backwards through each relay session's older history: the
// next backward cursor, whether the history is exhausted, and the synthetic sequence floor of the
// records it materialised.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct PersistedRelayHistoryState {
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

    friend bool operator==(const PersistedRelayHistoryState&, const PersistedRelayHistoryState&) = default;
};

} // namespace zentrova::kit
