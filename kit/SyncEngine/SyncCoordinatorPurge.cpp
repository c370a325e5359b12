// Purging sessions from the phone, with or without a tombstone that keeps them out of later
// session lists, lifting tombstones again, and the one test of whether a session stays hidden.

#include "kit/Prefs/PurgedSessions.hpp"
#include "kit/Sync/SyncDiskStoring.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"

namespace zentrova::kit {

void SyncCoordinator::purgeSessions(const std::set<std::string>& ids, bool tombstone) {
    assertOnStrand();
    if (ids.empty())
        return;
    const std::vector<std::string> list(ids.begin(), ids.end());
    if (tombstone)
        PurgedSessions::addTombstones(list);
    for (const auto& id : ids)
        removeSession(id);
    persistOutbox();
    disk->updateSessionKeys(sessionKeys, ids);
    disk->removeFromListCache(ids);
    rebuildApprovalsAndSessions();
}

void SyncCoordinator::restorePurgedSessions(const std::set<std::string>& ids) {
    assertOnStrand();
    const std::vector<std::string> list(ids.begin(), ids.end());
    PurgedSessions::removeTombstones(list);
}

bool SyncCoordinator::isPurged(const std::string& sessionID) {
    assertOnStrand();
    if (PurgedSessions::isTombstoned(sessionID))
        return true;
    // A session kept after the server dropped it holds the user's own data: it stays visible.
    if (goneOnServerSessionIDs.contains(sessionID))
        return false;
    std::set<std::string> known;
    for (const auto& entry : machineRecords)
        known.insert(known.end(), entry.first);
    auto metadata = sessionMetadata.find(sessionID);
    return isUnknownComputer(
        metadata == sessionMetadata.end() ? std::nullopt : std::optional<SessionMetadata>(metadata->second),
        known);
}

} // namespace zentrova::kit
