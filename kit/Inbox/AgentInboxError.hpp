#pragma once
// The inbox's own failures when it writes the account's marks; transport failures and cancellation
// pass through as they are.

#include "platform/Error.hpp"

namespace zentrova::kit {

class AgentInboxError : public Error {
public:
    enum class Code {
        /// The read marks were not written within three compare-and-set attempts.
        readStateConflict,
        /// The deleted marks were not written within three compare-and-set attempts.
        deletedStateConflict,
        /// The stored marks open with neither secret key; nothing was written.
        unreadableState,
    };

    explicit AgentInboxError(Code c)
        : Error(c == Code::readStateConflict      ? "readStateConflict"
                : c == Code::deletedStateConflict ? "deletedStateConflict"
                                                  : "unreadableState")
        , code(c) {}

    Code code;
    friend bool operator==(const AgentInboxError& a, const AgentInboxError& b) { return a.code == b.code; }
};

/// What a refresh leaves behind: unreadable documents and rings held, whatever the machine scope.
struct AgentInboxRefreshResult {
    long long skipped = 0;
    long long machines = 0;
    friend bool operator==(const AgentInboxRefreshResult&, const AgentInboxRefreshResult&) = default;
};

} // namespace zentrova::kit
