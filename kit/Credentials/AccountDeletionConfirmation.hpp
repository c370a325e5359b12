#pragma once
// The proof that the account service or the relay reported the signed-in account deleted, posted on
// the default notification centre as "accountDeletionConfirmed". It keeps the SHA-256 digest of the
// bearer token, never the token; listeners compare it with their credentials through `matches`.

#include "platform/Url.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace zentrova::kit {

struct Credentials;

struct AccountDeletionConfirmation {
    static constexpr std::string_view notificationName = "accountDeletionConfirmed";

    AccountDeletionConfirmation(platform::Url serverURL, std::string_view token);

    /// Posts the notification with this confirmation as its payload, synchronously on this thread.
    void post() const;
    /// True when the credentials belong to `serverURL` and their token has `tokenDigest`.
    bool matches(const Credentials& credentials) const;

    platform::Url serverURL;
    std::array<std::uint8_t, 32> tokenDigest;

    friend bool operator==(const AccountDeletionConfirmation&, const AccountDeletionConfirmation&) = default;
};

} // namespace zentrova::kit
