#pragma once
// A short secret (a login key seed, an account secret received during QR login) in a buffer of its
// own that is guarded by a lock, locked into memory where the system allows it, zeroed on wipe() and
// always zeroed when the last handle goes away. Copies of a SecureSecret are handles to the same bytes.
// Its printed forms never show the bytes.

#include "platform/crypto/Bytes.hpp"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace zentrova::kit {

class SecureSecret {
public:
    /// A secret holding a copy of `bytes`; empty bytes give a secret of length 0.
    explicit SecureSecret(platform::ByteView bytes);
    // Copies share the bytes. Declared so that a "move" copies too and never leaves an empty handle.
    SecureSecret(const SecureSecret&) = default;
    SecureSecret& operator=(const SecureSecret&) = default;

    /// A secret of `count` bytes from the secure random source; nothing for a count of 0 or less.
    static std::optional<SecureSecret> random(long count);

    /// The number of bytes, unchanged by wiping.
    std::size_t count() const;

    /// Runs `body` with a read-only view of the bytes while holding the lock, and returns its result;
    /// exceptions pass through and release the lock. `body` must not use this secret again (the lock
    /// is not re-entrant).
    template <typename Body>
    decltype(auto) withUnsafeBytes(Body&& body) const {
        std::lock_guard lock(state_->mutex);
        return body(std::span<const std::uint8_t>(state_->buffer, state_->size));
    }

    /// A copy of the bytes in ordinary memory (zeros after a wipe).
    platform::Bytes data() const;
    bool isWiped() const;
    /// Zeroes every byte once; later calls do nothing. Nothing brings the bytes back.
    void wipe();

    /// Constant-time comparison of the bytes; two handles of one secret are equal without locking.
    bool operator==(const SecureSecret& other) const;

    /// "SecureSecret(<redacted>)", or "SecureSecret(<wiped>)" once wiped.
    std::string description() const;
    std::string debugDescription() const { return description(); }

private:
    struct State {
        explicit State(std::size_t count);
        State(const State&) = delete;
        State& operator=(const State&) = delete;
        ~State();
        std::uint8_t* buffer = nullptr;
        std::size_t size = 0;
        mutable std::mutex mutex;
        bool wiped = false;
    };
    explicit SecureSecret(std::shared_ptr<State> state)
        : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

std::ostream& operator<<(std::ostream& out, const SecureSecret& secret);

} // namespace zentrova::kit
