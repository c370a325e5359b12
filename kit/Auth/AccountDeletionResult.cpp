/*
 * Turns the account service's JSON answer to a deletion request into a typed result.
 */
#include "kit/Auth/AccountDeletionResult.hpp"

#include "kit/Auth/AccountAnswer.hpp"

namespace zentrova::kit {

AccountDeletionResult AccountDeletionResult::decode(const platform::Json& json) {
    return AccountAnswer::read(json, [](const platform::Json& body) {
        using namespace platform::json;
        // The answer {"deleted": true} alone gives true, false and no time.
        return AccountDeletionResult{requiredBool(body, "deleted"),
                                     optionalBool(body, "scheduled").value_or(false),
                                     optionalInt(body, "deleteAfterMs")};
    });
}

} // namespace zentrova::kit
