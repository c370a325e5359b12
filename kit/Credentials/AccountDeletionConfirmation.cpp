/*
 * Reduces the bearer token to its SHA-256 digest on construction, so that listeners given the
 * payload by `post` can test their own token by hashing it too.
 */
#include "kit/Credentials/AccountDeletionConfirmation.hpp"

#include "kit/Credentials/Credentials.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/crypto/Digest.hpp"
#include "platform/crypto/SecureWipe.hpp"

namespace zentrova::kit {

AccountDeletionConfirmation::AccountDeletionConfirmation(platform::Url url, std::string_view token)
    : serverURL(std::move(url))
    , tokenDigest(platform::Digest::sha256(token)) {}

void AccountDeletionConfirmation::post() const {
    platform::NotificationCenter::defaultCenter().post(std::string(notificationName), *this);
}

bool AccountDeletionConfirmation::matches(const Credentials& credentials) const {
    // The servers are compared as they stand, not cut down to an origin as in
    // DeviceRevocationMatch; a mismatch returns before any hashing.
    if (credentials.serverURL != serverURL)
        return false;
    const auto digest = platform::Digest::sha256(credentials.token);
    return platform::SecureWipe::equal(digest, tokenDigest);
}

} // namespace zentrova::kit
