#pragma once
// A started QR login: the login's key pair, the pairing code when the relay granted one, and the
// moment after which the login is spent. The secret key lives only in this value, in memory.

#include "kit/Crypto/BoxKeyPair.hpp"

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>

namespace zentrova::kit {

struct ScanLoginPending {
    using WallTime = std::chrono::system_clock::time_point;

    /// The lifetime of a login for which the relay granted no code.
    static constexpr std::chrono::seconds ttl{120};

    BoxKeyPair keyPair;
    /// Six numeric characters; absent when the relay granted none.
    std::optional<std::string> code;
    WallTime expiresAt;

    /// "pelto://terminal?" followed by the public key in unpadded Base64url: 60 characters, nothing
    /// else (no server, no code, no expiry).
    std::string qrURL() const;

    friend bool operator==(const ScanLoginPending&, const ScanLoginPending&) = default;
};

/// The code, the expiry and the public key; never the secret key.
std::ostream& operator<<(std::ostream& out, const ScanLoginPending& pending);

} // namespace zentrova::kit
