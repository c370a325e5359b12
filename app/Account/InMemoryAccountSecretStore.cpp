/*
 * Keeps the secret in a mutex-guarded state that copies of the store share through one pointer.
 * Saving and removing wipe the value they displace, and loading builds a separate secret from the
 * stored bytes.
 */
#include "app/Account/InMemoryAccountSecretStore.hpp"

#include "kit/Crypto/SecureSecret.hpp"

#include <mutex>

namespace zentrova::app {

struct InMemoryAccountSecretStore::State {
    std::mutex lock;
    std::optional<kit::SecureSecret> value;
};

InMemoryAccountSecretStore::InMemoryAccountSecretStore()
    : state_(std::make_shared<State>()) {}

// The base class cannot be copied, so its default constructor is named here and only the pointer
// to the state is taken over.
InMemoryAccountSecretStore::InMemoryAccountSecretStore(const InMemoryAccountSecretStore& other)
    : AccountSecretStoring()
    , state_(other.state_) {}

InMemoryAccountSecretStore& InMemoryAccountSecretStore::operator=(const InMemoryAccountSecretStore& other) {
    // Joins the other store's state; the one left behind lives on while another copy holds it.
    state_ = other.state_;
    return *this;
}

void InMemoryAccountSecretStore::save(platform::ByteView secret) {
    // Copied before the old value is wiped, so the new bytes are complete before anything is
    // destroyed.
    kit::SecureSecret copy(secret);
    std::lock_guard guard(state_->lock);
    if (state_->value)
        state_->value->wipe();
    state_->value = std::move(copy);
}

std::optional<kit::SecureSecret> InMemoryAccountSecretStore::load() {
    std::lock_guard guard(state_->lock);
    if (!state_->value)
        return std::nullopt;
    // A copy of its own, so that the caller wiping it leaves the stored value.
    return state_->value->withUnsafeBytes([](platform::ByteView bytes) { return kit::SecureSecret(bytes); });
}

void InMemoryAccountSecretStore::remove() {
    std::lock_guard guard(state_->lock);
    if (state_->value)
        state_->value->wipe();
    state_->value.reset();
}

} // namespace zentrova::app
