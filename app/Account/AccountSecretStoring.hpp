#pragma once
// Where this computer keeps its account's 32-byte secret while it is signed in: saved at login,
// deleted at sign-out. The keychain store is the application's; tests pass their own.

#include "platform/crypto/Bytes.hpp"

#include <optional>

namespace zentrova::kit {
class SecureSecret;
}

namespace zentrova::app {

class AccountSecretStoring {
public:
    AccountSecretStoring() = default;
    AccountSecretStoring(const AccountSecretStoring&) = delete;
    AccountSecretStoring& operator=(const AccountSecretStoring&) = delete;
    virtual ~AccountSecretStoring() = default;

    /// Replaces the stored secret. Throws the store's error.
    virtual void save(platform::ByteView secret) = 0;
    /// The stored secret, nothing when there is none. Throws the store's error.
    virtual std::optional<kit::SecureSecret> load() = 0;
    /// Removes the secret; nothing stored is no error. Throws the store's error.
    virtual void remove() = 0;
};

} // namespace zentrova::app
