#pragma once
// The answer a signed-in device gives a terminal that shows a login QR code: the account secret
// sealed in a Box to the terminal's public key (104 bytes, no version byte of its own).

#include "platform/crypto/Bytes.hpp"

namespace zentrova::kit {

struct TerminalAuthAnswer {
    /// Throws KeyDerivationError(invalidMasterSecret) for a secret that is not 32 bytes, and BoxError
    /// unchanged (invalidPublicKey for a terminal key that is not 32 bytes).
    static platform::Bytes v1(platform::ByteView accountSecret, platform::ByteView terminalPublicKey);
};

} // namespace zentrova::kit
