#pragma once
// Where the watch keeps its grant: the keychain (one generic-password item of this device only,
// never synchronised, accepted only while the device has a passcode), or memory for tests.

#include "kit/Auth/KeychainAccess.hpp"
#include "platform/Error.hpp"
#include "watchdirect/WatchDirectGrant.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace zentrova::watchdirect {

/// The secure storage refused the grant, with the keychain's status.
class WatchDirectStoreError : public Error {
public:
    explicit WatchDirectStoreError(std::int32_t status);
    static WatchDirectStoreError noSecureStorage(std::int32_t status) {
        return WatchDirectStoreError(status);
    }
    bool operator==(const WatchDirectStoreError& other) const { return status == other.status; }
    std::int32_t status;
};

class WatchDirectGrantStore {
public:
    WatchDirectGrantStore() = default;
    WatchDirectGrantStore(const WatchDirectGrantStore&) = delete;
    WatchDirectGrantStore& operator=(const WatchDirectGrantStore&) = delete;
    virtual ~WatchDirectGrantStore() = default;
    /// Replaces any stored grant; throws WatchDirectStoreError.
    virtual void save(const WatchDirectGrant& grant) = 0;
    /// The stored grant; every problem reads as none.
    virtual std::optional<WatchDirectGrant> load() = 0;
    /// Never fails.
    virtual void remove() = 0;
};

class KeychainWatchDirectGrantStore final : public WatchDirectGrantStore {
public:
    static constexpr std::string_view defaultAccount = "grant";
    /// The accessibility class of a passcode-protected item of this device only.
    static constexpr const char* whenPasscodeSetThisDeviceOnly = "akpu";

    /// The default service is the direct link's own; for it the earlier product's items move first.
    explicit KeychainWatchDirectGrantStore(std::string service = defaultService(),
                                           std::string account = std::string(defaultAccount),
                                           kit::KeychainAccess access = kit::KeychainAccess::system());
    static std::string defaultService();

    void save(const WatchDirectGrant& grant) override;
    std::optional<WatchDirectGrant> load() override;
    void remove() override;

    const std::string& service() const { return service_; }
    const std::string& account() const { return account_; }

private:
    platform::KeychainQuery query() const;
    std::string service_;
    std::string account_;
    kit::KeychainAccess access_;
};

class InMemoryWatchDirectGrantStore final : public WatchDirectGrantStore {
public:
    /// While set, every save fails with the status of an absent keychain (-25291).
    void setRefusesStorage(bool refuses);
    void save(const WatchDirectGrant& grant) override;
    std::optional<WatchDirectGrant> load() override;
    void remove() override;

private:
    std::mutex lock_;
    std::optional<WatchDirectGrant> value_;
    bool refuses_ = false;
};

} // namespace zentrova::watchdirect
