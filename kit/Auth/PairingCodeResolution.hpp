#pragma once
// A pairing code resolved by the relay: the code as it was sent and the waiting computer's 32-byte
// login public key, which the phone then answers as after scanning the QR code.

#include "platform/crypto/Bytes.hpp"

#include <string>

namespace zentrova::kit {

struct PairingCodeResolution {
    std::string code;
    platform::Bytes publicKey;
    friend bool operator==(const PairingCodeResolution&, const PairingCodeResolution&) = default;
};

} // namespace zentrova::kit
