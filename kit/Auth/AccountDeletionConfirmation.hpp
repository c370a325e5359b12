#pragma once
// The relay's confirmation that the account is deleted, posted on the default notification centre.
// It keeps the SHA-256 digest of the bearer token, never the token.

#include "platform/Url.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace zentrova::kit {

struct AccountDeletionConfirmation {
    static constexpr std::string_view notificationName = "accountDeletionConfirmed";

    AccountDeletionConfirmation(platform::Url serverURL, std::string_view token);

    platform::Url serverURL;
    std::array<std::uint8_t, 32> tokenDigest;
};

} // namespace zentrova::kit
