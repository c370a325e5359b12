#pragma once
// Proof of possession of a login seed: the Ed25519 public key, the challenge and its signature, each
// in standard padded Base64. JSON {"publicKey", "challenge", "signature"}, all three required.

#include "platform/JsonFwd.hpp"

#include <string>

namespace zentrova::kit {

struct AuthChallengeResponse {
    std::string publicKey;
    std::string challenge;
    std::string signature;
    bool operator==(const AuthChallengeResponse&) const = default;
};

void to_json(platform::Json& out, const AuthChallengeResponse& response);
/// Throws platform::JsonError when a key is missing or not a string.
void from_json(const platform::Json& in, AuthChallengeResponse& response);

} // namespace zentrova::kit
