// Computers enter the engine here: the whole list at every refresh and single records from realtime
// machine events. Each record is merged with the stored one, its presence bookkept, its key opened and
// its metadata and daemon presentation decrypted; afterwards the lists are rebuilt and saved, and
// sessions that waited for an unknown computer are applied again.

#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "kit/Sync/ConversationListJournal.hpp"
#include "kit/Sync/SyncDiskStoring.hpp"
#include "kit/SyncEngine/DaemonPresentationState.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"

#include <algorithm>

namespace zentrova::kit {

namespace {

/// A list record whose activity is older than this counts as stale.
constexpr std::int64_t staleMachineActivityMs = 120'000;
/// Where a stale computer's offline time is put, so it shows offline at once.
constexpr std::int64_t offlineGraceMs = 45'000;

std::int64_t wallMs(const platform::Clock& clock) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
}

// Takes the incoming record and puts back the stored parts that carry a higher version. Metadata
// and daemon state have separate versions, so the result can mix both: stored versions 5 and 2
// against incoming 4 and 3 give metadata 5 and daemon state 3. With a changed data key the
// incoming record is taken whole, since the stored parts were sealed for the other key.
Machine mergedMachine(const Machine& m, const std::optional<Machine>& prev) {
    if (!prev || prev->dataEncryptionKey != m.dataEncryptionKey)
        return m;
    Machine r = m;
    if (prev->metadataVersion > m.metadataVersion) {
        r.metadata = prev->metadata;
        r.metadataVersion = prev->metadataVersion;
    }
    if (prev->daemonStateVersion > m.daemonStateVersion) {
        r.daemonState = prev->daemonState;
        r.daemonStateVersion = prev->daemonStateVersion;
    }
    // The higher sequence number wins; if only one side has one, that one is kept.
    if (prev->seq && m.seq)
        r.seq = std::max(*prev->seq, *m.seq);
    else
        r.seq = m.seq ? m.seq : prev->seq;
    r.updatedAt = std::max(prev->updatedAt, m.updatedAt);
    return r;
}

} // namespace

// Opens the sealed daemon state in steps: base64, decryption, JSON, then the typed value. A
// failure at any step gives nothing instead of an exception. The computer's crypto must already be
// in machineCryptos, which is why applyMachines stores it first.
std::optional<DaemonPresentationState> SyncCoordinator::daemonPresentation(const Machine& machine) {
    assertOnStrand();
    auto crypto = machineCryptos.find(machine.id);
    if (!machine.daemonState || crypto == machineCryptos.end())
        return std::nullopt;
    try {
        auto sealed = SessionCrypto::decodeBase64(*machine.daemonState);
        if (!sealed)
            return std::nullopt;
        auto plain = crypto->second.encryptor()->decrypt(*sealed);
        auto json = platform::json::tryParse(platform::textOf(plain));
        if (!json)
            return std::nullopt;
        return DaemonPresentationState::decode(*json);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Replaces both derived values of a computer or removes them. A presentation that could not be
// opened therefore also clears what an earlier one had set, so no outdated value stays on show.
void SyncCoordinator::storeDaemonPresentation(const std::string& machineId,
                                              const std::optional<DaemonPresentationState>& presentation) {
    if (presentation && presentation->zent)
        machineZent.insert_or_assign(machineId, *presentation->zent);
    else
        machineZent.erase(machineId);
    if (presentation && presentation->localPreview)
        machineLocalPreviews.insert_or_assign(machineId, *presentation->localPreview);
    else
        machineLocalPreviews.erase(machineId);
}

// Stores each given record and its derived values, then rebuilds, saves and publishes the lists
// once for the whole batch. Stored computers that are absent from the argument stay. fromServer
// decides how far the record's active flag is believed.
void SyncCoordinator::applyMachines(const std::vector<Machine>& machines, bool fromServer) {
    assertOnStrand();
    const std::int64_t now = wallMs(clock);
    // The known ids are noted before the loop, so that a newly added computer can be detected
    // after it.
    std::set<std::string> before;
    for (const auto& [id, record] : machineRecords)
        before.insert(id);
    std::vector<std::string> cameOnline;

    for (const Machine& m : machines) {
        const std::string& id = m.id;
        auto prevIt = machineRecords.find(id);
        const std::optional<Machine> prev =
            prevIt == machineRecords.end() ? std::nullopt : std::optional<Machine>(prevIt->second);
        const bool wasActive = prev && prev->active;
        Machine r = mergedMachine(m, prev);

        const std::int64_t t = m.activeAt;
        if (m.active && fromServer) {
            auto offlineEvent = machineOfflineEventAt.find(id);
            // An offline event at or after the record's activity outweighs the list's active flag.
            // With an event at 5000, a record at 5000 stays inactive and one at 5001 goes on to
            // the next checks.
            if (offlineEvent != machineOfflineEventAt.end() && offlineEvent->second >= t) {
                r.active = false;
            } else if (t > 0 && now - t > staleMachineActivityMs) {
                // An activity time of zero is not judged stale. For a stale record the offline
                // time is moved back by the full grace, which must not be shorter than
                // reconnectingGraceMs of the summaries, or the computer would briefly show as
                // reconnecting.
                machineWasOnline.insert(id);
                machineOfflineSince[id] = now - offlineGraceMs;
                r.active = false;
            } else {
                auto seen = machineSeenActiveAt.find(id);
                // The local heartbeat moves only for a first sighting or a newer activity time. A
                // refresh that repeats the same activeAt is no new sign of life.
                if (!machineHeartbeatLocal.contains(id) || (seen == machineSeenActiveAt.end() && t >= 1) ||
                    (seen != machineSeenActiveAt.end() && seen->second < t))
                    machineHeartbeatLocal[id] = now;
                const std::int64_t old = seen == machineSeenActiveAt.end() ? 0 : seen->second;
                // The maximum keeps a late, older record from moving the last seen activity back.
                machineSeenActiveAt[id] = std::max(old, t);
                machineOfflineEventAt.erase(id);
                r.active = true;
            }
        } else if (m.active) {
            // An active record from outside the server list counts as a sign of life right now,
            // without the staleness check.
            machineHeartbeatLocal[id] = now;
            machineOfflineEventAt.erase(id);
            r.active = true;
        } else if (fromServer) {
            // The server list calling a computer inactive ends its grace at once: with both
            // entries gone, rebuildMachines finds no offline time and starts none. The branch
            // below leaves them, so there a computer seen online still gets its grace window.
            machineOfflineSince.erase(id);
            machineWasOnline.erase(id);
            r.active = false;
        } else {
            r.active = false;
        }

        machineRecords.insert_or_assign(id, r);
        // The crypto has to be in place before the metadata and the daemon state are opened below,
        // as both look it up by id.
        try {
            machineCryptos.insert_or_assign(id, SessionCrypto::machineCrypto(accountKeys, r));
        } catch (const std::exception&) {
            machineCryptos.erase(id);
        }
        // Sealed metadata that does not open leaves the last readable value standing, so the
        // computer keeps its name and details. Only a record without metadata removes it.
        if (auto metadata = machineMetadataValue(r))
            machineMetadata.insert_or_assign(id, std::move(*metadata));
        else if (!r.metadata)
            machineMetadata.erase(id);
        storeDaemonPresentation(id, daemonPresentation(r));
        // Compared with the state before this record. The ids are collected and reported after the
        // loop, when all records of the batch are stored.
        if (r.active && !wasActive)
            cameOnline.push_back(id);
    }

    for (const auto& id : cameOnline)
        computerCameOnline(id);
    std::set<std::string> after;
    for (const auto& [id, record] : machineRecords)
        after.insert(id);
    // Approvals and sessions are rebuilt only if the set of known computers changed, not for every
    // presence change.
    if (after != before)
        rebuildApprovalsAndSessions();
    // Must come before the save, which takes the computers from the snapshot this call fills.
    rebuildMachines();
    listCheckpointNeeded = false;
    disk->saveListCache(PersistedListCache{snapshot.sessions, snapshot.machines});
    ConversationListJournal::publish(snapshot.sessions, snapshot.machines, wallMs(clock));
    // Sessions skipped for a computer the engine did not know may belong to one of these.
    reapplySessionsOfUnknownComputers();
}

// Opens a computer's metadata with the cached crypto and, if that fails, once more with one made
// afresh from the record. The fresh crypto replaces the cached one only after it has opened the
// metadata.
std::optional<MachineMetadata> SyncCoordinator::machineMetadataValue(const Machine& m) {
    assertOnStrand();
    if (!m.metadata)
        return std::nullopt;
    auto cached = machineCryptos.find(m.id);
    // applyMachines removes the entry when the key cannot be opened, so it is tried again here and
    // the failure is recorded.
    if (cached == machineCryptos.end()) {
        try {
            cached =
                machineCryptos.insert_or_assign(m.id, SessionCrypto::machineCrypto(accountKeys, m)).first;
        } catch (const std::exception&) {
            PeltoDiagnostics::shared().recordPairing("machine.metadata.key-failed");
            return std::nullopt;
        }
    }
    std::exception_ptr firstFailure;
    try {
        return cached->second.decryptMachineMetadata(m.metadata);
    } catch (...) {
        // Kept for the diagnostics, which then report why the cached crypto failed and not how the
        // second try did.
        firstFailure = std::current_exception();
    }
    try {
        auto fresh = SessionCrypto::machineCrypto(accountKeys, m);
        auto metadata = fresh.decryptMachineMetadata(m.metadata);
        machineCryptos.insert_or_assign(m.id, std::move(fresh));
        return metadata;
    } catch (const std::exception&) {
        PeltoDiagnostics::shared().recordPairing("machine.metadata.decrypt-failed", firstFailure);
        return std::nullopt;
    }
}

void SyncCoordinator::applyDaemonPresentation(const Machine& machine) {
    assertOnStrand();
    storeDaemonPresentation(machine.id, daemonPresentation(machine));
}

// Applies a presence change alone, leaving keys and metadata as they are. A computer without a
// record is ignored, so no entry is made for it.
void SyncCoordinator::applyMachineActivity(const std::string& machineId, bool active, std::int64_t activeAt) {
    assertOnStrand();
    auto record = machineRecords.find(machineId);
    if (record == machineRecords.end())
        return;
    const std::int64_t machineClock = machineClockOverride ? *machineClockOverride : wallMs(clock);
    if (active) {
        auto seen = machineSeenActiveAt.find(machineId);
        const std::int64_t old = seen == machineSeenActiveAt.end() ? 0 : seen->second;
        machineSeenActiveAt[machineId] = std::max(old, activeAt);
        machineHeartbeatLocal[machineId] = machineClock;
        machineOfflineEventAt.erase(machineId);
    } else {
        // The event's own time is kept, not the local clock, because applyMachines compares it
        // with the activity time in the server's list.
        machineOfflineEventAt[machineId] = activeAt;
    }
    // Read before the flag is overwritten. Only a change from inactive to active is reported, and
    // only after the rebuild has published the new presence.
    const bool wasActive = record->second.active;
    record->second.active = active;
    record->second.activeAt = activeAt;
    rebuildMachines();
    if (active && !wasActive)
        computerCameOnline(machineId);
}

} // namespace zentrova::kit
