// Minimal forms of the operations of later engine files that applying sessions and machines calls:
// catching up an open timeline, replaying held live messages, flushing an outbox that waited for its
// key, the session summaries, relay-gap state and a computer coming online. Each leaves when its own
// file defines it; until then the engine keeps no state these would act on (nothing opens timelines,
// holds live messages or notes gaps yet).

#include "kit/Sync/SyncCoordinator.hpp"

namespace zentrova::kit {

platform::Async<void> SyncCoordinator::catchUp(std::string sessionId) {
    (void)sessionId;
    co_return;
}

void SyncCoordinator::replayAwaitingSession(const std::string& sessionId) {
    assertOnStrand();
    (void)sessionId;
}

void SyncCoordinator::rebuildApprovalsAndSessions() {
    assertOnStrand();
    publish();
}

void SyncCoordinator::resetRelayGapState(const std::set<std::string>& sessionIDs) {
    assertOnStrand();
    for (const auto& id : sessionIDs) {
        relayGaps.erase(id);
        relayGapWaiting.erase(id);
        relayGapScanned.erase(id);
        relayGapToolResults.erase(id);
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
