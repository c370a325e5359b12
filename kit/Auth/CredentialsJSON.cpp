/*
 * Converts credentials to compact JSON and back. Decoding checks the fields one after another and
 * throws at the first fault, so a caller gets either complete credentials or an error. The secret
 * travels as Base64 and the server URL as text, and both are converted back on reading.
 */
#include "kit/Auth/CredentialsJSON.hpp"

#include "kit/Crypto/Base64Coding.hpp"
#include "platform/Json.hpp"

namespace zentrova::kit {

using platform::Json;
using platform::JsonError;
namespace json = platform::json;

std::string CredentialsJSON::encode(const Credentials& credentials) {
    Json object = Json::object();
    object["token"] = credentials.token;
    // Base64 lets a secret with arbitrary bytes fit into a JSON string.
    object["secret"] = Base64Coding::encode(platform::bytesOf(credentials.secret));
    object["serverURL"] = credentials.serverURL.string();
    // An absent value leaves its key out instead of writing null.
    if (credentials.loginMethod)
        object["loginMethod"] = *credentials.loginMethod;
    if (credentials.deviceID)
        object["deviceID"] = *credentials.deviceID;
    return json::writeCompact(object);
}

Credentials CredentialsJSON::decode(std::string_view text) {
    Json object = json::parse(text);
    json::requireObject(object, "Credentials");
    Credentials credentials;
    credentials.token = json::requiredString(object, "token");
    std::string secret = json::requiredString(object, "secret");
    try {
        credentials.secret = platform::textOf(Base64Coding::decode(secret));
    } catch (const Base64CodingError&) {
        // Reported as a JsonError naming the field, so callers handle one error type for bad
        // Base64 and bad JSON alike.
        throw JsonError(JsonError::Code::invalidValue, "secret", "not valid Base64");
    }
    std::string server = json::requiredString(object, "serverURL");
    auto url = platform::Url::parse(server);
    if (!url)
        throw JsonError(JsonError::Code::invalidValue, "serverURL", "not a URL");
    credentials.serverURL = std::move(*url);
    credentials.loginMethod = json::optionalString(object, "loginMethod");
    credentials.deviceID = json::optionalString(object, "deviceID");
    return credentials;
}

} // namespace zentrova::kit
