/*
 * Holds secret bytes in one guarded buffer that copied handles share through a State. The State
 * allocates the buffer when built, then wipes and releases it when the last handle goes. Reading,
 * wiping and comparing the bytes take its mutex. The size is set once at construction, so it can
 * be read without the lock.
 */
#include "kit/Crypto/SecureSecret.hpp"

#include "platform/SecureRandom.hpp"
#include "platform/crypto/GuardedMemory.hpp"
#include "platform/crypto/SecureWipe.hpp"

#include <cstring>
#include <ostream>

namespace zentrova::kit {

SecureSecret::State::State(std::size_t count)
    : size(count) {
    buffer = platform::GuardedMemory::allocate(count);
}

SecureSecret::State::~State() {
    if (size > 0)
        platform::SecureWipe::bytes(buffer, size);
    platform::GuardedMemory::release(buffer);
}

SecureSecret::SecureSecret(platform::ByteView bytes)
    : state_(std::make_shared<State>(bytes.size())) {
    if (!bytes.empty())
        std::memcpy(state_->buffer, bytes.data(), bytes.size());
}

std::optional<SecureSecret> SecureSecret::random(long count) {
    if (count <= 0)
        return std::nullopt;
    auto state = std::make_shared<State>(static_cast<std::size_t>(count));
    platform::SecureRandom::fill(state->buffer, state->size);
    return SecureSecret(std::move(state));
}

std::size_t SecureSecret::count() const {
    return state_->size;
}

platform::Bytes SecureSecret::data() const {
    std::lock_guard lock(state_->mutex);
    return platform::Bytes(state_->buffer, state_->buffer + state_->size);
}

bool SecureSecret::isWiped() const {
    std::lock_guard lock(state_->mutex);
    return state_->wiped;
}

void SecureSecret::wipe() {
    std::lock_guard lock(state_->mutex);
    // The flag and the buffer change under one lock, so a reader sees the secret either whole or
    // wiped.
    if (state_->wiped)
        return;
    if (state_->size > 0)
        platform::SecureWipe::bytes(state_->buffer, state_->size);
    state_->wiped = true;
}

bool SecureSecret::operator==(const SecureSecret& other) const {
    // Has to come before the locks: two handles of one State would otherwise lock the same mutex
    // twice.
    if (state_ == other.state_)
        return true;
    if (state_->size != other.state_->size)
        return false;
    // std::scoped_lock takes both locks with deadlock avoidance, so a == b and b == a on two threads
    // cannot block each other.
    std::scoped_lock lock(state_->mutex, other.state_->mutex);
    // Differing bits are gathered over the full length instead of stopping at the first mismatch,
    // so the time does not tell where it lies.
    std::uint8_t difference = 0;
    for (std::size_t i = 0; i < state_->size; ++i)
        difference |= static_cast<std::uint8_t>(state_->buffer[i] ^ other.state_->buffer[i]);
    return difference == 0;
}

std::string SecureSecret::description() const {
    return isWiped() ? "SecureSecret(<wiped>)" : "SecureSecret(<redacted>)";
}

std::ostream& operator<<(std::ostream& out, const SecureSecret& secret) {
    return out << secret.description();
}

} // namespace zentrova::kit
