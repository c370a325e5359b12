#pragma once
// Credentials as JSON in one generic-password item of the keychain, named by service and account.
// The item lives in the data-protection keychain: it is added there, and found, updated and deleted
// there, so a saved record is always the one loaded and replaced. A damaged item makes `load` fail
// with invalidJSON and is left as it is, until the next save replaces it or a delete removes it.
// Holds no state of its own; calls run on the caller's thread.

#include "kit/Auth/CredentialStore.hpp"
#include "kit/Auth/KeychainAccess.hpp"
#include "platform/keychain/KeychainBackend.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace zentrova::kit {

class KeychainCredentialStore final : public CredentialStore {
public:
    /// Runs the earlier product's keychain migration first when `service` is the credentials'
    /// service. Never fails.
    KeychainCredentialStore(std::string service, std::string account,
                            KeychainAccess access = KeychainAccess::system());

    /// Updates the item, or adds it when there is none. Throws CredentialStoreError(unavailable) with
    /// the final keychain status, a duplicate item from an add that lost a race included.
    void save(const Credentials& credentials) override;
    /// Throws CredentialStoreError: unavailable with the keychain's status (0 when a success handed
    /// over no item), invalidJSON when the stored JSON does not decode.
    std::optional<Credentials> load() override;
    /// Throws CredentialStoreError(unavailable) for a status other than success or item not found.
    void remove() override;

    /// The item's identity in every call.
    static platform::KeychainQuery baseQuery(const std::string& service, const std::string& account);
    /// What a save writes.
    static platform::KeychainChanges itemAttributes(std::vector<std::uint8_t> data);

    const std::string& service() const { return service_; }
    const std::string& account() const { return account_; }

private:
    std::string service_;
    std::string account_;
    KeychainAccess access_;
};

} // namespace zentrova::kit
