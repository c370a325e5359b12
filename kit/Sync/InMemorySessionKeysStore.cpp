/*
 * Guards one key map and one optional stored error with the same mutex: load, save and delete each
 * take the lock, check the error and only then touch the map.
 */
#include "kit/Sync/InMemorySessionKeysStore.hpp"

namespace zentrova::kit {

InMemorySessionKeysStore::InMemorySessionKeysStore(std::map<std::string, std::string> initial)
    : value_(std::move(initial)) {}

// Takes no lock itself, because its callers already hold the mutex, which is not recursive.
void InMemorySessionKeysStore::throwIfFailing() const {
    if (failure_)
        std::rethrow_exception(failure_);
}

std::map<std::string, std::string> InMemorySessionKeysStore::loadSessionKeys() {
    std::lock_guard lock(mutex_);
    throwIfFailing();
    return value_;
}

void InMemorySessionKeysStore::saveSessionKeys(const std::map<std::string, std::string>& keys) {
    std::lock_guard lock(mutex_);
    throwIfFailing();
    value_ = keys;
}

void InMemorySessionKeysStore::deleteSessionKeys() {
    std::lock_guard lock(mutex_);
    throwIfFailing();
    value_.clear();
}

void InMemorySessionKeysStore::setFailure(std::exception_ptr failure) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(failure);
}

} // namespace zentrova::kit
