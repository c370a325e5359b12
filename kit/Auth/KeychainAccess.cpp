/*
 * Decides which keychain gate a store talks to and whether a migration runs before the store's
 * first use.
 */
#include "kit/Auth/KeychainAccess.hpp"

#include "domain/Migration/KeychainServices.hpp"
#include "domain/Migration/LegacyIdentityMigration.hpp"

namespace zentrova::kit {

KeychainAccess KeychainAccess::system() {
    return KeychainAccess{std::nullopt, &domain::LegacyIdentityMigration::ensureKeychainMigrated};
}

KeychainAccess KeychainAccess::over(domain::KeychainGuard::Gate gate, std::function<void()> ensureMigrated) {
    return KeychainAccess{std::move(gate), std::move(ensureMigrated)};
}

void KeychainAccess::migrateBeforeUse(std::string_view service) const {
    // An empty std::function throws when called, so access built without a migration has to skip
    // it here.
    if (service == domain::KeychainServices::credentials && ensureMigrated)
        ensureMigrated();
}

// The caller's source location is passed on, so the check receives the place of the call and not
// this wrapper.
void KeychainAccess::requireOrDie(const std::string& service, std::source_location where) const {
    currentGate().requireOrDie(service, where);
}

domain::KeychainGuard::Gate KeychainAccess::currentGate() const {
    // The process gate is looked up anew on each call, not kept.
    return gate ? *gate : domain::KeychainGuard::processGate();
}

} // namespace zentrova::kit
