#pragma once
// Keychain stores under test: a gate of an ordinary process over an in-memory keychain, a counted
// migration, and a backend that answers success without handing over the item.

#include "domain/Migration/KeychainGuard.hpp"
#include "kit/Auth/KeychainAccess.hpp"
#include "platform/keychain/InMemoryKeychainBackend.hpp"

#include <atomic>
#include <memory>

namespace zentrova::kit::testing {

inline constexpr const char* throwawayService = "com.zentrova.tests.auth";

struct KeychainFixture {
    std::shared_ptr<platform::InMemoryKeychainBackend> keychain =
        std::make_shared<platform::InMemoryKeychainBackend>();
    std::shared_ptr<std::atomic<int>> migrations = std::make_shared<std::atomic<int>>(0);

    /// Calls reach the in-memory keychain as they would the system keychain of an ordinary process.
    KeychainAccess access() const {
        auto counter = migrations;
        return KeychainAccess::over(domain::KeychainGuard::Gate(false, keychain), [counter] { ++*counter; });
    }
    /// Calls are refused as in a test process.
    KeychainAccess blocked() const {
        return KeychainAccess::over(domain::KeychainGuard::Gate(true, keychain));
    }
};

/// Answers every read with success and leaves the result untouched.
class EmptyHandedKeychain final : public platform::KeychainBackend {
public:
    platform::KeychainStatus add(const platform::KeychainRecord&) override { return ok; }
    platform::KeychainStatus read(const platform::KeychainQuery&, platform::KeychainRecord*) override {
        return ok;
    }
    platform::KeychainStatus list(const platform::KeychainQuery&,
                                  std::vector<platform::KeychainRecord>*) override {
        return ok;
    }
    platform::KeychainStatus update(const platform::KeychainQuery&,
                                    const platform::KeychainChanges&) override {
        return ok;
    }
    platform::KeychainStatus remove(const platform::KeychainQuery&) override { return ok; }

private:
    static constexpr platform::KeychainStatus ok = platform::KeychainStatus::success;
};

} // namespace zentrova::kit::testing
