#pragma once
// What one decrypted relay message tells about content the timeline already holds: its local id, the
// agent's native record ids, tool-call ids and content keys, so history records that match are skipped.

#include "platform/Json.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace zentrova::kit {

struct RelayHistoryKnownKeys {
    std::set<std::string> localIds;
    std::set<std::string> nativeIds;
    std::set<std::string> callIds;
    std::map<std::string, std::int64_t> contentCounts;

    /// The keys of one message; content keys only when wanted and, with a limit, only for envelopes
    /// not later than it.
    static RelayHistoryKnownKeys keys(const platform::Json* decryptedObject,
                                      const std::optional<std::string>& localId, bool includeContentKeys,
                                      std::optional<std::int64_t> contentTimeLimit);
    /// Set union, counts added.
    void merge(const RelayHistoryKnownKeys& other);

    friend bool operator==(const RelayHistoryKnownKeys&, const RelayHistoryKnownKeys&) = default;
};

} // namespace zentrova::kit
