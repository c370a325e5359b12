#pragma once
// The device id's keychain item, opened at its first read or write. Opening it runs the earlier
// product's keychain migration, keychain calls that may wait for the keychain service to start or
// for its unlock prompt; the login models read the id off the main queue, so the main queue never
// waits for them. Safe from any thread.

#include "kit/Auth/DeviceIDStorage.hpp"

#include <memory>
#include <mutex>
#include <string>

namespace zentrova::kit {
class KeychainDeviceIDStorage;
}

namespace zentrova::app {

class DeferredKeychainDeviceIDStorage final : public kit::DeviceIDStorage {
public:
    DeferredKeychainDeviceIDStorage(std::string service, std::string account);
    ~DeferredKeychainDeviceIDStorage() override;

    /// The item's, as `kit::KeychainDeviceIDStorage` reads them; throws its error.
    std::optional<std::string> load() override;
    void save(const std::string& id) override;

    const std::string& service() const { return service_; }
    const std::string& account() const { return account_; }

private:
    kit::KeychainDeviceIDStorage& item();

    std::string service_;
    std::string account_;
    std::mutex mutex_;
    std::unique_ptr<kit::KeychainDeviceIDStorage> item_;
};

} // namespace zentrova::app
