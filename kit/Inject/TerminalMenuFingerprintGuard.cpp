#include "kit/Inject/TerminalMenuFingerprintGuard.hpp"

namespace zentrova::kit {

bool TerminalMenuFingerprintGuard::maySend(const std::string& observedMenuID,
                                           const std::optional<std::string>& observedFingerprint,
                                           const std::optional<std::string>& freshMenuID,
                                           const std::optional<std::string>& freshFingerprint) {
    if (observedMenuID.empty() || !observedFingerprint || !freshFingerprint || !freshMenuID)
        return false;
    if (observedMenuID != *freshMenuID)
        return false;
    return *observedFingerprint == *freshFingerprint;
}

} // namespace zentrova::kit
