// Conversation chains: sessions that continue one another, resolved from their metadata, opened and
// paged backwards as one merged timeline member by member, and a member's message loaded so that a
// screen can scroll to it. Nothing is kept here; every call reads the engine's state afresh.

#include "domain/ConversationSurfacePolicy.hpp"
#include "kit/Sync/ConversationPager.hpp"
#include "kit/Sync/ConversationTimelineReader.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"

#include <algorithm>
#include <functional>

namespace zentrova::kit {

namespace {

void hashInto(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

} // namespace

platform::Async<std::vector<std::string>> SyncCoordinator::resolveChainIDs(std::string startingAt,
                                                                           int maxHops) {
    assertOnStrand();
    std::vector<std::string> ids{startingAt};
    std::set<std::string> seen{startingAt};
    for (int hop = 0; hop < maxHops; ++hop) {
        const std::string current = ids.front();
        if (!sessionMetadata.contains(current))
            (void)co_await resolveSession(current);
        auto metadata = sessionMetadata.find(current);
        if (metadata == sessionMetadata.end())
            break;
        const auto previous = metadata->second.continuesSessionId;
        if (!previous || previous->empty() || seen.contains(*previous))
            break;
        seen.insert(*previous);
        ids.insert(ids.begin(), *previous);
    }
    co_return ids;
}

std::map<std::string, ConversationPager::MemberState>
SyncCoordinator::memberStates(const domain::ConversationChain& chain) {
    assertOnStrand();
    std::map<std::string, ConversationPager::MemberState> states;
    for (const auto& id : chain.memberIDs()) {
        ConversationPager::MemberState state;
        state.isLoaded = rawTimelines.contains(id);
        auto oldest = oldestSequence.find(id);
        state.hasOlder = state.isLoaded && oldest != oldestSequence.end() && oldest->second >= 2 &&
                         (computerHistoryMayHaveMore(id) || !olderExhausted.contains(id));
        states.insert_or_assign(id, state);
    }
    return states;
}

ConversationTimelineSnapshot SyncCoordinator::conversationSnapshot(const domain::ConversationChain& chain) {
    assertOnStrand();
    ConversationTimelineReader::Members members;
    for (const auto& id : chain.memberIDs()) {
        if (!rawTimelines.contains(id))
            continue;
        try {
            members.insert_or_assign(id, rawChatMessages(id));
        } catch (...) {
            members.insert_or_assign(id, std::vector<RawChatMessage>{});
        }
    }
    ConversationTimelineSnapshot snapshotOut;
    snapshotOut.hiddenIDs = ConversationTimelineReader::hiddenIDs(chain, members);
    snapshotOut.rows = ConversationTimelineReader::merge(chain, members);
    snapshotOut.hasOlder = hasOlderInConversation(chain);
    return snapshotOut;
}

platform::Async<ConversationTimelineSnapshot>
SyncCoordinator::openConversation(domain::ConversationChain chain, int minRows, int maxSteps) {
    assertOnStrand();
    std::set<std::string> skipping;
    std::exception_ptr firstError;
    for (int step = 0; step < maxSteps; ++step) {
        auto current = conversationSnapshot(chain);
        if (static_cast<int>(current.rows.size()) >= minRows && rawTimelines.contains(chain.newestID()))
            break;
        const auto next = ConversationPager::nextStep(chain, memberStates(chain), skipping);
        const std::string id = next.memberID();
        switch (next.which()) {
        case ConversationPager::Step::Case::open:
            try {
                (void)co_await openSession(id);
            } catch (...) {
                if (!firstError)
                    firstError = std::current_exception();
                skipping.insert(id);
            }
            break;
        case ConversationPager::Step::Case::loadOlder: {
            bool more = false;
            try {
                more = co_await loadOlderMessages(id);
            } catch (...) {
                more = false;
            }
            if (!more)
                skipping.insert(id);
            break;
        }
        case ConversationPager::Step::Case::done:
            co_return conversationSnapshot(chain);
        }
    }
    auto last = conversationSnapshot(chain);
    if (last.rows.empty() && firstError)
        std::rethrow_exception(firstError);
    co_return last;
}

platform::Async<bool> SyncCoordinator::loadOlderInConversation(domain::ConversationChain chain) {
    assertOnStrand();
    std::set<std::string> skipping;
    const std::size_t attempts = chain.memberIDs().size() * 2 + 2;
    for (std::size_t attempt = 0; attempt < attempts; ++attempt) {
        const auto next = ConversationPager::nextStep(chain, memberStates(chain), skipping);
        const std::string id = next.memberID();
        switch (next.which()) {
        case ConversationPager::Step::Case::done:
            co_return false;
        case ConversationPager::Step::Case::open:
            try {
                (void)co_await openSession(id);
                co_return true;
            } catch (...) {
                skipping.insert(id);
            }
            break;
        case ConversationPager::Step::Case::loadOlder: {
            bool more = false;
            try {
                more = co_await loadOlderMessages(id);
            } catch (...) {
                more = false;
            }
            if (more)
                co_return true;
            skipping.insert(id);
            break;
        }
        }
    }
    co_return false;
}

bool SyncCoordinator::hasOlderInConversation(const domain::ConversationChain& chain) {
    assertOnStrand();
    return ConversationPager::nextStep(chain, memberStates(chain), {}).which() !=
           ConversationPager::Step::Case::done;
}

std::size_t SyncCoordinator::conversationSignature(const domain::ConversationChain& chain) {
    assertOnStrand();
    std::size_t seed = 0;
    const std::hash<std::string> text;
    const std::hash<std::int64_t> number;
    for (const auto& id : chain.memberIDs()) {
        hashInto(seed, text(id));
        auto raw = rawTimelines.find(id);
        const std::size_t count = raw != rawTimelines.end() ? raw->second.size() : 0;
        std::int64_t largest = 0;
        if (raw != rawTimelines.end())
            for (const auto& row : raw->second)
                largest = std::max(largest, row.seq);
        hashInto(seed, count);
        hashInto(seed, number(largest));
        if (auto open = openTimelines.find(id); open != openTimelines.end())
            for (const auto& row : open->second) {
                hashInto(seed, text(row.id));
                hashInto(seed, number(row.seq));
                hashInto(seed, row.localId.has_value() ? 1 : 0);
                if (row.localId)
                    hashInto(seed, text(*row.localId));
                hashInto(seed, number(row.createdAt));
                hashInto(seed, row.isEncryptedPlaceholder ? 1 : 0);
                hashInto(seed, number(row.bodyFingerprint));
            }
    }
    return seed;
}

platform::Async<bool> SyncCoordinator::ensureAnchorLoaded(domain::ConversationChain chain,
                                                          std::string memberID, std::string messageID,
                                                          int maxPages) {
    assertOnStrand();
    auto rowLoaded = [this, &memberID, &messageID] {
        auto raw = rawTimelines.find(memberID);
        return raw != rawTimelines.end() &&
               std::any_of(raw->second.begin(), raw->second.end(),
                           [&](const SessionMessage& row) { return row.id == messageID; });
    };
    std::set<std::string> loaded;
    for (const auto& id : chain.memberIDs())
        if (rawTimelines.contains(id))
            loaded.insert(id);
    const auto plan = domain::ConversationSurfacePolicy::anchorPlan(chain, memberID, loaded, rowLoaded());
    using Kind = domain::ConversationSurfacePolicy::AnchorPlan::Kind;
    if (plan.kind == Kind::newest)
        co_return false;
    if (plan.kind == Kind::scroll)
        co_return true;
    if (!rawTimelines.contains(memberID)) {
        try {
            (void)co_await openSession(memberID);
        } catch (...) {
            // The paging below still finds the row if the member opened meanwhile.
        }
    }
    const int limit = std::max(maxPages, 0);
    int pages = 0;
    bool paging = true;
    while (paging) {
        if (rowLoaded())
            co_return true;
        if (pages >= limit)
            break;
        auto oldest = oldestSequence.find(memberID);
        if (oldest == oldestSequence.end() || oldest->second < 2 ||
            (!computerHistoryMayHaveMore(memberID) && olderExhausted.contains(memberID)))
            break;
        bool more = false;
        try {
            more = co_await loadOlderMessages(memberID);
        } catch (...) {
            more = false;
        }
        if (!more)
            paging = false;
        else
            ++pages;
    }
    co_return rowLoaded();
}

} // namespace zentrova::kit
