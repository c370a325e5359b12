/*
 * Turns the service's profile answer into a value and checks that a deletion entry agrees with
 * itself.
 */
#include "kit/Auth/AccountProfile.hpp"

#include "kit/Auth/AccountAnswer.hpp"

namespace zentrova::kit {

AccountProfile AccountProfile::decode(const platform::Json& json) {
    return AccountAnswer::read(json, [](const platform::Json& body) {
        using namespace platform::json;
        AccountProfile profile;
        profile.emailMasked = optionalString(body, "email_masked");
        profile.hasPassword = requiredBool(body, "hasPassword");
        profile.appleLinked = requiredBool(body, "appleLinked");
        profile.migrated = requiredBool(body, "migrated");
        profile.deviceId = optionalString(body, "deviceId");
        // A missing member and an explicit null both mean that no deletion is pending, so
        // deleteAfterMs stays empty.
        if (auto deletion = body.find("deletion"); deletion != body.end() && !deletion->is_null()) {
            requireObject(*deletion, "deletion");
            const bool scheduled = requiredBool(*deletion, "scheduled");
            const auto after = requiredInt(*deletion, "deleteAfterMs");
            // deletionScheduled looks only at whether a time is present, so an entry with
            // scheduled false, or with a time of 0, must not get through.
            if (!scheduled || after <= 0)
                throw AccountError(AccountError::Code::invalidResponse);
            profile.deleteAfterMs = after;
        }
        return profile;
    });
}

} // namespace zentrova::kit
