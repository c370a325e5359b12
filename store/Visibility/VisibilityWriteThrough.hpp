#pragma once
// Writes the facts the visibility views derive from: computers and agent installations reported to a
// device, the sticky "seen" facts, and override rows copied to and from the synced override document.
// Every function throws the database's KXDBError.

#include "store/Visibility/VisibilityAgentInstallWrite.hpp"
#include "store/Visibility/VisibilityMachineWrite.hpp"
#include "store/Visibility/VisibilityOverrideRow.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace zentrova::db {
class KXDB;
}

namespace zentrova::store {

struct VisibilityWriteThrough {
    /// All or nothing, in one transaction; `now` stamps the computers' "seen" facts. Empty ids are
    /// skipped; two empty lists touch nothing.
    static void write(const std::vector<VisibilityMachineWrite>& machines,
                      const std::vector<VisibilityAgentInstallWrite>& installs, db::KXDB& database,
                      std::int64_t now);
    /// One statement. An earlier sighting moves first_seen_ms back and a later one last_seen_ms
    /// forward; "installed" stays the reason once recorded (db::STRepository::recordSeen keeps the
    /// first sighting's reason and time instead).
    static void recordSeen(const std::string& entityType, const std::string& entityID, const std::string& via,
                           std::int64_t at, db::KXDB& database);
    /// Every override row, withdrawn ones too, by entity type and id.
    static std::vector<VisibilityOverrideRow> readOverrideRows(db::KXDB& database);
    /// Upserts the rows with a known type and mode, as given (the caller merged them), all in one
    /// transaction: a failure leaves none of them written.
    static void applyOverrides(const std::vector<VisibilityOverrideRow>& rows, db::KXDB& database);
};

} // namespace zentrova::store
