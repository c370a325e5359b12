#pragma once
// The account secret as one keychain item {service, account} whose value data is the secret's bytes,
// readable after the first unlock on this device only and never synchronised. Fails with
// kit::CredentialStoreError::unavailable and the keychain's status; a missing item is no error.

#include "app/Account/AccountSecretStoring.hpp"
#include "kit/Auth/KeychainAccess.hpp"

#include <string>

namespace zentrova::app {

class KeychainAccountSecretStore final : public AccountSecretStoring {
public:
    /// The account the model keeps its secret under.
    static constexpr const char* macAccount = "mac";

    /// The service's item under `account`; the earlier product's keychain items are moved first when
    /// the service is the account secret's.
    KeychainAccountSecretStore(std::string service, std::string account,
                               kit::KeychainAccess access = kit::KeychainAccess::system());
    /// `KeychainServices::macAccountSecret`, account "mac".
    static std::shared_ptr<KeychainAccountSecretStore> forThisMac();

    void save(platform::ByteView secret) override;
    std::optional<kit::SecureSecret> load() override;
    void remove() override;

    const std::string& service() const { return service_; }
    const std::string& account() const { return account_; }

private:
    std::string service_;
    std::string account_;
    kit::KeychainAccess access_;
};

} // namespace zentrova::app
