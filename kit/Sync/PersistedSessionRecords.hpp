#pragma once
// The plain file "SessionRecords.json": the relay's session records of the list and the engine's
// paging state of it.

#include "kit/Models/Session.hpp"
#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct PersistedSessionRecords {
    std::vector<Session> records{};
    std::optional<std::int64_t> cursor{};
    /// No further page of the session list remains to be fetched.
    bool complete = false;
    std::optional<std::string> nextPageCursor{};

    /// "records" and "complete" required; throws JsonError otherwise.
    static PersistedSessionRecords decode(const platform::Json& json);
    platform::Json encode() const;

    friend bool operator==(const PersistedSessionRecords&, const PersistedSessionRecords&) = default;
};

} // namespace zentrova::kit
