/*
 * Keeps one optional credentials value behind a mutex, in a state block that copies of the store
 * share by pointer.
 */
#include "kit/Auth/InMemoryCredentialStore.hpp"

namespace zentrova::kit {

InMemoryCredentialStore::InMemoryCredentialStore()
    : state_(std::make_shared<State>()) {}

// Declaring this copy constructor suppresses the implicit move, so constructing from an rvalue
// also shares the state and leaves the source usable.
InMemoryCredentialStore::InMemoryCredentialStore(const InMemoryCredentialStore& other)
    : CredentialStore()
    , state_(other.state_) {}

void InMemoryCredentialStore::save(const Credentials& credentials) {
    std::lock_guard guard(state_->lock);
    state_->value = credentials;
}

std::optional<Credentials> InMemoryCredentialStore::load() {
    std::lock_guard guard(state_->lock);
    return state_->value;
}

void InMemoryCredentialStore::remove() {
    std::lock_guard guard(state_->lock);
    state_->value.reset();
}

} // namespace zentrova::kit
