/*
 * Converts the capabilities from and to a JSON object under the same three keys, so decode can
 * read back what encode writes.
 */
#include "kit/Auth/AccountCapabilities.hpp"

#include "kit/Auth/AccountAnswer.hpp"
#include "platform/Json.hpp"

namespace zentrova::kit {

AccountCapabilities AccountCapabilities::decode(const platform::Json& json) {
    return AccountAnswer::read(json, [](const platform::Json& body) {
        // The values fill the struct by position, so their order must stay that of its fields.
        return AccountCapabilities{platform::json::requiredBool(body, "login"),
                                   platform::json::requiredBool(body, "migrate"),
                                   platform::json::requiredBool(body, "deleteCooling")};
    });
}

platform::Json AccountCapabilities::encode() const {
    return {{"login", login}, {"migrate", migrate}, {"deleteCooling", deleteCooling}};
}

} // namespace zentrova::kit
