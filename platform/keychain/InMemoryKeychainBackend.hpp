#pragma once
// A keychain held in memory, for tests and previews: the same matching and statuses as the real
// keychain, with scriptable failures so callers can be tested against every status they handle.

#include "platform/keychain/KeychainBackend.hpp"

#include <deque>
#include <map>
#include <mutex>

namespace zentrova::platform {

class InMemoryKeychainBackend final : public KeychainBackend {
public:
    enum class Operation { add, read, list, update, remove };

    KeychainStatus add(const KeychainRecord& record) override;
    KeychainStatus read(const KeychainQuery& query, KeychainRecord* result) override;
    KeychainStatus list(const KeychainQuery& query, std::vector<KeychainRecord>* result) override;
    KeychainStatus update(const KeychainQuery& query, const KeychainChanges& changes) override;
    KeychainStatus remove(const KeychainQuery& query) override;

    /// The next call of `operation` answers `status` without touching the items; several scripted
    /// statuses are answered in the order they were given.
    void failNext(Operation operation, KeychainStatus status);
    /// While set, every call answers `status` (the keychain is unreachable, say); `success` clears it.
    void failAll(KeychainStatus status);

    /// Every stored item in the order they were added.
    std::vector<KeychainRecord> records() const;
    std::size_t callCount(Operation operation) const;

private:
    std::optional<KeychainStatus> scripted(Operation operation);

    mutable std::mutex mutex_;
    std::vector<KeychainRecord> records_;
    std::map<Operation, std::deque<KeychainStatus>> scripted_;
    std::map<Operation, std::size_t> calls_;
    KeychainStatus failAll_ = KeychainStatus::success;
};

} // namespace zentrova::platform
