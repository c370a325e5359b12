#include "app/Mirror/Engines/SessionFailureReason.hpp"

#include <string_view>

namespace zentrova::app {

namespace {

constexpr std::string_view announcedCodes[] = {
    "rate_limit",      "billing_error",         "overloaded",
    "server_error",    "authentication_failed", "oauth_org_not_allowed",
    "account_on_hold", "model_not_found",       "unknown"};

} // namespace

std::optional<SessionFailureReason> SessionFailureReason::reason(const TranscriptApiError& error,
                                                                 std::chrono::system_clock::time_point,
                                                                 const std::string&) {
    for (const auto code : announcedCodes) {
        if (error.code == code) {
            return SessionFailureReason{error.code};
        }
    }
    return std::nullopt;
}

} // namespace zentrova::app
