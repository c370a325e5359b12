#pragma once
// How far a client has durably received one relay session's messages.

#include <cstdint>
#include <string>

namespace zentrova::kit {

struct RelayAckCursor {
    std::string sessionId;
    /// The highest sequence number of the session that the client has received and stored.
    std::int64_t ackedSeq = 0;

    friend bool operator==(const RelayAckCursor&, const RelayAckCursor&) = default;
};

} // namespace zentrova::kit
