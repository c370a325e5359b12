/*
 * Keeps keychain items in a vector in the order they were added and finds them by linear scan.
 * Each operation takes the mutex, then asks for a scripted status, and reaches the items only when
 * there is none. Scripted failures and call counts are kept per operation under the same mutex, so
 * tests can set them up and read them from other threads.
 */
#include "platform/keychain/InMemoryKeychainBackend.hpp"

#include <algorithm>

namespace zentrova::platform {

namespace {

// Absent query fields match everything, but a given access group does not match an item without
// one.
bool matches(const KeychainQuery& query, const KeychainRecord& record) {
    return record.service == query.service && record.dataProtection == query.dataProtection &&
           (!query.account || *query.account == record.account) &&
           (!query.accessGroup || query.accessGroup == record.accessGroup);
}

// Stricter than matches: an absent access group equals only another absent one, so the same
// service and account can be stored once with a group and once without.
bool sameItem(const KeychainRecord& a, const KeychainRecord& b) {
    return a.service == b.service && a.account == b.account && a.accessGroup == b.accessGroup &&
           a.dataProtection == b.dataProtection;
}

} // namespace

// The caller must hold mutex_, which is not recursive. The call is counted even when it is made to
// fail. A failAll status wins and leaves the queue alone: after failNext(read, itemNotFound) and
// failAll(notAvailable), reads answer notAvailable until failAll(success), and the next one then
// answers itemNotFound.
std::optional<KeychainStatus> InMemoryKeychainBackend::scripted(Operation operation) {
    ++calls_[operation];
    if (failAll_ != KeychainStatus::success)
        return failAll_;
    auto& queue = scripted_[operation];
    if (queue.empty())
        return std::nullopt;
    KeychainStatus status = queue.front();
    queue.pop_front();
    return status;
}

KeychainStatus InMemoryKeychainBackend::add(const KeychainRecord& record) {
    std::lock_guard lock(mutex_);
    if (auto status = scripted(Operation::add))
        return *status;
    if (std::any_of(records_.begin(), records_.end(), [&](const auto& r) { return sameItem(r, record); }))
        return KeychainStatus::duplicateItem;
    records_.push_back(record);
    return KeychainStatus::success;
}

KeychainStatus InMemoryKeychainBackend::read(const KeychainQuery& query, KeychainRecord* result) {
    std::lock_guard lock(mutex_);
    if (auto status = scripted(Operation::read))
        return *status;
    auto it =
        std::find_if(records_.begin(), records_.end(), [&](const auto& r) { return matches(query, r); });
    if (it == records_.end())
        return KeychainStatus::itemNotFound;
    if (result != nullptr)
        *result = *it;
    return KeychainStatus::success;
}

KeychainStatus InMemoryKeychainBackend::list(const KeychainQuery& query,
                                             std::vector<KeychainRecord>* result) {
    std::lock_guard lock(mutex_);
    if (auto status = scripted(Operation::list))
        return *status;
    // Collected aside so that `*result` keeps its old contents when nothing matches.
    std::vector<KeychainRecord> found;
    std::copy_if(records_.begin(), records_.end(), std::back_inserter(found),
                 [&](const auto& r) { return matches(query, r); });
    if (found.empty())
        return KeychainStatus::itemNotFound;
    if (result != nullptr)
        *result = std::move(found);
    return KeychainStatus::success;
}

KeychainStatus InMemoryKeychainBackend::update(const KeychainQuery& query, const KeychainChanges& changes) {
    std::lock_guard lock(mutex_);
    if (auto status = scripted(Operation::update))
        return *status;
    // Tracks matches rather than changes, so empty `changes` still succeed on an existing item.
    // The identifying fields are never altered, so an update cannot create a duplicate.
    bool any = false;
    for (auto& record : records_) {
        if (!matches(query, record))
            continue;
        any = true;
        if (changes.data)
            record.data = *changes.data;
        // An absent value means keep, so an update can replace this attribute but not clear it.
        if (changes.accessible)
            record.accessible = changes.accessible;
        if (changes.label)
            record.label = changes.label;
    }
    return any ? KeychainStatus::success : KeychainStatus::itemNotFound;
}

KeychainStatus InMemoryKeychainBackend::remove(const KeychainQuery& query) {
    std::lock_guard lock(mutex_);
    if (auto status = scripted(Operation::remove))
        return *status;
    // The remaining items keep their order, which read and list rely on.
    auto removed = std::erase_if(records_, [&](const auto& r) { return matches(query, r); });
    return removed > 0 ? KeychainStatus::success : KeychainStatus::itemNotFound;
}

void InMemoryKeychainBackend::failNext(Operation operation, KeychainStatus status) {
    std::lock_guard lock(mutex_);
    // A queued `success` also skips the operation: an add then reports success but stores nothing.
    scripted_[operation].push_back(status);
}

void InMemoryKeychainBackend::failAll(KeychainStatus status) {
    std::lock_guard lock(mutex_);
    failAll_ = status;
}

std::vector<KeychainRecord> InMemoryKeychainBackend::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

std::size_t InMemoryKeychainBackend::callCount(Operation operation) const {
    std::lock_guard lock(mutex_);
    // Looked up with find because operator[] would insert an entry and cannot be used in a const
    // method; an operation not called yet counts 0.
    auto it = calls_.find(operation);
    return it == calls_.end() ? 0 : it->second;
}

} // namespace zentrova::platform
