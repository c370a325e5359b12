// Opening a session's timeline: from the detail cache with a background join of the relay's newest
// page, or cold from the relay; an open session is joined or caught up instead.

#include "kit/Sync/SyncCoordinator.hpp"

namespace zentrova::kit {

platform::Async<std::vector<TimelineMessage>> SyncCoordinator::openSession(std::string sessionId) {
    assertOnStrand();
    (void)sessionId;
    co_return std::vector<TimelineMessage>{};
}

std::vector<TimelineMessage> SyncCoordinator::openCachedSession(const std::string& sessionId) {
    return loadCachedWindow(sessionId, true);
}

platform::Async<std::vector<TimelineMessage>>
SyncCoordinator::refreshTimeline(std::string sessionId, bool waitForCatchUp, TimelineReadOrigin origin) {
    assertOnStrand();
    (void)waitForCatchUp;
    (void)origin;
    co_return timeline(sessionId);
}

std::vector<TimelineMessage> SyncCoordinator::loadCachedWindow(const std::string& sessionId,
                                                               bool registerOpen) {
    assertOnStrand();
    (void)registerOpen;
    return timeline(sessionId);
}

std::vector<TimelineMessage> SyncCoordinator::cachedTimeline(const std::string& sessionId) {
    assertOnStrand();
    (void)sessionId;
    return {};
}

void SyncCoordinator::resetRelayHistory(const std::string& sessionId) {
    assertOnStrand();
    (void)sessionId;
}

void SyncCoordinator::scheduleLatestJoin(const std::string& sessionId, const SessionCrypto& crypto) {
    assertOnStrand();
    (void)sessionId;
    (void)crypto;
}

platform::Async<void> SyncCoordinator::joinLatest(std::string sessionId, SessionCrypto crypto,
                                                  std::int64_t knownMax) {
    (void)sessionId;
    (void)crypto;
    (void)knownMax;
    co_return;
}

} // namespace zentrova::kit
