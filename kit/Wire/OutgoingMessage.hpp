#pragma once
// One message appended to a relay session: its content as the caller encoded it and the caller's own
// id of it, which the relay echoes in the receipt.

#include <string>

namespace zentrova::kit {

struct OutgoingMessage {
    std::string content;
    std::string localId;

    friend bool operator==(const OutgoingMessage&, const OutgoingMessage&) = default;
};

} // namespace zentrova::kit
