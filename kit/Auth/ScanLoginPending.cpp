#include "kit/Auth/ScanLoginPending.hpp"

#include "kit/Auth/TerminalPairing.hpp"
#include "kit/Crypto/Base64Coding.hpp"

#include <ostream>

namespace zentrova::kit {

std::string ScanLoginPending::qrURL() const {
    return std::string(TerminalPairing::urlPrefix) +
           Base64Coding::encode(keyPair.publicKey, Base64Variant::base64url);
}

std::ostream& operator<<(std::ostream& out, const ScanLoginPending& pending) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(pending.expiresAt.time_since_epoch());
    return out << "ScanLoginPending(code: " << pending.code.value_or("nil")
               << ", expiresAt: " << seconds.count() << ", keyPair: " << pending.keyPair << ")";
}

} // namespace zentrova::kit
