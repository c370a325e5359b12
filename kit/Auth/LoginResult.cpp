/*
 * Builds a sign-in result from a JSON answer, and a text form of it with the token and the secret
 * masked.
 */
#include "kit/Auth/LoginResult.hpp"

#include "kit/Auth/AccountAnswer.hpp"

namespace zentrova::kit {

LoginResult LoginResult::decode(const platform::Json& json) {
    return AccountAnswer::read(json, [](const platform::Json& body) {
        using namespace platform::json;
        LoginResult result{requiredString(body, "accountId"),
                           requiredString(body, "deviceId"),
                           requiredString(body, "token"),
                           {}};
        // The member holds the decoded bytes, not the Base64 text: 44 characters in the answer
        // become 32 bytes here.
        result.secret = AccountAnswer::secret(requiredString(body, "secret"));
        return result;
    });
}

std::string LoginResult::description() const {
    return "LoginResult(accountId: " + accountId + ", deviceId: " + deviceId +
           ", token: <redacted>, secret: <redacted>)";
}

} // namespace zentrova::kit
