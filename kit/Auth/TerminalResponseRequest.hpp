#pragma once
// The body of POST "/v1/auth/response": the computer's public key and the account secret sealed to
// it, both as standard Base64 with padding.

#include "platform/JsonFwd.hpp"

#include <string>

namespace zentrova::kit {

struct TerminalResponseRequest {
    std::string publicKey;
    std::string response;

    /// {"publicKey", "response"}, both always present.
    platform::OrderedJson toJSON() const;
};

} // namespace zentrova::kit
