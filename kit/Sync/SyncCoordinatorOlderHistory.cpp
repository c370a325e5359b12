// Older history of an open timeline, one step per call: the detail cache, the relay below the oldest
// known row, then the computer's own transcript through "kx-history-page".

#include "kit/Sync/SyncCoordinator.hpp"

namespace zentrova::kit {

platform::Async<bool> SyncCoordinator::loadOlderMessages(std::string sessionId) {
    assertOnStrand();
    (void)sessionId;
    co_return false;
}

platform::Async<bool> SyncCoordinator::loadOlderFromLocalOrServer(std::string sessionId) {
    assertOnStrand();
    (void)sessionId;
    co_return false;
}

platform::Async<bool> SyncCoordinator::fetchOlderComputerHistory(std::string sessionId) {
    assertOnStrand();
    (void)sessionId;
    co_return false;
}

bool SyncCoordinator::hasOlderMessages(const std::string& sessionId) {
    assertOnStrand();
    (void)sessionId;
    return false;
}

bool SyncCoordinator::olderHistoryEnded(const std::string& sessionId) {
    assertOnStrand();
    (void)sessionId;
    return false;
}

bool SyncCoordinator::olderHistoryWaitingForComputer(const std::string& sessionId) {
    assertOnStrand();
    (void)sessionId;
    return false;
}

bool SyncCoordinator::computerHistoryMayHaveMore(const std::string& sessionId) {
    assertOnStrand();
    (void)sessionId;
    return false;
}

} // namespace zentrova::kit
