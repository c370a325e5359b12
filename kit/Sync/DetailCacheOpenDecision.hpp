#pragma once
// The answer to an open of a session's history: fetch a page of this size from the relay, or serve it
// from the local cache; the flag of a fetched page; the first window an open fetches.

namespace zentrova::kit {

struct DetailCacheOpenDecision {
    enum class Kind { fetch, cacheHit };
    Kind kind = Kind::fetch;
    /// Meaningful for `fetch` only.
    int pageSize = 0;

    static DetailCacheOpenDecision fetch(int pageSize) { return {Kind::fetch, pageSize}; }
    static DetailCacheOpenDecision cacheHit() { return {Kind::cacheHit, 0}; }

    friend bool operator==(const DetailCacheOpenDecision&, const DetailCacheOpenDecision&) = default;
};

/// Describes a page fetched from the relay's history.
struct DetailCachePage {
    bool hasMore = false;
    friend bool operator==(const DetailCachePage&, const DetailCachePage&) = default;
};

/// The first window fetched when a session opens.
struct DetailWindow {
    static constexpr int messages = 30;
    static constexpr int maxBytes = 262144;
};

} // namespace zentrova::kit
