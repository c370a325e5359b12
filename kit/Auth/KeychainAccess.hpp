#pragma once
// How a keychain store reaches the keychain: through the keychain guard's gate, after the one-time
// move of the earlier product's items. Stores made for the application use the process's gate and
// migration; tests hand in a gate over an in-memory keychain and a migration they can count.

#include "domain/Migration/KeychainGuard.hpp"

#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct KeychainAccess {
    /// The gate every call goes through; none: the process's gate at the time of each call, so the
    /// system keychain may be installed after the store was made.
    std::optional<domain::KeychainGuard::Gate> gate;
    /// Runs the earlier product's keychain migration once per process.
    std::function<void()> ensureMigrated;

    /// The process's gate and migration.
    static KeychainAccess system();
    /// Every call through `gate`; the migration is counted by `ensureMigrated` when one is given.
    static KeychainAccess over(domain::KeychainGuard::Gate gate, std::function<void()> ensureMigrated = {});

    /// Runs the migration when `service` is the service of the account credentials.
    void migrateBeforeUse(std::string_view service) const;
    /// Stops the process for a real service in a test process (the guard's check).
    void requireOrDie(const std::string& service,
                      std::source_location where = std::source_location::current()) const;
    domain::KeychainGuard::Gate currentGate() const;
};

} // namespace zentrova::kit
