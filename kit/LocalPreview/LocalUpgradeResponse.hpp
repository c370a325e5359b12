#pragma once
// The computer's answer to a connection upgrade: the response head and the two-way byte stream of the
// upgraded connection.

#include "kit/LocalPreview/LocalHeader.hpp"

#include <string>
#include <vector>

namespace zentrova::kit {

struct LocalUpgradeResponse {
    int status = 0;
    std::string statusMessage;
    std::vector<LocalHeader> headers;
    std::string streamId;
    friend bool operator==(const LocalUpgradeResponse&, const LocalUpgradeResponse&) = default;
};

} // namespace zentrova::kit
