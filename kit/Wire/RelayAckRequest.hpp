#pragma once
// The body of a relay acknowledgement: the client, its kind (always "phone") and its cursors, written
// in that order with the client version last and left out when absent.

#include "kit/Wire/RelayAckCursor.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct RelayAckRequest {
    RelayAckRequest(std::string client, std::vector<RelayAckCursor> acked, std::optional<std::string> version)
        : clientId(std::move(client))
        , cursors(std::move(acked))
        , clientVersion(std::move(version)) {}

    std::string clientId;
    std::string kind = "phone";
    std::vector<RelayAckCursor> cursors;
    std::optional<std::string> clientVersion;

    friend bool operator==(const RelayAckRequest&, const RelayAckRequest&) = default;
};

} // namespace zentrova::kit
