#pragma once

#include <string>

namespace zentrova::store {

/// What a caller's abort handler is given before a running conversation goes to the trash.
struct TrashAbortTarget {
    std::string conversationID;
    std::string sessionID;
    std::string machineID;
    friend bool operator==(const TrashAbortTarget&, const TrashAbortTarget&) = default;
};

} // namespace zentrova::store
