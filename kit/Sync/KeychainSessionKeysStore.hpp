#pragma once
// The session keys as one generic-password item of the keychain (the Secret Service here), named by
// service and account: the map as a JSON object of strings, in the data-protection keychain, never
// synchronised, readable after the first unlock on this device only. A damaged item makes load fail
// with invalidJSON and is left as it is. Holds no state of its own; calls run on the caller's thread.

#include "kit/Auth/KeychainAccess.hpp"
#include "kit/Sync/SessionKeysStore.hpp"

#include <string>

namespace zentrova::kit {

class KeychainSessionKeysStore final : public SessionKeysStore {
public:
    /// The account name the application gives the item under the credentials' service.
    static constexpr const char* defaultAccount = "session-keys";

    /// Runs the earlier product's keychain migration first when `service` is the credentials'
    /// service. Never fails.
    KeychainSessionKeysStore(std::string service, std::string account,
                             KeychainAccess access = KeychainAccess::system());

    /// No item gives an empty map. Throws CredentialStoreError: unavailable with any other status
    /// (0 when a success handed over no item), invalidJSON when the data is not an object of strings.
    std::map<std::string, std::string> loadSessionKeys() override;
    /// Updates the item, or adds it when there is none. Throws CredentialStoreError(unavailable).
    void saveSessionKeys(const std::map<std::string, std::string>& keys) override;
    /// Success or no item: done. Throws CredentialStoreError(unavailable) otherwise.
    void deleteSessionKeys() override;

    const std::string& service() const { return service_; }
    const std::string& account() const { return account_; }

private:
    std::string service_;
    std::string account_;
    KeychainAccess access_;
};

} // namespace zentrova::kit
