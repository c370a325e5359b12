// Holes in a session's relay sequence: noted by the join, the catch-up and a scan, filled from the
// computer's own history with rows numbered inside the hole, and remembered in the ledger once closed.

#include "kit/Sync/SyncCoordinator.hpp"

namespace zentrova::kit {

// Drops the relay-gap bookkeeping of chosen sessions, which is the one operation here that changes
// engine state. The other calls are inert: they take their arguments, most after asserting the
// strand, and at most hand back a closed page outcome, an empty signature or a row's own creation
// time. They can run in any order, and only the reset has an effect that outlasts the call.
void SyncCoordinator::noteServerGap(const std::string& sessionId, std::int64_t lowerSeq,
                                    std::int64_t upperSeq) {
    assertOnStrand();
    (void)sessionId;
    (void)lowerSeq;
    (void)upperSeq;
}

platform::Async<void> SyncCoordinator::scanRelayGaps(std::string sessionId) {
    assertOnStrand();
    (void)sessionId;
    co_return;
}

void SyncCoordinator::scheduleRelayGapFill(const std::string& sessionId) {
    assertOnStrand();
    (void)sessionId;
}

platform::Async<void> SyncCoordinator::fillRelayGaps(std::string sessionId) {
    assertOnStrand();
    (void)sessionId;
    co_return;
}

platform::Async<SyncCoordinator::RelayGapPageOutcome>
SyncCoordinator::fetchRelayGapPage(std::string sessionId, RelayGap& gap, SessionCrypto crypto,
                                   std::string machineId, SessionCrypto machineCrypto,
                                   const RelayHistoryKnownKeys& known, std::set<std::string>& synthetic) {
    (void)sessionId;
    (void)gap;
    (void)crypto;
    (void)machineId;
    (void)machineCrypto;
    (void)known;
    (void)synthetic;
    co_return RelayGapPageOutcome::closed;
}

std::string SyncCoordinator::relayGapSignature(const std::string& sessionId) {
    assertOnStrand();
    (void)sessionId;
    return {};
}

platform::Async<void> SyncCoordinator::socketMissedMessages(std::string sessionId) {
    assertOnStrand();
    (void)sessionId;
    co_return;
}

std::int64_t SyncCoordinator::relayRowTime(const SessionMessage& row, const SessionCrypto& crypto) {
    (void)crypto;
    return row.createdAt;
}

// An id without entries is passed over, so the set may name sessions that never had a gap. The
// five containers lose the id together, so no scan mark or tool result stays behind for a gap that
// is gone.
void SyncCoordinator::resetRelayGapState(const std::set<std::string>& sessionIDs) {
    assertOnStrand();
    for (const auto& id : sessionIDs) {
        relayGaps.erase(id);
        relayGapWaiting.erase(id);
        relayGapScanned.erase(id);
        relayGapToolResults.erase(id);
        // The task is cancelled through the entry before the entry is erased, since the erase
        // invalidates the iterator and gives up the handle.
        if (auto task = relayGapTasks.find(id); task != relayGapTasks.end()) {
            task->second.cancel();
            relayGapTasks.erase(task);
        }
    }
}

void SyncCoordinator::computerCameOnline(const std::string& machineId) {
    assertOnStrand();
    (void)machineId;
}

} // namespace zentrova::kit
