/*
 * Maps the proof to and from a JSON object of three strings. Reading checks their presence and
 * type only; it neither decodes the Base64 nor verifies the signature.
 */
#include "kit/Crypto/AuthChallengeResponse.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

void to_json(platform::Json& out, const AuthChallengeResponse& response) {
    out = platform::Json{{"publicKey", response.publicKey},
                         {"challenge", response.challenge},
                         {"signature", response.signature}};
}

void from_json(const platform::Json& in, AuthChallengeResponse& response) {
    platform::json::requireObject(in, "auth challenge response");
    // Fields are assigned in turn, so a throw on a later key leaves the earlier ones already
    // replaced.
    response.publicKey = platform::json::requiredString(in, "publicKey");
    response.challenge = platform::json::requiredString(in, "challenge");
    response.signature = platform::json::requiredString(in, "signature");
}

} // namespace zentrova::kit
