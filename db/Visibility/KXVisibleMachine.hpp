#pragma once
// A computer the surfaces list, with the facts that listed it.

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::db {

struct KXVisibleMachine {
    std::string machineID;
    /// The nickname, else the host; nothing when neither is known.
    std::optional<std::string> displayName{};
    std::optional<std::int64_t> lastSeenMs{};
    bool monitorOnly = false;
    bool connected = false;
    bool hasConversation = false;
    bool usedBefore = false;

    friend bool operator==(const KXVisibleMachine&, const KXVisibleMachine&) = default;
};

} // namespace zentrova::db
