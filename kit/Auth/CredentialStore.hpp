#pragma once
// Where the signed-in account's credentials live: the keychain for the application, process memory
// for flows that must not keep them.

#include "kit/Credentials/Credentials.hpp"

#include <optional>

namespace zentrova::kit {

class CredentialStore {
public:
    CredentialStore() = default;
    CredentialStore(const CredentialStore&) = delete;
    CredentialStore& operator=(const CredentialStore&) = delete;
    virtual ~CredentialStore() = default;

    /// Stores `credentials`, replacing any stored ones. Throws the store's error.
    virtual void save(const Credentials& credentials) = 0;
    /// The stored credentials, or nothing when none are stored. Throws the store's error.
    virtual std::optional<Credentials> load() = 0;
    /// Removes the stored credentials; removing nothing is success. Throws the store's error.
    virtual void remove() = 0;
};

} // namespace zentrova::kit
