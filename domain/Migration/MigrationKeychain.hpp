#pragma once
// How the identity migration reaches the keychain: list a service's items, read, add and delete one.
// The system implementation goes through the keychain guard; tests pass their own.

#include "domain/Migration/KeychainItem.hpp"
#include "platform/Error.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::domain {

/// A keychain call answered a status the caller does not accept.
class KeychainFailure : public Error {
public:
    explicit KeychainFailure(std::int32_t status);
    std::int32_t status;
};

class MigrationKeychain {
public:
    MigrationKeychain() = default;
    MigrationKeychain(const MigrationKeychain&) = delete;
    MigrationKeychain& operator=(const MigrationKeychain&) = delete;
    virtual ~MigrationKeychain() = default;

    /// Every item of `service` with its bytes. Throws KeychainFailure or KeychainGuard::Refused.
    virtual std::vector<KeychainItem> items(const std::string& service) = 0;
    /// The item's bytes, or nothing when there is no such item. Throws like `items`.
    virtual std::optional<std::vector<std::uint8_t>> data(const std::string& service,
                                                          const KeychainItemRef& ref) = 0;
    /// Adds the item under `service`. Throws like `items` (a duplicate item is a failure).
    virtual void add(const KeychainItem& item, const std::string& service) = 0;
    /// Deletes the item; a missing item is fine. Throws like `items`.
    virtual void remove(const std::string& service, const KeychainItemRef& ref) = 0;
};

} // namespace zentrova::domain
