#pragma once
// Where the sync engine keeps its relay cursors: per session the acknowledgement high-water mark
// (written before the acknowledgement leaves) and the backward-history state. Implementations report
// no failure: reads answer empty and writes do nothing when storage is unavailable.

#include "kit/Sync/PersistedRelayHistoryState.hpp"

#include <cstdint>
#include <map>
#include <string>

namespace zentrova::kit {

class RelayCursorPersisting {
public:
    virtual ~RelayCursorPersisting() = default;

    virtual std::map<std::string, std::int64_t> loadAckHighWater() = 0;
    /// Keeps the larger of the stored and the given mark.
    virtual void saveAck(const std::string& sessionId, std::int64_t seq) = 0;
    virtual PersistedRelayHistoryState loadHistoryState() = 0;
    /// Makes the stored history state equal to `state`.
    virtual void saveHistoryState(const PersistedRelayHistoryState& state) = 0;
    virtual void deleteSession(const std::string& sessionId) = 0;
    virtual void wipe() = 0;
    /// Adds earlier cursors without overwriting stored ones.
    virtual void importLegacy(const std::map<std::string, std::int64_t>& highWater,
                              const PersistedRelayHistoryState& history) = 0;

protected:
    RelayCursorPersisting() = default;
    RelayCursorPersisting(const RelayCursorPersisting&) = default;
    RelayCursorPersisting& operator=(const RelayCursorPersisting&) = default;
};

} // namespace zentrova::kit
