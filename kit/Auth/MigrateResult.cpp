/*
 * Reads a migration answer from JSON and gives it a text form that masks the token.
 */
#include "kit/Auth/MigrateResult.hpp"

#include "kit/Auth/AccountAnswer.hpp"

namespace zentrova::kit {

MigrateResult MigrateResult::decode(const platform::Json& json) {
    return AccountAnswer::read(json, [](const platform::Json& body) {
        using namespace platform::json;
        // All three members are required whatever their values, so an answer with migrated false
        // must still carry a token and a device id.
        return MigrateResult{requiredBool(body, "migrated"), requiredString(body, "token"),
                             requiredString(body, "deviceId")};
    });
}

std::string MigrateResult::description() const {
    return std::string("MigrateResult(migrated: ") + (migrated ? "true" : "false") +
           ", deviceId: " + deviceId + ", token: <redacted>)";
}

} // namespace zentrova::kit
