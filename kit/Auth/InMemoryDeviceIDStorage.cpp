/*
 * Holds one optional device id behind a mutex, in a state block shared by pointer between copies.
 */
#include "kit/Auth/InMemoryDeviceIDStorage.hpp"

namespace zentrova::kit {

InMemoryDeviceIDStorage::InMemoryDeviceIDStorage()
    : state_(std::make_shared<State>()) {}

InMemoryDeviceIDStorage::InMemoryDeviceIDStorage(const InMemoryDeviceIDStorage& other)
    : DeviceIDStorage()
    , state_(other.state_) {}

std::optional<std::string> InMemoryDeviceIDStorage::load() {
    // The returned copy is made while the lock is still held, so a concurrent save cannot change
    // it midway.
    std::lock_guard guard(state_->lock);
    return state_->value;
}

void InMemoryDeviceIDStorage::save(const std::string& id) {
    std::lock_guard guard(state_->lock);
    state_->value = id;
}

} // namespace zentrova::kit
