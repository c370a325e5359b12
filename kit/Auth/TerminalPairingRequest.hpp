#pragma once
// A computer's request to join the account, as the phone reads it from the computer's QR text: the
// computer's 32-byte X25519 login public key.

#include "platform/crypto/Bytes.hpp"

namespace zentrova::kit {

struct TerminalPairingRequest {
    platform::Bytes publicKey;
    friend bool operator==(const TerminalPairingRequest&, const TerminalPairingRequest&) = default;
};

} // namespace zentrova::kit
