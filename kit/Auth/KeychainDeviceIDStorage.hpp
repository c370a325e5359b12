#pragma once
// The device id as one keychain item: its value data is the UTF-8 text of the id. Fails with
// DeviceIdentityError(unavailable) and the keychain's status.

#include "kit/Auth/DeviceIDStorage.hpp"
#include "kit/Auth/KeychainAccess.hpp"

namespace zentrova::kit {

class KeychainDeviceIDStorage final : public DeviceIDStorage {
public:
    /// Runs the earlier product's keychain migration first when `service` is the credentials'
    /// service.
    KeychainDeviceIDStorage(std::string service, std::string account,
                            KeychainAccess access = KeychainAccess::system());

    std::optional<std::string> load() override;
    /// Updates the item, or adds it when there is none; an add that finds the item added by another
    /// writer in the meantime counts as success.
    void save(const std::string& id) override;

    const std::string& service() const { return service_; }
    const std::string& account() const { return account_; }

private:
    std::string service_;
    std::string account_;
    KeychainAccess access_;
};

} // namespace zentrova::kit
