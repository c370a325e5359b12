#pragma once
// The sync engine's relay cursors in the account database, one relay_cursor row per session: the
// acknowledgement mark, which only grows, and the backward-history cursor and floor. No operation
// reports a failure: with no database open, or a statement failing, reads answer empty and writes do
// nothing (the multi-statement ones roll back whole).

#include "kit/Sync/RelayCursorPersisting.hpp"

#include <cstdint>
#include <functional>

namespace zentrova::db {
class KXDB;
}

namespace zentrova::store {

class RelayCursorStore final : public kit::RelayCursorPersisting {
public:
    using DatabaseProvider = std::function<db::KXDB*()>;
    using Clock = std::function<std::int64_t()>;

    /// The provider is asked anew by every operation; the clock defaults to the wall clock.
    explicit RelayCursorStore(DatabaseProvider databaseProvider, Clock now = {});
    RelayCursorStore(db::KXDB* database, Clock now = {});

    std::map<std::string, std::int64_t> loadAckHighWater() override;
    void saveAck(const std::string& sessionId, std::int64_t seq) override;
    kit::PersistedRelayHistoryState loadHistoryState() override;
    void saveHistoryState(const kit::PersistedRelayHistoryState& state) override;
    void deleteSession(const std::string& sessionId) override;
    void wipe() override;
    void importLegacy(const std::map<std::string, std::int64_t>& highWater,
                      const kit::PersistedRelayHistoryState& history) override;

private:
    db::KXDB* database() const;

    DatabaseProvider databaseProvider_;
    Clock now_;
};

} // namespace zentrova::store
