#pragma once
// One eviction pass over the local message cache of one account database: first every conversation
// whose age mark has passed, then the least recently opened ones until the total is back under the
// size limit. Conversations waiting for the user, those with a live draft carrying attachments and
// the ones the caller names are never touched. Each deletion commits on its own.

#include "store/Conversations/DetailCacheEvictionResult.hpp"

#include <cstdint>
#include <functional>
#include <set>
#include <string>

namespace zentrova::db {
class KXDB;
}

namespace zentrova::store {

class DetailCacheEvictor {
public:
    using Clock = std::function<std::int64_t()>;

    struct Limits {
        /// Total stored bytes above which the least recently opened conversations go.
        std::int64_t maxBytes = 0;
        /// Stamps `evict_after_ms` (now + ttl) at each open or fetch; a pass judges age by that alone.
        std::int64_t ttlMs = 0;
        friend bool operator==(const Limits&, const Limits&) = default;
    };

    /// The size pass looks at no more candidates than this per run.
    static constexpr int sizePassCandidates = 5000;

    DetailCacheEvictor(db::KXDB& database, Limits limits, Clock now);

    /// Waiting for the user, or holding a live draft with at least one attachment. Throws the
    /// database error of a failing query.
    std::set<std::string> protectedConversationIDs() const;
    /// Throws the database error of a failing query or deletion; what was evicted before stays evicted.
    DetailCacheEvictionResult evict(const std::set<std::string>& openConversationIDs) const;

    const Limits& limits() const { return limits_; }

private:
    db::KXDB* database_;
    Limits limits_;
    Clock now_;
};

} // namespace zentrova::store
