// The sessions kept loaded outside the lazily paged list: one session resolved on demand, the sessions
// waiting for the user (an open permission request or question) and the pinned ones, and the lazy
// maintenance pass after a refresh that keeps them fresh and retries the session-marker work.

#include "kit/Prefs/PurgedSessions.hpp"
#include "kit/Sync/SessionListRules.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"

namespace zentrova::kit {

namespace {

constexpr std::chrono::seconds exemptRefreshInterval{60};

} // namespace

platform::Async<bool> SyncCoordinator::resolveSession(std::string id) {
    // Named before the await: g++ 12 destroys a lambda temporary of a co_await expression twice.
    std::function<platform::Async<bool>()> body = [this, id]() -> platform::Async<bool> {
        assertOnStrand();
        // A session whose key is known not to open has no crypto to wait for.
        if (unreadableKeys.contains(id))
            co_return false;
        if (!sessionRecords.contains(id) || !sessionCryptos.contains(id)) {
            std::vector<std::string> one{id};
            co_await fetchSessionsByID(std::move(one));
        }
        co_return sessionRecords.contains(id) && sessionCryptos.contains(id) && !unreadableKeys.contains(id);
    };
    const bool readable = co_await isolated<bool>(std::move(body));
    co_return readable;
}

platform::Async<void> SyncCoordinator::setPinnedSessionIDs(std::set<std::string> ids) {
    std::function<void(SyncCoordinator&)> body = [ids = std::move(ids)](SyncCoordinator& engine) mutable {
        engine.pinnedSessionIDs = std::move(ids);
    };
    co_await onStrand(std::move(body));
}

platform::Async<void> SyncCoordinator::setNonProactiveSessionIDs(std::set<std::string> ids) {
    std::function<void(SyncCoordinator&)> body = [ids = std::move(ids)](SyncCoordinator& engine) mutable {
        engine.nonProactiveSessionIDs = std::move(ids);
    };
    co_await onStrand(std::move(body));
}

bool SyncCoordinator::hasPendingAttention(const std::string& sessionId) {
    assertOnStrand();
    auto state = agentStates.find(sessionId);
    return SessionListRules::hasPendingAttention(state == agentStates.end() ? nullptr : &state->second);
}

SessionIDSet SyncCoordinator::topConversationSessionIDs() {
    assertOnStrand();
    SessionIDSet excluded = PurgedSessions::tombstones();
    excluded.insert(nonProactiveSessionIDs.begin(), nonProactiveSessionIDs.end());
    std::vector<SessionListRules::Recency> sessions;
    sessions.reserve(sessionRecords.size());
    for (const auto& [id, record] : sessionRecords)
        sessions.push_back({id, record.updatedAt});
    return SessionListRules::topConversationSessionIDs(
        std::move(sessions),
        [this](const std::string& id) -> std::optional<std::string> {
            auto it = sessionMetadata.find(id);
            return it == sessionMetadata.end() ? std::nullopt : it->second.continuesSessionId;
        },
        excluded);
}

std::vector<std::string> SyncCoordinator::exemptSessionIDs() {
    assertOnStrand();
    auto recency = [this](const std::string& id) -> SessionListRules::Recency {
        auto it = sessionRecords.find(id);
        return {id, it == sessionRecords.end() ? 0 : it->second.updatedAt};
    };
    std::vector<SessionListRules::Recency> waiting;
    for (const auto& [id, record] : sessionRecords)
        if (hasPendingAttention(id))
            waiting.push_back(recency(id));
    std::vector<SessionListRules::Recency> pinned;
    for (const auto& id : pinnedSessionIDs)
        pinned.push_back(recency(id));
    return SessionListRules::exemptSessionIDs(std::move(waiting), std::move(pinned),
                                              PurgedSessions::tombstones());
}

platform::Async<void> SyncCoordinator::refreshExemptSessions(Date now) {
    assertOnStrand();
    if (lastExemptRefreshAt && now - *lastExemptRefreshAt < exemptRefreshInterval)
        co_return;
    const auto top = topConversationSessionIDs();
    std::vector<std::string> missing;
    for (auto& id : exemptSessionIDs())
        if (!top.contains(id))
            missing.push_back(std::move(id));
    lastExemptRefreshAt = now;
    if (!missing.empty())
        co_await fetchSessionsByID(std::move(missing));
}

void SyncCoordinator::scheduleLazyMaintenance() {
    assertOnStrand();
    if (lazyMaintenanceTask)
        return;
    std::weak_ptr<SyncCoordinator> weak = weak_from_this();
    lazyMaintenanceTask = spawn([weak]() -> platform::Async<void> {
        std::shared_ptr<SyncCoordinator> self = weak.lock();
        if (!self)
            co_return;
        self->startPhoneAuthoredBackfillIfNeeded();
        if (self->sessionMarkersWriteFailed && self->phoneAuthoredBackfilled)
            self->writeSessionMarkers();
        const Date now = self->clock.now();
        try {
            co_await self->refreshExemptSessions(now);
        } catch (...) {
            // A cancelled pass (the engine stopping) leaves the next refresh to schedule another.
        }
        self->lazyMaintenanceTask.reset();
    });
}

} // namespace zentrova::kit
