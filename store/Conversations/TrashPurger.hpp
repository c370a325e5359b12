#pragma once

#include "store/Conversations/ConversationTrashStore.hpp"

namespace zentrova::store {

/// A thin value for a caller that purges the trash periodically; it schedules nothing itself.
struct TrashPurger {
    static constexpr std::int64_t intervalMs = 3'600'000;

    TrashPurger(db::KXDB& database, ConversationTrashStore::Clock now)
        : store(database, std::move(now)) {}

    std::vector<TrashedConversation> runOnce(std::optional<std::int64_t> at, int limit) const {
        return store.purgeDue(at, limit);
    }
    std::vector<TrashedConversation> due(std::optional<std::int64_t> at, int limit) const {
        return store.due(at, limit);
    }

    ConversationTrashStore store;
};

} // namespace zentrova::store
