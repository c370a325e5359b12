#pragma once
// The per-route tuning of a relay GET: idle time-out, deadline of each attempt, which session carries
// it, whether identical requests in flight share one fetch, and how many attempts it gets; and the
// rule that says which failures deserve another attempt.

#include "kit/Wire/QueryItem.hpp"

#include <chrono>
#include <exception>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct PeltoRequestProfile {
    std::chrono::milliseconds idleTimeout{20'000};   ///< without progress, the session gives up
    std::chrono::milliseconds totalDeadline{45'000}; ///< what one attempt may take in all
    bool bulk = false;                               ///< send on the bulk session
    bool coalesce = true;                            ///< identical requests in flight share one fetch
    int maxAttempts = 2;                             ///< values below 1 count as 1

    /// The profile of a GET of `path` (as the caller gave it, before encoding) with `query`.
    static PeltoRequestProfile forGET(std::string_view path, const std::vector<QueryItem>& query);
    /// True for reads of key-value entries whose keys begin with "inbox.".
    static bool isInboxLookup(std::string_view path, const std::vector<QueryItem>& query);
    /// True for a time-out, a lost connection, a refused connection, a failed secure connection
    /// (as URL error or as PeltoAPIError network), and for HTTP 502, 503 and 504.
    static bool isRetryable(const std::exception_ptr& failure);

    friend bool operator==(const PeltoRequestProfile&, const PeltoRequestProfile&) = default;
};

} // namespace zentrova::kit
