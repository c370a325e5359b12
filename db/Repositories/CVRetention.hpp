#pragma once
// How long the trash keeps a conversation restorable and how long a purged conversation's
// tombstone lives, in milliseconds.

#include <cstdint>

namespace zentrova::db {

struct CVRetention {
    CVRetention() = delete;

    /// Seven days in the trash before a conversation is due for purging.
    static constexpr std::int64_t trashMs = 604'800'000;
    /// Ninety days of tombstone after a purge.
    static constexpr std::int64_t tombstoneMs = 7'776'000'000;
};

} // namespace zentrova::db
