/*
 * Hashes the token on construction, so the finished value holds its 32-byte digest beside the URL.
 */
#include "kit/Auth/AccountDeletionConfirmation.hpp"

#include "platform/crypto/Digest.hpp"

namespace zentrova::kit {

AccountDeletionConfirmation::AccountDeletionConfirmation(platform::Url url, std::string_view token)
    : serverURL(std::move(url))
    , tokenDigest(platform::Digest::sha256(token)) {}

} // namespace zentrova::kit
