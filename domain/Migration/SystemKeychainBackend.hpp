#pragma once
// The migration's keychain backend over the keychain guard: every operation first checks the service
// with the guard, and every keychain call goes through the guard's wrappers.

#include "domain/Migration/KeychainGuard.hpp"
#include "domain/Migration/MigrationKeychain.hpp"

namespace zentrova::domain {

class SystemKeychainBackend final : public MigrationKeychain {
public:
    /// Over the process's guard.
    SystemKeychainBackend();
    explicit SystemKeychainBackend(KeychainGuard::Gate gate);

    std::vector<KeychainItem> items(const std::string& service) override;
    std::optional<std::vector<std::uint8_t>> data(const std::string& service,
                                                  const KeychainItemRef& ref) override;
    void add(const KeychainItem& item, const std::string& service) override;
    void remove(const std::string& service, const KeychainItemRef& ref) override;

private:
    KeychainGuard::Gate gate_;
};

} // namespace zentrova::domain
