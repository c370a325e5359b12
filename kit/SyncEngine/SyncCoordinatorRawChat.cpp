// The engine's reads of its open timelines: a session's decoded rows, and its relay rows as raw chat
// rows for the message normaliser, projected once per body through the per-session cache and shown
// with the relay gap markers; a session that is not open is served from the detail cache.

#include "kit/SessionCrypto.hpp"
#include "kit/Sync/SyncError.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"

#include <algorithm>

namespace zentrova::kit {

namespace {

/// The newest cached rows shown for a session that is not open.
constexpr int cachedWindowRows = 30;

} // namespace

std::vector<TimelineMessage> SyncCoordinator::timeline(const std::string& sessionId) {
    assertOnStrand();
    auto found = openTimelines.find(sessionId);
    return found != openTimelines.end() ? found->second : std::vector<TimelineMessage>{};
}

std::vector<RawChatMessage> SyncCoordinator::rawChatMessages(const std::string& sessionId) {
    assertOnStrand();
    auto sessionCrypto = crypto(sessionId);
    if (!sessionCrypto)
        throw SyncError::of(SyncError::Code::sessionUnavailable);
    std::vector<const SessionMessage*> rows;
    if (auto found = rawTimelines.find(sessionId); found != rawTimelines.end()) {
        rows.reserve(found->second.size());
        for (const auto& message : found->second)
            rows.push_back(&message);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const SessionMessage* a, const SessionMessage* b) {
        return a->seq != b->seq ? a->seq < b->seq : a->createdAt < b->createdAt;
    });
    auto& cache = rawChatCache[sessionId];
    std::vector<RawChatMessage> projected;
    projected.reserve(rows.size());
    for (const auto* row : rows) {
        auto cached = cache.find(row->id);
        if (cached != cache.end() && cached->second.content == row->content.c &&
            cached->second.chat.seq == row->seq && cached->second.chat.createdAt == row->createdAt &&
            cached->second.chat.localId == row->localId) {
            projected.push_back(cached->second.chat);
            continue;
        }
        auto chat = rawChatMessage(*row, *sessionCrypto);
        cache.insert_or_assign(row->id, CachedRawChat{row->content.c, chat});
        projected.push_back(std::move(chat));
    }
    return withRelayGapMarkers(sessionId, std::move(projected));
}

std::vector<RawChatMessage> SyncCoordinator::cachedRawChatMessages(const std::string& sessionId) {
    assertOnStrand();
    if (rawTimelines.contains(sessionId))
        return rawChatMessages(sessionId);
    auto sessionCrypto = crypto(sessionId);
    if (!sessionCrypto)
        throw SyncError::of(SyncError::Code::sessionUnavailable);
    auto rows = detailCacheGate->cachedMessages(sessionId, std::nullopt, cachedWindowRows);
    std::stable_sort(rows.begin(), rows.end(), [](const SessionMessage& a, const SessionMessage& b) {
        return a.seq != b.seq ? a.seq < b.seq : a.createdAt < b.createdAt;
    });
    std::vector<RawChatMessage> projected;
    projected.reserve(rows.size());
    for (const auto& row : rows)
        projected.push_back(rawChatMessage(row, *sessionCrypto));
    return projected;
}

} // namespace zentrova::kit
