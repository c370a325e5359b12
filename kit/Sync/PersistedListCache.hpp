#pragma once
// The sealed cache of the last known session and machine lists ("ListCache.json").

#include "kit/Sync/MachineSummary.hpp"
#include "kit/Sync/SessionSummary.hpp"
#include "platform/JsonFwd.hpp"

#include <vector>

namespace zentrova::kit {

struct PersistedListCache {
    std::vector<SessionSummary> sessions{};
    std::vector<MachineSummary> machines{};

    /// Both members required; one summary that does not decode fails the whole cache (JsonError).
    static PersistedListCache decode(const platform::Json& json);
    platform::Json encode() const;

    friend bool operator==(const PersistedListCache&, const PersistedListCache&) = default;
};

} // namespace zentrova::kit
