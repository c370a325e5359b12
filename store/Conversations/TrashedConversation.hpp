#pragma once
// One row of the trash.

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::store {

struct TrashedConversation {
    std::string conversationID{};
    std::string machineID{};
    std::string agentID{};
    std::string title{};
    std::optional<std::string> primarySessionID{};
    /// 0 when unreadable.
    std::int64_t trashedMs = 0;
    std::int64_t purgeAfterMs = 0;

    static constexpr std::int64_t dayMs = 86'400'000;

    /// Whole days left before the purge, rounded up; 0 once the purge time has come.
    std::int64_t remainingDays(std::int64_t at) const {
        std::int64_t left = 0;
        if (__builtin_sub_overflow(purgeAfterMs, at, &left))
            return at > purgeAfterMs ? 0 : INT64_MAX / dayMs + 1;
        if (left < 1)
            return 0;
        return left / dayMs + (left % dayMs != 0 ? 1 : 0);
    }

    friend bool operator==(const TrashedConversation&, const TrashedConversation&) = default;
};

} // namespace zentrova::store
